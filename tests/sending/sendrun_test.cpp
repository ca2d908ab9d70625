// The send run: batches and single messages, salutation and signature, Cancel, the record that
// lets a stopped run continue and a refused recipient be tried again, a server that asks to
// wait, staggered messages; to the Outbox and to a real SMTP server on 127.0.0.1.
#include "sending/SendingFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <QUrl>
#include <QUrlQuery>

#include "mailbox/MailboxCheck.h"
#include "platform/Clock.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MailTestSupport.h"
#include "platform/mail/Message.h"
#include "sending/SendJournal.h"
#include "sending/PersonalFields.h"
#include "sending/SendSession.h"

namespace mv::test {
namespace {

namespace mt = mv::test::mail;

// One message as it left: its To, Bcc and text.
struct Sent {
    // Addresses only: display names are dropped by addresses(), and bcc comes from the header
    // lines themselves.
    QStringList to, bcc;
    QString body, subject;
    // The whole message as bytes, for checks on encodings and on raw header lines.
    QByteArray raw;
};

// Keeps just the address of each mailbox, in order, so comparisons ignore display names.
QStringList addresses(const QList<mv::mail::Mailbox>& boxes) {
    QStringList out;
    for (const auto& b : boxes) out << b.address;
    return out;
}

// To, subject and body come from the mail parser. Bcc is found by scanning the header block line
// by line, and a message with no Bcc header leaves bcc empty.
Sent readSent(const QByteArray& raw) {
    Sent s;
    s.raw = raw;
    const mv::mail::MessageSummary m = mv::mail::parseMessage(raw);
    s.to = addresses(m.to);
    s.body = m.body;
    s.subject = m.subject;
    // The header block ends at the first empty line; without one, the whole message is scanned.
    QByteArray head = raw.left(raw.indexOf("\n\n") < 0 ? raw.size() : raw.indexOf("\n\n"));
    // Normalises line ends to LF and unfolds continuation lines (a newline followed by a space or
    // tab), so a Bcc header folded across lines is parsed as one list.
    head.replace("\r\n", "\n").replace("\n ", " ").replace("\n\t", " ");
    // mid(4) drops the "Bcc:" name; a later Bcc line would overwrite an earlier one.
    for (const QByteArray& line : head.split('\n'))
        if (line.startsWith("Bcc:")) s.bcc = addresses(mv::mail::parseAddressList(QString::fromUtf8(line.mid(4))));
    return s;
}

// Drives whole send runs through a SendSession built as the main window builds it, with its waits,
// progress and clock replaced by the test hooks held in the fields below.
class SendRunTest : public SendingFixture {
protected:
    // Every test starts with one recipient per message and no default salutation, so a plain send
    // gives bodies that start with the message text.
    void SetUp() override {
        SendingFixture::SetUp();
        app->settings.SendCount = 1;
        app->settings.DefaultSalutation.clear();
    }
    // The dialog opened as the main window opens it (with the questions scripted before).
    SendSession& open() {
        // Destroys any earlier session first, so at most one session exists at a time.
        session.reset();
        // The context hands the session the app's data and scripted UI plus three hooks: progress
        // reporting, sleeping and the manual clock.
        SendSessionContext ctx{app->ctx,
                               app->settings,
                               app->lists,
                               app->data,
                               env.scripted.ui(),
                               app->mail,
                               [this](bool show, qint64 pos, const QString& m, qint64 total) {
                                   // When a shown progress text ends with breakAt, BitBtn1Click is
                                   // called from inside the run. This happens only once, because
                                   // breakAt is then cleared, and whether the run stops depends on
                                   // the scripted answer to the break question.
                                   if (show && !breakAt.isEmpty() && m.endsWith(breakAt)) {
                                       session->bulk.BitBtn1Click();
                                       breakAt.clear();
                                   }
                                   // A progress shown with position and total both zero is taken
                                   // as a wait announcement and recorded, such as the stagger's
                                   // "Next message leaves at" text.
                                   if (show && pos == 0 && total == 0) waitMessages << m;
                                   // Lets a test inspect state at each progress step, for example
                                   // counting Outbox files while the run is under way.
                                   if (show && during) during(m);
                                   // Forwarded last, so the scripted display still sees the
                                   // progress open, update and close as it would in the app.
                                   app->showprogress(show, pos, m, total);
                               },
                               {},
                               [this](qint64 ms) {
                                   // There is no real sleep: the requested milliseconds are
                                   // recorded and the manual clock is advanced by them. A 60000 ms
                                   // wait therefore returns at once, yet the times the run shows
                                   // afterwards are a minute later.
                                   sleeps += ms;
                                   clock.advanceMs(ms);
                               },
                               &clock};
        // Opening starts the dialog in its to-list mode and then shows it, the order the main
        // window uses. Questions asked while showing, such as whether to continue a stopped run,
        // must be scripted before open().
        session = std::make_unique<SendSession>(ctx);
        session->startToList();
        session->FormShow(QString(), false);
        return *session;
    }
    // Sends with the subject News. The text is put in front of whatever the composition already
    // holds after opening, so with an empty signature the body is just "Hello" and a line break.
    BulkMail::Report send(const QString& text = QStringLiteral("Hello")) {
        session->bulk.composition.subject = QStringLiteral("News");
        session->bulk.composition.text = text + session->bulk.composition.text;
        // The callback recalculates only when the session marks its recipients stale; otherwise it
        // reports success without doing any work.
        return session->bulk.Button2Click([this] { return !session->stale || session->recalculate(); });
    }
    // The messages in the Outbox, oldest first.
    QList<Sent> outbox() const {
        QList<Sent> out;
        const QString dir = env.programFolder() + QStringLiteral("Mail/Outbox/");
        QStringList files;
        for (const char* sub : {"new", "cur"})
            for (const QString& f : QDir(dir + sub).entryList(QDir::Files)) files << dir + sub + QLatin1Char('/') + f;
        // In delivery order: the Q number of the unique name counts this process's deliveries.
        const auto counter = [](const QString& path) {
            // Compiled once per process. A name without the Q…R part captures nothing, which
            // converts to 0 and sorts first.
            static const QRegularExpression q(QStringLiteral("Q(\\d+)R"));
            return q.match(QFileInfo(path).fileName()).captured(1).toLongLong();
        };
        // Compares the counters as numbers, so Q10 comes after Q9 where a string sort would put it
        // first.
        std::sort(files.begin(), files.end(),
                  [&](const QString& a, const QString& b) { return counter(a) < counter(b); });
        for (const QString& f : files) out << readSent(TestEnv::readFile(f));
        return out;
    }
    // No messages, no record of a run, no boxes: as before the first run.
    void fresh() {
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
    }
    // Rows of the run record in the form "address|state|reason": the tests below read state 1 as
    // sent, state 2 with the server's reply as refused, and state 3 as failed.
    QStringList journal() const {
        return SendJournal(SendJournal::fileIn(env.dbFolder())).dump();
    }
    void entries(int n, const QString& category = QStringLiteral("news")) {
        QStringList lines;
        for (int i = 1; i <= n; ++i) lines << QStringLiteral("m%1@example.org|%2|Member %1|M%1").arg(i).arg(category);
        addEntries(lines);
    }

