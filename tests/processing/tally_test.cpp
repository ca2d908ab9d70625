// The daily tally after imports, removals and bounces made by the processing rules, and nothing
// counted for a change whose transaction fails.
#include <gtest/gtest.h>

#include "Printers.h"

#include "app/App.h"
#include "platform/engine/DailyTally.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/Sqlite.h"
#include "processing/Bounce.h"
#include "processing/InsertEntry.h"
#include "support/TestEnv.h"
#include "transfer/Importfile.h"

namespace mv {
namespace {

class ProcessingTally : public ::testing::Test {
protected:
    void SetUp() override {
        app = &env.appWithTable();
        app->processing.sendAcknowledgement = [](const QString&, const QString&) {};
    }
    // The tally's sums for a category over all days: added, removed, removed by bounce, bounces.
    std::vector<qint64> counts(const QString& category) const {
        std::vector<qint64> sum(4, 0);
        for (const engine::TallyDay& t : engine::tallyDays(app->data.tblML)) {
            if (t.category.compare(category, Qt::CaseInsensitive) != 0) continue;
            sum[0] += t.added;
            sum[1] += t.removed;
            sum[2] += t.removedByBounce;
            sum[3] += t.bouncesCounted;
        }
        return sum;
    }
    void add(const QString& address) {
        insertentry(app->processing, true, address, QStringLiteral("News"), QString(), QString(), QString(), 0, false,
                    false);
    }
    void remove(const QString& address) {
        insertentry(app->processing, false, address, QString(), QString(), QString(), QString(), 0, false, false);
    }

    test::TestEnv env;
    App* app = nullptr;
};

TEST_F(ProcessingTally, ImportsRemovalsAndBouncesAreCounted) {
    app->settings.BounceMaxOn = true;
    app->settings.BounceMax = 2;
    Importfile(app->processing,
               {QStringLiteral("a@example.org"), QStringLiteral("b@example.org"), QStringLiteral("c@example.org"),
                QStringLiteral("a@example.org")},
               true, QStringLiteral("Run at "), QStringLiteral("News"), false);
    EXPECT_EQ(counts(QStringLiteral("News")), (std::vector<qint64>{3, 0, 0, 0}));  // the second a is no addition
    remove(QStringLiteral("b@example.org"));
    remove(QStringLiteral("nobody@example.org"));
    processbounce(app->processing, QStringLiteral("a@example.org"));   // counted
    processbounce(app->processing, QStringLiteral("A@example.org"));   // counted, and removed at 2
    processbounce(app->processing, QStringLiteral("zz@example.org"));  // not listed: nothing
    EXPECT_EQ(counts(QStringLiteral("News")), (std::vector<qint64>{3, 2, 1, 2}));
    EXPECT_EQ(app->data.tblML.recordCount(), 1);
}

TEST_F(ProcessingTally, NothingForAChangeWhoseTransactionFails) {
    engine::Connection& db = app->data.tblML.connection();
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    add(QStringLiteral("a@example.org"));
    db.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(app->data.tblML.recordCount(), 0);
    EXPECT_EQ(counts(QStringLiteral("News")), (std::vector<qint64>{0, 0, 0, 0}));

    add(QStringLiteral("b@example.org"));
    // Every removal refused by the file: the entry stays, and so does the tally.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON main.mailist BEGIN "
                           "SELECT RAISE(ABORT, 'refused by test'); END"));
    remove(QStringLiteral("b@example.org"));
    EXPECT_EQ(app->data.tblML.recordCount(), 1);
    EXPECT_EQ(counts(QStringLiteral("News")), (std::vector<qint64>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace mv
