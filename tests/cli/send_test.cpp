// mailvane-cli send: a mailing to a category, a typed list and every entry; a sending process
// killed in the middle continues without sending anyone the message twice.
#include "cli/CliFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "platform/mail/MailTestSupport.h"
#include "support/PgServer.h"

namespace mv::test {
namespace {

// Each test starts with six entries m1 to m6 at example.org, salutation M plus the number, odd
// numbers in news and even ones in jobs, so news holds m1, m3 and m5 and jobs holds m2, m4 and m6.
class SendCli : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        engine::EntryTable t;
        t.open(env.dbFolder(), engine::OpenMode::Exclusive);
        for (int i = 1; i <= 6; ++i) {
            engine::Entry e;
            e.Item = QStringLiteral("m%1@example.org").arg(i);
            e.Category = i % 2 ? QStringLiteral("news") : QStringLiteral("jobs");
            e.Salutation = QStringLiteral("M%1").arg(i);
            t.append(e);
        }
    }
    // Each call rewrites the whole settings file, so lines from an earlier call do not carry over.
    void settings(const QString& lines) {
        TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                           ("[SOFTWARE\\Ombrix\\Mailvane]\n" + lines).toUtf8());
    }
    // The Outbox is a Maildir, so a message waits either in new or in cur; both are counted.
    QStringList outboxFiles() const {
        const QString dir = env.programFolder() + QStringLiteral("Mail/Outbox/");
        return QDir(dir + "new").entryList(QDir::Files) + QDir(dir + "cur").entryList(QDir::Files);
    }
    // Joining every Outbox message into one buffer lets a test look for an address without knowing
    // which message carries it.
    QByteArray outboxAll() const {
        QByteArray all;
        const QString dir = env.programFolder() + QStringLiteral("Mail/Outbox/");
        for (const char* sub : {"new", "cur"})
            for (const QString& f : QDir(dir + sub).entryList(QDir::Files))
                all += TestEnv::readFile(dir + sub + QLatin1Char('/') + f);
        return all;
    }
};

// Without SendCount each case yields a single message for all its recipients, with the --to
// address in its To header. The case with no filter takes every entry, checked by its first and
// last address.
TEST_F(SendCli, SendsToACategoryAnExclusionOrATypedListAndReportsRejects) {
    const struct {
        QStringList args;
        int messages;
        QStringList in, out;
    } cases[] = {
        {{"--category", "news"}, 1, {"m1@", "m3@", "m5@"}, {"m2@"}},
        {{"--not-category", "news"}, 1, {"m2@", "m4@", "m6@"}, {"m1@"}},
        {{}, 1, {"m1@", "m6@"}, {}},
    };
    for (const auto& tc : cases) {
        // Clearing the Mail folder and sendrun.dat before each case keeps message counts from
        // adding up and leaves no earlier mailing to be offered for continuation.
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        QFile::remove(env.dbFolder() + QStringLiteral("sendrun.dat"));
        const CliResult r = cli(QStringList{"send", "--subject", "News", "--text", "Hello", "--to", "boss@example.org"} +
                                tc.args);
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        EXPECT_EQ(outboxFiles().size(), tc.messages);
        const QByteArray all = outboxAll();
        EXPECT_TRUE(all.contains("To: boss@example.org"));
        for (const QString& a : tc.in) EXPECT_TRUE(all.contains(a.toUtf8())) << a.toStdString();
        for (const QString& a : tc.out) EXPECT_FALSE(all.contains(a.toUtf8())) << a.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("have been sent to your Outlook Outbox.")));
    }

    QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
    // SendCount =1 (the key is written with the space) gives each recipient a message of its own.
    // Of the four list lines, Ann and bob are valid, giving two messages; "not valid" and the
    // empty line are reported as rejected, the empty one as "Rejected: " with nothing after it.
    // The salutation is followed by the display name, giving "Hello Ann".
    settings(QStringLiteral("SendCount =1\n"));
    const QString list = file(QStringLiteral("list.txt"), "Ann <ann@example.org>\nnot valid\n\nbob@example.org\n");
    const CliResult r = cli({"send", "--subject", "Hi", "--text", "Text", "--to-file", list, "--ignore-invalid",
                             "--salutation", "Hello"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Rejected: not valid\n")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Rejected: \n")));
    EXPECT_EQ(outboxFiles().size(), 2);
    EXPECT_TRUE(outboxAll().contains("Hello Ann\n"));

    // A --to or --cc that names no single address stops the command before anything leaves
    // (the mail system would leave it out of every message without a word).
    QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
    QFile::remove(env.dbFolder() + QStringLiteral("sendrun.dat"));
    // Two at signs, no at sign, and a domain starting with a dot each stop the send with status 1
    // before any message reaches the Outbox.
    for (const char* bad : {"a@b@c.example", "nobody", "a@.example"}) {
        const CliResult refused = cli({"send", "--subject", "x", "--text", "y", "--cc", bad});
        EXPECT_EQ(refused.rc, 1) << bad;
        EXPECT_TRUE(refused.err.contains(
            QStringLiteral("\"%1\" could not be resolved to one e-mail address").arg(bad)))
            << refused.err.toStdString();
        EXPECT_TRUE(outboxFiles().isEmpty()) << bad;
    }
    // A missing --text, and --category together with --to-file, are usage errors with status 2.
    EXPECT_EQ(cli({"send", "--subject", "x"}).rc, 2);
    EXPECT_EQ(cli({"send", "--subject", "x", "--text", "y", "--category", "a", "--to-file", "f"}).rc, 2);
}

