// mailvane-cli check, run as the real program: its output and exit status, the folder question,
// a scan killed at random moments that, run again, neither loses nor repeats a request, and the
// log a killed check leaves.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <array>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <csignal>
#include <iostream>

#include "platform/engine/EntryTable.h"
#include "platform/engine/Sqlite.h"
#include "platform/Clock.h"
#include "platform/mail/MailNamespace.h"
#include "support/PgServer.h"
#include "support/Process.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

QByteArray mail(const QString& from, const QString& subject, const QString& body = QString()) {
    return "From: " + from.toUtf8() + "\r\nTo: list@example.net\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\n" + body.toUtf8() + "\r\n";
}

class CliCheck : public ::testing::Test {
protected:
    test::TestEnv env;
    QString requests;
    // The list checked: the folder's, or location (a server's) when set.
    QString location;
    QString list() const { return location.isEmpty() ? env.dbFolder() : location; }

    // Two checks of one request folder at the same moment (on a server through two connection
    // strings, as two machines): each notice's bounce is counted once, by one of them.
    void twoChecksCountEachBounceOnce() {
        test::TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                                 "[SOFTWARE\\Ombrix\\Mailvane]\nFailedMail=true\nDBExclusive=False\n");
        makeRequestFolder();
        constexpr int kNotices = 150;
        QStringList members;
        for (int i = 0; i < kNotices; ++i) members << QStringLiteral("member%1@example.com").arg(i);
        seed(members, QStringLiteral("news"));
        for (int i = 0; i < kNotices; ++i)
            put(i + 1, mail(QStringLiteral("MAILER-DAEMON@mx.example.org"), QStringLiteral("Undeliverable"),
                            members.at(i)));
        const QString other = location.isEmpty() ? list()
                                                 : QString(location).replace(QStringLiteral("127.0.0.1"),
                                                                             QStringLiteral("localhost"));
        std::array<QProcess, 2> checks;
        for (int k = 0; k < 2; ++k)
            checks[k].start(test::programPath(QStringLiteral("mailvane-cli")),
                            {QStringLiteral("--db"), k == 0 ? list() : other, QStringLiteral("check")});
        int handled = 0;
        for (QProcess& p : checks) {
            ASSERT_TRUE(p.waitForFinished(120000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
            handled +=
                QString::fromUtf8(p.readAllStandardOutput()).trimmed().section(QLatin1Char('\t'), 2).toInt();
        }
        EXPECT_EQ(handled, kNotices);
        QStringList once;
        for (const QString& m : members) once << m + QStringLiteral("/news/1");
        QStringList got = entries();
        got.sort();
        once.sort();
        EXPECT_EQ(got, once);
        EXPECT_EQ(inFolder(), 0);
    }

    void SetUp() override {
        engine::EntryTable::create(env.dbFolder());
        // Delivery failures are read (off in a fresh registry).
        QDir().mkpath(env.configFolder());
        test::TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                                 "[SOFTWARE\\Ombrix\\Mailvane]\nFailedMail=true\n");
    }

    // The default request folder of a fresh registry, made in the default store.
    void makeRequestFolder() {
        const SystemClock clock;
        mail::MailSystem system(env.programFolder(), env.configFolder(), clock);
        const mail::Namespace ns = mail::Namespace::open(system);
        requests = ns.Folders().Item(1).Folders().Add(QStringLiteral("MVMailingList")).maildirPath();
    }
    void put(int n, const QByteArray& bytes) {
        test::TestEnv::writeFile(requests + QStringLiteral("/new/%1.M%2P7.test").arg(1700000000 + n).arg(n), bytes);
    }
    int inFolder() const {
        return int(QDir(requests + QStringLiteral("/new")).entryList(QDir::Files).size() +
                   QDir(requests + QStringLiteral("/cur")).entryList(QDir::Files).size());
    }
    test::ProcessResult check(const QStringList& options = {}) {
        return test::runProgram(
            QStringLiteral("mailvane-cli"),
            options + QStringList{QStringLiteral("--db"), list(), QStringLiteral("check")});
    }
    QStringList entries() {
        engine::EntryTable t;
        t.open(list(), engine::OpenMode::Shared);
        QStringList out;
        t.forEach({}, [&](const engine::Entry& e) {
            out << QStringLiteral("%1/%2/%3").arg(e.Item, e.Category).arg(e.Bounces);
            return true;
        });
        return out;
    }
    void seed(const QStringList& addresses, const QString& category) {
        engine::EntryTable t;
        t.open(list(), engine::OpenMode::Exclusive);
        for (const QString& a : addresses) {
            engine::Entry e;
            e.Item = a;
            e.Category = category;
            t.append(e);
        }
    }
};

