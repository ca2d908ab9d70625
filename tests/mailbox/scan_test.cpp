// The scan pass over a real Maildir folder and a real entry table: requests, delivery failures,
// chatter, read flags, the folder questions, and the notes that make a killed scan safe to repeat.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QDir>
#include <QFile>

#include "app/App.h"
#include "mailbox/MemberForwarding.h"
#include "mailbox/RequestScan.h"
#include "mailbox/forms/getlist.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include "platform/Clock.h"
#include "platform/engine/Sqlite.h"
#include "platform/mail/MailNamespace.h"
#include "processing/Bounce.h"
#include "processing/InsertEntry.h"
#include "store/ScanJournal.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

// Builds a message with a fixed To and Date; extraHeaders go inside the header block, before the
// blank line.
QByteArray mail(const QString& from, const QString& subject, const QString& body = QString(),
                const QByteArray& extraHeaders = {}) {
    return "From: " + from.toUtf8() + "\r\nTo: list@example.net\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n" + extraHeaders + "\r\n" + body.toUtf8() + "\r\n";
}

class Scan : public ::testing::Test {
protected:
    test::TestEnv env;
    // The entry table backs both the entries and the journal, and the manual clock keeps the
    // scan's time fixed.
    App& app = env.appWithTable();
    ManualClock clock;
    std::optional<mail::Namespace> ns;
    std::optional<ScanJournal> journal;
    std::unique_ptr<MemberForwarding> forwarding;
    QStringList acks;
    QString requests;  // the request folder's Maildir

    void SetUp() override {
        app.settings.MailingListGroup = QStringLiteral("Requests");
        app.settings.defaultcategory = QStringLiteral("Default");
        // Acknowledgements are recorded instead of being sent.
        app.processing.sendAcknowledgement = [this](const QString& a, const QString&) { acks << a; };
        ns.emplace(mail::Namespace::open(app.mail));
        // The request folder is added under Folders().Item(1), which the journal keys as "Personal
        // Folders/...". Its Maildir path is kept so the tests can write messages into it directly.
        requests = ns->Folders().Item(1).Folders().Add(QStringLiteral("Requests")).maildirPath();
        journal.emplace(app.data.tblML);
        forwarding = std::make_unique<MemberForwarding>(MemberForwarding::Context{
            app.settings, env.scripted, [this](const QString& l) { app.processing.AddToLog(l); },
            [this](const QString& a) { return UserCanSend(app.data.tblML, a); },
            [this](const QString& g) { return app.addressCache.LoadCacheEntries(g); },
            {QStringLiteral("Lists"), QStringLiteral("lists@example.org")}});
    }

    // The static counter keeps names unique across tests. A read message goes into cur with
    // ":2,S", the Maildir seen flag, and an unread one into new. The base name is returned, and
    // callers match on it by prefix because the stored file name can gain flags.
    QString put(const QByteArray& bytes, bool read = false) {
        static int n = 0;
        const QString name = QStringLiteral("%1.M%2P1.test").arg(1700000000 + n).arg(n);
        ++n;
        const QString path = requests + (read ? QStringLiteral("/cur/") + name + QStringLiteral(":2,S")
                                              : QStringLiteral("/new/") + name);
        test::TestEnv::writeFile(path, bytes);
        return name;
    }
    QStringList left(const char* sub) const {
        return QDir(requests + QLatin1Char('/') + QLatin1String(sub)).entryList(QDir::Files, QDir::Name);
    }
    // Counts messages in new and cur; tmp is ignored.
    int inFolder() const { return int(left("new").size() + left("cur").size()); }

