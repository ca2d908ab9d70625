// Mailing to the list, next to plain baselines measured in the same run.
//
//   sending_bench [--entries N]
//
// Recipient calculation: N entries (1,000,000 by default) in 8 categories, half of the addresses
// repeated in another letter case; the unique set of all entries, of three categories included and
// of three excluded, calculated into the working table with names for the salutation. The
// baseline is the same work as one `INSERT OR IGNORE ... SELECT` through a plain sqlite3
// connection on the same file into an in-memory table with a NOCASE key.
// Figures are milliseconds; ratio = Mailvane / plain SQLite.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "listview/CategoryFilter.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/WorkingTable.h"
#include "platform/ui/ShowProgress.h"
#include "sending/Recipients.h"

using namespace mv;
using namespace mv::engine;

namespace {

// With the SQLite LIKE of the baseline, which ignores ASCII case, the prefix "news" matches three
// of these eight: "news", "News-local" and "newsletter".
const char* const kCategories[] = {"news", "News-local", "sport", "music", "newsletter", "misc", "jobs", "Über"};

// Only records whether it is open, so the progress calls run without drawing anything.
struct NoWindow final : ui::ProgressWindow {
    bool isOpen() const override { return open; }
    void show(const QString&, int) override { open = true; }
    void close() override { open = false; }
    bool open = false;
};
// Answers every prompt with OK and prints its text to stderr, so a run never waits for input.
struct NoUi final : ui::Prompter, ui::Cursor {
    ui::Answer ask(ui::Icon, const QString& text, ui::Buttons) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return ui::Answer::OK;
    }
    void beep() override {}
    void pushBusy() override {}
    void popBusy() override {}
};

// OK, DONE and ROW count as success; any other code prints the connection's message and ends the
// process with 1.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Entry i and entry i + n / 2 share k, so each address appears twice. For n = 4, i = 0..3 gives k
// = 0, 1, 0, 1, and entries 2 and 3 are upper-cased. n must be at least 2 so that n / 2, used as a
// divisor, is not zero. The two copies may fall in different categories because the category
// follows i, not k.
void fill(const QString& folder, qint64 n) {
    EntryTable::create(folder);
    EntryTable table;
    table.open(folder, OpenMode::Exclusive);
    WriteGroup g(table);
    Entry e;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 k = i % (n / 2);  // every address twice, the second time in capitals
        e.Item = QStringLiteral("user%1@example%2.com").arg(k).arg(k % 97);
        if (i >= n / 2) e.Item = e.Item.toUpper();
        e.Category = QString::fromUtf8(kCategories[i % 8]);
        e.Name = QStringLiteral("Member %1").arg(k);
        e.Salutation = QStringLiteral("M%1").arg(k);
        table.append(e);
    }
    g.commit();
}

// Inclusion joins its terms with OR and exclusion joins them with AND. The exclusion wraps
// Category in coalesce so that a NULL category passes instead of making the test NULL. For
// {"news", "sport"} with include, the result is " WHERE Category LIKE 'news%' OR Category LIKE
// 'sport%'". An empty list gives no WHERE at all.
QString likeClause(const QStringList& prefixes, bool include) {
    QStringList parts;
    for (const QString& p : prefixes)
        parts << (include ? QStringLiteral("Category LIKE '%1%'") : QStringLiteral("coalesce(Category,'') NOT LIKE '%1%'"))
                     .arg(p);
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(include ? " OR " : " AND ");
}

double plain(const QString& folder, const QString& where, qint64& count) {
    sqlite3* db = nullptr;
    // Opened read-write without create, so the file written by fill must already exist.
    check(sqlite3_open_v2(QString(folder + "mailist.dat").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
          db);
    QElapsedTimer t;
    t.start();
    check(sqlite3_exec(db,
                       "ATTACH ':memory:' AS m; CREATE TABLE m.t (Email VARCHAR(80) COLLATE NOCASE PRIMARY KEY, "
                       "Name VARCHAR(50));",
                       nullptr, nullptr, nullptr),
          db);
    // The NOCASE primary key with OR IGNORE keeps one row per address regardless of case. Ordering
    // by "Index" makes the first appended spelling the one kept.
    const QByteArray sql = QStringLiteral("INSERT OR IGNORE INTO m.t SELECT trim(Item), trim(Salutation) FROM "
                                          "mailist%1 ORDER BY \"Index\"")
                               .arg(where)
                               .toUtf8();
    check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), db);
    // The timer stops here, so the count query below is not part of the baseline figure.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM m.t", -1, &st, nullptr);
    sqlite3_step(st);
    count = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    qint64 n = 1000000;
    const QStringList args = qapp.arguments();
    // --entries is read only when a value follows it; other arguments are ignored.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--entries")) n = args[i + 1].toLongLong();
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    std::printf("Recipient calculation over %lld entries\n", n);
    fill(folder, n);

    EntryTable table;
    table.open(folder, OpenMode::Shared);
    WorkingTable temp;
    temp.create();
    NoWindow window;
    NoUi ui;
    auto clock = std::shared_ptr<const Clock>(std::make_shared<SystemClock>());
    ui::ShowProgress progress(window, clock);
    // Progress from the calculation goes through ShowProgress to the invisible window, so its cost
    // stays in the measured time.
    RecipientCalculation calc{ui, ui, [&](bool show, qint64 pos, const QString& m, qint64 total) {
                                  progress(show, pos, m, total);
                              }};
    const QStringList three = {QStringLiteral("news"), QStringLiteral("sport"), QStringLiteral("music")};
    const struct {
        const char* label;
        CategoryFilter filter;
        QString where;
    } cases[] = {
        {"all entries", {}, QString()},
        {"3 categories included", SetFilter(true, three.join(','), QString(), false), likeClause(three, true)},
        {"3 categories excluded", SetFilter(false, QString(), three.join(','), true), likeClause(three, false)},
    };
    std::printf("%-24s %12s %12s %8s %10s\n", "case", "Mailvane ms", "SQLite ms", "ratio", "recipients");
    for (const auto& c : cases) {
        QElapsedTimer t;
        t.start();
        // Only the calculation itself is timed; a failed calculation ends the benchmark with 1.
        if (!calculateFromEntries(calc, table, c.filter, GreetingField::FirstName, temp)) return 1;
        const double ours = double(t.nsecsElapsed()) / 1e6;
        qint64 plainCount = 0;
        const double base = plain(folder, c.where, plainCount);
        // A ratio above 1 means Mailvane took longer than plain SQLite. The recipient counts of
        // the two runs are compared as a check that both did the same work.
        std::printf("%-24s %12.0f %12.0f %8.2f %10lld%s\n", c.label, ours, base, ours / base,
                    temp.recordCount(), temp.recordCount() == plainCount ? "" : "  (counts differ!)");
    }
    return 0;
}