TEST_F(CliCheck, AMissingRequestFolderIsCreatedOnlyWithYes) {
    test::ProcessResult r = check();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("MVMailingList\t0\t0\n"));
    EXPECT_TRUE(r.err.contains("The folder, MVMailingList, cannot be found.  Would you like to create it?"));

    r = check({QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("Personal Folders/MVMailingList\t0\t0\n"));
}

TEST_F(CliCheck, TwoChecksAtOnceCountEachBounceOnce) {
    twoChecksCountEachBounceOnce();
}

TEST_F(CliCheck, TwoChecksAtOnceOnTwoMachinesCountEachBounceOnce) {
    MV_REQUIRE_PG(pg);
    location = pg->newDatabase();
    engine::EntryTable::create(location);
    twoChecksCountEachBounceOnce();
}

TEST_F(CliCheck, AppliesRequestsAndPrintsThePass) {
    makeRequestFolder();
    seed({QStringLiteral("gone@example.com")}, QStringLiteral("news"));
    put(1, mail(QStringLiteral("ann@example.com"), QStringLiteral("subscribe news")));
    put(2, mail(QStringLiteral("MAILER-DAEMON@mx.example.org"), QStringLiteral("Undeliverable"),
                QStringLiteral("gone@example.com")));
    put(3, mail(QStringLiteral("bob@example.com"), QStringLiteral("hello")));
    const test::ProcessResult r = check();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("Personal Folders/MVMailingList\t3\t2\n"));
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("ann@example.com/news/0"), QStringLiteral("gone@example.com/news/1")}));
    EXPECT_EQ(inFolder(), 1);
    const QByteArray log = test::TestEnv::readFile(env.programFolder() + QStringLiteral("log.txt"));
    EXPECT_TRUE(log.contains("ann@example.com")) << log.toStdString();
}

// Killed anywhere, a scan leaves either the old state with the message still in the folder or
// the new state without it: run again to the end, every request is applied once and every bounce
// counted once.
TEST_F(CliCheck, AScanKilledAtRandomMomentsLosesAndRepeatsNothing) {
    makeRequestFolder();
    QStringList leavers, bouncers;
    for (int i = 0; i < 200; ++i) leavers << QStringLiteral("leave%1@example.com").arg(i);
    for (int i = 0; i < 400; ++i) bouncers << QStringLiteral("bounce%1@example.com").arg(i);
    seed(leavers + bouncers, QStringLiteral("news"));
    int n = 0;
    for (int i = 0; i < 400; ++i) put(n++, mail(QStringLiteral("sub%1@example.com").arg(i), QStringLiteral("subscribe news")));
    for (const QString& a : leavers) put(n++, mail(a, QStringLiteral("unsubscribe news")));
    for (const QString& a : bouncers)
        put(n++, mail(QStringLiteral("MAILER-DAEMON@mx.example.org"), QStringLiteral("Undeliverable"),
                      QStringLiteral("<") + a + QStringLiteral(">: no such user")));
    for (int i = 0; i < 200; ++i) put(n++, mail(QStringLiteral("chat%1@example.com").arg(i), QStringLiteral("hello")));

    const QString cli = test::programPath(QStringLiteral("mailvane-cli"));
    // Each run is killed a while after it starts; a kill that came before the walk began waits
    // longer next time, so that most kills fall in the middle of the walk whatever the load.
    QRandomGenerator random(20261215);
    int kills = 0, midScan = 0;
    qint64 wait = 250;
    for (int attempt = 0; attempt < 40; ++attempt) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const int before = inFolder();
        p.start(cli, {QStringLiteral("--db"), env.dbFolder(), QStringLiteral("check")});
        ASSERT_TRUE(p.waitForStarted());
        if (p.waitForFinished(int(wait + random.bounded(0, 100)))) break;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        ++kills;
        if (inFolder() < before) {
            ++midScan;
            wait = qMax<qint64>(150, wait - 75);
        } else {
            wait += 150;
        }
    }
    // The runs must really have been cut short, or the test proves nothing.
    EXPECT_GE(midScan, 1);
    std::cout << "[ killed ] " << kills << " runs, " << midScan << " in the middle of the walk\n";
    const test::ProcessResult last = check();
    ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();

    QStringList expected;
    for (int i = 0; i < 400; ++i) expected << QStringLiteral("sub%1@example.com/news/0").arg(i);
    for (const QString& a : bouncers) expected << a + QStringLiteral("/news/1");
    expected.sort(Qt::CaseInsensitive);
    QStringList got = entries();
    got.sort(Qt::CaseInsensitive);
    EXPECT_EQ(got, expected) << "after " << kills << " kills";
    EXPECT_EQ(inFolder(), 200);  // the chatter only
    // No note outlives its message, whatever the kills left behind.
    engine::EntryTable t;
    t.open(env.dbFolder(), engine::OpenMode::Shared);
    EXPECT_EQ(t.connection().queryInt(QStringLiteral("SELECT count(*) FROM scan_journal"), -1), 0);
}