    // Wires insert to insertentry and bounces to processbounce against the same app, so the scan
    // changes the real table; the last two fields are left at their defaults.
    ScanContext context() {
        return ScanContext{app.settings,
                        app.lists,
                        env.scripted,
                        *ns,
                        clock,
                        [this](bool add, const QString& a, const QString& c, const QString& n, const QString& s,
                               const QString& com, int b, bool ig, bool ack) {
                            insertentry(app.processing, add, a, c, n, s, com, b, ig, ack);
                        },
                        [this](const QString& a) { processbounce(app.processing, a); },
                        [this](const QString& l) { app.processing.AddToLog(l); },
                        *journal,
                        forwarding.get(),
                        {},
                        {}};
    }
    // The default pass reads requests only; the member tests pass {false, true}, and {true, true}
    // does both.
    ScanResult scan(ScanPass pass = {true, false}) {
        RequestScan scan(context());
        return scan.run(pass);
    }
    // Each entry is written as "address/category/bounces", so one string checks the membership,
    // the category and the bounce count together.
    QStringList entries() const {
        QStringList out;
        app.data.tblML.forEach({}, [&](const engine::Entry& e) {
            out << e.Item + QLatin1Char('/') + e.Category + QLatin1Char('/') + QString::number(e.Bounces);
            return true;
        });
        return out;
    }
    void addEntry(const QString& a, const QString& c) {
        // These direct inserts carry the comment "x" and have the acknowledgement off, so setting
        // up members never adds to acks.
        insertentry(app.processing, true, a, c, QString(), QString(), QStringLiteral("x"), 0, true, false);
    }
};

TEST_F(Scan, RequestsFailuresAndChatterInOnePass) {
    addEntry(QStringLiteral("gone@example.com"), QStringLiteral("news"));
    addEntry(QStringLiteral("leaver@example.com"), QStringLiteral("news"));
    put(mail(QStringLiteral("Ann <ann@example.com>"), QStringLiteral("subscribe news")));
    put(mail(QStringLiteral("leaver@example.com"), QStringLiteral("unsubscribe news")));
    put(mail(QStringLiteral("MAILER-DAEMON@mx.example.org"), QStringLiteral("Undeliverable: hello"),
             QStringLiteral("<gone@example.com>: no such user")));
    put(mail(QStringLiteral("postmaster@mx.example.org"), QStringLiteral("Mail delivery failed"),
             QStringLiteral("GONE@example.com")));
    const QString chatter = put(mail(QStringLiteral("bob@example.com"), QStringLiteral("hello there")));
    put(mail(QStringLiteral("robot@example.com"), QStringLiteral("subscribe"), QString(),
             "Auto-Submitted: auto-replied\r\n"));

    // Five of the six messages are handled: everything but the chatter. leaver is removed, and
    // gone's bounce count rises by one even though two notices name it, once in upper case. The
    // automatic subscribe still enters robot under Default.
    const ScanResult r = scan();
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.examined, 6);
    EXPECT_EQ(r.handled, 5);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("ann@example.com/news/0"), QStringLiteral("gone@example.com/news/1"),
                                      QStringLiteral("robot@example.com/Default/0")}));
    // Only the chatter stays, to be met again.
    ASSERT_EQ(inFolder(), 1);
    EXPECT_TRUE(left("new").value(0).startsWith(chatter) || left("cur").value(0).startsWith(chatter));
    // The automatic message is applied but never answered, and the log says why.
    EXPECT_FALSE(acks.contains(QStringLiteral("robot@example.com")));
    EXPECT_TRUE(acks.contains(QStringLiteral("ann@example.com")));
    EXPECT_TRUE(app.log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("No acknowledgement sent to robot@example.com")));
    // Nothing is left noted once the messages are gone.
    EXPECT_TRUE(journal->noted(QStringLiteral("Personal Folders/Requests")).isEmpty());

    // The chatter is examined again, and nothing else happens.
    const ScanResult again = scan();
    // On the second pass, only the chatter is met again, and it is still not handled.
    EXPECT_EQ(again.examined, 1);
    EXPECT_EQ(again.handled, 0);
}

TEST_F(Scan, MarkAsReadSkipsReadMessagesAndKeepsHandledOnesRead) {
    // With mark-as-read on, the read message is skipped, so only two are examined. All three
    // messages stay in the folder, and the count of one unread item shows that cat's handled
    // message was marked read while dan's chatter stayed unread.
    app.settings.ProcessAsUnread = true;
    put(mail(QStringLiteral("ann@example.com"), QStringLiteral("subscribe")), true);  // read: skipped
    put(mail(QStringLiteral("cat@example.com"), QStringLiteral("subscribe")));
    put(mail(QStringLiteral("dan@example.com"), QStringLiteral("hello")));
    const ScanResult r = scan();
    EXPECT_EQ(r.examined, 2);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("cat@example.com/Default/0")});
    EXPECT_EQ(inFolder(), 3);
    EXPECT_EQ(ns->Folders().Item(1).Folders().Item(QStringLiteral("Requests")).UnReadItemCount(), 1);
}

