// The list view's rows without widgets (EntryRows, EntryStore), and the Qt model over them.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "listview/EntryRows.h"
#include "listview/EntryStore.h"
#include "listview/GridModel.h"
#include "platform/engine/EntryScan.h"
#include "platform/engine/Postgres.h"
#include "platform/engine/Sqlite.h"
#include "support/PgServer.h"

namespace mv::test {
namespace {

using engine::Entry;
using engine::Field;

Entry make(const QString& item, const QString& category, int bounces = 0, const QString& name = {},
           bool send = true, const QString& comments = {}, const QString& salutation = {}) {
    Entry e;
    e.Item = item;
    e.Category = category;
    e.Bounces = bounces;
    e.Name = name;
    e.SendRights = send;
    e.Comments = comments;
    e.Salutation = salutation;
    return e;
}

bool same(const Entry& a, const Entry& b) {
    return a.Index == b.Index && a.Item == b.Item && a.Category == b.Category && a.Bounces == b.Bounces &&
           a.Comments == b.Comments && a.Name == b.Name && a.Salutation == b.Salutation &&
           a.SendRights == b.SendRights;
}

class RowsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    engine::EntryTable table;

    void SetUp() override {
        engine::EntryTable::create(dir.path() + QLatin1Char('/'));
        table.open(dir.path() + QLatin1Char('/'), engine::OpenMode::Exclusive);
    }
    void fill(const std::vector<Entry>& entries) {
        engine::WriteGroup g(table);
        for (const Entry& e : entries) table.append(e);
        g.commit();
    }
    static QStringList items(const EntryRows& rows) {
        QStringList out;
        for (int r = 0; r < rows.rowCount(); ++r)
            out << (rows.isGroupRow(r) ? rows.groupText(r) : rows.value(r, Field::Item).toString());
        return out;
    }
};

// The texts the compact store must give back exactly: non-ASCII, empty, and longer than one
// length byte holds.
std::vector<Entry> awkward() {
    const QString longText = QString(70, QChar(0x00e9));  // 140 bytes of UTF-8
    return {make(QStringLiteral("carol@x.org"), QStringLiteral("news"), 2, QStringLiteral("Carol"), true),
            make(QStringLiteral("Alice@x.org"), QStringLiteral("Über"), 0, QString(), false, longText),
            make(QStringLiteral("bob@x.org"), QString(), 7, QStringLiteral("Bøb"), true, QString(),
                 QStringLiteral("B")),
            make(QStringLiteral("DAVE@x.org"), QStringLiteral("über"), 1, longText, false,
                 QStringLiteral("c"), longText.left(25))};
}

TEST_F(RowsTest, CachedModeReadsInSlicesWhatTheTableHoldsAndFollowsChangesMeanwhile) {
    std::vector<Entry> entries;
    for (int i = 0; i < 50; ++i) {
        const std::vector<Entry> a = awkward();
        entries.insert(entries.end(), a.begin(), a.end());
    }
    fill(entries);
    EntryRows rows(table);
    rows.reload();
    // Before any column is sorted: by address, letter case ignored.
    EXPECT_EQ(rows.value(0, Field::Item).toString(), QStringLiteral("Alice@x.org"));
    EXPECT_EQ(rows.value(rows.rowCount() - 1, Field::Item).toString(), QStringLiteral("DAVE@x.org"));

    rows.setSliceBudgetNs(0);  // the smallest slices: the walk resumes many times
    rows.setMode(EntryRows::Mode::Cached);
    ASSERT_TRUE(rows.loadSlice());
    // Meanwhile: an entry read already is changed, one not read yet is changed, one is added.
    const qint64 first = engine::kLastAutoIncrement + 1, late = first + 190;
    table.setField(first, Field::Name, QStringLiteral("Renamed"));
    rows.entryPosted(first, false);
    table.setField(late, Field::Bounces, 42);
    rows.entryPosted(late, false);
    const qint64 added = table.append(make(QStringLiteral("zed@x.org"), QStringLiteral("news")));
    rows.entryPosted(added, true);
    int slices = 1;
    while (rows.loadSlice()) ++slices;
    EXPECT_GT(slices, 2);
    ASSERT_TRUE(rows.cacheComplete());
    ASSERT_EQ(rows.store().size(), entries.size() + 1);
    for (int s = 0; s < int(rows.store().size()); ++s) {
        const qint64 index = rows.store().indexAt(s);
        const auto want = table.entry(index);
        ASSERT_TRUE(want);
        EXPECT_TRUE(same(rows.store().entry(s), *want)) << index;
    }
    EXPECT_EQ(rows.store().entry(rows.store().slotOf(first)).Name, QStringLiteral("Renamed"));
    EXPECT_EQ(rows.store().bounces(rows.store().slotOf(late)), 42);
    // Every field as the rows give it, against the table, on the rows the view shows.
    rows.reload();
    for (int r = 0; r < rows.rowCount(); r += 17) {
        const auto want = table.entry(*rows.indexAt(r));
        ASSERT_TRUE(want);
        EXPECT_TRUE(same(*rows.entryAt(r), *want));
        EXPECT_EQ(rows.value(r, Field::Comments).toString(), want->Comments);
        EXPECT_EQ(rows.value(r, Field::SendRights).toBool(), want->SendRights);
        EXPECT_EQ(rows.value(r, Field::Bounces).toInt(), want->Bounces);
    }
    // An edit after the whole table is in memory.
    table.setField(added, Field::Category, QStringLiteral("sports"));
    rows.entryPosted(added, false);
    EXPECT_EQ(rows.entryAt(rows.rowOf(added))->Category, QStringLiteral("sports"));
}

// Texts held once and referred to by later entries come back exactly: repeated and unique
// values, values at the size from which they are shared and just under it, long ones, and
// enough entries that references reach into earlier blocks.
TEST_F(RowsTest, StoreGivesBackSharedTextsExactly) {
    const QStringList pool{QStringLiteral("abc"), QStringLiteral("abcd"), QStringLiteral("Ann"),
                           QStringLiteral("Added by import"), QString(3000, QChar(0x00fc)), QString(),
                           QStringLiteral("Ünïcödé name")};
    EntryStore store;
    std::vector<Entry> put;
    for (int i = 0; i < 40000; ++i) {
        Entry e = make(QStringLiteral("u%1@x").arg(i), QStringLiteral("c%1").arg(i % 3), i % 7,
                       i % 5 == 0 ? QStringLiteral("unique %1").arg(i) : pool[i % pool.size()], i % 2 == 0,
                       pool[(i / 3) % pool.size()], pool[(i / 7) % pool.size()].left(i % 6));
        e.Index = i + 1;
        store.put(e);
        put.push_back(e);
    }
    // An entry replaced keeps the texts others refer to.
    put[10].Comments = QStringLiteral("changed");
    store.put(put[10]);
    ASSERT_EQ(store.size(), put.size());
    for (const Entry& e : put) {
        const int s = store.slotOf(e.Index);
        ASSERT_GE(s, 0);
        ASSERT_TRUE(same(store.entry(s), e)) << e.Index;
    }
}

TEST_F(RowsTest, StoreFindsEntriesWhateverTheirIndexValues) {
    // Dense, far apart (no map), and put out of order.
    const std::vector<std::vector<qint64>> cases{{5, 6, 7, 9}, {5, 1'000'000'000LL, 2'000'000'000'000LL},
                                                 {10, 30, 20, 1, 25}};
    for (const auto& indexes : cases) {
        EntryStore store;
        for (qint64 i : indexes) {
            Entry e = make(QStringLiteral("a%1@x").arg(i), QStringLiteral("c%1").arg(i % 2), int(i % 5));
            e.Index = i;
            store.put(e);
        }
        ASSERT_EQ(store.size(), indexes.size());
        for (qint64 i : indexes) {
            const int s = store.slotOf(i);
            ASSERT_GE(s, 0) << i;
            EXPECT_EQ(store.indexAt(s), i);
            EXPECT_EQ(store.text(s, Field::Item), QStringLiteral("a%1@x").arg(i));
            EXPECT_EQ(store.category(store.categoryId(s)), QStringLiteral("c%1").arg(i % 2));
        }
        EXPECT_EQ(store.slotOf(2), -1);
        EXPECT_EQ(store.categoryCount(), 2u);
        for (int s = 1; s < int(store.size()); ++s) EXPECT_LT(store.indexAt(s - 1), store.indexAt(s));
    }
}

TEST_F(RowsTest, GroupsFoldLetterCaseAndSortInMemoryKeepsIndexOrderInTies) {
    fill(awkward());
    EntryRows rows(table);
    rows.setMode(EntryRows::Mode::Cached);
    rows.completeCache();
    rows.setGrouping({colCategory});
    rows.reload();
    ASSERT_TRUE(rows.grouped());
    EXPECT_EQ(items(rows), (QStringList{QStringLiteral("List Category : (blank)    (Count = 1)"),
                                        QStringLiteral("List Category : news    (Count = 1)"),
                                        QStringLiteral("List Category : Über    (Count = 2)")}));
    rows.setGroupExpanded(2, true);
    EXPECT_EQ(items(rows).mid(3), (QStringList{QStringLiteral("Alice@x.org"), QStringLiteral("DAVE@x.org")}));
    // A search in the grouped view finds the first match in the view's order.
    EXPECT_EQ(rows.findRow({{Field::Category, QStringLiteral("ÜB")}}, true, true), 3);

    rows.setGrouping({});
    rows.setOrder(Field::SendRights, true);  // no index: sorted in memory
    rows.reload();
    EXPECT_EQ(items(rows), (QStringList{QStringLiteral("carol@x.org"), QStringLiteral("bob@x.org"),
                                        QStringLiteral("Alice@x.org"), QStringLiteral("DAVE@x.org")}));
}

// The same steps with the rows arranged at once and on the worker thread: the worker's rows are
// the same, and until they are swapped in the view keeps showing the old ones, while changes made
// meanwhile show at once and last.
TEST_F(RowsTest, RowsArrangedOnTheWorkerMatchThoseArrangedAtOnce) {
    std::vector<Entry> entries;
    for (int i = 0; i < 30; ++i)
        for (Entry e : awkward()) {
            e.Item = QStringLiteral("%1.%2").arg(i).arg(e.Item);
            e.Name = e.Name + QString::number(i % 7);
            entries.push_back(e);
        }
    const qint64 edited = engine::kLastAutoIncrement + 9, deleted = engine::kLastAutoIncrement + 14;

    auto run = [&](bool background) -> std::vector<QStringList> {
        // A table of its own for each run.
        const QString folder = dir.path() + (background ? QStringLiteral("/worker/") : QStringLiteral("/once/"));
        QDir().mkpath(folder);
        table.close();
        engine::EntryTable::create(folder);
        table.open(folder, engine::OpenMode::Exclusive);
        fill(entries);
        QStringList sorted, grouped, afterChanges, ungrouped;
        GridModel model(table);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EntryRows& rows = model.rows();
        rows.setBackgroundFrom(background ? 0 : size_t(-1));
        rows.setMode(EntryRows::Mode::Cached);
        rows.completeCache();
        rows.reload();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rows.arranging(); }, 20000));
        auto settle = [&](const QStringList& before) {
            if (background) {
                EXPECT_TRUE(rows.arranging());
                EXPECT_EQ(items(rows), before);  // the old rows until the new ones are ready
                EXPECT_TRUE(QTest::qWaitFor([&] { return !rows.arranging(); }, 20000));
            }
            EXPECT_FALSE(rows.arranging());
        };
        QStringList before = items(rows);
        rows.setOrder(Field::Name, true);
        rows.reload();
        EXPECT_EQ(rows.count(), qint64(entries.size()));
        settle(before);
        sorted = items(rows);

