// The daily tally kept in the list's database (a table file or a server's): each change counted on
// its day by the statement that makes it, nothing counted for a change rolled back, a list made earlier
// starting its tally on the day it is opened; and the health history worked back from it.
#include <gtest/gtest.h>

#include "listview/ListHealth.h"
#include "platform/engine/DailyTally.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/PgTable.h"
#include "platform/engine/Sqlite.h"
#include "support/PgServer.h"
#include "support/TestEnv.h"

using namespace mv;
using namespace mv::engine;
using mv::test::TestEnv;

namespace mv::engine {
void PrintTo(const TallyDay& t, std::ostream* os) {
    *os << t.day.toString(Qt::ISODate).toStdString() << " " << t.category.toStdString() << " +" << t.added << " -"
        << t.removed << " b-" << t.removedByBounce << " b" << t.bouncesCounted;
}
}  // namespace mv::engine

namespace {

constexpr qint64 kDayMs = 24 * 3600 * 1000;
const QDate kMonday(2026, 3, 2);

Entry entry(const QString& item, const QString& category) {
    Entry e;
    e.Item = item;
    e.Category = category;
    return e;
}

// Each case on a table file and on a server's database: the same figures from both.
class Tally : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        location = env.dbFolder();
        if (GetParam()) {
            test::PgServer* pg = test::PgServer::instance();
            if (!pg) GTEST_SKIP() << test::PgServer::missingReason().toStdString();
            location = pg->newDatabase();
        }
        EntryTable::create(location);
        table.open(location, OpenMode::Exclusive);
    }
    // Statements of the test in the list's database, in the engine's own dialect.
    void sql(const QString& file, const QString& server) {
        if (table.onServer())
            table.server()->db().exec(server);
        else
            table.connection().exec(file);
    }
    TestEnv env;
    QString location;
    ManualClock clock{QDateTime(kMonday, QTime(9, 0))};
    EntryTable table{clock};
};

INSTANTIATE_TEST_SUITE_P(Engines, Tally, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Server" : "File"; });

TEST_P(Tally, CountsEachChangeOnItsDay) {
    const qint64 a = table.append(entry("a@example.org", "News"));
    const qint64 b = table.append(entry("b@example.org", "news"));  // the same category, letter case aside
    const qint64 c = table.append(entry("c@example.org", "Events"));
    const qint64 d = table.append(entry("d@example.org", ""));
    clock.advanceMs(kDayMs);
    table.setField(a, Field::Category, QStringLiteral("Events"));   // a move: out of one, into the other
    table.setField(b, Field::Category, QStringLiteral("NEWS"));     // letter case only: no move
    table.setField(b, Field::Bounces, 3);                           // not a bounce: an edit
    table.setField(b, Field::Bounces, 0);
    {
        BounceCount bounces(table);
        table.setField(b, Field::Bounces, 1);  // a bounce counted
        table.remove(c);                       // removed at the threshold
    }
    table.remove(d);  // a plain removal
    const std::vector<TallyDay> expected = {
        {kMonday, "Events", 1, 0, 0, 0},
        {kMonday, "News", 2, 0, 0, 0},
        {kMonday, "", 1, 0, 0, 0},
        {kMonday.addDays(1), "", 0, 1, 0, 0},
        {kMonday.addDays(1), "Events", 1, 1, 1, 1},
        {kMonday.addDays(1), "News", 0, 1, 0, 1},
    };
    std::vector<TallyDay> got = tallyDays(table);
    // Within a day, by category (the order of "" against letters is SQLite's).
    std::sort(got.begin(), got.end(), [](const TallyDay& x, const TallyDay& y) {
        return std::pair(x.day, x.category) < std::pair(y.day, y.category);
    });
    std::vector<TallyDay> want = expected;
    std::sort(want.begin(), want.end(), [](const TallyDay& x, const TallyDay& y) {
        return std::pair(x.day, x.category) < std::pair(y.day, y.category);
    });
    EXPECT_EQ(got, want);
    EXPECT_EQ(tallyDays(table, kMonday.addDays(1), kMonday.addDays(1)).size(), 3u);
    EXPECT_EQ(tallyStart(table), kMonday);
}

TEST_P(Tally, AChangeThatFailsCountsNothing) {
    // A transaction rolled back takes its counts with it.
    table.beginTransaction();
    table.append(entry("a@example.org", "News"));
    table.rollbackTransaction();
    // A statement refused midway (here by a trigger of the test; on the server one that runs
    // after the tally's own) counts nothing either.
    table.append(entry("b@example.org", "News"));
    sql(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.mailist BEGIN SELECT RAISE(ABORT, "
                       "'refused'); END"),
        QStringLiteral(
            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'refused'; END$$; "
            "CREATE TRIGGER zz_refuse AFTER DELETE ON mailist FOR EACH STATEMENT EXECUTE FUNCTION refuse()"));
    EXPECT_THROW(table.remove(table.indexes().front()), EngineError);
    EXPECT_EQ(tallyDays(table), (std::vector<TallyDay>{{kMonday, "News", 1, 0, 0, 0}}));
    EXPECT_EQ(table.recordCount(), 1);
}

TEST_P(Tally, AListMadeEarlierStartsItsTallyWhenOpened) {
    table.append(entry("a@example.org", "News"));
    table.append(entry("b@example.org", "news"));
    table.append(entry("c@example.org", "Events"));
    // As a list written by an earlier version: no tally in the file.
    sql(QStringLiteral("DROP TABLE tally"),
        QStringLiteral(
            "DROP TRIGGER mailist_tally_added ON mailist; DROP TRIGGER mailist_tally_removed ON mailist; "
            "DROP TRIGGER mailist_tally_changed ON mailist; DROP FUNCTION mailist_tally(); "
            "DROP TABLE tally"));
    table.close();
    clock.advanceMs(9 * kDayMs);
    table.open(location, OpenMode::Shared);
    const QDate opened = kMonday.addDays(9);
    EXPECT_EQ(tallyStart(table), opened);
    std::vector<TallyDay> got = tallyDays(table);
    ASSERT_EQ(got.size(), 2u);
    for (const TallyDay& t : got) EXPECT_EQ(t, (TallyDay{opened, t.category, 0, 0, 0, 0}));
    // Opened again later, the start stays.
    table.close();
    clock.advanceMs(kDayMs);
    table.open(location, OpenMode::Exclusive);
    EXPECT_EQ(tallyStart(table), opened);
    const std::vector<CategorySize> sizes = categorySizes(table);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].category, "Events");
    EXPECT_EQ(sizes[0].entries, 1);
    EXPECT_EQ(sizes[1].entries, 2);
}