    // The check's request folder (MVMailingList in the default store).
    QString requestFolder() {
        app->settings.MailingListGroup = QStringLiteral("MVMailingList");
        // Item(1) is the first store, counted from 1. Its top-level folders are searched by name,
        // and the group folder is created when none matches.
        const mv::mail::FolderList top = mv::mail::Namespace::open(app->mail).Folders().Item(1).Folders();
        for (int i = 1; i <= top.Count(); ++i)
            if (top.Item(i).Name() == app->settings.MailingListGroup) return top.Item(i).maildirPath();
        return top.Add(app->settings.MailingListGroup).maildirPath();
    }
    // A request mail from an address, put into the request folder.
    void request(const QString& from, const QString& subject) {
        // The counter lives across tests in the process, so every request file gets its own name
        // and none replaces another in the folder.
        static int n = 0;
        ++n;
        mt::putMessage(requestFolder(), QStringLiteral("new"),
                       QStringLiteral("%1.M%2P7.test").arg(1700000000 + n).arg(n),
                       mt::message(subject, QStringLiteral("Mon, 01 Jan 2024 10:00:00 +0000"), from));
    }
    // One check of the request folder, as "Check for New Entries" runs it.
    void check() {
        // Each call builds a new check over the app's processing, address cache and mail, so no
        // state of a check object carries over between calls.
        MailboxCheck c(app->processing, app->addressCache, app->mail);
        c.run(ScanPass{true, false});
    }
    // Writes a profile with one identity and one plain transport on the loopback port. Timeout
    // defaults to 20, and the hung-server test lowers it to 1.
    void smtpProfile(int port, int timeout = 20) {
        mt::writeProfile(env.configFolder(),
                         QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\n"
                                        "URL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=%2\n")
                             .arg(port)
                             .arg(timeout));
    }
    // Lists each entry of tblML as "address/category", in the order forEach walks them, for
    // comparing what a check left behind.
    QStringList entryLines() const {
        QStringList out;
        app->data.tblML.forEach({}, [&](const engine::Entry& e) {
            out << e.Item + QLatin1Char('/') + e.Category;
            return true;
        });
        return out;
    }

    // The run's clock; it moves only through the sleep hook and explicit advanceMs calls.
    ManualClock clock;
    // Each requested wait in milliseconds, in order; tests sum them to check how long a run
    // waited.
    QList<qint64> sleeps;
    // Texts of the waits announced with zero position and total.
    QStringList waitMessages;
    // The progress-text suffix at which the break is pressed; empty means no break.
    QString breakAt;
    // Called with each shown progress text; null means no hook.
    std::function<void(const QString& progressText)> during;
    // Held here so a session outlives open(); it is destroyed by the next open() or by reset().
    std::unique_ptr<SendSession> session;
};

// Seven members at three per message give 3, 3 and 1 recipients in Bcc, on the external and the
// internal way alike.
TEST_F(SendRunTest, BatchesOfSendCountGoHiddenToTheOutboxOnBothWays) {
    entries(7);
    for (bool external : {true, false}) {
        // The same resets as fresh(), done inline for each way.
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
        app->settings.UseExternalMAPI = external;
        // Addresses are resolved on the internal way only, so both settings of the resolve flag
        // are covered.
        app->settings.AlwaysResolveAddresses = !external;
        app->settings.SendCount = 3;
        open();
        const BulkMail::Report r = send();
        EXPECT_TRUE(r.allSent());
        const QList<Sent> sent = outbox();
        ASSERT_EQ(sent.size(), 3);
        QList<qsizetype> sizes;
        for (const Sent& s : sent) sizes << s.bcc.size();
        // Seven recipients in batches of three: 7 = 3 + 3 + 1.
        EXPECT_EQ(sizes, (QList<qsizetype>{3, 3, 1}));
        EXPECT_EQ(sent[0].bcc.first(), QStringLiteral("m1@example.org"));
        EXPECT_EQ(sent[0].body, QStringLiteral("Hello\r\n")) << "the empty signature follows a line break";
        // The log opens with the count, has an empty line and SEND OK for each message, and closes
        // with the count again.
        EXPECT_EQ(session->bulk.sendlog,
                  (QStringList{"Commencing send to 7 recipeints", "", "SEND OK", "", "SEND OK", "", "SEND OK", "",
                               "Send to 7 recipients has been completed"}));
        EXPECT_EQ(env.scripted.texts(),
                  QStringList{"Your e-mails to 7 recipients have been sent to your Outlook Outbox."});
        // Each recipient has one row with state 1, none missing, on either way.
        EXPECT_EQ(journal().filter(QStringLiteral("|1|")).size(), 7);
    }
}

TEST_F(SendRunTest, TheRecordCallsSentOnlyWhatIsInTheOutboxAndWhatCannotBePutThereFailed) {
    entries(5);
    const QString outboxNew = env.programFolder() + QStringLiteral("Mail/Outbox/new");
    // Counts the rows of the record with the given state: 1 is sent and 3 is failed, as the checks
    // below use them.
    const auto recorded = [this](int state) {
        return journal().filter(QStringLiteral("|%1|").arg(state)).size();
    };
    // Whenever the run moves on to a recipient, every message its record calls sent is in the folder.
    int looks = 0;
    // Checked at each "Sending e-mail to" step, that is, before the next recipient's message is
    // made.
    during = [&](const QString& text) {
        if (!text.startsWith(QStringLiteral("Sending e-mail to "))) return;
        EXPECT_LE(recorded(1), QDir(outboxNew).entryList(QDir::Files).size());
        ++looks;
    };
    open();
    EXPECT_TRUE(send().allSent());
    // One check per recipient, since each message has one recipient.
    EXPECT_EQ(looks, 5);
    EXPECT_EQ(outbox().size(), 5);
    EXPECT_EQ(recorded(1), 5);

    // The folder becomes unusable during the run: no recipient is recorded as sent whose message
    // is not in it, and the others are recorded as failed with the reason.
    fresh();
    // At the third recipient the new folder is replaced by a plain file of the same name, so every
    // delivery from that point on fails.
    during = [&](const QString& text) {
        if (text != QStringLiteral("Sending e-mail to m3@example.org")) return;
        QDir(outboxNew).removeRecursively();
        TestEnv::writeFile(outboxNew, "not a folder");
    };
    open();
    const BulkMail::Report r = send();
    EXPECT_FALSE(r.allSent());
    // Every recipient is counted as either sent or undelivered.
    EXPECT_EQ(r.sent + r.undelivered, 5);
    EXPECT_EQ(recorded(1), r.sent);
    EXPECT_EQ(recorded(1), outbox().size());
    EXPECT_EQ(recorded(3), r.undelivered);
    // Failed rows end in a reason, not in an empty field after the last bar.
    for (const QString& row : journal().filter(QStringLiteral("|3|"))) EXPECT_FALSE(row.endsWith(QLatin1Char('|')));
    during = nullptr;
    // Removes the plain file that was left in place of the folder.
    QFile::remove(outboxNew);
}

// Two members, one of them without names, with a default To, a salutation and a two-line
// signature; each case opens the dialog again under other settings.
TEST_F(SendRunTest, OneMessagePerRecipientCarriesTheDefaultToTheSalutationAndTheSignature) {
    addEntries({QStringLiteral("bob@example.org|news|Bob Brown|Bob"), QStringLiteral("amy@example.org|news||")});
    app->settings.DefaultToAddress = QStringLiteral("owner@example.org");
    app->settings.DefaultSalutation = QStringLiteral("Dear");
    app->lists.signature = QStringList{QStringLiteral("-- "), QStringLiteral("The List")};
    struct Case {
        bool prior;
        int field;
        QStringList bodies;
    };
    // Amy has no names, so her body has no salutation line. Bob's greeting uses his first name
    // when field is 0 and his full name when it is 1. In both cases the signature follows the
    // text.
    const Case cases[] = {
        {false, 0, {"Hello\r\n-- \r\nThe List\r\n", "Dear Bob\r\nHello\r\n-- \r\nThe List\r\n"}},
        {true, 1, {"Hello\r\n-- \r\nThe List\r\n", "Dear Bob Brown\r\nHello\r\n-- \r\nThe List\r\n"}},
    };
    for (const Case& tc : cases) {
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        env.scripted.clear();
        app->settings.AddSignaturePrior = tc.prior;
        app->settings.DefaultSalutationFieldIsName = tc.field == 1;
        SendSession& s = open();
        EXPECT_TRUE(s.bulk.composition.salutationChecked);
        EXPECT_EQ(s.lbTo(), QStringList{"owner@example.org"});
        send();
        EXPECT_EQ(s.bulk.composition.greeting, QStringLiteral("Dear ")) << "the greeting gets its space";
        const QList<Sent> sent = outbox();
        ASSERT_EQ(sent.size(), 2);
        // With one recipient per message, the recipient goes in To after the default address, not
        // in Bcc.
        EXPECT_EQ(sent[0].to, (QStringList{"owner@example.org", "amy@example.org"}));
        EXPECT_EQ(sent[1].to, (QStringList{"owner@example.org", "bob@example.org"}));
        EXPECT_TRUE(sent[0].bcc.isEmpty());
        EXPECT_EQ((QStringList{sent[0].body, sent[1].body}), tc.bodies);
        EXPECT_EQ(s.lbTo(), QStringList{"owner@example.org"}) << "restored after the run";
    }
}

// Each case breaks when the run reaches a given member. first holds the recipients per message
// sent before the break, and processed is what the report counts as done.
TEST_F(SendRunTest, ABreakSendsTheOpenBatchOrNotTheRowAndTheNextOpeningContinuesWithTheRest) {
    entries(7);
    const struct {
        int sendCount;
        QString breakAt;
        QList<qsizetype> first;  // recipients per message before the break
        qint64 processed;
    } cases[] = {
        {3, QStringLiteral("m5@example.org"), {3, 2}, 4},
        {1, QStringLiteral("m3@example.org"), {1, 1}, 2},
    };
    for (const auto& tc : cases) {
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
        app->settings.SendCount = tc.sendCount;
        open();
        breakAt = tc.breakAt;
        // The break question must be scripted before send(), since the hook presses the break
        // inside the run.
        env.scripted.expect(QStringLiteral("Really want to break?"), ui::Answer::Yes);
        const BulkMail::Report r = send();
        EXPECT_EQ(r.end, BulkMail::End::Stopped);
        EXPECT_EQ(r.processed, tc.processed);
        QList<qsizetype> sizes;
        QStringList got;
        for (const Sent& s : outbox()) {
            // Counts whichever list holds the recipients, since batches use Bcc and single
            // messages use To.
            sizes << qMax(s.bcc.size(), s.to.size());
            got += s.bcc + s.to;
        }
        EXPECT_EQ(sizes, tc.first);
        EXPECT_TRUE(env.scripted.texts().last().startsWith(
            QStringLiteral("Your e-mails to %1 recipients have been sent to your Outlook Outbox. ").arg(tc.processed)));

        // The next opening offers the rest; nobody gets the message twice.
        env.scripted.expect(QStringLiteral("was stopped after"), ui::Answer::Yes);
        SendSession& s = open();
        EXPECT_EQ(s.offer, BulkMail::Offer::Continue);
        EXPECT_EQ(s.bulk.composition.subject, QStringLiteral("News"));
        // A callback that always fails shows that no recalculation is attempted; the recorded
        // recipients are used as they stand.
        EXPECT_TRUE(s.bulk.Button2Click([] { return false; }).allSent()) << "no calculation when continuing";
        got.clear();
        for (const Sent& m : outbox()) got += m.bcc + m.to;
        // Sorted so the order across the two runs does not matter; each member appearing once
        // means nobody received the message twice.
        got.sort();
        EXPECT_EQ(got, (QStringList{"m1@example.org", "m2@example.org", "m3@example.org", "m4@example.org",
                                    "m5@example.org", "m6@example.org", "m7@example.org"}));
        // Every scripted question was asked.
        EXPECT_TRUE(env.scripted.scriptDone());
    }
}

TEST_F(SendRunTest, RefusedRecipientsAreNamedNeverCalledSentAndOfferedASecondTry) {
    mt::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    mt::writeProfile(env.configFolder(), QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\n"
                                                        "URL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=20\n")
                                             .arg(sink.port()));
    // On the sink, b's address is refused with 550 and d's is deferred with 450. At two per
    // message the batches are a+b, c+d and e: b alone is dropped from the first, and the 450 fails
    // the whole second message. So only a and e arrive, and three recipients are undelivered.
    addEntries({QStringLiteral("a@example.org|news"), QStringLiteral("b.reject550@example.org|news"),
                QStringLiteral("c@example.org|news"), QStringLiteral("d.defer450@example.org|news"),
                QStringLiteral("e@example.org|news")});
    app->settings.SendCount = 2;
    app->settings.AddListUnsubscribe = true;
    SendSession& s = open();
    // Including only news gives the link's subject that one category, as the header check below
    // shows.
    s.choice = SendSession::Choice::Include;
    s.edtfilter = QStringLiteral("news");
    s.choiceChanged();
    const BulkMail::Report r = send();
    EXPECT_FALSE(r.allSent());
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.undelivered, 3) << "one refused, two in the message a 450 failed";
    const QList<mt::Received> got = sink.received();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].rcptTos, QStringList{"a@example.org"});
    EXPECT_EQ(got[1].rcptTos, QStringList{"e@example.org"});
    EXPECT_TRUE(got[0].headers().contains("List-Unsubscribe: <mailto:list@example.org?subject=REMOVE%20news>"));
    EXPECT_TRUE(s.bulk.sendlog.contains(QStringLiteral("Not sent to b.reject550@example.org: 550 5.1.1 User unknown")));
    EXPECT_TRUE(s.bulk.sendlog.contains(QStringLiteral("SEND FAILURE")));
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("MAPI Sendmail failed")));
    EXPECT_FALSE(env.scripted.texts().last().contains(QStringLiteral("have been sent to your Outlook Outbox.")));
    // A copy of the message that left is kept among the sent items.
    EXPECT_EQ(QDir(env.programFolder() + QStringLiteral("Mail/Sent/cur")).entryList(QDir::Files).size(), 2);

    env.scripted.clear();
    // The retry offer names 3 of 5 recipients and is accepted.
    env.scripted.expect(QStringLiteral("could not be sent to 3 of its 5 recipients"), ui::Answer::Yes);
    open();
    EXPECT_EQ(session->offer, BulkMail::Offer::Retry);
    // Again no recalculation; the retry works from the record.
    session->bulk.Button2Click([] { return false; });
    QStringList again;
    // Messages after the first two belong to the retry.
    for (const mt::Received& m : sink.received().mid(2)) again += m.rcptTos;
    EXPECT_EQ(again, QStringList{"c@example.org"}) << "only the undelivered; the refused are refused again";
    // After the second try the offer comes again for those still not reached, once.
    env.scripted.clear();
    // The second offer, for the two still not reached, is declined; no offer stands afterwards,
    // and the third opening asks nothing more.
    env.scripted.expect(QStringLiteral("could not be sent to 2 of its 5 recipients"), ui::Answer::No);
    open();
    EXPECT_EQ(session->offer, BulkMail::Offer::None);
    open();
    EXPECT_TRUE(env.scripted.scriptDone());
}

