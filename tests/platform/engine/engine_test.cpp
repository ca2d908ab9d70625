#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "platform/engine/CaseFunctions.h"
#include "platform/engine/EntryScan.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/Sqlite.h"
#include "platform/engine/WorkingTable.h"
#include "store/StoreFixtures.h"
#include "support/PgServer.h"
#include "support/TestEnv.h"

using namespace mv;
using namespace mv::engine;
using mv::test::TestEnv;

namespace {

Entry entry(const QString& item, const QString& category = QString()) {
    Entry e;
    e.Item = item;
    e.Category = category;
    return e;
}

QString fileOf(const TestEnv& env) {
    return EntryTable::tableFile(env.dbFolder());
}

int errorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const EngineError& e) {
        return e.code();
    }
    return 0;
}

// The tests that hold for either engine run on a table file and on a PostgreSQL server: the
// location is a folder or a fresh database of the test server.
enum class Engine { Sqlite, Postgres };

class Engines : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Sqlite) {
            location = env.dbFolder();
            return;
        }
        test::PgServer* pg = test::PgServer::instance();
        if (!pg) GTEST_SKIP() << test::PgServer::missingReason().toStdString();
        location = pg->newDatabase();
    }
    TestEnv env;
    QString location;
};

INSTANTIATE_TEST_SUITE_P(EntryTable, Engines, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) {
                             return std::string(info.param == Engine::Sqlite ? "Sqlite" : "Postgres");
                         });

}  // namespace

TEST_P(Engines, CreatesSeedsAndLooksUpWithoutCase) {
    EntryTable::create(location);
    EXPECT_EQ(EntryTable::layoutOf(location), kLayout20);
    EntryTable t;
    t.open(location, OpenMode::Exclusive);
    EXPECT_EQ(t.append(entry("Joe@Example.com", "News")), 32160);
    EXPECT_EQ(t.append(entry(QString::fromUtf8("Über@example.com"), QString::fromUtf8("Über"))), 32161);
    auto found = t.locateItem("joe@example.COM");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Bounces, 0);
    EXPECT_TRUE(found->SendRights);
    EXPECT_TRUE(t.locateItem(QString::fromUtf8("über@EXAMPLE.com")));
    EXPECT_FALSE(t.locateItem("joe@example.co"));
    EXPECT_TRUE(t.locateItemCategory("JOE@example.com", "news"));
    EXPECT_FALSE(t.locateItemCategory("JOE@example.com", "new"));
    CategoryFilter f{CategoryFilter::Mode::Include, {QString::fromUtf8("üB")}};
    EXPECT_EQ(t.recordCount(f), 1);
    f = {CategoryFilter::Mode::Exclude, {"n", "%"}};
    EXPECT_EQ(t.recordCount(f), 1);
    f = {CategoryFilter::Mode::Include, {"_"}};
    EXPECT_EQ(t.recordCount(f), 0);
    EXPECT_TRUE(t.passes({CategoryFilter::Mode::Include, {"NEW"}}, QStringLiteral("news")));
    EXPECT_FALSE(t.passes({CategoryFilter::Mode::Include, {"NEW"}}, std::nullopt));
    EXPECT_TRUE(t.passes({CategoryFilter::Mode::Exclude, {"NEW"}}, std::nullopt));
    EXPECT_FALSE(t.passes({CategoryFilter::Mode::Exclude, {QString::fromUtf8("ü")}}, QString::fromUtf8("Über")));
    EXPECT_EQ(t.itemsInCategory(QString::fromUtf8("über")), QStringList{QString::fromUtf8("Über@example.com")});
    EXPECT_EQ(t.itemsInCategory({}).size(), 2);
}