// The sizes are worked back from today's counts through the tally; weeks run Monday to Sunday.
TEST(HealthHistory, SizesWorkedBackAndWeeksSummed) {
    const std::vector<TallyDay> tally = {
        {kMonday, "News", 0, 0, 0, 0},
        {kMonday.addDays(1), "News", 5, 1, 0, 0},
        {kMonday.addDays(8), "News", 2, 3, 2, 4},
        {kMonday.addDays(9), "Events", 4, 0, 0, 0},
        {kMonday.addDays(15), "news", 0, 1, 0, 0},
    };
    const std::vector<CategorySize> now = {{"Events", 4}, {"News", 10}};
    const QDate today = kMonday.addDays(16);  // a Wednesday of the third week

    struct Case {
        int weeks;
        QDate first;
        std::vector<std::vector<qint64>> weekRows;  // monday offset, added, removed, by bounce, bounces, sizes...
    };
    const Case cases[] = {
        {0, kMonday, {{0, 5, 1, 0, 0, 0, 12}, {7, 6, 3, 2, 4, 4, 11}, {14, 0, 1, 0, 0, 4, 10}}},
        {2, kMonday.addDays(7), {{7, 6, 3, 2, 4, 4, 11}, {14, 0, 1, 0, 0, 4, 10}}},
        {8, kMonday, {{0, 5, 1, 0, 0, 0, 12}, {7, 6, 3, 2, 4, 4, 11}, {14, 0, 1, 0, 0, 4, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weeks);
        const HealthHistory h = HealthHistory::make(tally, now, kMonday, today, c.weeks);
        EXPECT_EQ(h.categories, (QStringList{"Events", "News"}));
        EXPECT_EQ(h.first, c.first);
        EXPECT_EQ(qint64(h.daySizes.size()), c.first.daysTo(today) + 1);
        ASSERT_EQ(h.weeks.size(), c.weekRows.size());
        for (size_t i = 0; i < h.weeks.size(); ++i) {
            const HealthWeek& w = h.weeks[i];
            const std::vector<qint64> got = {kMonday.daysTo(w.monday), w.added, w.removed, w.removedByBounce,
                                             w.bouncesCounted, w.sizes[0], w.sizes[1]};
            EXPECT_EQ(got, c.weekRows[i]);
        }
    }
    const HealthHistory all = HealthHistory::make(tally, now, kMonday, today, 0);
    EXPECT_EQ(all.sizesOn(kMonday), (std::vector<qint64>{0, 8}));
    EXPECT_EQ(all.sizesOn(kMonday.addDays(8)), (std::vector<qint64>{0, 11}));
    EXPECT_EQ(all.sizesOn(kMonday.addDays(9)), (std::vector<qint64>{4, 11}));
    EXPECT_EQ(all.totalOn(today), 14);
}

// The tally of a real table read as a history: today's sizes are the table's.
TEST_P(Tally, HistoryOfATable) {
    table.append(entry("a@example.org", "News"));
    clock.advanceMs(7 * kDayMs);
    table.append(entry("b@example.org", "News"));
    const HealthHistory h = HealthHistory::read(table, QDate(), 0);
    EXPECT_EQ(h.today, kMonday.addDays(7));
    ASSERT_EQ(h.weeks.size(), 2u);
    EXPECT_EQ(h.weeks[0].added, 1);
    EXPECT_EQ(h.weeks[0].sizes, std::vector<qint64>{1});
    EXPECT_EQ(h.weeks[1].sizes, std::vector<qint64>{2});
}

}  // namespace
