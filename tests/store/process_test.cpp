// Two copies of the program on one database folder, a copy killed in the middle of its writes,
// and mailvane-cli opening a database.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>

#include "records/SettingsStore.h"
#include "store/MLdata.h"
#include "store/StoreFixtures.h"
#include "support/TestEnv.h"

using namespace mv;
using mv::test::TestEnv;

namespace {

const QString kShared = QStringLiteral(
    "Cannot open your mailing list database, another user has the table open already.  If you want to be "
    "able to "
    "share your database, check the Database Sharing setting in Options on all your copies of Mailvane.");

// The helper writer as a second process.
class Writer {
public:
    explicit Writer(const QStringList& args) {
        p.setProgram(test::writerProgram());
        p.setArguments(args);
        p.start();
    }
    ~Writer() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    // Reads its output until a line equals line (or, for a number, the last number reported
    // reaches atLeast); false at the deadline or when it ended.
    bool waitFor(const QString& line, qint64 atLeast = -1, int ms = 30000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (readLines(line, atLeast)) return true;
            if (p.state() == QProcess::NotRunning) return readLines(line, atLeast);
            p.waitForReadyRead(50);
        }
        return false;
    }
    // Kills it (SIGKILL) and reads what it had written.
    void kill() {
        p.kill();
        p.waitForFinished(5000);
        readLines(QString(), -1);
    }
    bool finish() {
        p.closeWriteChannel();
        const bool ended = p.waitForFinished(60000);
        readLines(QString(), -1);
        return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QProcess p;
    qint64 lastReported = -1;
    QStringList lines;

private:
    bool readLines(const QString& line, qint64 atLeast) {
        bool hit = false;
        while (p.canReadLine()) {
            const QString l = QString::fromUtf8(p.readLine()).trimmed();
            lines << l;
            bool isNumber = false;
            const qint64 n = l.toLongLong(&isNumber);
            if (isNumber) lastReported = n;
            if (!line.isEmpty() && l == line) hit = true;
        }
        return hit || (atLeast >= 0 && lastReported >= atLeast);
    }
};

struct CliResult {
    int code;
    QString out;
    QString err;
};

CliResult runCli(const QStringList& args) {
    QProcess p;
    p.start(test::cliProgram(), args);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Every item prefix0.. prefix<last> is in the table.
void expectItems(const QString& file, const QString& prefix, qint64 last) {
    const QStringList items =
        test::querySql(file, "SELECT Item FROM mailist WHERE Item LIKE '" + prefix + "%'");
    const QSet<QString> have(items.begin(), items.end());
    qint64 missing = 0;
    for (qint64 i = 0; i <= last; ++i)
        if (!have.contains(prefix + QString::number(i) + "@example.com")) ++missing;
    EXPECT_EQ(missing, 0) << "of " << last + 1 << " entries reported as written";
}

class TwoCopies : public ::testing::Test {
protected:
    TestEnv env;
};

}  // namespace

TEST_F(TwoCopies, AnExclusiveCopyGivesTheSharingWarningToTheSecond) {
    const QString db = env.dbFolder();
    TdmML::CreateEntryTable(db);
    Writer first({db, "exclusive", "hold"});
    ASSERT_TRUE(first.waitFor("open"));

    // The second copy starts on the same DBPath with DBExclusive (on by default): the sharing
    // warning, then the folder dialog; cancelling it leaves no table open.
    App& app = env.app();
    app.settings.DBPath = db;
    saveDBPath(env.configFolder(), app.settings);
    app.settings.DBPath.clear();
    int dialogs = 0;
    app.data.chooseFolder = [&] {
        ++dialogs;
        return QString();
    };
    app.data.dmMLCreate();
    EXPECT_EQ(env.scripted.texts(), QStringList{kShared});
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(app.data.databaseLoaded);
    EXPECT_FALSE(app.data.tblML.isOpen());

    // Shared, the second copy waits for the lock and then gets the same warning.
    env.scripted.clear();
    app.settings.DBExclusive = false;
    app.data.OpenDatabase(db);
    EXPECT_EQ(env.scripted.texts(), QStringList{kShared});
    EXPECT_FALSE(app.data.databaseLoaded);

    const CliResult cli = runCli({"--db", db, "open"});
    EXPECT_EQ(cli.code, 3);
    EXPECT_EQ(cli.out, "");
    EXPECT_EQ(cli.err, "warning: " + kShared + "\nmailvane-cli: no database could be opened\n");

    // Once the first copy has ended, the table opens.
    ASSERT_TRUE(first.finish());
    env.scripted.clear();
    app.settings.DBExclusive = true;
    app.data.OpenDatabase(db);
    EXPECT_TRUE(app.data.databaseLoaded);
    EXPECT_TRUE(env.scripted.boxes().empty());
}

TEST_F(TwoCopies, AnExclusiveOpeningFailsWhileASharedCopyHasTheTable) {
    const QString db = env.dbFolder();
    TdmML::CreateEntryTable(db);
    Writer first({db, "shared", "hold"});
    ASSERT_TRUE(first.waitFor("open"));
    App& app = env.app();
    app.settings.DBExclusive = true;
    app.data.OpenDatabase(db);
    EXPECT_EQ(env.scripted.texts(), QStringList{kShared});
    EXPECT_FALSE(app.data.databaseLoaded);
    ASSERT_TRUE(first.finish());
}

TEST_F(TwoCopies, SharedCopiesAddEntriesConcurrentlyWithNothingLost) {
    const QString db = env.dbFolder();
    TdmML::CreateEntryTable(db);
    App& app = env.app();
    app.settings.DBExclusive = false;
    app.data.OpenDatabase(db);
    ASSERT_TRUE(app.data.databaseLoaded);

    Writer single({db, "shared", "write", "a", "300"});
    Writer grouped({db, "shared", "write", "b", "1500", "100"});
    for (int i = 0; i < 200; ++i) {
        engine::Entry e;
        e.Item = QStringLiteral("t%1@example.com").arg(i);
        app.data.tblML.append(e);
        // The view of this copy sees the others' writes as they are committed.
        app.data.tblML.recordCount();
    }
    ASSERT_TRUE(single.finish()) << single.p.readAllStandardError().toStdString();
    ASSERT_TRUE(grouped.finish()) << grouped.p.readAllStandardError().toStdString();
    EXPECT_EQ(single.lines.last(), "done");
    EXPECT_EQ(grouped.lines.last(), "done");
    EXPECT_TRUE(app.data.tblML.changedByOthers());
    EXPECT_EQ(app.data.tblML.recordCount(), 300 + 1500 + 200);
    app.data.tblML.close();
    const QString file = db + "mailist.dat";
    EXPECT_EQ(test::integrityCheck(file), "ok");
    expectItems(file, "a", 299);
    expectItems(file, "b", 1499);
    expectItems(file, "t", 199);
    EXPECT_EQ(test::querySql(file, "SELECT count(DISTINCT \"Index\") FROM mailist").join(','), "2000");
}

// A copy killed (SIGKILL) in the middle of a long run of writes leaves a sound table that holds
// every entry whose write had returned (single writes) or whose group had ended.
TEST_F(TwoCopies, AKilledWriterLeavesASoundTableWithEveryReturnedWrite) {
    struct Case {
        const char* mode;
        const char* group;
        qint64 killAfter;
    };
    for (const Case& c : {Case{"exclusive", "0", 150}, Case{"shared", "0", 150},
                          Case{"exclusive", "64", 2000}, Case{"shared", "64", 2000}}) {
        SCOPED_TRACE(std::string(c.mode) + " group " + c.group);
        TestEnv local;
        const QString db = local.dbFolder();
        TdmML::CreateEntryTable(db);
        Writer w({db, c.mode, "write", "k", "-1", c.group});
        ASSERT_TRUE(w.waitFor(QString(), c.killAfter)) << w.p.readAllStandardError().toStdString();
        w.kill();
        ASSERT_GE(w.lastReported, c.killAfter);
        const QString file = db + "mailist.dat";
        EXPECT_EQ(test::integrityCheck(file), "ok");
        expectItems(file, "k", w.lastReported);
        App& app = local.app();
        app.settings.DBExclusive = true;
        app.data.OpenDatabase(db);
        EXPECT_TRUE(app.data.databaseLoaded);
        EXPECT_GE(app.data.tblML.recordCount(), w.lastReported + 1);
        EXPECT_TRUE(local.scripted.boxes().empty());
        app.data.tblML.close();
    }
}