// The sink is started with its throttle and drop options, and the profile points the single
// transport at it.
TEST_F(SendRunTest, AServerThatAsksToWaitIsWaitedForAndADroppedConnectionReconnects) {
    mt::SmtpSink sink(mt::SmtpSink::Mode::Plain, QString(), {QStringLiteral("--throttle"), QStringLiteral("2"),
                                                             QStringLiteral("--drop"), QStringLiteral("5")});
    ASSERT_TRUE(sink.started());
    mt::writeProfile(env.configFolder(), QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\n"
                                                        "URL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=20\n")
                                             .arg(sink.port()));
    entries(4);
    app->settings.UseExternalMAPI = false;
    app->settings.AlwaysResolveAddresses = false;
    open();
    EXPECT_TRUE(send().allSent());
    QStringList got;
    for (const mt::Received& m : sink.received()) got += m.rcptTos;
    // Each member arrives once and in order: neither the waits nor the reconnect lose or repeat a
    // message.
    EXPECT_EQ(got, (QStringList{"m1@example.org", "m2@example.org", "m3@example.org", "m4@example.org"}));
    EXPECT_EQ(sleeps.size() > 0, true);
    qint64 waited = 0;
    // The waits sum to 60000 + 60000 + 120000 + 60000 = 300000 ms.
    for (qint64 ms : sleeps) waited += ms;
    // MAIL 2, 4, 6 and 8 are answered 421 (the pause doubles for m3's second 421); MAIL 5 loses
    // the connection, which is made again for the same message.
    EXPECT_EQ(waited, 60000 + 60000 + 120000 + 60000);
    // One log line per 421 answer, four in all; the dropped connection adds none.
    EXPECT_EQ(session->bulk.sendlog.filter(QStringLiteral("The mail server asked to wait")).size(), 4)
        << session->bulk.sendlog.join(QLatin1Char('|')).toStdString();
}