        before = sorted;
        rows.setGrouping({colCategory, colSendRights});
        settle(before);
        rows.setGroupExpanded(1, true);
        rows.setGroupExpanded(2, true);
        grouped = items(rows);

        // While the rows are arranged again: one entry is renamed, one deleted.
        before = grouped;
        rows.setGrouping({colSendRights, colCategory});
        table.setField(edited, Field::Name, QStringLiteral("Renamed"));
        rows.entryPosted(edited, false);
        const int r = rows.rowOf(edited);  // opens its groups (of the old rows on the worker run)
        EXPECT_GE(r, 0);
        EXPECT_EQ(rows.value(r, Field::Name).toString(), QStringLiteral("Renamed"));
        table.remove(deleted);
        rows.entryDeleted(deleted);
        EXPECT_EQ(rows.count(), qint64(entries.size()) - 1);
        if (background) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !rows.arranging(); }, 20000));
        }
        for (int r = 0; r < rows.rowCount(); ++r) rows.setGroupExpanded(r, true);
        afterChanges = items(rows);
        EXPECT_EQ(rows.rowOf(deleted), -1);
        EXPECT_EQ(rows.entryAt(rows.rowOf(edited))->Name, QStringLiteral("Renamed"));
        EXPECT_EQ(rows.store().entry(rows.store().slotOf(edited)).Name, QStringLiteral("Renamed"));

        // Without groups the view's order comes back.
        rows.setGrouping({});
        ungrouped = items(rows);
        return std::vector<QStringList>{sorted, grouped, afterChanges, ungrouped};
    };
    const std::vector<QStringList> atOnce = run(false), onWorker = run(true);
    EXPECT_EQ(onWorker, atOnce);
    QStringList expected = atOnce[0];
    ASSERT_EQ(expected.removeAll(entries[size_t(deleted - engine::kLastAutoIncrement - 1)].Item), 1);
    EXPECT_EQ(atOnce[3], expected);
    EXPECT_TRUE(atOnce[2].contains(QStringLiteral("Can Send : False    (Count = 59)")));
}

