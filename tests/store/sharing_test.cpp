// Several copies of the program on one database folder with sharing on: four import addresses
// through "mailvane-cli enter" while a fifth removes a category's addresses the same way. The
// importers add to one category; half of what each enters is its own, the other half all four
// enter, in the same order, each with the domain in other letters, so they race for the same
// entries.
// Each copy has its own program folder (its own log.txt, list files and registry), as copies on
// several machines sharing one database folder have.
#include <gtest/gtest.h>

#include <functional>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>

#include "platform/engine/EntryTable.h"
#include "processing/InsertEntry.h"
#include "platform/engine/Postgres.h"
#include "store/StoreFixtures.h"
#include "support/PgServer.h"
#include "support/TestEnv.h"

using namespace mv;
using mv::test::TestEnv;

namespace {

constexpr int kImporters = 4;

QString address(const QString& prefix, int i, const QString& domain = QStringLiteral("example.org")) {
    return QStringLiteral("%1.%2@%3").arg(prefix).arg(i).arg(domain);
}

// The line i of importer k: its own address on odd lines, on even ones an address that every
// importer enters, its domain written in letters of the importer's own case.
QString importerLine(int k, int i) {
    static const QStringList domains{QStringLiteral("example.org"), QStringLiteral("EXAMPLE.ORG"),
                                     QStringLiteral("Example.Org"), QStringLiteral("example.ORG")};
    return i % 2 ? address(QStringLiteral("c%1").arg(k), i)
                 : address(QStringLiteral("all"), i, domains.at(k));
}

// One running copy with its own program and config folders.
struct Copy {
    QString home, config, input;
    QProcess process;

    void prepare(const QString& root, const QString& name, const QStringList& lines) {
        home = root + name + QStringLiteral("/program/");
        config = root + name + QStringLiteral("/config/");
        input = root + name + QStringLiteral("/input.txt");
        QDir().mkpath(home);
        QDir().mkpath(config);
        // Sharing on, and a log that keeps every line.
        TestEnv::writeFile(config + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                           "[SOFTWARE\\Ombrix\\Mailvane]\r\nDBExclusive=False\r\nLogLimit=-1\r\n");
        TestEnv::writeFile(input, lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    }

    void start(const QString& db, const QStringList& enterArgs) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MAILVANE_HOME"), home);
        env.insert(QStringLiteral("MAILVANE_CONFIG"), config);
        process.setProcessEnvironment(env);
        process.start(test::cliProgram(), QStringList{QStringLiteral("--db"), db, QStringLiteral("enter")} +
                                              enterArgs + QStringList{input});
    }