// Defaults, sizes and the Index sequence as the program sees them, on either engine.
TEST_P(Engines, DefaultsSizesAndIndexes) {
    EntryTable::create(location);
    EntryTable::create(location);  // again: nothing happens
    EntryTable t;
    t.open(location, OpenMode::Shared);
    EXPECT_EQ(t.recordCount(), 0);
    Entry e = entry(QString(100, 'a'), QString(90, 'c'));
    e.Comments = QString(81, 'x');
    e.Name = QString(51, 'n');
    e.Salutation = QString(26, 's');
    e.SendRights = false;
    e.Bounces = 3;
    const qint64 i = t.append(e);
    EXPECT_EQ(i, 32160);
    const Entry got = *t.entry(i);
    EXPECT_EQ(got.Item.size(), 80);
    EXPECT_EQ(got.Category.size(), 80);
    EXPECT_EQ(got.Comments.size(), 80);
    EXPECT_EQ(got.Name.size(), 50);
    EXPECT_EQ(got.Salutation.size(), 25);
    EXPECT_FALSE(got.SendRights);
    EXPECT_EQ(got.Bounces, 3);
    EXPECT_TRUE(t.entry(t.append(entry("plain@x.org")))->SendRights);
    // The same address and category twice is the program's business, not the table's.
    EXPECT_EQ(t.append(entry("dup@x.org", "a")), 32162);
    EXPECT_EQ(t.append(entry("DUP@x.org", "A")), 32163);
    t.remove(32163);
    EXPECT_EQ(t.append(entry("next@x.org")), 32164);
    EXPECT_EQ(t.lastAutoIncrement(), 32164);

    // Entries copied with their Index keep it, and the next Index given stays above them.
    Entry copied = entry("copied@x.org", "c");
    copied.Index = 40000;
    Entry low = entry("low@x.org", "c");
    low.Index = 7;
    t.appendWithIndex({copied, low});
    EXPECT_EQ(t.locateItem("COPIED@x.org")->Index, 40000);
    EXPECT_EQ(t.locateItem("low@x.org")->Index, 7);
    EXPECT_EQ(t.append(entry("after@x.org")), 40001);
    t.setLastAutoIncrement(50000);
    EXPECT_EQ(t.append(entry("later@x.org")), 50001);

    // Whole-table changes.
    t.setFieldAll(Field::Category, QString::fromUtf8("Ärger"));
    EXPECT_EQ(t.recordCount({CategoryFilter::Mode::Include, {QString::fromUtf8("äR")}}), t.recordCount());
    t.empty();
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(t.append(entry("again@x.org")), 50002);
}