TEST_F(SendRunTest, StaggeredMessagesWaitBetweenThemAndACancelWhileWaitingLeavesTheRestForLater) {
    entries(3);
    // StaggerDelay 2 makes each gap 120000 ms on the manual clock.
    app->settings.StaggerDelay = 2;
    open();
    EXPECT_TRUE(send().allSent());
    EXPECT_EQ(sleeps.size() >= 2, true);
    qint64 waited = 0;
    for (qint64 ms : sleeps) waited += ms;
    // Three messages leave two gaps: 2 × 120000 = 240000 ms.
    EXPECT_EQ(waited, 2 * 120000) << "between messages, not before the first or after the last";
    EXPECT_TRUE(waitMessages.first().startsWith(QStringLiteral("Next message leaves at 12:02:00")));

    // Cancel pressed while the run waits: the next message has not left and stays for later.
    QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
    QFile::remove(SendJournal::fileIn(env.dbFolder()));
    env.scripted.clear();
    open();
    // The first run moved the clock on by four minutes, so the second run's first wait, after its
    // first message, ends at 12:06:00 rather than 12:02:00.
    breakAt = QStringLiteral("leaves at 12:06:00");
    env.scripted.expect(QStringLiteral("Really want to break?"), ui::Answer::Yes);
    const BulkMail::Report r = send();
    EXPECT_EQ(r.end, BulkMail::End::Stopped);
    // One message left before the wait; the two still waiting stay for the next opening.
    EXPECT_EQ(r.processed, 1);
    EXPECT_EQ(r.remaining, 2);
    EXPECT_EQ(outbox().size(), 1);
}

TEST_F(SendRunTest, NonAsciiTextIsEncodedAndNoFieldCanAddAHeader) {
    addEntries({QStringLiteral("juergen@example.org|news|J\u00fcrgen|J\u00fcrgen")});
    app->settings.DefaultSalutation = QStringLiteral("Gr\u00fc\u00df Gott");
    open();
    // Both the To address and the subject carry a CRLF followed by a Bcc line; neither may become
    // a header of its own.
    session->addTo(QStringLiteral("boss@example.org\r\nBcc: evil@example.org"));
    session->bulk.composition.subject = QStringLiteral("Gr\u00fc\u00dfe\r\nBcc: evil@example.org");
    session->bulk.composition.text = QStringLiteral("Sch\u00f6ne Gr\u00fc\u00dfe aus K\u00f6ln");
    session->bulk.Button2Click([this] { return session->recalculate(); });
    const QList<Sent> sent = outbox();
    ASSERT_EQ(sent.size(), 1);
    // The salutation is followed by the first name and then the text, all compared after decoding.
    EXPECT_EQ(sent[0].body, QStringLiteral("Gr\u00fc\u00df Gott J\u00fcrgen\r\nSch\u00f6ne Gr\u00fc\u00dfe aus K\u00f6ln\r\n"));
    EXPECT_TRUE(sent[0].subject.startsWith(QStringLiteral("Gr\u00fc\u00dfe")));
    // Non-ASCII body text goes out quoted-printable, and the subject becomes an encoded word.
    EXPECT_TRUE(sent[0].raw.contains("Content-Transfer-Encoding: quoted-printable"));
    EXPECT_TRUE(sent[0].raw.contains("Subject: =?"));
    // Searched with the preceding newline, so only a Bcc that starts a header line counts.
    EXPECT_FALSE(sent[0].raw.contains("\nBcc: evil"));
}

TEST_F(SendRunTest, AnAttachmentThatCannotBeReadStopsTheRunBeforeAnyMessageLeaves) {
    entries(3);
    // Two paths that cannot be read as files, a missing one and a folder, are tried on both ways.
    const QString folder = env.root() + QStringLiteral("a-folder");
    QDir().mkpath(folder);
    const QString missing = env.root() + QStringLiteral("missing.pdf");
    for (bool external : {true, false}) {
        for (const QString& path : {missing, folder}) {
            fresh();
            app->settings.UseExternalMAPI = external;
            open();
            session->bulk.composition.attachments = {path};
            const BulkMail::Report r = send();
            const QString text =
                QStringLiteral("The attachment \"%1\" does not exist or cannot be read. No message has been sent.")
                    .arg(path);
            EXPECT_EQ(r.end, BulkMail::End::Failed);
            // A single text for the whole run.
            EXPECT_EQ(env.scripted.texts(), QStringList{text}) << "one message, not one per recipient";
            EXPECT_EQ(session->bulk.sendlog, QStringList{text});
            EXPECT_TRUE(outbox().isEmpty());
            // The check comes before any recording starts, so the record file is not created.
            EXPECT_FALSE(QFile::exists(SendJournal::fileIn(env.dbFolder()))) << "no run was recorded";
        }
    }
}

// 25 MiB of pseudo-random bytes; SendCount 2 puts both members in one message.
TEST_F(SendRunTest, ATwentyFiveMegabyteAttachmentLeavesWholeOnBothWays) {
    entries(2);
    QByteArray bytes(25 * 1024 * 1024, Qt::Uninitialized);
    quint32 x = 2463534242u;  // xorshift: bytes of every value, no runs a mail layer could shorten
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x);
    }
    const QString path = env.root() + QStringLiteral("big.bin");
    TestEnv::writeFile(path, bytes);
    app->settings.SendCount = 2;
    for (bool external : {true, false}) {
        fresh();
        app->settings.UseExternalMAPI = external;
        open();
        session->bulk.composition.attachments = {path};
        EXPECT_TRUE(send().allSent());
        const QList<Sent> sent = outbox();
        ASSERT_EQ(sent.size(), 1);
        // Base64 turns 3 bytes into 4, so the message must exceed 26214400 × 4 / 3 = 34952533
        // bytes.
        EXPECT_GT(sent[0].raw.size(), bytes.size() * 4 / 3) << "base64 of the whole file";
        const QList<mv::mail::AttachmentData> parts = mv::mail::extractAttachments(sent[0].raw);
        ASSERT_EQ(parts.size(), 1);
        EXPECT_EQ(parts[0].fileName, QStringLiteral("big.bin"));
        // The decoded part must equal the file byte for byte.
        EXPECT_TRUE(parts[0].data == bytes);
        EXPECT_EQ(sent[0].body, QStringLiteral("Hello\r\n"));
    }
}

