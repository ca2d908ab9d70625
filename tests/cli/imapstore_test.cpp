// mailvane-cli with its store on an IMAP server (a throw-away Dovecot on 127.0.0.1): the folder
// list with names beyond ASCII, a check with requests and delivery failures, marking as read
// and removal, a journal note of a renewed folder, a check killed at random moments, harvesting,
// and a mailing with its Sent copy and the Outbox.
#include "cli/CliFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <csignal>
#include <iostream>

#include "platform/Clock.h"
#include "platform/engine/Sqlite.h"
#include "platform/mail/MailProfile.h"
#include "platform/mail/Dovecot.h"
#include "platform/mail/MailTestSupport.h"
#include "platform/mail/imap/ImapClient.h"
#include "store/ScanJournal.h"

namespace mv::test {
namespace {

namespace mt = mv::test::mail;
using mv::mail::imap::ImapClient;

QByteArray request(const QString& from, const QString& subject, const QString& body = QString()) {
    return "From: " + from.toUtf8() + "\r\nTo: list@example.net\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\n" + body.toUtf8() + "\r\n";
}

class CliImap : public CliFixture {
protected:
    mt::Dovecot server;
    const QString folder = QStringLiteral("MVMailingList");

    void SetUp() override {
        ASSERT_TRUE(server.started()) << server.error().toStdString();
        CliFixture::SetUp();
        settings(QString());
        mt::writeProfile(env.configFolder(),
                         QStringLiteral("[Store]\nName=Personal Folders\nURL=%1\nUser=%2\nPasswordCommand=printf '%s\\n' '%3'\n"
                                        "CAFile=%4\n")
                             .arg(server.url(true), mt::Dovecot::user(), QString::fromUtf8(mt::Dovecot::password()),
                                  mt::TestCa::get().caFile));
    }
    void settings(const QString& lines) {
        TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                           ("[SOFTWARE\\Ombrix\\Mailvane]\nFailedMail=true\n" + lines).toUtf8());
    }
    std::unique_ptr<ImapClient> connection() {
        auto c = std::make_unique<ImapClient>(
            mv::mail::imap::ServerConfig{server.url(true), mt::TestCa::get().caFile, 20});
        c->connect();
        c->login(mt::Dovecot::user(), mt::Dovecot::password());
        return c;
    }
    // The messages of a folder: "subject flags" each, in the order of arrival.
    QStringList messages(const QString& name) {
        auto c = connection();
        c->examine(name);
        QStringList out;
        c->uidFetch(c->uidSearch(), [&](mv::mail::imap::FetchedMessage& m) {
            const qsizetype s = m.body.indexOf("Subject: ");
            QString line = s < 0 ? QString() : QString::fromUtf8(m.body.mid(s + 9, m.body.indexOf('\r', s) - s - 9));
            for (const QByteArray& f : m.flags)
                if (f == "\\Seen" || f == "\\Deleted") line += QLatin1Char(' ') + QString::fromLatin1(f);
            out << line;
        });
        return out;
    }
    // The messages of the request folder not marked for deletion (a kill between marking and
    // expunging leaves a handled message marked, for the next expunge).
    int inFolder() {
        auto c = connection();
        c->examine(folder);
        return int(c->uidSearch("UNDELETED").size());
    }
    // Item/Category/Bounces of each entry, sorted.
    QStringList items() {
        QStringList out;
        for (const QString& e : entries())
            out << e.section(QLatin1Char('/'), 0, 1) + QLatin1Char('/') + e.section(QLatin1Char('/'), -1);
        out.sort(Qt::CaseInsensitive);
        return out;
    }
};

TEST_F(CliImap, FoldersAreListedWithTheirNamesDecoded) {
    server.deliver(QStringLiteral("Lists/Anfr\u00e4gen"), request(QStringLiteral("a@example.com"), QStringLiteral("x")));
    server.deliver(QStringLiteral("\u65e5\u672c"), request(QStringLiteral("b@example.com"), QStringLiteral("y")));
    server.deliver(QString(), request(QStringLiteral("c@example.com"), QStringLiteral("z")));
    const CliResult r = cli({QStringLiteral("folders")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Personal Folders\t0\t0\n"
                                    "Personal Folders/Inbox\t1\t1\n"
                                    "Personal Folders/Lists\t0\t0\n"
                                    "Personal Folders/Lists/Anfr\u00e4gen\t1\t1\n"
                                    "Personal Folders/\u65e5\u672c\t1\t1\n"));
    // A wrong password: the failure names the server and what it answered.
    mt::writeProfile(env.configFolder(), QStringLiteral("[Store]\nName=Personal Folders\nURL=%1\nUser=alice\n"
                                                        "PasswordCommand=echo wrong\nCAFile=%2\n")
                                             .arg(server.url(false), mt::TestCa::get().caFile));
    const CliResult refused = cli({QStringLiteral("folders")});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_TRUE(refused.err.contains(server.url(false).mid(7))) << refused.err.toStdString();
}

// Requests and a delivery failure are applied and their messages removed by UID; a message that
// asks nothing stays unread. With ProcessAsUnread the handled messages are marked as read.
TEST_F(CliImap, ACheckAppliesRequestsAndRemovesOrMarksTheirMessages) {
    for (const bool markAsRead : {false, true}) {
        SCOPED_TRACE(markAsRead);
        QDir(env.dbFolder()).removeRecursively();
        QDir().mkpath(env.dbFolder());
        engine::EntryTable::create(env.dbFolder());
        seed({QStringLiteral("gone@example.com")}, QStringLiteral("news"));
        const QString name = markAsRead ? QStringLiteral("Unread") : folder;
        if (markAsRead) settings(QStringLiteral("ProcessAsUnread=true\nMailingListGroup=Unread\n"));
        server.deliver(name, request(QStringLiteral("ann@example.com"), QStringLiteral("subscribe news")));
        server.deliver(name, request(QStringLiteral("MAILER-DAEMON@mx.example.org"), QStringLiteral("Undeliverable"),
                                     QStringLiteral("gone@example.com")));
        server.deliver(name, request(QStringLiteral("bob@example.com"), QStringLiteral("hello")));
        const CliResult r = cli({QStringLiteral("check")});
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("Personal Folders/%1\t3\t2\n").arg(name));
        EXPECT_EQ(items(), (QStringList{QStringLiteral("ann@example.com/news/0"), QStringLiteral("gone@example.com/news/1")}));
        if (markAsRead)
            EXPECT_EQ(messages(name), (QStringList{QStringLiteral("subscribe news \\Seen"),
                                                   QStringLiteral("Undeliverable \\Seen"), QStringLiteral("hello")}));
        else
            EXPECT_EQ(messages(name), QStringList{QStringLiteral("hello")});
        // Nothing is handled twice.
        const CliResult again = cli({QStringLiteral("check")});
        EXPECT_EQ(again.out, QStringLiteral("Personal Folders/%1\t1\t0\n").arg(name)) << again.err.toStdString();
    }
}