TEST_F(SendCli, AKilledRunContinuesWithoutSendingTwice) {
    // A sendmail-compatible program that notes each envelope and takes its time.
    const QString log = env.root() + QStringLiteral("envelopes.txt");
    // The script swallows the message, drops its first four arguments with shift 4, appends the
    // rest to the log as one line, and sleeps 0.3 s, so each delivered message adds one line and
    // the run is slow enough to be killed partway.
    const QString program = file(QStringLiteral("slowmail.sh"),
                                 QStringLiteral("#!/bin/sh\ncat >/dev/null\nshift 4\necho \"$*\" >> '%1'\nsleep 0.3\n")
                                     .arg(log)
                                     .toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    mv::test::mail::writeProfile(env.configFolder(),
                                 QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\nProgram=%1\n").arg(program));
    // With one recipient per message the six entries give six log lines, so a count of lines is a
    // count of delivered messages.
    settings(QStringLiteral("SendCount =1\n"));
    const QStringList args = {"--db", env.dbFolder(), "send", "--subject", "News", "--text", "Hello"};

    QProcess p;
    p.start(programPath(QStringLiteral("mailvane-cli")), args);
    ASSERT_TRUE(p.waitForStarted());
    // Waits up to 200 times 50 ms, 10 s, for three lines before killing the process.
    for (int i = 0; i < 200 && TestEnv::readFile(log).count('\n') < 3; ++i) QThread::msleep(50);
    p.kill();  // SIGKILL: no chance to tidy up
    p.waitForFinished();
    const int before = int(TestEnv::readFile(log).count('\n'));
    // At least three and fewer than six delivered proves the kill fell in the middle of the
    // mailing.
    ASSERT_GE(before, 3);
    ASSERT_LT(before, 6);

    // The next send is offered the stopped run; --yes takes it, so its own message goes out.
    const CliResult r = cli({"--yes", "send", "--subject", "Other", "--text", "Other"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("was stopped after")));
    // After removing repeated lines exactly six distinct lines must remain, one per entry; the
    // number removed may be at most one, the message in flight at the kill.
    QStringList got = QString::fromUtf8(TestEnv::readFile(log)).split('\n', Qt::SkipEmptyParts);
    const qsizetype all = got.size();
    got.removeDuplicates();
    EXPECT_EQ(got.size(), 6) << "everybody received it";
    EXPECT_LE(all - got.size(), 1) << "at most the message in flight went twice";
}

// A test message goes to its own To whatever mailing was left unfinished: it never takes the
// offer to continue that mailing, which stays offered to the next mailing.
TEST_F(SendCli, ATestMessageGoesToItsToAndLeavesAnUnfinishedMailingOffered) {
    // /bin/false fails every delivery, so this mailing to news ends with status 1 and its three
    // recipients left unsent; the second profile has no transport, so later messages wait in the
    // Outbox.
    mv::test::mail::writeProfile(
        env.configFolder(),
        QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\nProgram=/bin/false\n"));
    EXPECT_EQ(cli({"send", "--subject", "News", "--text", "Hello", "--category", "news"}).rc, 1);
    mv::test::mail::writeProfile(env.configFolder(),
                                 QStringLiteral("[Identity]\nAddress=list@example.org\n"));

    // --yes would accept an offer to continue, yet only the test message to boss reaches the
    // Outbox and no failure of the old mailing is reported.
    const CliResult r =
        cli({"--yes", "send", "--test", "--subject", "Trial", "--text", "Try", "--to", "boss@example.org"});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("could not be sent to"))) << r.err.toStdString();
    ASSERT_EQ(outboxFiles().size(), 1);
    const QByteArray test = outboxAll();
    EXPECT_TRUE(test.contains("To: boss@example.org"));
    EXPECT_TRUE(test.contains("Subject: Trial"));

    // Without --yes the offer is only reported, and the report still counts 3 of 3 recipients
    // unsent, so the test message left the unfinished mailing in place.
    const CliResult next = cli({"send", "--subject", "x", "--text", "y"});
    EXPECT_TRUE(next.err.contains(QStringLiteral("could not be sent to 3 of its 3 recipients")))
        << next.err.toStdString();
}

// A mailing's messages say which list they come from (List-Id) and that they are bulk mail, so
// that members' responders do not answer them; the test message looks the same. With
// VerpReturnPath each message goes to one recipient (with its salutation, whatever SendCount
// says) and its envelope sender names that recipient, through SMTP and through a sendmail
// program, by either way of sending alike; the From stays the list's, and the test message keeps
// the list's return path.
TEST_F(SendCli, AMailingIsMarkedAsBulkAndWithVerpEachMessageNamesItsRecipientInItsReturnPath) {
    mv::test::mail::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    // Both transports lead to the same sink: the URL speaks SMTP to it directly, and msmtp is
    // given a configuration pointing at its port.
    const QString smtp = QStringLiteral("URL=smtp://127.0.0.1:%1\nTLS=none\n").arg(sink.port());
    const QString msmtp = QStringLiteral("Program=/usr/bin/msmtp -C \"%1\"\n")
                              .arg(mv::test::mail::msmtpConfig(env.root(), sink.port()));
    // Without VERP the three news members share one message from the list address; with VERP each
    // of the three gets its own message.
    const struct {
        const char* way;
        QString transport, settings;
        bool verp;
    } cases[] = {{"smtp", smtp, "", false},
                 {"smtp", smtp, "VerpReturnPath=true\n", true},
                 {"sendmail", msmtp, "VerpReturnPath=true\n", true},
                 {"sendmail through CDO", msmtp, "VerpReturnPath=true\nUseExternalMAPI=False\n", true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.way) + (tc.verp ? " with VERP" : ""));
        QFile::remove(env.dbFolder() + QStringLiteral("sendrun.dat"));
        mv::test::mail::writeProfile(
            env.configFolder(),
            QStringLiteral("[Identity]\nAddress=list@example.org\nName=Club News\n[Transport]\n") +
                tc.transport);
        settings(tc.settings);
        const qsizetype before = sink.received().size();
        const CliResult r = cli(
            {"send", "--subject", "News", "--text", "Hello", "--category", "news", "--salutation", "Dear"});
        ASSERT_EQ(r.rc, 0) << r.err.toStdString();
        const QList<mv::test::mail::Received> got = sink.received().mid(before);
        ASSERT_EQ(got.size(), tc.verp ? 3 : 1);
        QStringList recipients;
        for (const mv::test::mail::Received& m : got) {
            recipients += m.rcptTos;
            const QByteArray headers = m.headers();
            EXPECT_TRUE(headers.contains("\r\nList-Id: news <news.list.example.org>\r\n"))
                << headers.constData();
            EXPECT_TRUE(headers.contains("\r\nPrecedence: bulk\r\n"));
            EXPECT_TRUE(headers.contains("From: Club News <list@example.org>\r\n"));
            EXPECT_FALSE(headers.contains("Return-Path")) << "the receiving server writes it";
            if (!tc.verp) {
                EXPECT_EQ(m.mailFrom, QStringLiteral("list@example.org"));
                continue;
            }
            ASSERT_EQ(m.rcptTos.size(), 1);
            const QString local = m.rcptTos.first().section(QLatin1Char('@'), 0, 0);
            EXPECT_EQ(m.mailFrom, QStringLiteral("list+%1=example.org@example.org").arg(local));
            EXPECT_TRUE(m.content.contains(QStringLiteral("Dear M%1").arg(local.mid(1)).toUtf8()))
                << m.content.constData();
        }
        recipients.sort();
        EXPECT_EQ(recipients, (QStringList{"m1@example.org", "m3@example.org", "m5@example.org"}));
    }

    // This runs with the last case's profile and settings still in place, VERP on and msmtp as the
    // transport, yet the test message keeps the plain list address as its envelope sender, and its
    // List-Id uses the identity name Club News.
    const qsizetype before = sink.received().size();
    const CliResult test =
        cli({"send", "--test", "--subject", "Trial", "--text", "Try", "--to", "boss@example.org"});
    ASSERT_EQ(test.rc, 0) << test.err.toStdString();
    const QList<mv::test::mail::Received> got = sink.received().mid(before);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].mailFrom, QStringLiteral("list@example.org"));
    EXPECT_TRUE(got[0].headers().contains("\r\nList-Id: Club News <list.example.org>\r\n"))
        << got[0].headers().constData();
    EXPECT_TRUE(got[0].headers().contains("\r\nPrecedence: bulk\r\n"));
}