// A column sorted in memory (the rows held, no new reading) comes out as the table's own order:
// ASCII letters without regard to case, other letters by their bytes, Index breaking ties, in
// both directions, at once and on the worker.
TEST_F(RowsTest, RowsSortedInMemoryFollowTheTablesOwnOrder) {
    const QStringList addresses{QStringLiteral("b@x"),  QStringLiteral("B@x"),    QStringLiteral("_a@x"),
                                QStringLiteral("a@x"),  QStringLiteral("é@x"),    QStringLiteral("z@x"),
                                QStringLiteral("Über@x"), QStringLiteral("über@x"), QStringLiteral("A@x"),
                                QStringLiteral("[@x"),  QStringLiteral("ab@x"),   QStringLiteral("a@x"),
                                QStringLiteral("longprefix-b@x"), QStringLiteral("LongPrefix-a@x"),
                                QStringLiteral("longprefix-@x")};
    const QStringList categories{QStringLiteral("news"), QStringLiteral("News"), QString(), QStringLiteral("Über"),
                                 QStringLiteral("über"), QStringLiteral("_x"),   QStringLiteral("NEWS")};
    std::vector<Entry> entries;
    for (int i = 0; i < addresses.size(); ++i)
        entries.push_back(make(addresses[i], categories[i % categories.size()], (i * 7) % 3, QStringLiteral("n%1").arg(i % 4)));
    fill(entries);
    auto indexes = [](const EntryRows& rows) {
        std::vector<qint64> out;
        for (int r = 0; r < rows.rowCount(); ++r) out.push_back(*rows.indexAt(r));
        return out;
    };
    for (const Field field : {Field::Item, Field::Category, Field::Bounces})
        for (const bool descending : {false, true})
            for (const bool background : {false, true}) {
                EntryRows byTable(table);
                byTable.setOrder(field, descending);
                byTable.reload();
                EntryRows inMemory(table);
                inMemory.setBackgroundFrom(background ? 0 : size_t(-1));
                inMemory.setMode(EntryRows::Mode::Cached);
                inMemory.completeCache();
                inMemory.setOrder(Field::Name, true);
                inMemory.reload();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !inMemory.arranging(); }, 20000));
                inMemory.setOrder(field, descending);
                inMemory.sortRows();
                EXPECT_EQ(inMemory.arranging(), background);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !inMemory.arranging(); }, 20000));
                EXPECT_EQ(indexes(inMemory), indexes(byTable))
                    << int(field) << " descending " << descending << " background " << background;
            }
}