// The log of a check is kept as its batches commit: killed after a few of them, log.txt names
// every change already in the table, and the next check adds its own lines after the old ones,
// neither repeating them nor cutting a line.
TEST_F(CliCheck, AKilledCheckKeepsTheLogOfEveryCommittedChange) {
    makeRequestFolder();
    const int requestCount = 800;
    for (int i = 0; i < requestCount; ++i)
        put(i, mail(QStringLiteral("sub%1@example.com").arg(i), QStringLiteral("subscribe news")));
    const QString logFile = env.programFolder() + QStringLiteral("log.txt");
    auto added = [](const QByteArray& log) {
        static const QRegularExpression addLine(QStringLiteral("^ADD (\\S+) news "));
        QStringList out;
        for (const QByteArray& line : log.split('\n')) {
            const QRegularExpressionMatch m = addLine.match(QString::fromUtf8(line));
            if (m.hasMatch()) out << m.captured(1);
        }
        return out;
    };

    // Killed once the log names more than one batch of requests, so that a batch is committed.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(test::programPath(QStringLiteral("mailvane-cli")),
            {QStringLiteral("--db"), env.dbFolder(), QStringLiteral("check")});
    ASSERT_TRUE(p.waitForStarted());
    while (!p.waitForFinished(2) && test::TestEnv::readFile(logFile).count("\nADD ") <= 200) {
    }
    ASSERT_EQ(p.state(), QProcess::Running) << "the check ended before its log named a batch";
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();

    const QByteArray killedLog = test::TestEnv::readFile(logFile);
    const QStringList killedAdds = added(killedLog);
    QSet<QString> committed;
    for (const QString& e : entries()) committed << e.section(QLatin1Char('/'), 0, 0);
    ASSERT_FALSE(committed.isEmpty());
    ASSERT_GT(inFolder(), 0) << "the check was not cut short";
    EXPECT_TRUE(killedLog.endsWith("\r\n"));
    for (const QString& a : committed) EXPECT_TRUE(killedAdds.contains(a)) << a.toStdString();

    const test::ProcessResult last = check();
    ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();
    ASSERT_EQ(entries().size(), requestCount);
    const QByteArray log = test::TestEnv::readFile(logFile);
    EXPECT_TRUE(log.startsWith(killedLog));
    EXPECT_EQ(log.count(QByteArray(63, '*')), 2) << "the header once";
    EXPECT_EQ(log.count("\r\n"), log.count('\n'));
    // A change committed before the kill is logged once; one that the kill undid is logged by the
    // run that made it, after at most one line of the run that was cut short.
    const QStringList adds = added(log);
    for (int i = 0; i < requestCount; ++i) {
        const QString a = QStringLiteral("sub%1@example.com").arg(i);
        EXPECT_LE(killedAdds.count(a), 1) << a.toStdString();
        EXPECT_EQ(adds.count(a), committed.contains(a) ? 1 : 1 + killedAdds.count(a)) << a.toStdString();
    }
}

}  // namespace
}  // namespace mv