TEST_F(Scan, AMissingFolderIsCreatedOnlyWhenTheOperatorSaysSo) {
    app.settings.MailingListGroup = QStringLiteral("Lists");
    // The scripted answer No ends the scan, and no folder is created.
    env.scripted.expect(QStringLiteral("cannot be found"), ui::Answer::No);
    ScanResult r = scan();
    EXPECT_TRUE(r.ended);
    EXPECT_THROW(ns->Folders().Item(1).Folders().Item(QStringLiteral("Lists")), std::exception);
    EXPECT_TRUE(env.scripted.texts().contains(
        QStringLiteral("The folder, Lists, cannot be found.  Would you like to create it?")));

    env.scripted.expect(QStringLiteral("cannot be found"), ui::Answer::Yes);
    // When the answer is Yes, the folder is created, and it is examined while still empty.
    r = scan();
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(r.examined, 0);
    EXPECT_NO_THROW(ns->Folders().Item(1).Folders().Item(QStringLiteral("Lists")));
}

TEST_F(Scan, AMessageNotedAsAppliedIsRemovedWithoutApplyingItAgain) {
    addEntry(QStringLiteral("gone@example.com"), QStringLiteral("news"));
    const QString applied = put(mail(QStringLiteral("ann@example.com"), QStringLiteral("subscribe")));
    const QString notice = put(mail(QStringLiteral("MAILER-DAEMON@x.org"), QStringLiteral("Undeliverable"),
                                    QStringLiteral("gone@example.com")));
    // A scan killed after its commit, before the messages left the folder.
    journal->note(QStringLiteral("Personal Folders/Requests"), applied);
    journal->note(QStringLiteral("Personal Folders/Requests"), notice);
    const ScanResult r = scan();
    EXPECT_EQ(r.examined, 0);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("gone@example.com/news/0")});
    EXPECT_EQ(inFolder(), 0);
    EXPECT_TRUE(journal->noted(QStringLiteral("Personal Folders/Requests")).isEmpty());
}

// A scan killed after removing messages, before it dropped their notes, leaves notes that no
// message answers to; the next pass drops them, as it does the note of a message kept as read.
TEST_F(Scan, NotesOfMessagesNoLongerMetAreDropped) {
    const QString folder = QStringLiteral("Personal Folders/Requests");
    journal->note(folder, QStringLiteral("1690000000.M1P1.gone"));
    journal->note(QStringLiteral("Personal Folders/Other"), QStringLiteral("1690000001.M1P1.elsewhere"));
    // Each round notes a read subscribe message. Without mark-as-read, the note makes the scan
    // remove it unapplied; with it, the read message is skipped. Either way its note and the stale
    // "gone" note are dropped and no entry appears, while the note for the other folder survives
    // both rounds.
    for (const bool markAsRead : {false, true}) {
        SCOPED_TRACE(markAsRead);
        app.settings.ProcessAsUnread = markAsRead;
        journal->note(folder, put(mail(QStringLiteral("ann@example.com"), QStringLiteral("subscribe")), true));
        EXPECT_FALSE(scan().failed);
        EXPECT_TRUE(journal->noted(folder).isEmpty());
        EXPECT_TRUE(entries().isEmpty());
    }
    EXPECT_EQ(journal->noted(QStringLiteral("Personal Folders/Other")).size(), 1);
}

TEST_F(Scan, ABounceCountThatFailsKeepsTheNoticesForTheNextScan) {
    addEntry(QStringLiteral("gone@example.com"), QStringLiteral("news"));
    put(mail(QStringLiteral("MAILER-DAEMON@x.org"), QStringLiteral("Undeliverable"), QStringLiteral("gone@example.com")));
    // The look-up of the address fails: the table is not there for a moment.
    app.data.tblML.connection().exec(QStringLiteral("ALTER TABLE mailist RENAME TO away"));
    ScanResult r = scan();
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(inFolder(), 1);
    app.data.tblML.connection().exec(QStringLiteral("ALTER TABLE away RENAME TO mailist"));
    r = scan();
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("gone@example.com/news/1")});
    EXPECT_EQ(inFolder(), 0);
}