// One table of letter-case cases: each engine gives the answer of the program's own fold.
TEST_P(Engines, LetterCaseFollowsTheProgramsFold) {
    struct Case {
        const char* stored;
        const char* sought;
    };
    const std::vector<Case> cases = {
        {"École@example.org", "école@EXAMPLE.org"},
        {"ÄRGER@x.de", "ärger@X.DE"},
        {"ärgerlich@x.de", "Ärgerlic@x.de"},
        {"Σοφία@x.gr", "σοφία@X.GR"},
        {"plain@x.org", "PLAIN@X.ORG"},
    };
    EntryTable::create(location);
    EntryTable t;
    t.open(location, OpenMode::Exclusive);
    for (const Case& c : cases) t.append(entry(QString::fromUtf8(c.stored), QString::fromUtf8(c.stored)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString stored = QString::fromUtf8(c.stored), sought = QString::fromUtf8(c.sought);
        const bool same = stored.toCaseFolded() == sought.toCaseFolded();
        EXPECT_EQ(t.locateItem(sought).has_value(), same);
        EXPECT_EQ(t.locateItemCategory(sought, sought).has_value(), same);
        EXPECT_EQ(t.findFirst({{Field::Item, sought}}, true, false).has_value(), same);
        const QString head = sought.left(4);
        EXPECT_EQ(t.recordCount({CategoryFilter::Mode::Include, {head}}) > 0,
                  stored.toCaseFolded().startsWith(head.toCaseFolded()));
    }
}

TEST(EntryTable, SchemaDefaultsAndSizesAsAnySqliteToolSeesThem) {
    TestEnv env;
    EntryTable::create(env.dbFolder());
    const QString file = fileOf(env);
    EXPECT_EQ(test::querySql(file, "SELECT name FROM pragma_table_info('mailist') ORDER BY cid").join(','),
              "Index,Item,Category,Bounces,Comments,Name,Salutation,SendRights");
    EXPECT_EQ(
        test::querySql(file, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name").join(','),
        "ByBounce,ByCategory,ByItem");
    EXPECT_EQ(test::querySql(file, "PRAGMA journal_mode").join(','), "wal");
    // No function or collation of ours in the schema: a plain connection reads and checks it.
    EXPECT_EQ(test::integrityCheck(file), "ok");
    test::execSql(file, "INSERT INTO mailist (Item) VALUES ('plain@tool.org')");
    EXPECT_EQ(test::querySql(file, "SELECT \"Index\" || ' ' || Bounces || ' ' || SendRights FROM mailist")
                  .join(','),
              "32160 0 1");

    // Creating again leaves the table and its entries as they are.
    EntryTable::create(env.dbFolder());
    EntryTable t;
    t.open(env.dbFolder(), OpenMode::Shared);
    EXPECT_EQ(t.recordCount(), 1);

    Entry e = entry(QString(100, 'a'), QString(90, 'c'));
    e.Comments = QString(81, 'x');
    e.Name = QString(51, 'n');
    e.Salutation = QString(26, 's');
    e.SendRights = false;
    e.Bounces = 3;
    const qint64 i = t.append(e);
    EXPECT_EQ(i, 32161);
    const Entry got = *t.entry(i);
    EXPECT_EQ(got.Item.size(), 80);
    EXPECT_EQ(got.Category.size(), 80);
    EXPECT_EQ(got.Comments.size(), 80);
    EXPECT_EQ(got.Name.size(), 50);
    EXPECT_EQ(got.Salutation.size(), 25);
    EXPECT_FALSE(got.SendRights);
    EXPECT_EQ(got.Bounces, 3);
    // The same address and category twice is the program's business, not the table's.
    EXPECT_EQ(t.append(entry("dup@x.org", "a")), 32162);
    EXPECT_EQ(t.append(entry("DUP@x.org", "A")), 32163);
    t.remove(32163);
    EXPECT_EQ(t.append(entry("next@x.org")), 32164);
}

// The schema text as stored in the file: files written by earlier versions must keep reading as
// the same table, so the text made from the field table may not drift.
TEST(EntryTable, SchemaTextOfNewAndUpgradedTablesIsUnchanged) {
    const QString table =
        "mailist (\n  \"Index\" INTEGER PRIMARY KEY AUTOINCREMENT,\n  Item VARCHAR(80) COLLATE NOCASE,\n"
        "  Category VARCHAR(80) COLLATE NOCASE,\n  Bounces INTEGER DEFAULT 0,\n  Comments VARCHAR(80),\n"
        "  Name VARCHAR(50),\n  Salutation VARCHAR(25),\n  SendRights BOOLEAN DEFAULT 1\n)";
    const QStringList indexes{"CREATE INDEX ByCategory ON mailist (Category COLLATE NOCASE)",
                              "CREATE INDEX ByBounce ON mailist (Bounces)",
                              "CREATE INDEX ByItem ON mailist (Item COLLATE NOCASE)"};
    const QString query = "SELECT sql FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY rowid";
    TestEnv env;
    EntryTable::create(env.dbFolder());
    EXPECT_EQ(test::querySql(fileOf(env), query), QStringList{"CREATE TABLE " + table} + indexes);

    // An upgrade renames the rebuilt table, which SQLite records by quoting the new name.
    TestEnv old;
    test::makeOldTable(old.dbFolder(), 10, {{"one@x.org", "news", 2, "first"}});
    EntryTable::upgradeTo11(old.dbFolder());
    EXPECT_EQ(test::querySql(fileOf(old), query).value(0),
              "CREATE TABLE \"mailist\" (\n  \"Index\" INTEGER PRIMARY KEY AUTOINCREMENT,\n  Item VARCHAR(80) "
              "COLLATE NOCASE,\n  Category VARCHAR(80) COLLATE NOCASE,\n  Bounces INTEGER DEFAULT 0,\n  Comments "
              "VARCHAR(80)\n)");
    EntryTable::upgradeTo20(old.dbFolder());
    EXPECT_EQ(test::querySql(fileOf(old), query), QStringList{"CREATE TABLE \"" + table.left(7) + "\"" + table.mid(7)} + indexes);
}

TEST(EntryTable, CreationNeedsItsFolderAndLeavesNothingBehindOnFailure) {
    TestEnv env;
    TestEnv::writeFile(env.root() + "plainfile", "x");
    EXPECT_THROW(EntryTable::create(env.root() + "plainfile/db/"), EngineError);
    EXPECT_THROW(EntryTable::create(env.root() + "missing/"), EngineError);
    EXPECT_FALSE(QFile::exists(env.root() + "missing"));
}

TEST_P(Engines, FiltersOrderAndSearch) {
    EntryTable::create(location);
    EntryTable t;
    t.open(location, OpenMode::Exclusive);
    const qint64 a = t.append(entry("b@x.org", "News"));
    const qint64 b = t.append(entry("A@x.org", "newsletter"));
    const qint64 c = t.append(entry("c@x.org", "sport"));
    const qint64 d = t.append(entry("a@x.org", ""));
    const qint64 pct = t.append(entry("p@x.org", "50%off"));
    EXPECT_EQ(t.indexes({}, Field::Item), (std::vector<qint64>{b, d, a, c, pct}));
    // Index stays the ascending tie-breaker of a descending order.
    EXPECT_EQ(t.indexes({}, Field::Item, true), (std::vector<qint64>{pct, c, a, b, d}));
    EXPECT_EQ(t.indexes({CategoryFilter::Mode::Include, {"NEWS"}}, Field::Index),
              (std::vector<qint64>{a, b}));
    EXPECT_EQ(t.indexes({CategoryFilter::Mode::Include, {"news", "SP"}}), (std::vector<qint64>{a, b, c}));
    EXPECT_EQ(t.indexes({CategoryFilter::Mode::Exclude, {"news", "SP"}}), (std::vector<qint64>{d, pct}));
    // Wildcards in a prefix are plain characters.
    EXPECT_EQ(t.recordCount({CategoryFilter::Mode::Include, {"50%"}}), 1);
    EXPECT_EQ(t.recordCount({CategoryFilter::Mode::Include, {"5_%"}}), 0);
    EXPECT_EQ(t.recordCount({CategoryFilter::Mode::Include, {"x' OR 1=1 --"}}), 0);
    EXPECT_EQ(t.recordCount({CategoryFilter::Mode::Include, {}}), 5);

    EXPECT_EQ(t.findFirst({{Field::Item, "A@X"}}, true, true)->Index, b);
    EXPECT_EQ(t.findFirst({{Field::Item, "a@x"}}, false, true)->Index, d);
    EXPECT_FALSE(t.findFirst({{Field::Item, "a@x"}}, false, false));
    EXPECT_EQ(t.findFirst({{Field::Item, "a@x.org"}, {Field::Category, ""}}, true, false)->Index, d);
    EXPECT_EQ(t.entries({c, 999, a}).size(), 2u);
    EXPECT_EQ(t.entries({c, 999, a})[0].Index, c);
    EXPECT_EQ(t.indexes({}, Field::Category), (std::vector<qint64>{d, pct, a, b, c}));
    EXPECT_EQ(t.findFirst({{Field::Bounces, "0"}}, false, false, {}, Field::Item)->Index, b);
    EXPECT_EQ(t.findFirst({{Field::SendRights, "1"}, {Field::Category, "SPO"}}, true, true)->Index, c);

    // The walks of the table in its two orders, in slices.
    std::vector<qint64> byIndex;
    EXPECT_FALSE(scanEntries(t, 0, [&](const RawEntry& e) {
        byIndex.push_back(e.index);
        return true;
    }));
    EXPECT_EQ(byIndex, (std::vector<qint64>{a, b, c, d, pct}));
    AddressPlace place;
    std::vector<qint64> byAddress;
    while (scanByAddress(t, place, [&](qint64 i) {
        byAddress.push_back(i);
        return false;  // one at a time: each slice goes on from the place of the last
    })) {
    }
    EXPECT_EQ(byAddress, (std::vector<qint64>{b, d, a, c, pct}));
    QStringList exported;
    readSnapshotByAddress(t, {Field::Item, Field::Bounces}, [&](qint64 total) { EXPECT_EQ(total, 5); },
                          [&](const std::vector<QByteArrayView>& v) {
                              exported << QString::fromUtf8(v[0]) + QLatin1Char('/') + QString::fromUtf8(v[1]);
                              return true;
                          });
    EXPECT_EQ(exported.join(','), "A@x.org/0,a@x.org/0,b@x.org/0,c@x.org/0,p@x.org/0");
}

// The batch operations of an import: many look-ups in one, many entries appended in one (their
// Index in order, after those before), many texts set in one; texts with the characters that
// need escaping on their way to a server, and one text shared by many entries, come back as
// they went.
TEST_P(Engines, BatchesLookUpAppendAndSetManyAtOnce) {
    EntryTable::create(location);
    EntryTable t;
    t.open(location, OpenMode::Exclusive);
    const QString odd = QString::fromUtf8("\"q\\uo\tte\"\\\r\n\u00C9@x.org");
    EXPECT_EQ(t.append(entry("first@x.org", "News")), 32160);
    const QString shared = QStringLiteral("Imported at 1:00");
    std::vector<Entry> many;
    // Of the two spellings of one address, the later added comes first in the table's order.
    const QString lower = QString::fromUtf8("\u00F6laf@x.org"), upper = QString::fromUtf8("\u00D6laf@x.org");
    for (const QString& item : {odd, lower, upper, QString()}) {
        Entry e = entry(item, QStringLiteral("Sales"));
        e.Comments = shared;
        e.Name = item.isEmpty() ? QString() : QStringLiteral("N\\%1").arg(item.size());
        many.push_back(e);
    }
    many.back().Comments = QStringLiteral("other\tcomment");
    EXPECT_EQ(t.appendMany(many), (std::vector<qint64>{32161, 32162, 32163, 32164}));
    const std::vector<Entry> back = t.entries({32161, 32162, 32163, 32164});
    ASSERT_EQ(back.size(), 4u);
    // A missing text comes back empty, whether null or not.
    const auto text = [](const QString& s) { return s.isEmpty() ? QString() : s; };
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(text(back[i].Item), text(many[i].Item));
        EXPECT_EQ(text(back[i].Name), text(many[i].Name));
        EXPECT_EQ(back[i].Comments, many[i].Comments);
    }
    const QString oddUpper = QString(odd).replace(QString::fromUtf8("\u00C9"), QString::fromUtf8("\u00E9")).toUpper();
    EXPECT_EQ(t.locateItems({{oddUpper, std::nullopt},
                             {QString::fromUtf8("\u00D6LAF@X.org"), std::nullopt},
                             {lower, QStringLiteral("news")},
                             {QStringLiteral("FIRST@x.org"), QStringLiteral("NEWS")},
                             {QStringLiteral("none@x.org"), std::nullopt},
                             {odd, QStringLiteral("sales")}}),
              (std::vector<qint64>{32161, 32163, 0, 32160, 0, 32161}));
    t.setTextMany(Field::Comments, {{32162, QStringLiteral("c\\2")}, {32160, odd}});
    EXPECT_EQ(t.entry(32162)->Comments, QStringLiteral("c\\2"));
    EXPECT_EQ(t.entry(32160)->Comments, odd);
    EXPECT_EQ(t.entry(32163)->Comments, shared);
}

TEST_P(Engines, WalkMayWriteAndGroupsCommitByCountTimeAndEnd) {
    EntryTable::create(location);
    ManualClock clock;
    EntryTable t(clock);
    t.open(location, OpenMode::Shared);
    EntryTable other;
    other.open(location, OpenMode::Shared);
    {
        WriteGroup g(t);
        for (int i = 0; i < 1200; ++i)
            t.append(entry(QStringLiteral("u%1@x.org").arg(i, 4, 10, QLatin1Char('0'))));
        // Committed at 500 and 1000 writes; the rest waits for the end.
        EXPECT_EQ(t.groupCommits(), 2);
        EXPECT_EQ(other.recordCount(), 1000);
        EXPECT_TRUE(other.changedByOthers());
        EXPECT_FALSE(other.changedByOthers());
        // 200 ms on the table's clock commit at the next write.
        t.append(entry("late@x.org"));
        EXPECT_EQ(t.groupCommits(), 2);
        clock.advanceMs(200);
        t.append(entry("later@x.org"));
        EXPECT_EQ(t.groupCommits(), 3);
        EXPECT_EQ(other.recordCount(), 1202);
        g.commit();
        g.commit();  // a second commit has nothing to do
    }
    EXPECT_EQ(t.groupCommits(), 3);

    // A walk over the entries that writes to each (the walk reads in chunks, so the writes
    // neither disturb it nor wait for it).
    int seen = 0;
    {
        WriteGroup g(t);
        t.forEach({}, [&](const Entry& e) {
            t.setField(e.Index, Field::Bounces, 7);
            ++seen;
            return true;
        });
        g.commit();
    }
    EXPECT_EQ(seen, 1202);
    EXPECT_EQ(other.findFirst({{Field::Bounces, "7"}}, false, false) ? 1 : 0, 1);
    int sevens = 0;
    other.forEach({}, [&](const Entry& e) {
        sevens += e.Bounces == 7;
        return true;
    });
    EXPECT_EQ(sevens, 1202);

    // A group left waiting (a question in a long run) commits after 200 ms of the event loop.
    const qint64 before = t.groupCommits();
    WriteGroup waiting(t);
    t.append(entry("waiting@x.org"));
    QTest::qWait(400);
    EXPECT_EQ(t.groupCommits(), before + 1);
    EXPECT_TRUE(other.locateItem("waiting@x.org"));
    waiting.commit();
}

// A group that an exception leaves keeps the writes made in it (each was reported as done) and
// never throws from its destructor; the failure of that last commit is kept for the caller.
TEST(EntryTable, GroupLeftByAnExceptionCommitsItsTailWithoutThrowing) {
    TestEnv env;
    EntryTable::create(env.dbFolder());
    EntryTable t;
    t.open(env.dbFolder(), OpenMode::Shared);
    EntryTable other;
    other.open(env.dbFolder(), OpenMode::Shared);
    try {
        WriteGroup outer(t);
        t.append(entry("a@x.org"));
        {
            WriteGroup inner(t);  // joins the outer group
            t.append(entry("b@x.org"));
            inner.commit();
        }
        EXPECT_EQ(other.recordCount(), 0);
        throw std::runtime_error("the run stops");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(other.recordCount(), 2);
    EXPECT_FALSE(t.takeGroupFailure());

    // A last commit that fails: refused by a commit hook, as a full disk would refuse it.
    sqlite3_commit_hook(t.connection().handle(), [](void*) { return 1; }, nullptr);
    try {
        WriteGroup g(t);
        t.append(entry("c@x.org"));
        throw std::runtime_error("the run stops");
    } catch (const std::runtime_error&) {
    }
    const auto failure = t.takeGroupFailure();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(t.takeGroupFailure());
    EXPECT_EQ(other.recordCount(), 2);
    // The failed transaction is not left open: the lock is free for other copies and the table's
    // next writes are its own.
    sqlite3_commit_hook(t.connection().handle(), nullptr, nullptr);
    other.append(entry("d@x.org"));
    t.append(entry("e@x.org"));
    EXPECT_EQ(other.recordCount(), 4);

    // commit() reports the same failure by throwing.
    sqlite3_commit_hook(t.connection().handle(), [](void*) { return 1; }, nullptr);
    WriteGroup g(t);
    t.append(entry("f@x.org"));
    EXPECT_THROW(g.commit(), EngineError);
    sqlite3_commit_hook(t.connection().handle(), nullptr, nullptr);
    EXPECT_EQ(other.recordCount(), 4);

    // On a table that is not open a group does nothing.
    EntryTable closed;
    WriteGroup none(closed);
    none.commit();
}

TEST_P(Engines, SignalsOfWrites) {
    EntryTable::create(location);
    EntryTable t;
    t.open(location, OpenMode::Exclusive);
    QSignalSpy posted(&t, &EntryTable::posted);
    QSignalSpy before(&t, &EntryTable::aboutToDelete);
    QSignalSpy after(&t, &EntryTable::deleted);
    const qint64 i = t.append(entry("a@x.org"));
    t.setField(i, Field::Category, "c");
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.at(0).at(1).toBool(), true);
    EXPECT_EQ(posted.at(1).at(1).toBool(), false);
    t.remove(i);
    EXPECT_EQ(before.size(), 1);
    EXPECT_EQ(after.size(), 1);
    EXPECT_THROW(t.remove(i), EngineError);
    EXPECT_EQ(after.size(), 1);
}

TEST(EntryTable, UpgradesKeepEntriesAndBackUpThePreviousFile) {
    TestEnv env;
    const QString db = env.dbFolder();
    test::makeOldTable(db, 10, {{"one@x.org", "news", 2, "first"}, {"two@x.org", "", 0, "second"}});
    EXPECT_EQ(EntryTable::layoutOf(db), kLayout10);
    EXPECT_EQ(errorCode([&] {
                  EntryTable t;
                  t.open(db, OpenMode::Exclusive);
              }),
              kNotATable);
    // Each upgrade takes its own layout only; a refused one changes nothing.
    const QByteArray before = TestEnv::readFile(fileOf(env));
    EXPECT_EQ(errorCode([&] { EntryTable::upgradeTo20(db); }), kNotATable);
    EXPECT_EQ(TestEnv::readFile(fileOf(env)), before);

    EXPECT_EQ(EntryTable::upgradeTo11(db), db + "mailist-1.0.bak");
    EXPECT_EQ(EntryTable::layoutOf(db), kLayout11);
    EXPECT_EQ(test::querySql(db + "mailist-1.0.bak", "PRAGMA user_version").join(','), "10");
    EXPECT_EQ(test::querySql(db + "mailist-1.0.bak", "SELECT count(*) FROM mailist").join(','), "2");
    EXPECT_EQ(test::querySql(fileOf(env), "SELECT \"Index\" || Item FROM mailist ORDER BY 1").join(','),
              "1one@x.org,2two@x.org");
    EXPECT_EQ(errorCode([&] { EntryTable::upgradeTo11(db); }), kNotATable);

    EXPECT_EQ(EntryTable::upgradeTo20(db), db + "mailist-1.1.bak");
    EXPECT_EQ(EntryTable::layoutOf(db), kLayout20);
    EXPECT_EQ(test::integrityCheck(fileOf(env)), "ok");
    EntryTable t;
    t.open(db, OpenMode::Exclusive);
    const Entry one = *t.locateItem("ONE@x.org");
    EXPECT_EQ(one.Index, 1);
    EXPECT_EQ(one.Category, "news");
    EXPECT_EQ(one.Bounces, 2);
    EXPECT_EQ(one.Comments, "first");
    EXPECT_TRUE(one.SendRights);
    EXPECT_TRUE(one.Name.isEmpty());
    EXPECT_EQ(t.append(entry("three@x.org")), 3);
    EXPECT_EQ(t.recordCount({CategoryFilter::Mode::Include, {"NEWS"}}), 1);
}

TEST(EntryTable, UpgradeTo20KeepsIndexAndLastAutoIncrement) {
    TestEnv env;
    const QString db = env.dbFolder();
    test::makeOldTable(db, 11, {{"a@x.org", "c", 1, ""}, {"b@x.org", "c", 0, ""}}, 40000);
    test::execSql(fileOf(env), "UPDATE mailist SET \"Index\" = 40000 WHERE Item = 'b@x.org'");
    test::execSql(fileOf(env), "UPDATE sqlite_sequence SET seq = 50000");
    TestEnv::writeFile(db + "mailist-1.1.bak", "an older back-up");
    EXPECT_EQ(EntryTable::upgradeTo20(db), db + "mailist-1.1-2.bak");
    EXPECT_EQ(TestEnv::readFile(db + "mailist-1.1.bak"), "an older back-up");
    EntryTable t;
    t.open(db, OpenMode::Shared);
    EXPECT_EQ(t.locateItem("b@x.org")->Index, 40000);
    EXPECT_EQ(t.locateItem("a@x.org")->Index, 40001);
    EXPECT_EQ(t.append(entry("c@x.org")), 50001);
}

TEST(EntryTable, FileUpgradePassesCurrentFilesAndConvertsOlderOnes) {
    TestEnv env;
    const QString db = env.dbFolder();
    EntryTable::create(db);
    {
        EntryTable t;
        t.open(db, OpenMode::Exclusive);
        t.append(entry("keep@x.org", "c"));
    }
    const QByteArray current = TestEnv::readFile(fileOf(env));
    EXPECT_FALSE(EntryTable::upgradeFile(db));
    EXPECT_EQ(TestEnv::readFile(fileOf(env)), current);

    // An older file format number and a rollback journal are brought up to date.
    QByteArray old = current;
    old[47] = 1;
    old[18] = 1;
    old[19] = 1;
    TestEnv::writeFile(fileOf(env), old);
    EXPECT_TRUE(EntryTable::upgradeFile(db));
    const QByteArray now = TestEnv::readFile(fileOf(env));
    EXPECT_EQ(int(now.at(47)), 4);
    EXPECT_EQ(test::querySql(fileOf(env), "PRAGMA journal_mode").join(','), "wal");
    EntryTable t;
    t.open(db, OpenMode::Exclusive);
    EXPECT_TRUE(t.locateItem("keep@x.org"));
}

// Files that are no usable entry table: the opening and the file upgrade fail with an engine
// error (never a crash), and the file stays as it was.
TEST(EntryTable, BadFilesFailCleanly) {
    struct Case {
        const char* name;
        std::function<void(const QString& db, const QString& file)> make;
    };
    auto sqliteTable = [](const QString& db, const QString& file) {
        EntryTable::create(db);
        EntryTable t;
        t.open(db, OpenMode::Exclusive);
        WriteGroup g(t);
        for (int i = 0; i < 3000; ++i) t.append(entry(QStringLiteral("user%1@example.com").arg(i), "news"));
        g.commit();
        (void)file;
    };
    const std::vector<Case> cases = {
        {"text",
         [](const QString&, const QString& f) { TestEnv::writeFile(f, "Item;Category\nx@y.org;news\n"); }},
        {"empty", [](const QString&, const QString& f) { TestEnv::writeFile(f, ""); }},
        {"truncated",
         [&](const QString& db, const QString& f) {
             sqliteTable(db, f);
             QFile(f).resize(QFile(f).size() / 2);
         }},
        {"truncated header",
         [&](const QString& db, const QString& f) {
             sqliteTable(db, f);
             QFile(f).resize(50);
         }},
        {"no table", [](const QString&, const QString& f) { test::execSql(f, "CREATE TABLE other (x)"); }},
        {"unknown layout",
         [](const QString& db, const QString& f) {
             EntryTable::create(db);
             test::execSql(f, "PRAGMA user_version = 30");
         }},
        {"wrong fields",
         [](const QString&, const QString& f) {
             test::execSql(f, "CREATE TABLE mailist (Item, Category); PRAGMA user_version = 20;");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv env;
        const QString db = env.dbFolder();
        c.make(db, fileOf(env));
        const QByteArray bytes = TestEnv::readFile(fileOf(env));
        const int openCode = errorCode([&] {
            EntryTable t;
            t.open(db, OpenMode::Exclusive);
        });
        EXPECT_NE(openCode, 0);
        EXPECT_NE(openCode, kAccessDenied);
        EXPECT_NE(errorCode([&] { EntryTable::upgradeFile(db); }), 0);
        EXPECT_NE(errorCode([&] { EntryTable::upgradeTo11(db); }), 0);
        EXPECT_NE(errorCode([&] { EntryTable::upgradeTo20(db); }), 0);
        EXPECT_EQ(TestEnv::readFile(fileOf(env)), bytes);
    }
}

TEST(WorkingTable, EmailUniqueWithoutCase) {
    WorkingTable w;
    EXPECT_FALSE(w.exists());
    w.create();
    w.append("b@b.cd", "B");
    w.append("a@b.cd", "A");
    try {
        w.append("A@B.CD", "other");
        ADD_FAILURE() << "a duplicate was appended";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), kKeyViolation);
    }
    w.append(QString::fromUtf8("ä@b.cd"), "");
    EXPECT_THROW(w.append(QString::fromUtf8("Ä@B.cd"), ""), EngineError);
    EXPECT_EQ(w.recordCount(), 3);
    EXPECT_TRUE(w.contains(QString::fromUtf8("Ä@b.CD")));
    EXPECT_EQ(w.rows().front().Email, "a@b.cd");
    EXPECT_EQ(w.rows().front().Name, "A");
    w.append(QString(100, 'z'), QString(60, 'n'));
    const auto rows = w.rows();
    const auto z =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.Email.startsWith('z'); });
    ASSERT_NE(z, rows.end());
    EXPECT_EQ(z->Email.size(), 80);
    EXPECT_EQ(z->Name.size(), 50);
    w.create();
    EXPECT_EQ(w.recordCount(), 0);
    w.destroy();
    EXPECT_FALSE(w.exists());
}