// Without a transport the messages wait in the Outbox; each keeps its own return path there for
// the program that sends them on.
TEST_F(SendCli, WithVerpMessagesKeptInTheOutboxKeepTheirReturnPaths) {
    mv::test::mail::writeProfile(env.configFolder(),
                                 QStringLiteral("[Identity]\nAddress=list@example.org\n"));
    settings(QStringLiteral("VerpReturnPath=true\n"));
    // VERP with no transport: the jobs members m2, m4 and m6 each get a message in the Outbox
    // whose Return-Path header carries that member's address.
    const CliResult r = cli({"send", "--subject", "News", "--text", "Hello", "--category", "jobs"});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(outboxFiles().size(), 3);
    const QByteArray all = outboxAll();
    for (const char* path : {"Return-Path: <list+m2=example.org@example.org>\n",
                             "Return-Path: <list+m4=example.org@example.org>\n",
                             "Return-Path: <list+m6=example.org@example.org>\n"})
        EXPECT_TRUE(all.contains(path)) << path;
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

// The accounts' limits hold across programs on one database: several at once never pass a limit
// together, and a later mailing counts what they sent. With --no-wait the mailing stops at the
// limit with status 4; status then tells its record and the account's use of its windows.
class SendLimits : public SendCli {
protected:
    // The programs run on the locations in turn (a folder, or two connection strings to one
    // server: two machines).
    void limitsHoldAcrossPrograms(const QStringList& locations) {
        location = locations.first();
        mv::test::mail::SmtpSink sink;
        ASSERT_TRUE(sink.started());
        // Rewrites the profile with the given daily limit; the SMTP sink and its port stay the
        // same.
        const auto profile = [&](int perDay) {
            mv::test::mail::writeProfile(env.configFolder(),
                                         QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\n"
                                                        "URL=smtp://127.0.0.1:%1\nTLS=none\nMaxPerDay=%2\n")
                                             .arg(sink.port())
                                             .arg(perDay));
        };
        profile(4);
        // DBExclusive=False lets the six programs below have the database open at the same time.
        settings(QStringLiteral("SendCount =1\nDBExclusive=False\n"));

        std::vector<std::unique_ptr<QProcess>> programs;
        // All six start together, spread over the locations in turn by i modulo their count, each
        // sending one test message without waiting; with a daily limit of 4, exactly four may
        // succeed.
        for (int i = 0; i < 6; ++i) {
            programs.push_back(std::make_unique<QProcess>());
            programs.back()->start(
                programPath(QStringLiteral("mailvane-cli")),
                {"--db", locations.at(i % locations.size()), "send", "--test", "--no-wait", "--subject",
                 "Trial", "--text", "Try", "--to", QStringLiteral("boss%1@example.org").arg(i)});
        }
        int ok = 0;
        for (auto& p : programs) {
            ASSERT_TRUE(p->waitForFinished(60000));
            if (p->exitCode() == 0) ++ok;
        }
        EXPECT_EQ(ok, 4);
        EXPECT_EQ(sink.received().size(), 4);

        // Raising the limit to 8 leaves 4 sends for today. The list is sent in order: a goes,
        // aa-reject550 is refused and not received by the sink, b, c and d go and reach 8, and e
        // is left, so the run stops with status 4.
        profile(8);
        const QString list = file(QStringLiteral("list.txt"),
                                  "a@example.org\naa-reject550@example.org\nb@example.org\nc@example.org\n"
                                  "d@example.org\ne@example.org\n");
        const CliResult r =
            cli({"send", "--no-wait", "--subject", "News", "--text", "Hello", "--to-file", list});
        EXPECT_EQ(r.rc, 4) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Every mail account is at its limit")))
            << r.err.toStdString();
        EXPECT_EQ(sink.received().size(), 8);

        // Status gives three lines: the record of the last mailing, each refused address with the
        // server's answer, and the account's use of its limits.
        const CliResult s = cli({"status"});
        EXPECT_EQ(s.rc, 0) << s.err.toStdString();
        const QStringList lines = s.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 3) << s.out.toStdString();
        EXPECT_EQ(
            lines.at(0),
            QStringLiteral("Last mailing \"News\": 6 recipients, 4 sent, 1 refused, 0 failed, 1 not yet "
                           "sent (stopped; the next mailing offers to continue it)"));
        EXPECT_EQ(lines.at(1), QStringLiteral("Refused: aa-reject550@example.org: 550 5.1.1 User unknown"));
        // The minute count is left open as any single digit, since the sends may fall on either
        // side of a minute boundary; the time shown is when the daily limit ends.
        const QRegularExpression account(
            QStringLiteral("^Account \\[Transport\\] smtp://127\\.0\\.0\\.1:%1: \\d this minute, 8 this hour, "
                           "8 of 8 today; at its limit until \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                .arg(sink.port()));
        EXPECT_TRUE(account.match(lines.at(2)).hasMatch()) << lines.at(2).toStdString();
    }
};

TEST_F(SendLimits, LimitsHoldAcrossProgramsNoWaitStopsWithFourAndStatusTellsTheRecord) {
    limitsHoldAcrossPrograms({env.dbFolder()});
}

TEST_F(SendLimits, LimitsHoldAcrossMachinesSharingAListOnAServer) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    engine::EntryTable::create(db);
    limitsHoldAcrossPrograms(
        {db, QString(db).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"))});
}

}  // namespace
}  // namespace mv::test