// A standard delivery report names its failed recipients in its report part; read that way, the
// list's own address and the addresses of the returned copy are never counted.
TEST_F(Scan, DeliveryReportsCountOnlyTheirFailedRecipientsWhenReadAsReports) {
    QFile f(QStringLiteral(MAIL_TEST_DATA "/bounce.eml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray report = f.readAll();
    // The notice's own text names a second member, who did not bounce.
    report.replace("be delivered to one", "be delivered (sent for kept@example.org) to one");
    for (const bool asReports : {false, true}) {
        SCOPED_TRACE(asReports);
        // The table is emptied each round so both members start from zero bounces. Searched as
        // plain text, the notice gives kept a bounce as well; read as a report, only gone is
        // counted.
        app.data.tblML.connection().exec(QStringLiteral("DELETE FROM mailist"));
        addEntry(QStringLiteral("gone@example.org"), QStringLiteral("news"));
        addEntry(QStringLiteral("kept@example.org"), QStringLiteral("news"));
        app.settings.ReadDeliveryReports = asReports;
        put(report);
        const ScanResult r = scan();
        EXPECT_EQ(r.handled, 1);
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("gone@example.org/news/1"),
                                          asReports ? QStringLiteral("kept@example.org/news/0")
                                                    : QStringLiteral("kept@example.org/news/1")}));
    }
}

TEST_F(Scan, MembersMessagesGoToTheirCategoryInBatches) {
    // Members' messages arrive in the same Requests folder. SendCount 2 with three news members
    // gives the two outbox copies checked below, 3 split as 2 + 1.
    app.settings.UserSending = true;
    app.settings.UserSendingFolder = QStringLiteral("Requests");
    app.settings.SendCount = 2;
    app.settings.DefaultToAddress = QStringLiteral("list@example.net");
    for (const char* a : {"m1@example.com", "m2@example.com", "m3@example.com"})
        addEntry(QString::fromLatin1(a), QStringLiteral("news"));
    addEntry(QStringLiteral("other@example.com"), QStringLiteral("sport"));
    put(mail(QStringLiteral("m1@example.com"), QStringLiteral("[news] hello all")));
    put(mail(QStringLiteral("m1@example.com"), QStringLiteral("[] nothing")));
    // Only "[news] hello all" is forwarded. "[] nothing" names no valid category, so it stays in
    // the folder and only the log records it.
    const ScanResult r = scan({false, true});
    EXPECT_EQ(r.handled, 1);
    EXPECT_EQ(inFolder(), 1);
    const QStringList outbox = QDir(env.programFolder() + QStringLiteral("Mail/Outbox/new")).entryList(QDir::Files);
    EXPECT_EQ(outbox.size(), 2);
    const QString log = app.log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Successfully forwarded mail from m1@example.com with the subject, '[news] hello all' to the mailing list "
        "category, news")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Message of subject, [] nothing, from m1@example.com was not forwarded because the category was not valid!")));
}