// The SQL functions give the same answers on their quick path for ASCII texts as the full
// folding gives, also where a non-ASCII letter folds to an ASCII one (KELVIN SIGN, long s).
TEST(CaseFunctions, QuickAsciiPathAgreesWithFullFolding) {
    Connection db(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    registerCaseFunctions(db.handle());
    const QStringList texts = {QStringLiteral("News-Local"), QStringLiteral("NEWS"), QStringLiteral("new"),
                               QStringLiteral("\u212Aing"), QStringLiteral("Ma\u017Fe"), QStringLiteral("\u00DCber"),
                               QString(), QStringLiteral("a@B.org")};
    const QStringList prefixes = {QStringLiteral("news"), QStringLiteral("king"), QStringLiteral("mas"),
                                  QStringLiteral("\u00FCb"), QString()};
    for (const QString& t : texts) {
        Statement f = db.prepare(QStringLiteral("SELECT mv_fold(?1)"));
        f.bind(1, t);
        ASSERT_TRUE(f.step());
        EXPECT_EQ(f.text(0), t.toCaseFolded()) << t.toStdString();
        for (const QString& p : prefixes) {
            Statement st = db.prepare(QStringLiteral("SELECT mv_prefix(?1, ?2)"));
            st.bind(1, t).bind(2, p);
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.integer(0) != 0, t.toCaseFolded().startsWith(p)) << t.toStdString() << " " << p.toStdString();
        }
    }
}