    QStringList logLines() const {
        return QString::fromUtf8(TestEnv::readFile(home + QStringLiteral("log.txt")))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};

// The four importers and the deleter on one list: copy k opens locations[k % size]. query runs
// SQL on the list's database and gives the first column of the first row.
void importersAndADeleter(TestEnv& env, const QStringList& locations, int kPerCopy,
                          const std::function<QString(const QString&)>& query) {
    const QString db = locations.first();
    engine::EntryTable::create(db);
    {
        // The entries the fifth copy removes.
        engine::EntryTable t;
        t.open(db, engine::OpenMode::Exclusive);
        engine::WriteGroup g(t);
        engine::Entry e;
        e.Category = QStringLiteral("old");
        for (int i = 0; i < kPerCopy; ++i) {
            e.Item = address(QStringLiteral("old"), i);
            t.append(e);
        }
        g.commit();
    }

    std::array<Copy, kImporters + 1> copies;
    for (int k = 0; k <= kImporters; ++k) {
        QStringList lines;
        lines.reserve(kPerCopy);
        for (int i = 0; i < kPerCopy; ++i)
            lines << (k < kImporters ? importerLine(k, i) : address(QStringLiteral("old"), i));
        copies[k].prepare(env.root(), QStringLiteral("copy%1").arg(k), lines);
    }
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < kImporters; ++k)
        copies[k].start(locations.at(k % locations.size()), {QStringLiteral("--category"), QStringLiteral("list")});
    copies[kImporters].start(locations.at(kImporters % locations.size()),
                             {QStringLiteral("--remove"), QStringLiteral("--category"), QStringLiteral("old")});
    for (Copy& c : copies) {
        ASSERT_TRUE(c.process.waitForFinished(600000));
        EXPECT_EQ(c.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(c.process.exitCode(), 0) << c.process.readAllStandardError().constData();
    }
    std::cout << "[ figures  ] " << kImporters << " x " << kPerCopy << " imports and " << kPerCopy
              << " removals in " << clock.elapsed() << " ms\n";

    // The counts are exact (each address once, whatever the letters of its domain).
    const int shared = kPerCopy / 2, own = kPerCopy - shared;
    EXPECT_EQ(query(R"(SELECT count(*) || ',' || count(DISTINCT lower("Item")) FROM mailist)"),
              QStringLiteral("%1,%1").arg(kImporters * own + shared));
    EXPECT_EQ(query(R"(SELECT count(*) FROM mailist WHERE "Category" = 'old')"), "0");
    for (int k = 0; k < kImporters; ++k)
        EXPECT_EQ(query(QStringLiteral(R"(SELECT count(*) FROM mailist WHERE "Item" LIKE 'c%1.%' AND "Category" = 'list')")
                            .arg(k)),
                  QString::number(own));

    // Every change is in the logs once: one successful line per address, in the log of the copy
    // that made it; the other importers found the address there. No other line but each fresh
    // log's three header lines.
    QHash<QString, int> changes;
    for (int k = 0; k <= kImporters; ++k) {
        const QStringList lines = copies[k].logLines();
        ASSERT_EQ(lines.size(), kPerCopy + 3) << "copy " << k;
        const bool removing = k == kImporters;
        const QString category = removing ? QStringLiteral("old") : QStringLiteral("list");
        const QString action = removing ? QStringLiteral("REMOVE ") : QStringLiteral("ADD ");
        const QString result = removing ? result::kDeleted : result::kEntered;
        for (const QString& line : lines.mid(3)) {
            const QString addr = line.section(QLatin1Char(' '), 1, 1);
            const bool found = !removing && addr.startsWith(QLatin1String("all.")) &&
                               line.endsWith(QStringLiteral("] -> ") + result::kExists);
            ASSERT_TRUE(line.startsWith(action) && (found || line.endsWith(QStringLiteral("] -> ") + result)))
                << line.toStdString();
            EXPECT_EQ(line.section(QLatin1Char(' '), 2, 2), category);
            if (!found) ++changes[addr.toLower()];
        }
    }
    EXPECT_EQ(changes.size(), kImporters * own + shared + kPerCopy);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        if (it.value() != 1) ADD_FAILURE() << it.key().toStdString() << " logged " << it.value() << " times";
}

}  // namespace

TEST(SharedDatabase, FourImportersAndADeleterKeepEveryEntryAndLogEachChangeOnce) {
    TestEnv env;
    const QString file = engine::EntryTable::tableFile(env.dbFolder());
    importersAndADeleter(env, {env.dbFolder()}, 25000,
                         [&](const QString& sql) { return test::querySql(file, sql).value(0); });
    // The file is sound for any SQLite tool.
    EXPECT_EQ(test::integrityCheck(file), "ok");
}

// The same on a server, the copies on two "machines" (two connection strings to one server).
TEST(SharedDatabase, FourImportersAndADeleterOnTwoConnectionStringsToOneServer) {
    MV_REQUIRE_PG(pg);
    TestEnv env;
    const QString db = pg->newDatabase();
    const QString other = QString(db).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    engine::PgConnection c(db);
    importersAndADeleter(env, {db, other}, 3000, [&](const QString& sql) { return c.queryOnce(sql).text(0, 0); });
}

// The wait for the lock goes on only while other copies make progress: a copy that keeps the
// lock without committing still makes the others fail, after the usual 15 waits.
TEST(SharedDatabase, ALockKeptWithoutCommittingStillFailsTheWaitingCopy) {
    TestEnv env;
    const QString db = env.dbFolder();
    engine::EntryTable::create(db);
    engine::EntryTable holder, waiter;
    holder.open(db, engine::OpenMode::Shared);
    waiter.open(db, engine::OpenMode::Shared);
    engine::Entry e;
    e.Category = QStringLiteral("c");
    engine::WriteGroup held(holder);
    e.Item = QStringLiteral("held@example.org");
    holder.append(e);
    e.Item = QStringLiteral("waiting@example.org");
    QElapsedTimer waited;
    waited.start();
    try {
        waiter.append(e);
        ADD_FAILURE() << "the write went through a kept lock";
    } catch (const engine::EngineError& err) {
        EXPECT_EQ(err.code(), engine::kTableLocked);
    }
    EXPECT_GE(waited.elapsed(), 1400);
    held.commit();
    waiter.append(e);
    EXPECT_EQ(waiter.itemsInCategory(QStringLiteral("c")).size(), 2);
}