// Automatic answers to the list's copies (an absence notice, a failure report) are never sent on:
// the log says why and they leave the folder, to be met no more. The copies that do go out name
// their list and ask responders to keep quiet.
TEST_F(Scan, AutomaticMessagesAreNotForwardedAndCopiesNameTheirList) {
    app.settings.UserSending = true;
    app.settings.UserSendingFolder = QStringLiteral("Requests");
    // With SendCount 1 and two news members, the one real message gives two copies. The auto-reply
    // and the "Precedence: junk" reply are handled without being sent, so all three leave the
    // folder.
    app.settings.SendCount = 1;
    addEntry(QStringLiteral("m1@example.com"), QStringLiteral("news"));
    addEntry(QStringLiteral("m2@example.com"), QStringLiteral("news"));
    put(mail(QStringLiteral("m1@example.com"), QStringLiteral("[news] hello all")));
    put(mail(QStringLiteral("m2@example.com"), QStringLiteral("Away: [news] hello all"), QStringLiteral("back soon"),
             "Auto-Submitted: auto-replied\r\n"));
    put(mail(QStringLiteral("m2@example.com"), QStringLiteral("Re: [news] hello all"), QString(),
             "Precedence: junk\r\n"));
    ScanResult r = scan({false, true});
    EXPECT_EQ(r.handled, 3);
    EXPECT_EQ(inFolder(), 0);
    const QString outbox = env.programFolder() + QStringLiteral("Mail/Outbox/new/");
    const QStringList copies = QDir(outbox).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 2);
    for (const QString& f : copies) {
        const QByteArray copy = test::TestEnv::readFile(outbox + f);
        EXPECT_TRUE(copy.contains("\nList-Id: news <news.lists.example.org>\n")) << copy.toStdString();
        EXPECT_TRUE(copy.contains("\nPrecedence: list\n"));
    }
    EXPECT_TRUE(app.log.lines().contains(QStringLiteral(
        "Message of subject, Away: [news] hello all, from m2@example.com was not forwarded because it is an "
        "automatic message (Auto-Submitted: auto-replied)!")));

    // Where the same pass reads requests, the failure report of a copy still counts its bounce.
    put(mail(QStringLiteral("MAILER-DAEMON@mx.example.org"), QStringLiteral("Undeliverable: [news] hello all"),
             QStringLiteral("<m2@example.com>: no such user")));
    // With both passes on, the notice counts as m2's bounce and is not forwarded, so the outbox
    // still holds two copies.
    r = scan({true, true});
    EXPECT_EQ(r.handled, 1);
    EXPECT_EQ(inFolder(), 0);
    EXPECT_EQ(QDir(outbox).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("m1@example.com/news/0"), QStringLiteral("m2@example.com/news/1")}));
}

TEST_F(Scan, HostileMessagesNeitherCrashNorHangTheScan) {
    // The explicit length keeps the bytes after the NUL, which a plain C string would cut off.
    QByteArray nul("Subject: subscribe\r\nFrom: nul@example.com\r\n\r\nsubscribe\0 news\r\n", 55);
    QByteArray control = mail(QStringLiteral("ctl@example.com"), QString::fromLatin1("sub\x01scribe\x07\x1b[2J"));
    QByteArray longBody = mail(QStringLiteral("long@example.com"), QStringLiteral("hello"),
                               QString(QStringLiteral("line of text\r\n")).repeated(100000));
    QByteArray longAddress = mail(QString(300, QLatin1Char('a')) + QStringLiteral("@example.com"),
                                  QStringLiteral("subscribe"));
    QByteArray broken2047 = mail(QStringLiteral("=?utf-8?q?bro=ZZken?= <b2047@example.com>"),
                                 QStringLiteral("=?utf-8?b?!!!notbase64?= subscribe"));
    QByteArray big = "From: big@example.com\r\nSubject: hello\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                     "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                     QByteArray(50 * 1024 * 1024 / 76 * 77, 'A') + "\r\n--b--\r\n";
    // Every 77th byte of the whole message, headers included, becomes a line feed.
    for (int i = 0; i < big.size(); i += 77) big[i] = '\n';
    // The empty message is put first, and its name is the one the log must call unreadable.
    const QStringList names{put(QByteArray()), put("\x00\x01\x02garbage\xff\xfe"), put(nul), put(control),
                            put(longBody), put(longAddress), put(broken2047), put(big)};
    const ScanResult r = scan();
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.examined, 8);
    // The request with a NUL in its body is still a request; nothing with a 300-character address
    // enters the list.
    for (const QString& e : entries()) EXPECT_LT(e.size(), 120) << e.toStdString();
    // Whatever could not be read stays, to be examined again, and the log says so.
    EXPECT_GE(inFolder(), 4);
    EXPECT_TRUE(app.log.lines().join(QLatin1Char('\n'))
                    .contains(QStringLiteral("The message ") + names.first() +
                              QStringLiteral(" in Personal Folders/Requests could not be read as a mail message")));
    // A second scan examines exactly the messages left over from the first.
    EXPECT_EQ(scan().examined, inFolder());
}