// A sendmail-compatible program that keeps each call's arguments and standard input.
TEST_F(SendRunTest, ASendmailProgramGetsTheEnvelopeAndTheMessageWithoutItsBlindCopies) {
    const QString calls = env.root() + QStringLiteral("calls/");
    QDir().mkpath(calls);
    const QString program = env.root() + QStringLiteral("fakemail.sh");
    // The script counts the .args files already present, so calls are numbered 0, 1 and so on. It
    // writes its arguments one per line, and its standard input, to files carrying that number.
    TestEnv::writeFile(program, QStringLiteral("#!/bin/sh\nn=$(ls '%1' | grep -c args)\nprintf '%s\\n' \"$@\" > '%1'$n.args\n"
                                               "cat > '%1'$n.msg\n")
                                    .arg(calls)
                                    .toUtf8());
    // Owner-executable, so the transport can run it.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    mt::writeProfile(env.configFolder(),
                     QStringLiteral("[Identity]\nAddress=list@example.org\nName=The List\n[Transport]\nProgram=%1\n")
                         .arg(program));
    entries(3);
    app->settings.SendCount = 2;
    app->settings.DefaultToAddress = QStringLiteral("owner@example.org");
    for (bool external : {true, false}) {
        QDir(calls).removeRecursively();
        QDir().mkpath(calls);
        fresh();
        app->settings.UseExternalMAPI = external;
        open();
        // A Cc that looks like a sendmail option. It comes after "--" in the argument list, so the
        // program reads it as an address.
        session->addCc(QStringLiteral("-oQ/tmp@example.org"));
        EXPECT_TRUE(send().allSent()) << env.scripted.texts().join(QLatin1Char('|')).toStdString();
        // Each call gets -i and the sender after -f, then "--" and the envelope: To, Cc and that
        // batch's members (two, then one).
        const QStringList expected[] = {
            {"-i", "-f", "list@example.org", "--", "owner@example.org", "-oQ/tmp@example.org", "m1@example.org",
             "m2@example.org"},
            {"-i", "-f", "list@example.org", "--", "owner@example.org", "-oQ/tmp@example.org", "m3@example.org"},
        };
        for (int i = 0; i < 2; ++i) {
            const QString n = calls + QString::number(i);
            // Skipping empty parts drops the trailing newline that printf leaves.
            EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(n + QStringLiteral(".args"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                      expected[i]);
            const Sent m = readSent(TestEnv::readFile(n + QStringLiteral(".msg")));
            EXPECT_EQ(m.to, QStringList{"owner@example.org"});
            EXPECT_TRUE(m.bcc.isEmpty());
            EXPECT_FALSE(m.raw.contains("m1@example.org")) << "blind copies stay in the envelope";
            EXPECT_TRUE(m.raw.contains("From: The List <list@example.org>"));
            EXPECT_TRUE(m.raw.contains("Cc: -oQ/tmp@example.org"));
            EXPECT_EQ(m.subject, QStringLiteral("News"));
            EXPECT_FALSE(m.raw.contains("\r\n")) << "the program reads lines ending in LF";
        }
        // There is no third call: three members at two per message make exactly two.
        EXPECT_FALSE(QFile::exists(calls + QStringLiteral("2.args")));
        EXPECT_TRUE(outbox().isEmpty());
        // Both messages are also copied to Sent.
        EXPECT_EQ(QDir(env.programFolder() + QStringLiteral("Mail/Sent/cur")).entryList(QDir::Files).size(), 2);
    }
}

// With CAFile in the profile that CA alone is trusted: a server it did not sign is refused
// (nothing sent, the run not called a success), one it signed is accepted.
TEST_F(SendRunTest, TheProfilesCaFileIsTheOnlyCaTrusted) {
    const mt::TestCa& ca = mt::TestCa::get();
    mt::SmtpSink sink(mt::SmtpSink::Mode::StartTls);
    ASSERT_TRUE(sink.started());
    entries(2);
    app->settings.SendCount = 2;
    // otherCaFile is expected to be refused and caFile accepted; at two per message, a successful
    // case sends one message carrying both members.
    const struct {
        QString caFile;
        bool sent;
    } cases[] = {{ca.otherCaFile, false}, {ca.caFile, true}};
    for (const auto& tc : cases) {
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
        mt::writeProfile(env.configFolder(), QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\n"
                                                            "URL=smtp://localhost:%1\nCAFile=%2\nTimeout=20\n")
                                                 .arg(sink.port())
                                                 .arg(tc.caFile));
        open();
        const BulkMail::Report r = send();
        EXPECT_EQ(r.allSent(), tc.sent);
        EXPECT_EQ(r.sent, tc.sent ? 2 : 0);
        EXPECT_EQ(session->bulk.sendlog.contains(QStringLiteral("SEND FAILURE")), !tc.sent);
        EXPECT_EQ(env.scripted.shown(QStringLiteral("MAPI Sendmail failed")), !tc.sent);
        EXPECT_EQ(sink.received().size(), tc.sent ? 1 : 0);
    }
    ASSERT_EQ(sink.received().size(), 1);
    // The one message that arrived came over TLS.
    EXPECT_TRUE(sink.received()[0].tls);
}