// In cached mode a reload over a long table is read in slices between which the window answers;
// it gives the rows of the table's own query whatever the filter (entries without an address or
// a category included), with a few or every entry in memory, in the table's order or (every
// entry in memory) any other, and without an entry deleted meanwhile.
TEST_F(RowsTest, ReloadReadInSlicesGivesTheTablesRows) {
    const QStringList categories{QStringLiteral("news"),  QStringLiteral("News"),   QStringLiteral("newsletter"),
                                 QStringLiteral("Über"),  QStringLiteral("über"),   QString(),
                                 QStringLiteral("sports"), QStringLiteral("_x%")};
    std::vector<Entry> entries;
    for (int i = 0; i < 400; ++i)
        entries.push_back(make(QStringLiteral("%1%2@x").arg(i % 3 ? QStringLiteral("b") : QStringLiteral("B")).arg(i % 50),
                               categories[i % categories.size()], i % 4,
                               i % 7 ? QStringLiteral("n%1").arg(i % 11) : QString()));
    fill(entries);
    table.connection().exec(QStringLiteral(
        "INSERT INTO mailist (Item, Category) VALUES (NULL, 'news'), (NULL, NULL), ('', NULL), ('A@x', NULL)"));
    using Mode = engine::CategoryFilter::Mode;
    const std::vector<engine::CategoryFilter> filters{
        {},
        {Mode::Include, {QStringLiteral("news")}},
        {Mode::Include, {QStringLiteral("ÜBER"), QStringLiteral("sp")}},
        {Mode::Exclude, {QStringLiteral("news")}},
        {Mode::Exclude, {QStringLiteral("_x%"), QStringLiteral("über")}},
    };
    auto indexes = [](const EntryRows& rows) {
        std::vector<qint64> out;
        for (int r = 0; r < rows.rowCount(); ++r) out.push_back(*rows.indexAt(r));
        return out;
    };
    // Orders other than the table's own: read in slices once every entry is in memory.
    const std::vector<std::pair<Field, bool>> orders{{Field::Item, false}, {Field::Item, true},
                                                     {Field::Name, false}, {Field::Category, true},
                                                     {Field::Bounces, false}, {Field::Index, true}};
    int removed = 0;
    for (const bool everyEntry : {false, true})
        for (size_t o = 0; o < (everyEntry ? orders.size() : 1); ++o)
        for (size_t f = 0; f < filters.size(); ++f) {
            const auto [field, descending] = orders[o];
            if (o == 1 && f == 0) {
                // Sorted in memory, a missing text and an empty one are the same blank (Index
                // orders them); the table puts a missing one first.
                table.connection().exec(QStringLiteral(
                    "UPDATE mailist SET Item = coalesce(Item, ''), Name = coalesce(Name, '')"));
            }
            EntryRows rows(table);
            rows.setBackgroundFrom(0);
            rows.setSliceBudgetNs(0);
            rows.setMode(EntryRows::Mode::Cached);
            ASSERT_TRUE(rows.loadSlice());
            if (everyEntry) rows.completeCache();
            rows.setOrder(field, descending);
            rows.setFilter(filters[f]);
            rows.reload();
            EXPECT_TRUE(rows.arranging());
            // Meanwhile: the view still shows its rows, and an entry goes.
            QCoreApplication::processEvents();
            const qint64 gone = engine::kLastAutoIncrement + 1 + removed++;
            table.remove(gone);
            rows.entryDeleted(gone);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.arranging(); }, 20000));
            EXPECT_EQ(indexes(rows), table.indexes(filters[f], field, descending))
                << "filter " << f << " every entry " << everyEntry << " order " << o;
            EXPECT_EQ(rows.count(), qint64(rows.rowCount()));
        }
}