// A note of the journal names a message by its folder's UIDVALIDITY and its UID: once the server
// renews the folder, a message that came to hold the same UID is read as a request of its own,
// not removed as one already applied, and the old note goes.
TEST_F(CliImap, ANoteOfARenewedFolderIsNeverActedOn) {
    server.deliver(folder, request(QStringLiteral("ann@example.com"), QStringLiteral("subscribe news")));
    auto c = connection();
    const quint32 validity = c->examine(folder).uidValidity;
    const quint32 uid = c->uidSearch().value(0);
    {
        engine::EntryTable t;
        t.open(env.dbFolder(), engine::OpenMode::Exclusive);
        ScanJournal journal(t);
        journal.begin();
        journal.note(QStringLiteral("Personal Folders/") + folder, QStringLiteral("imap:%1:%2").arg(validity - 1).arg(uid));
        journal.commit();
    }
    const CliResult r = cli({QStringLiteral("check")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(items(), QStringList{QStringLiteral("ann@example.com/news/0")});
    EXPECT_EQ(inFolder(), 0);
    engine::EntryTable t;
    t.open(env.dbFolder(), engine::OpenMode::Shared);
    EXPECT_EQ(t.connection().queryInt(QStringLiteral("SELECT count(*) FROM scan_journal"), -1), 0);
}

// As on Maildir: killed anywhere, a check leaves each request applied with its message still
// there (noted) or gone; run again to the end, each is applied once and each bounce counted once.
TEST_F(CliImap, ACheckKilledAtRandomMomentsLosesAndRepeatsNothing) {
    QStringList leavers, bouncers;
    for (int i = 0; i < 50; ++i) leavers << QStringLiteral("leave%1@example.com").arg(i);
    for (int i = 0; i < 200; ++i) bouncers << QStringLiteral("bounce%1@example.com").arg(i);
    seed(leavers + bouncers, QStringLiteral("news"));
    for (int i = 0; i < 300; ++i)
        server.deliver(folder, request(QStringLiteral("sub%1@example.com").arg(i), QStringLiteral("subscribe news")));
    for (const QString& a : leavers) server.deliver(folder, request(a, QStringLiteral("unsubscribe news")));
    for (const QString& a : bouncers)
        server.deliver(folder, request(QStringLiteral("MAILER-DAEMON@mx.example.org"), QStringLiteral("Undeliverable"),
                                       QStringLiteral("<") + a + QStringLiteral(">: no such user")));
    for (int i = 0; i < 50; ++i)
        server.deliver(folder, request(QStringLiteral("chat%1@example.com").arg(i), QStringLiteral("hello")));

    const QString program = programPath(QStringLiteral("mailvane-cli"));
    QRandomGenerator random(20261216);
    int kills = 0, midScan = 0;
    qint64 wait = 300;
    for (int attempt = 0; attempt < 12 && midScan < 4; ++attempt) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int before = inFolder();
        const QStringList entriesBefore = items();
        p.start(program, {QStringLiteral("--db"), env.dbFolder(), QStringLiteral("check")});
        ASSERT_TRUE(p.waitForStarted());
        if (p.waitForFinished(int(wait + random.bounded(0, 150)))) break;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        ++kills;
        // Cut short once it committed a batch or removed a message.
        if (inFolder() < before || items() != entriesBefore) {
            ++midScan;
            wait = qMax<qint64>(100, wait - 60);
        } else {
            wait += 60;
        }
    }
    EXPECT_GE(midScan, 1);
    std::cout << "[ killed ] " << kills << " runs, " << midScan << " in the middle of the walk\n";
    const CliResult last = cli({QStringLiteral("check")});
    ASSERT_EQ(last.rc, 0) << last.err.toStdString();

    QStringList expected;
    for (int i = 0; i < 300; ++i) expected << QStringLiteral("sub%1@example.com/news/0").arg(i);
    for (const QString& a : bouncers) expected << a + QStringLiteral("/news/1");
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(items(), expected) << "after " << kills << " kills";
    EXPECT_EQ(inFolder(), 50);
    engine::EntryTable t;
    t.open(env.dbFolder(), engine::OpenMode::Shared);
    EXPECT_EQ(t.connection().queryInt(QStringLiteral("SELECT count(*) FROM scan_journal"), -1), 0);
}

// A member's message to a category goes on to its members (kept in the Outbox on the server, as
// there is no transport) and leaves the folder; one that names no category stays.
TEST_F(CliImap, MembersMessagesAreForwardedFromTheServer) {
    settings(QStringLiteral("UserSending=true\nUserSendingFolder=Members\nSendCount =2\n"
                            "DefaultToAddress=list@example.net\n"));
    seed({QStringLiteral("m1@example.com"), QStringLiteral("m2@example.com"), QStringLiteral("m3@example.com")},
         QStringLiteral("news"));
    server.deliver(folder, request(QStringLiteral("bob@example.com"), QStringLiteral("hello")));
    server.deliver(QStringLiteral("Members"), request(QStringLiteral("m1@example.com"), QStringLiteral("[news] hello all")));
    server.deliver(QStringLiteral("Members"), request(QStringLiteral("m1@example.com"), QStringLiteral("[] nothing")));
    const CliResult r = cli({QStringLiteral("check")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(messages(QStringLiteral("Members")), QStringList{QStringLiteral("[] nothing")});
    EXPECT_EQ(messages(QStringLiteral("Outbox")),
              (QStringList{QStringLiteral("[news] hello all"), QStringLiteral("[news] hello all")}));
}

TEST_F(CliImap, HarvestReadsAFolderOnTheServerAndLeavesItUnread) {
    server.deliver(QStringLiteral("Archiv/\u00c4lter"),
                   request(QStringLiteral("Ann <ann@example.com>"), QStringLiteral("x"), QStringLiteral("ask <dave@example.com>")));
    const CliResult r = cli({QStringLiteral("harvest"), QStringLiteral("Archiv/\u00c4lter"), QStringLiteral("--from"),
                             QStringLiteral("--body")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("ann@example.com\ndave@example.com\n"));
    EXPECT_EQ(messages(QStringLiteral("Archiv/\u00c4lter")), QStringList{QStringLiteral("x")});
}

// Without a transport a mailing is kept in the Outbox on the server; with one, a copy of what
// was sent goes to Sent, marked as read.
TEST_F(CliImap, AMailingLeavesItsMessagesInTheOutboxOrACopyInSent) {
    seed({QStringLiteral("m1@example.org")}, QStringLiteral("news"));
    CliResult r = cli({"send", "--subject", "Kept", "--text", "Hello", "--category", "news"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(messages(QStringLiteral("Outbox")), QStringList{QStringLiteral("Kept")});

    const QString program = file(QStringLiteral("sendmail.sh"), "#!/bin/sh\ncat > /dev/null\n");
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    QFile::remove(env.dbFolder() + QStringLiteral("sendrun.dat"));
    QFile profile(mv::mail::MailProfile::path(env.configFolder()));
    ASSERT_TRUE(profile.open(QIODevice::Append));
    profile.write("[Transport]\nProgram=" + program.toUtf8() + "\n");
    profile.close();
    r = cli({"send", "--subject", "Sent", "--text", "Hello", "--category", "news"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(messages(QStringLiteral("Sent")), QStringList{QStringLiteral("Sent \\Seen")});
    EXPECT_EQ(messages(QStringLiteral("Outbox")), QStringList{QStringLiteral("Kept")});
}

// A server without UIDPLUS cannot expunge single messages: a check marks its handled messages as
// read and flagged for deletion, never sends a bare EXPUNGE, and its log says so.
class CliImapFake : public CliFixture {};

TEST_F(CliImapFake, ACheckOnAServerWithoutUidPlusMarksAndLogsIt) {
    mt::FakeImap fake(true, {QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--password"),
                             QStringLiteral("pw"), QStringLiteral("--folders"), QStringLiteral("MVMailingList"),
                             QStringLiteral("--messages"),
                             QStringLiteral("From: ann@example.com\\nSubject: subscribe news\\n\\nx\\n"),
                             QStringLiteral("From: bob@example.com\\nSubject: hello\\n\\nx\\n")});
    ASSERT_TRUE(fake.started());
    mt::writeProfile(env.configFolder(), QStringLiteral("[Store]\nName=Personal Folders\nURL=%1\nUser=u\n"
                                                        "PasswordCommand=echo pw\nCAFile=%2\n")
                                             .arg(fake.url(), mt::TestCa::get().caFile));
    const CliResult r = cli({QStringLiteral("check")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Personal Folders/MVMailingList\t2\t1\n"));
    EXPECT_EQ(entries().size(), 1);
    const QStringList log = fake.log();
    EXPECT_EQ(log.filter(QStringLiteral("EXPUNGE")), QStringList());
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("UID STORE 1 \\+FLAGS.SILENT \\(\\\\(Seen|Deleted)\\)"))).size(), 2)
        << log.join(QLatin1Char('\n')).toStdString();
    const QByteArray checkLog = TestEnv::readFile(env.programFolder() + QStringLiteral("log.txt"));
    EXPECT_TRUE(checkLog.contains("does not offer UIDPLUS")) << checkLog.toStdString();
}

}  // namespace
}  // namespace mv::test