TEST_F(Scan, TheScanWindowRunsItsPassWhenShownAndClosesItself) {
    put(mail(QStringLiteral("ann@example.com"), QStringLiteral("subscribe")));
    // The window gets the same context as scan() and runs its pass itself once exec shows it.
    TfrmExtractentries frm(context(), env.scripted);
    frm.chkScanListChanges->setChecked(true);
    EXPECT_TRUE(frm.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(frm.Label1->text(), QStringLiteral("Accessing Outlook Entries.."));
    EXPECT_TRUE(frm.Label1->font().bold());
    EXPECT_EQ(frm.Timer1->interval(), 350);
    EXPECT_EQ(frm.exec(), QDialog::Accepted);
    ASSERT_TRUE(frm.result());
    EXPECT_EQ(frm.result()->handled, 1);
    EXPECT_EQ(frm.ProgressBar1->value(), 100);
    // A busy depth of 0 means every busy indicator the pass raised was lowered again.
    EXPECT_EQ(env.scripted.busyDepth(), 0);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("ann@example.com/Default/0")});
}

// Read as notices, a mail server's plain-text failure counts only the members it names as failed
// (not the list's own address on the list, nor the postmaster it mentions), and a notice sent to
// a return path that carries its recipient counts that recipient whatever its text names.
TEST_F(Scan, NoticesCountOnlyTheRecipientsTheyNameAsFailed) {
    // The profile gives the list its identity address, and the namespace is reopened so it reads
    // the new profile.
    QFile profile(env.configFolder() + QStringLiteral("MailProfile.ini"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("[Identity]\nAddress = lists@example.org\n");
    profile.close();
    ns.emplace(mail::Namespace::open(app.mail));
    app.settings.FailedMail = true;
    app.settings.ReadDeliveryReports = true;
    for (const char* a : {"gone@example.com", "lists@example.org", "postmaster@example.com", "ann@example.com",
                          "relay@example.net"})
        addEntry(QString::fromLatin1(a), QStringLiteral("news"));
    put(mail(QStringLiteral("Mail Delivery System <Mailer-Daemon@smtp.example.net>"),
             QStringLiteral("Mail delivery failed: returning message to sender"),
             QStringLiteral("This message was created automatically by mail delivery software.\r\n\r\n"
                            "A message that you sent to lists@example.org could not be delivered to one or more\r\n"
                            "of its recipients. This is a permanent error. The following address(es) failed:\r\n"
                            "\r\n  gone@example.com\r\n    mailbox is full; ask postmaster@example.com\r\n")));
    // The Delivered-To return path carries the recipient as "ann=example.com", so ann is counted
    // while relay, named in the text, is not.
    put(mail(QStringLiteral("MAILER-DAEMON@mx.example.net"), QStringLiteral("Undelivered Mail Returned to Sender"),
             QStringLiteral("<relay@example.net>: host mx.example.net said: 550 no such user\r\n"),
             "Delivered-To: lists+ann=example.com@example.org\r\n"));
    ScanResult r = scan();
    EXPECT_EQ(r.handled, 2);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("ann@example.com/news/1"), QStringLiteral("gone@example.com/news/1"),
                                      QStringLiteral("lists@example.org/news/0"),
                                      QStringLiteral("postmaster@example.com/news/0"),
                                      QStringLiteral("relay@example.net/news/0")}));

    // Such a notice is read so even where other notices are searched for addresses.
    app.settings.ReadDeliveryReports = false;
    put(mail(QStringLiteral("MAILER-DAEMON@mx.example.net"), QStringLiteral("Undelivered Mail Returned to Sender"),
             QStringLiteral("<relay@example.net>: host mx.example.net said: 550 no such user\r\n"),
             "Delivered-To: lists+ann=example.com@example.org\r\n"));
    r = scan();
    EXPECT_EQ(r.handled, 1);
    // After the second notice, ann reaches two bounces, and relay is still at zero.
    EXPECT_EQ(entries().first(), QStringLiteral("ann@example.com/news/2"));
    EXPECT_EQ(entries().last(), QStringLiteral("relay@example.net/news/0"));
}

}  // namespace
}  // namespace mv