TEST_F(RowsTest, ModelPassesTheModelTesterThroughLoadingGroupingAndChanges) {
    fill(awkward());
    GridModel model(table);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.reload();
    model.rows().setSliceBudgetNs(0);
    model.setMode(GridModel::Mode::Cached);
    model.completeCache();
    model.setGrouping({colCategory, colSendRights});
    model.reload();
    ASSERT_EQ(model.rowCount(), 3);
    model.setGroupExpanded(2, true);
    model.setGroupExpanded(3, true);
    EXPECT_EQ(model.index(4, colItem).data().toString(), QStringLiteral("Alice@x.org"));
    EXPECT_EQ(model.index(4, colSendRights).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model.index(1, 0).data(GridModel::GroupLevelRole).toInt(), 0);
    model.setEditable(true);
    EXPECT_TRUE(model.setData(model.index(4, colBounces), QStringLiteral("9"), Qt::EditRole));
    EXPECT_EQ(model.index(4, colBounces).data().toInt(), 9);
    const qint64 gone = *model.indexAt(4);
    table.remove(gone);
    model.entryDeleted(gone);
    model.setGroupExpanded(2, false);
    model.setMode(GridModel::Mode::OnDemand);
    model.setGrouping({});
    model.reload();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, colComments).data().toString(), QString());
    table.close();
    model.reload();
    EXPECT_EQ(model.rowCount(), 0);
}