// Two members in one message with a default To; the log file is written only in debug mode.
TEST_F(SendRunTest, TheSendLogFileIsWrittenInDebugModeOnlyWithEachWaysLines) {
    entries(2);
    app->settings.SendCount = 2;
    app->settings.DefaultToAddress = QStringLiteral("owner@example.org");
    const QString file = app->ctx.file(QStringLiteral("SendLog.txt"));
    // Lines every case shares; the recipient section between them differs by way.
    const QStringList head = {"Commencing send to 2 recipeints", "", "", "Sending Message:"};
    const QStringList tail = {"", "SEND OK", "", "Send to 2 recipients has been completed"};
    // The internal way logs a BCC block per address, the external way one block listing both.
    const struct {
        bool debug, external;
        QStringList recipients;  // the lines between head and tail
    } cases[] = {
        {false, false, {}},
        {true, false, {"", "To:", "owner@example.org", "", "BCC:", "m1@example.org", "", "BCC:", "m2@example.org"}},
        {true, true, {"", "To:", "owner@example.org", "", "BCC:", "m1@example.org", "m2@example.org"}},
    };
    for (const auto& tc : cases) {
        QFile::remove(file);
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
        app->ctx.debugMode = tc.debug;
        app->settings.UseExternalMAPI = tc.external;
        app->settings.AlwaysResolveAddresses = false;
        open();
        EXPECT_TRUE(send().allSent());
        EXPECT_EQ(QFile::exists(file), tc.debug);
        if (!tc.debug) {
            // Without debug mode, only the completion text is shown.
            EXPECT_EQ(env.scripted.texts().size(), 1);
            continue;
        }
        const QStringList lines = head + tc.recipients + tail;
        EXPECT_EQ(session->bulk.sendlog, lines);
        // The file holds the same lines joined with CRLF and ends in one.
        EXPECT_EQ(TestEnv::readFile(file), lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        EXPECT_EQ(env.scripted.texts().first(), QStringLiteral("Debug: The send log has been saved to '%1'").arg(file));
    }
    // Debug mode lives in the shared app context, so it is switched off again.
    app->ctx.debugMode = false;
}

// The component's session with UseExternalMAPI: a failed logon is shown and the dialog still
// works, each later operation logging on by itself; nothing is shown on the CDO way.
TEST_F(SendRunTest, AFailedLogonOfTheComponentIsShownAndLaterOperationsLogOnThemselves) {
    entries(1);
    // The broken profile has a transport section and no identity.
    const QString broken = QStringLiteral("[Transport]\nURL=smtp://127.0.0.1:25\nProgram=/bin/true\n");
    const struct {
        bool external;
        QString profile;
        QStringList atOpening;
    } cases[] = {
        {true, broken, {"MAPI Logon failed"}},
        {false, broken, {}},
        {true, QStringLiteral("[Identity]\nAddress=list@example.org\n"), {}},
    };
    for (const auto& tc : cases) {
        fresh();
        app->settings.UseExternalMAPI = tc.external;
        mt::writeProfile(env.configFolder(), tc.profile);
        open();
        // Only the external way with the broken profile shows a failure on opening; the internal
        // way shows nothing.
        EXPECT_EQ(env.scripted.texts(), tc.atOpening);
        if (!tc.atOpening.isEmpty()) {
            EXPECT_EQ(env.scripted.boxes().front().icon, ui::Icon::Error);
        }
        // The profile put right while the dialog is open: the next message logs on for itself.
        mt::writeProfile(env.configFolder(), QStringLiteral("[Identity]\nAddress=list@example.org\n"));
        env.scripted.clear();
        EXPECT_TRUE(send().allSent());
        EXPECT_EQ(outbox().size(), 1);
        // Destroying the session ends its logon, and no logoff failure may follow the earlier
        // failed logon.
        session.reset();
        EXPECT_FALSE(env.scripted.shown(QStringLiteral("MAPI Logoff failed")));
    }
}

// A mail server that has hung (it accepts and never answers) costs a check one Timeout, not one
// per message: from its first failure on, the check keeps its messages in the Outbox, the failed
// one too, and the next check or mailing delivers them first, each logged.
TEST_F(SendRunTest, AHungServerCostsACheckOneTimeoutAndWhatItKeptLeavesFirstWithTheNextCheckOrMailing) {
    // Each subscription request gets an acknowledgement mail, so the check itself sends four
    // messages.
    app->settings.SendAcknowledgement = true;
    const QString outbox = env.programFolder() + QStringLiteral("Mail/Outbox/");
    // Counts the messages waiting in either Outbox subfolder.
    const auto kept = [&] {
        return QDir(outbox + QStringLiteral("new")).entryList(QDir::Files).size() +
               QDir(outbox + QStringLiteral("cur")).entryList(QDir::Files).size();
    };
    for (const bool byMailing : {false, true}) {
        SCOPED_TRACE(byMailing ? "a mailing delivers" : "a check delivers");
        // The hung sink takes connections and never answers; Timeout 1 keeps the single wait
        // short.
        mt::SmtpSink hung(mt::SmtpSink::Mode::Plain, QString(), {QStringLiteral("--hang")});
        ASSERT_TRUE(hung.started());
        smtpProfile(hung.port(), 1);
        QStringList members;
        for (int i = 1; i <= 4; ++i) {
            // The prefix differs by pass, so the second pass's members are new subscribers rather
            // than ones already entered.
            members << QStringLiteral("%1%2@example.org").arg(byMailing ? "m" : "c").arg(i);
            request(members.last(), QStringLiteral("subscribe"));
        }
        app->log.clear();
        check();
        EXPECT_EQ(hung.connections(), 1) << "one Timeout for the whole check";
        EXPECT_EQ(kept(), 4) << "the acknowledgement whose send failed is kept too";
        QStringList keptOrder;  // the acknowledgements as the check kept them
        // In "Acknowledgement e-mail to <address> …", word 3, counted from 0, is the address.
        for (const QString& line : app->log.lines().filter(QStringLiteral("kept in the Outbox")))
            if (line.startsWith(QStringLiteral("Acknowledgement e-mail to ")))
                keptOrder << line.section(QLatin1Char(' '), 3, 3);
        // Five lines: one for each kept acknowledgement plus the summary line.
        EXPECT_EQ(app->log.lines().filter(QStringLiteral("kept in the Outbox")).size(), 5)
            << app->log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(app->log.lines().filter(QStringLiteral("4 messages could not be sent and were kept in the Outbox "
                                                         "for the next check or mailing (")).size(), 1);
        QStringList sorted = keptOrder;
        sorted.sort();
        // Sorted, the kept addresses are exactly the four requesters.
        EXPECT_EQ(sorted, members);

        mt::SmtpSink sink;
        ASSERT_TRUE(sink.started());
        smtpProfile(sink.port());
        QStringList lines;
        if (byMailing) {
            open();
            EXPECT_TRUE(send().allSent());
            lines = session->bulk.sendlog;
        } else {
            check();
            lines = app->log.lines();
        }
        QStringList answered;
        // The first four messages the working sink receives are the kept acknowledgements.
        for (const mt::Received& m : sink.received().mid(0, 4)) {
            answered += m.rcptTos;
            EXPECT_TRUE(m.headers().contains("Subject: Mailing List Changes")) << m.headers().constData();
            EXPECT_FALSE(m.headers().contains("Unsent")) << "the Outbox's own mark stays home";
        }
        // They arrive in the order they were kept, with nothing else before them.
        EXPECT_EQ(answered, keptOrder) << "oldest first, before anything else";
        EXPECT_EQ(kept(), 0);
        EXPECT_EQ(lines.filter(QStringLiteral("Sent from the Outbox")).size(), 4)
            << lines.join(QLatin1Char('\n')).toStdString();
        // Empties the entries so that the next pass's subscriptions start from none.
        app->data.tblML.empty();
    }
}

// A recipient given by a contact's name is recorded under the address the name resolved to: as
// sent, so that no second try sends it again.
TEST_F(SendRunTest, ARecipientGivenByAContactsNameIsRecordedUnderItsAddress) {
    // A contact card whose full name resolves to Bob's address.
    const QString contacts = env.programFolder() + QStringLiteral("Mail/Contacts/");
    QDir().mkpath(contacts);
    TestEnv::writeFile(contacts + QStringLiteral("c.vcf"),
                       "BEGIN:VCARD\nFN:Bob Brown\nEMAIL:bob@example.org\nEND:VCARD\n");
    for (const bool external : {true, false}) {
        for (const int sendCount : {1, 2}) {
            SCOPED_TRACE(
                QStringLiteral("external %1, SendCount %2").arg(external).arg(sendCount).toStdString());
            QDir(env.programFolder() + QStringLiteral("Mail/Outbox")).removeRecursively();
            QFile::remove(SendJournal::fileIn(env.dbFolder()));
            env.scripted.clear();
            app->settings.UseExternalMAPI = external;
            app->settings.AlwaysResolveAddresses = false;
            app->settings.SendCount = sendCount;
            SendSession& s = open();
            // A manual list of one contact name and one plain address.
            s.choice = SendSession::Choice::Manual;
            s.memCustom = QStringList{QStringLiteral("Bob Brown"), QStringLiteral("ann@example.org")};
            s.choiceChanged();
            EXPECT_TRUE(send().allSent());
            QStringList got;
            for (const Sent& m : outbox()) got += m.to + m.bcc;
            got.sort();
            EXPECT_EQ(got, (QStringList{"ann@example.org", "bob@example.org"}));
            // The contact is recorded under the resolved address, not the typed name, and both
            // recipients as sent.
            EXPECT_EQ(journal(), (QStringList{"ann@example.org|1|", "bob@example.org|1|"}));
            open();  // nothing to offer: an unscripted question would fail the test
            EXPECT_EQ(session->offer, BulkMail::Offer::None);
        }
    }
}

// The List-Unsubscribe link of a mailing to several categories works for every recipient: the
// request it makes, run through the check, takes each of them off the mailing's categories. A
// message to one recipient names that recipient's own category (when there is just one); any other
// message asks for removal from every category.
TEST_F(SendRunTest, ListUnsubscribeTakesEveryRecipientOfAMailingToSeveralCategoriesOff) {
    mt::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    smtpProfile(sink.port());
    app->settings.AddListUnsubscribe = true;
    app->settings.MultipleCategorySupport = true;
    // With one recipient per message, c's message names no category, since c is on two. With three
    // per message, both links ask for removal from every category, so d's "other" entry goes as
    // well.
    const struct {
        int sendCount;
        QStringList subjects;   // the links' subjects, in the order the messages left
        QStringList remaining;  // the entries after the check
    } cases[] = {
        {1,
         {"REMOVE news", "REMOVE jobs", "REMOVE", "REMOVE jobs", "REMOVE newsletter"},
         {"d@example.org/other"}},
        {3, {"REMOVE", "REMOVE"}, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.sendCount);
        app->data.tblML.empty();
        // c is on news and Jobs, d on jobs and other, and e on newsletter.
        addEntries({"a@example.org|news", "b@example.org|jobs", "c@example.org|news", "c@example.org|Jobs",
                    "d@example.org|jobs", "d@example.org|other", "e@example.org|newsletter"});
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
        app->settings.SendCount = tc.sendCount;
        SendSession& s = open();
        s.choice = SendSession::Choice::Include;
        s.edtfilter = QStringLiteral("news,jobs");
        s.choiceChanged();
        const qsizetype before = sink.received().size();
        EXPECT_TRUE(send().allSent());
        // Each recipient follows the link: a mail from its own address to the link's address.
        QStringList subjects;
        for (const mt::Received& m : sink.received().mid(before)) {
            QByteArray headers = m.headers();
            // Unfolds a folded List-Unsubscribe header before it is searched.
            headers.replace("\r\n ", " ");
            const qsizetype at = headers.indexOf("List-Unsubscribe: <");
            ASSERT_GE(at, 0) << headers.constData();
            // 19 is the length of "List-Unsubscribe: <", so the URL starts just after it and ends
            // before the ">".
            const QUrl link(QString::fromUtf8(headers.mid(at + 19, headers.indexOf('>', at) - at - 19)));
            EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
            EXPECT_EQ(link.path(), QStringLiteral("list@example.org"));
            const QString subject =
                QUrlQuery(link).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
            subjects << subject;
            // Each recipient of the message sends the request from its own address.
            for (const QString& r : m.rcptTos) request(r, subject);
        }
        EXPECT_EQ(subjects, tc.subjects);
        check();
        // After the check, only the entries outside the mailing's categories remain.
        EXPECT_EQ(entryLines(), tc.remaining);
    }
}

// With a sendmail-compatible program, EX_TEMPFAIL (75) is waited for as a server that asks to
// wait, and a recipient the server refuses (msmtp says which and ends with 65) is recorded as
// refused while the others get the message and are recorded as sent.
TEST_F(SendRunTest, ASendmailProgramsTempfailIsWaitedForAndOneRefusedRecipientFailsOnlyItself) {
    mt::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    const QString rc = mt::msmtpConfig(env.root(), sink.port());
    // Busy the first time it is called, then msmtp itself.
    const QString program = env.root() + QStringLiteral("busy-once.sh");
    // A marker file makes the script exit 75 once, after reading its input; later calls run the
    // real program with the sink's configuration.
    TestEnv::writeFile(program,
                       QStringLiteral("#!/bin/sh\nif [ ! -e '%1busy' ]; then touch '%1busy'; cat >/dev/null; "
                                      "exit 75; fi\nexec /usr/bin/msmtp -C '%2' \"$@\"\n")
                           .arg(env.root(), rc)
                           .toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    mt::writeProfile(
        env.configFolder(),
        QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\nProgram=%1\n").arg(program));
    addEntries({QStringLiteral("a@example.org|news"), QStringLiteral("b.reject550@example.org|news"),
                QStringLiteral("c@example.org|news")});
    // All three members go in one message, so the single exit 75 delays the whole message once.
    app->settings.SendCount = 3;
    open();
    const BulkMail::Report r = send();
    EXPECT_EQ(r.end, BulkMail::End::Completed);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.undelivered, 1);
    ASSERT_EQ(sink.received().size(), 1);
    // The refused address is left out of the delivered message, and the other two arrive together.
    EXPECT_EQ(sink.received()[0].rcptTos, (QStringList{"a@example.org", "c@example.org"}));
    // The refusal is recorded with state 2 and the server's reply.
    EXPECT_EQ(journal(), (QStringList{"a@example.org|1|", "b.reject550@example.org|2|550 5.1.1 User unknown",
                                      "c@example.org|1|"}));
    qint64 waited = 0;
    for (qint64 ms : sleeps) waited += ms;
    // One wait of 60000 ms for the one exit 75.
    EXPECT_EQ(waited, 60000);
    EXPECT_EQ(session->bulk.sendlog.filter(QStringLiteral("asked to wait")).size(), 1);
    EXPECT_TRUE(session->bulk.sendlog.contains(
        QStringLiteral("Not sent to b.reject550@example.org: 550 5.1.1 User unknown")));
    // The refusal of one recipient is not reported as a failure of the send.
    EXPECT_FALSE(env.scripted.shown(QStringLiteral("MAPI Sendmail failed")));
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

namespace mt = mv::test::mail;

// Sending over several transport accounts with limits: the fixture's run on two local sinks,
// with the accounts' windows measured on the run's own clock.
class AccountsTest : public SendRunTest {
protected:
    // Accounts count their windows on the fixture's manual clock, so the sleep hook's advances
    // open them.
    void SetUp() override {
        SendRunTest::SetUp();
        app->mail.setLimitClock(&clock);
        app->settings.UseExternalMAPI = false;
        app->settings.AlwaysResolveAddresses = false;
    }
    // Detached before the base teardown, so the mail layer keeps no pointer to this fixture's
    // clock.
    void TearDown() override {
        app->mail.setLimitClock(nullptr);
        SendRunTest::TearDown();
    }
    // [Transport] on sink a and [Transport 2] on sink b, each with its extra lines.
    void profile(const mt::SmtpSink& a, const QString& aLines, const mt::SmtpSink& b, const QString& bLines) {
        mt::writeProfile(env.configFolder(),
                         QStringLiteral("[Identity]\nAddress=list@example.org\n"
                                        "[Transport]\nURL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=20\n%2\n"
                                        "[Transport 2]\nURL=smtp://127.0.0.1:%3\nTLS=none\nTimeout=20\n%4\n")
                             .arg(a.port())
                             .arg(aLines)
                             .arg(b.port())
                             .arg(bLines));
    }
    // All envelope recipients the sink received, flattened in arrival order.
    static QStringList got(const mt::SmtpSink& sink) {
        QStringList out;
        for (const mt::Received& m : sink.received()) out += m.rcptTos;
        return out;
    }
};

// An account that answers 421 is rested and the next one takes the message and those after it;
// a recipient refused with 550 stays that recipient's refusal and is not tried elsewhere.
TEST_F(AccountsTest, AnAccountThatAsksToWaitIsRestedAndTheNextSendsWhileARefusalStaysARefusal) {
    // Sink a answers 421 once it has taken two messages.
    mt::SmtpSink a(mt::SmtpSink::Mode::Plain, QString(), {QStringLiteral("--full-after"), QStringLiteral("2")});
    mt::SmtpSink b;
    ASSERT_TRUE(a.started() && b.started());
    profile(a, QString(), b, QString());
    addEntries({"m1@example.org|news", "m2@example.org|news", "m3@example.org|news", "m4-reject550@example.org|news",
                "m5@example.org|news"});
    open();
    const BulkMail::Report r = send();
    EXPECT_EQ(r.sent, 4);
    EXPECT_EQ(r.undelivered, 1);
    // Account a took the first two; from its 421 on, b takes the rest, and it refuses m4's address
    // without a try on a.
    EXPECT_EQ(got(a), (QStringList{"m1@example.org", "m2@example.org"}));
    EXPECT_EQ(got(b), (QStringList{"m3@example.org", "m5@example.org"}));
    EXPECT_TRUE(sleeps.isEmpty()) << "no wait while another account has room";
    EXPECT_TRUE(journal().contains(QStringLiteral("m4-reject550@example.org|2|550 5.1.1 User unknown")))
        << journal().join(QLatin1Char(' ')).toStdString();
}

// Limits per window hold per account; with every account full the run waits for the earliest
// opening, saying when and through which account; a Cancel while it waits stops the run, whose
// record continues later, and the counts carry over to the next run.
TEST_F(AccountsTest, EveryAccountFullWaitsForTheEarliestOpeningAndCancelStopsThere) {
    mt::SmtpSink a, b;
    ASSERT_TRUE(a.started() && b.started());
    // Account a allows two messages per minute and b one per hour.
    profile(a, QStringLiteral("MaxPerMinute=2\nMaxPerDay=100"), b, QStringLiteral("MaxPerHour=1"));
    entries(5);
    open();
    EXPECT_TRUE(send().allSent());
    // m1 and m2 fill a's minute and m3 fills b's hour; m4 waits until a's minute opens, and m5
    // follows on a.
    EXPECT_EQ(got(a), (QStringList{"m1@example.org", "m2@example.org", "m4@example.org", "m5@example.org"}));
    EXPECT_EQ(got(b), (QStringList{"m3@example.org"}));
    qint64 waited = 0;
    for (qint64 ms : sleeps) waited += ms;
    EXPECT_EQ(waited, 60001) << "until the first two leave the minute's window";
    const QString through = QStringLiteral("through [Transport] smtp://127.0.0.1:%1").arg(a.port());
    ASSERT_EQ(waitMessages.size(), 1);
    EXPECT_EQ(waitMessages.first(),
              QStringLiteral("Every mail account is at its limit; the next message leaves at 12:01:00 ") + through);

    // The next run starts with both accounts full (A: two in this minute, B: one this hour).
    QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
    QFile::remove(SendJournal::fileIn(env.dbFolder()));
    env.scripted.clear();
    open();
    // The break is pressed at the wait text that names account a.
    breakAt = through;
    env.scripted.expect(QStringLiteral("Really want to break?"), ui::Answer::Yes);
    const BulkMail::Report r = send();
    EXPECT_EQ(r.end, BulkMail::End::Stopped);
    // The counts carried over, so the first message already finds both accounts full and nothing
    // was processed.
    EXPECT_EQ(r.processed, 0);
    EXPECT_EQ(r.remaining, 5);
    EXPECT_EQ(got(a).size() + got(b).size(), 5) << "nothing more left";
}

// Without waiting, the run stops at the first message that finds every account full; its rows
// stay for the next run, and the counts are shared with whatever else sends (a check's answer).
TEST_F(AccountsTest, WithoutWaitingTheRunStopsAtTheLimitAndOtherMessagesCountToo) {
    mt::SmtpSink a, b;
    ASSERT_TRUE(a.started() && b.started());
    // Three slots in a day across both accounts, for four members.
    profile(a, QStringLiteral("MaxPerDay=2"), b, QStringLiteral("MaxPerDay=1"));
    entries(4);
    open();
    // With waiting off, a full set of accounts stops the run instead of sleeping.
    session->runContext.waitForRoom = false;
    const BulkMail::Report r = send();
    EXPECT_EQ(r.end, BulkMail::End::Stopped);
    EXPECT_TRUE(r.full);
    // Account a takes two and b one; the fourth member finds both full.
    EXPECT_EQ(r.sent, 3);
    EXPECT_EQ(r.remaining, 1);
    EXPECT_TRUE(sleeps.isEmpty());
    EXPECT_TRUE(session->bulk.sendlog.join(QLatin1Char('|')).contains(QStringLiteral("at its limit")));

    // A day later the record continues, one slot of each account's day being taken by an
    // acknowledgement of a check first.
    clock.advanceMs(24 * 3600 * 1000);
    // The clock has just moved a full day, 86400000 ms, past the first run's sends.
    // Acknowledgements are switched on so that the check below sends one.
    app->settings.SendAcknowledgement = true;
    request(QStringLiteral("new@example.org"), QStringLiteral("subscribe"));
    check();
    // Account a now holds m1, m2 and the acknowledgement.
    EXPECT_EQ(got(a).size(), 3) << "m1, m2 and the acknowledgement";
    env.scripted.expect(QStringLiteral("was stopped after"), ui::Answer::Yes);
    open();
    EXPECT_TRUE(send().allSent());
    // Four on a (m1, m2, the acknowledgement and m4) and one on b (m3) make five.
    EXPECT_EQ(got(a).size() + got(b).size(), 5);
    EXPECT_TRUE(got(a).contains(QStringLiteral("m4@example.org")));
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

// PersonalValues hold the first name, full name, address and category, in that order, as the
// filled texts show.
TEST(PersonalFields, FieldsFallbacksAndWhatIsNoField) {
    const PersonalValues v{QStringLiteral("Ann"), QStringLiteral("Ann Smith"), QStringLiteral("a@example.org"),
                           QStringLiteral("news")};
    const PersonalValues none{QString(), QString(), QStringLiteral("b@example.org"), QString()};
    // Field names match regardless of case, and the text after "|" is used when the value is
    // empty. An unknown name, even with a fallback, stays as written and is reported. Braces
    // holding blanks, a colon, a leading digit or a line break, or having no closing brace, are no
    // field at all.
    const struct {
        const char* text;
        const char* filled;      // with v
        const char* fallbacks;   // with none
        const char* unknown;     // the first unknown field, "" for none
    } cases[] = {
        {"Dear {FirstName},", "Dear Ann,", "Dear ,", ""},
        {"Dear {FirstName|friend}!", "Dear Ann!", "Dear friend!", ""},
        {"{FullName|Member} <{Email}> in {Category|the list}", "Ann Smith <a@example.org> in news",
         "Member <b@example.org> in the list", ""},
        {"{firstname} {EMAIL}", "Ann a@example.org", " b@example.org", ""},
        {"Hi {Nmae}, {FirstName}", "Hi {Nmae}, Ann", "Hi {Nmae}, ", "{Nmae}"},
        {"{Title|Sir} {FirstName}", "{Title|Sir} Ann", "{Title|Sir} ", "{Title|Sir}"},
        {"{ } {a b} {css: x} {1x} {FirstName", "{ } {a b} {css: x} {1x} {FirstName",
         "{ } {a b} {css: x} {1x} {FirstName", ""},
        {"{FirstName|two\nlines}", "{FirstName|two\nlines}", "{FirstName|two\nlines}", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(fillPersonalFields(text, v), QString::fromUtf8(c.filled)) << c.text;
        EXPECT_EQ(fillPersonalFields(text, none), QString::fromUtf8(c.fallbacks)) << c.text;
        EXPECT_EQ(unknownPersonalField(text).value_or(QString()), QString::fromUtf8(c.unknown)) << c.text;
    }
    // A given first name wins, trimmed.
    EXPECT_EQ(firstNameOf(QStringLiteral(" Annie "), QStringLiteral("Ann Smith")), QStringLiteral("Annie"));
    // Otherwise the first word of the full name is used, with leading and repeated blanks skipped.
    EXPECT_EQ(firstNameOf(QString(), QStringLiteral("  Bob  Jones")), QStringLiteral("Bob"));
    // The result is empty when neither name is known.
    EXPECT_EQ(firstNameOf(QString(), QString()), QString());
}

// Each message of a mailing with personal fields carries its recipient's own; an unknown field,
// or fields with several recipients per message, stop the run before any message leaves.
TEST_F(SendRunTest, PersonalFieldsAreEachRecipientsOwnAndAnUnknownFieldStopsTheRunFirst) {
    // Ann has a first name, Bob only a full name, and c neither.
    addEntries({"a@example.org|news|Ann Smith|Annie", "b@example.org|jobs|Bob Jones|", "c@example.org|news||"});
    open();
    Composition& c = session->bulk.composition;
    c.personalFields = true;
    c.subject = QStringLiteral("For {FirstName|you}");
    c.text = QStringLiteral("Hi {FirstName|friend} ({FullName}, {Email}, {Category})") + c.text;
    EXPECT_TRUE(session->bulk.Button2Click([this] { return !session->stale || session->recalculate(); }).allSent());
    const QList<Sent> sent = outbox();
    ASSERT_EQ(sent.size(), 3);
    // Annie is Ann's given first name, not the first word of her full name.
    EXPECT_EQ(sent[0].subject, QStringLiteral("For Annie"));
    EXPECT_TRUE(sent[0].body.startsWith(QStringLiteral("Hi Annie (Ann Smith, a@example.org, news)")))
        << sent[0].body.toStdString();
    // Bob's first name is taken from his full name.
    EXPECT_EQ(sent[1].subject, QStringLiteral("For Bob"));
    EXPECT_TRUE(sent[1].body.startsWith(QStringLiteral("Hi Bob (Bob Jones, b@example.org, jobs)")));
    // With no names at all the fallbacks fill in, and FullName becomes empty.
    EXPECT_EQ(sent[2].subject, QStringLiteral("For you"));
    EXPECT_TRUE(sent[2].body.startsWith(QStringLiteral("Hi friend (, c@example.org, news)")));

    for (const bool batches : {false, true}) {
        SCOPED_TRACE(batches ? "several per message" : "an unknown field");
        fresh();
        // Fifty per message puts all three members in one message, which personal fields refuse;
        // one per message with a misspelled field tests the other refusal.
        app->settings.SendCount = batches ? 50 : 1;
        open();
        Composition& d = session->bulk.composition;
        d.personalFields = true;
        d.subject = QStringLiteral("News");
        d.text = batches ? QStringLiteral("Hi {FirstName}") : QStringLiteral("Hi {FristName|friend}");
        const BulkMail::Report r =
            session->bulk.Button2Click([this] { return !session->stale || session->recalculate(); });
        // Both cases stop before sending: the run fails and the Outbox stays empty.
        EXPECT_EQ(r.end, BulkMail::End::Failed);
        EXPECT_TRUE(outbox().isEmpty());
        const QString said = env.scripted.texts().join(QLatin1Char('|'));
        EXPECT_TRUE(said.contains(batches ? QStringLiteral("Personal fields need one message per recipient")
                                          : QStringLiteral("The message uses {FristName|friend}, which is not a "
                                                           "personal field")))
            << said.toStdString();
    }
}

}  // namespace
}  // namespace mv::test