// On demand over a server list, the order is read a page at a time: the count and the first page
// at once, the rest in slices, ending with the rows the table's one-statement read gives, also
// when entries go and come while the pages are read. Pages of 7 after a first of 5, so that the
// pages end inside ties, inside the entries without a value, and across the filter.
TEST(ServerRows, OnDemandReadsTheOrderInPagesAsTheTableOrdersIt) {
    MV_REQUIRE_PG(pg);
    struct Case {
        const char* name;
        engine::CategoryFilter filter;
        Field field;
        bool descending;
    };
    engine::CategoryFilter news;
    news.mode = engine::CategoryFilter::Mode::Include;
    news.prefixes = {QStringLiteral("ne")};
    engine::CategoryFilter notNews = news;
    notNews.mode = engine::CategoryFilter::Mode::Exclude;
    const std::vector<Case> cases{{"address", {}, Field::Item, false},
                                  {"address, filter", news, Field::Item, false},
                                  {"category, filter left out", notNews, Field::Category, false},
                                  {"Index", {}, Field::Index, false},
                                  {"Index descending, filter", news, Field::Index, true},
                                  {"address descending, filter", news, Field::Item, true},
                                  {"category descending (one statement)", {}, Field::Category, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = pg->newDatabase();
        engine::EntryTable::create(db);
        engine::EntryTable table;
        table.open(db, engine::OpenMode::Exclusive);
        {
            engine::WriteGroup g(table);
            const QStringList categories{QStringLiteral("news"), QStringLiteral("News"), QString(),
                                         QStringLiteral("\u00dcber"), QStringLiteral("nets")};
            for (int i = 0; i < 120; ++i) {
                // Every seventh without an address; repeated addresses, in other letter case too.
                const QString item = i % 7 == 3   ? QString()
                                     : i % 5 == 0 ? QStringLiteral("Dup%1@X.org").arg(i % 3)
                                                  : QStringLiteral("a%1@x.org").arg((i * 37) % 101);
                table.append(make(i % 2 ? item.toUpper() : item, categories[i % categories.size()]));
            }
            g.commit();
        }
        {
            // Half of the empty values as NULL, as a list moved from a table file may hold them.
            engine::PgConnection admin(db);
            admin.exec(QStringLiteral("UPDATE mailist SET \"Item\" = NULL WHERE \"Item\" = '' AND \"Index\" % 2 = 0; "
                                      "UPDATE mailist SET \"Category\" = NULL WHERE \"Category\" = '' AND "
                                      "\"Index\" % 2 = 1"));
        }
        GridModel model(table);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EntryRows& rows = model.rows();
        rows.setPageRows(5, 7);
        rows.setSliceBudgetNs(0);
        rows.setFilter(c.filter);
        rows.setOrder(c.field, c.descending);
        rows.reload();
        std::vector<qint64> expected = table.indexes(c.filter, c.field, c.descending);
        ASSERT_GT(expected.size(), 20u);
        EXPECT_EQ(rows.count(), qint64(expected.size()));
        EXPECT_EQ(rows.rowCount(), int(expected.size()));
        const bool paged = engine::readsInPages(table, c.field, c.descending);
        EXPECT_EQ(rows.paging(), paged);
        if (paged) {
            EXPECT_EQ(rows.indexAt(4), expected[4]);
            EXPECT_FALSE(rows.indexAt(5));  // counted, not read yet: shown empty
            EXPECT_EQ(model.index(5, colItem).data(), QVariant());
            // While the pages are read: two entries not read yet go, three come (after the place
            // reached; one added before it, as in a descending Index order, shows with the next
            // reload).
            table.remove(expected[expected.size() - 1]);
            table.remove(expected[expected.size() / 2]);
            rows.entryDeleted(expected[expected.size() / 2]);  // as the window reports a deletion
            rows.entryDeleted(expected[2]);                    // one read already
            table.remove(expected[2]);
            if (!c.descending)
                for (int i = 0; i < 3; ++i)
                    table.append(make(QStringLiteral("late%1@x.org").arg(i), QStringLiteral("news")));
            expected = table.indexes(c.filter, c.field, c.descending);
            // The other loading mode chosen meanwhile: the pages go on.
            if (c.field == Field::Item) model.setMode(GridModel::Mode::Cached);
        }
        while (rows.paging()) QTest::qWait(1);
        std::vector<qint64> shown;
        for (int r = 0; r < rows.rowCount(); ++r) shown.push_back(rows.indexAt(r).value_or(-1));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(rows.count(), qint64(expected.size()));
        EXPECT_EQ(model.index(int(expected.size()) - 1, 0).data(GridModel::EntryIndexRole).toLongLong(), expected.back());
        // An entry looked for before its page is read is found in the rest.
        rows.reload();
        EXPECT_EQ(rows.rowOf(expected.back(), false, false), paged ? -1 : int(expected.size()) - 1);
        EXPECT_EQ(rows.rowOf(expected.back()), int(expected.size()) - 1);
        EXPECT_FALSE(rows.paging());
    }
}

}  // namespace
}  // namespace mv::test
