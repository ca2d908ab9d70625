// The list view over a large entry table, offscreen: time to the first paint, applying and
// lifting a category filter, sorting by a column, jumping to the last row, scrolling page by
// page, "Find Record" and peak memory, for the on-demand and the cached loading modes; in cached
// mode also sorting in memory, grouping, and a stored grouping applied at start, each with the
// longest time the event loop did not run. Each figure is printed next to the same SQL query run
// directly on the same connection in the same run, with their ratio.
//
//   listview_bench [--rows N] [--db FOLDER] [--only ondemand|cached|grouped]   (default 1,000,000)
//   listview_bench [--rows N] --pg URL   (the first paint of both modes on a PostgreSQL database)
//   listview_bench --screenshot FILE   (a few hundred entries, a filter and a grouped column)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>

#include "app/App.h"
#include "app/forms/OLMLmain.h"
#include "gui/Desktop.h"
#include "listview/EntryGrid.h"
#include "listview/EntryRows.h"
#include "listview/GridModel.h"
#include "listview/ListView.h"
#include "platform/engine/PgTable.h"
#include "platform/engine/Sqlite.h"
#include "platform/registry/Registry.h"
#include "platform/ui/ConsoleUi.h"
#include "platform/ui/QtUi.h"

using namespace mv;

namespace {

const char* const kCategories[] = {"news",       "newsletter", "sports", "Sports-Weekly", "music",
                                   "Music-Live", "travel",     "food",   "tech",          "Tech-Jobs",
                                   "books",      "cinema",     "garden", "health",        "Über",
                                   "family",     "events",     "offers", "business",      "science"};
const char* const kFirst[] = {"Ann", "Ben", "Cathy", "Dan", "Eve", "Frank", "Gina", "Hugo", "Iris", "Jon"};
const char* const kLast[] = {"Archer", "Brook", "Cole", "Dale",   "Eden",
                             "Fox",    "Grant", "Hill", "Irving", "Jones"};

qint64 status(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}

// The entries of the benchmark's table, the same for every run.
class EntryMaker {
public:
    engine::Entry next(int i) {
        engine::Entry e;
        const int c = int(step() >> 16) % 20, f = int(step() >> 16) % 10, l = int(step() >> 16) % 10;
        e.Item = QStringLiteral("user%1@domain%2.example")
                     .arg(int(step() >> 8) % 10000000, 7, 10, QLatin1Char('0'))
                     .arg(i % 97);
        e.Category = QString::fromUtf8(kCategories[c]);
        e.Bounces = int(step() >> 16) % 6;
        e.Comments = QStringLiteral("Added by import on 2024-0%1-1%2").arg(1 + i % 9).arg(i % 10);
        e.Name = QString::fromLatin1(kFirst[f]) + QLatin1Char(' ') + QString::fromLatin1(kLast[l]);
        e.Salutation = QString::fromLatin1(kFirst[f]);
        e.SendRights = (i % 7) != 0;
        return e;
    }

private:
    quint32 step() { return seed_ = seed_ * 1103515245u + 12345u; }
    quint32 seed_ = 12345;
};

void fill(const QString& folder, int rows) {
    engine::EntryTable::create(folder);
    engine::EntryTable t;
    t.open(folder, engine::OpenMode::Exclusive);
    EntryMaker maker;
    if (t.onServer()) {
        // In batches through COPY, each entry with the Index it would get.
        constexpr int kChunk = 100000;
        for (int at = 0; at < rows; at += kChunk) {
            std::vector<engine::Entry> chunk;
            for (int i = at; i < std::min(rows, at + kChunk); ++i) {
                chunk.push_back(maker.next(i));
                chunk.back().Index = engine::kLastAutoIncrement + 1 + i;
            }
            t.appendWithIndex(chunk);
        }
        t.server()->db().exec(QStringLiteral("ANALYZE mailist"));
        return;
    }
    engine::Connection& db = t.connection();
    db.exec(QStringLiteral("BEGIN"));
    engine::Statement st =
        db.prepare(QStringLiteral("INSERT INTO mailist (Item, Category, Bounces, Comments, Name, Salutation, "
                                  "SendRights) VALUES (?1,?2,?3,?4,?5,?6,?7)"));
    for (int i = 0; i < rows; ++i) {
        const engine::Entry e = maker.next(i);
        st.reset();
        st.bind(1, e.Item)
            .bind(2, e.Category)
            .bind(3, e.Bounces)
            .bind(4, e.Comments)
            .bind(5, e.Name)
            .bind(6, e.Salutation)
            .bind(7, e.SendRights);
        st.run();
    }
    db.exec(QStringLiteral("COMMIT"));
}

void setting(const QString& name, const QString& value) {
    registry::RegistryKey key(QString::fromUtf8(qgetenv("MAILVANE_CONFIG")), registry::Hive::LocalMachine, kSettingsKey);
    key.writeString(name, value);
    key.close();
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void report(const char* mode, const char* what, double ui, const char* baseline, double sql) {
    std::printf("%-9s %-34s %9.1f ms   %-44s %9.1f ms   ratio %6.2f\n", mode, what, ui, baseline, sql,
                sql > 0 ? ui / sql : 0.0);
    std::fflush(stdout);
}

// Time of a direct query on the table's connection: every row stepped through.
double query(engine::EntryTable& t, const QString& sql, int repeat = 2) {
    double best = 1e18;
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer timer;
        timer.start();
        engine::Statement st = t.connection().prepare(sql);
        qint64 n = 0;
        while (st.step()) n += st.integer(0);
        best = std::min(best, ms(timer));
    }
    return best;
}

// The same on a server's connection (libpq, every row taken).
double pgQuery(engine::EntryTable& t, const QString& sql, int repeat = 2) {
    double best = 1e18;
    for (int r = 0; r < repeat; ++r) {
        QElapsedTimer timer;
        timer.start();
        engine::PgResult res = t.server()->db().queryOnce(sql);
        qint64 n = 0;
        for (int i = 0; i < res.rows(); ++i) n += res.integer(i, 0);
        best = std::min(best, ms(timer));
    }
    return best;
}

// The processor time of the calling thread, in milliseconds.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest time the event loop did not run, and the longest processor time the window's
// thread spent in one such gap (on a busy machine a gap also holds time the thread waited for
// a processor; the second figure is the work of the window's own).
struct Gaps {
    QElapsedTimer gap;
    double cpuAt = threadMs();
    double longest = 0, longestCpu = 0;
    Gaps() { gap.start(); }
    void tick() {
        const double now = threadMs();
        longest = std::max(longest, ms(gap));
        longestCpu = std::max(longestCpu, now - cpuAt);
        gap.start();
        cpuAt = now;
    }
};

// Runs an operation and then the event loop until done() (repainting the grid once more): the
// time until done and the longest time the event loop did not run, the operation included.
struct Pauses {
    double total, longest, longestCpu;
};
Pauses untilDone(const std::function<void()>& op, const std::function<bool()>& done,
                 const std::function<void()>& repaint) {
    QElapsedTimer timer;
    timer.start();
    Gaps gaps;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { gaps.tick(); });
    tick.start(2);
    op();
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    repaint();
    gaps.tick();
    return {ms(timer), gaps.longest, gaps.longestCpu};
}

// The longest pause of the window next to the same work's SQL run at once (what the window would
// wait if the query ran on it).
void reportPause(const char* mode, const char* what, const Pauses& p, double sql) {
    std::printf("%-9s %-34s %9.1f ms   %-44s %9.1f ms   ratio %6.2f   (window's thread busy %.1f ms)\n", mode,
                what, p.longest, "SQL of the same rows, at once", sql, sql > 0 ? p.longest / sql : 0.0,
                p.longestCpu);
    std::fflush(stdout);
}

// The program's state over the table in folder, as the main window finds it at its first show.
struct Program {
    explicit Program(const QString& folder, bool cached) {
        setting(QStringLiteral("LoadAllRecords"), cached ? QStringLiteral("true") : QStringLiteral("False"));
        setting(QStringLiteral("ShowGroupPanel"), QStringLiteral("true"));
        app.data.tblML.open(folder, engine::OpenMode::Exclusive);
        app.data.databaseLoaded = true;
        app.settings.DBPath = folder;
    }
    static ProgramContext context() {
        ProgramContext ctx;
        ctx.programFolder = QString::fromUtf8(qgetenv("MAILVANE_HOME"));
        ctx.configFolder = QString::fromUtf8(qgetenv("MAILVANE_CONFIG"));
        return ctx;
    }
    ui::ConsoleUi console{false};
    ui::QtUi qtui{QString()};
    App app{context(), console.ui()};
};

int run(const QString& modeName, const QString& folder) {
    const bool cached = modeName == QLatin1String("cached");
    const char* mode = cached ? "cached" : "on demand";
    Program program(folder, cached);
    App& app = program.app;
    engine::EntryTable& t = app.data.tblML;
    const qint64 rssBefore = status("VmRSS:");

    // First paint, next to the table's order (by address) and the first page of rows read directly.
    const double firstSql =
        t.onServer()
            ? pgQuery(t, QStringLiteral("SELECT \"Index\" FROM mailist ORDER BY lower(\"Item\" COLLATE \"C\") NULLS "
                                        "FIRST, \"Index\"")) +
                  pgQuery(t, QStringLiteral("SELECT \"Index\", length(\"Item\") FROM mailist ORDER BY lower(\"Item\" "
                                            "COLLATE \"C\") NULLS FIRST, \"Index\" LIMIT 60"))
            : query(t, QStringLiteral("SELECT \"Index\" FROM mailist ORDER BY Item COLLATE NOCASE, \"Index\"")) +
                  query(t, QStringLiteral("SELECT \"Index\", length(Item) FROM mailist ORDER BY Item COLLATE NOCASE, "
                                          "\"Index\" LIMIT 60"));
    QElapsedTimer timer;
    timer.start();
    Desktop desktop(app, program.qtui);
    Tfrmmain& w = desktop.window;
    ListView& lv = *desktop.listView;
    EntryGrid& grid = *lv.dxDBGrid1;
    bool painted = false;
    struct PaintSpy : QObject {
        bool* flag;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) *flag = true;
            return false;
        }
    } spy;
    spy.flag = &painted;
    grid.viewport()->installEventFilter(&spy);
    w.resize(1000, 700);
    w.show();
    while (!painted) QApplication::processEvents();
    const double firstPaint = ms(timer);
    if (!t.onServer()) report(mode, "first paint", firstPaint, "SQL: Index list by Item + first 60 rows", firstSql);
    // On a server the order is read a page at a time: the first paint next to the direct queries
    // of what it shows (the count, the first page of the order, the rows of the first screen),
    // and the reading of the whole order next to its one statement.
    if (t.onServer()) {
        const QString order = QStringLiteral("lower(\"Item\" COLLATE \"C\") NULLS FIRST, \"Index\"");
        const double pageSql =
            pgQuery(t, QStringLiteral("SELECT count(*) FROM mailist")) +
            pgQuery(t, QStringLiteral("SELECT \"Index\" FROM mailist ORDER BY %1 LIMIT 1000").arg(order)) +
            pgQuery(t, QStringLiteral("SELECT \"Index\", length(\"Item\") FROM mailist ORDER BY %1 LIMIT 60").arg(order));
        report(mode, "first paint", firstPaint, "SQL: count + first page + first 60 rows", pageSql);
        report(mode, "first paint", firstPaint, "SQL: Index list by Item + first 60 rows", firstSql);
        const Pauses p = untilDone([] {}, [&] { return !lv.model->rows().paging(); }, [&] { grid.viewport()->repaint(); });
        report(mode, "whole order read in pages", firstPaint + p.total, "SQL: Index list by Item", firstSql);
        reportPause(mode, "  longest pause", p, firstSql);
        return 0;
    }

    auto repaint = [&] { grid.viewport()->repaint(); };
    auto arranged = [&] { return !lv.model->rows().arranging(); };
    auto filterNews = [&] {
        lv.edtfilter->setText(QStringLiteral("news"));
        lv.edtfilterChange();
    };
    const QString newsSql = QStringLiteral(
        "SELECT \"Index\" FROM mailist WHERE Category LIKE 'news%' ESCAPE '\\' ORDER BY Item COLLATE NOCASE, "
        "\"Index\"");
    const QString allSql = QStringLiteral("SELECT \"Index\" FROM mailist ORDER BY Item COLLATE NOCASE, \"Index\"");
    if (cached) {
        // A filter chosen while the entries are still being read (a twentieth of them in memory),
        // and lifted again; the SQL baselines after, so that the reading goes on meanwhile.
        while (lv.model->rows().store().size() < size_t(lv.model->rowCount() / 20 + 1))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const Pauses on = untilDone(filterNews, arranged, repaint);
        const Pauses off = untilDone([&] { lv.rdball->click(); }, arranged, repaint);
        const bool stillReading = !lv.model->cacheComplete();
        const double onSql = query(t, newsSql), offSql = query(t, allSql);
        report(mode, stillReading ? "filter 'news' while reading" : "filter 'news' (READ MEANWHILE)", on.total,
               "SQL: Index list of news% by Item", onSql);
        reportPause(mode, "  longest pause", on, onSql);
        report(mode, "filter lifted while reading", off.total, "SQL: Index list of all by Item", offSql);
        reportPause(mode, "  longest pause", off, offSql);

        // Reading every entry in batches: how long, and the longest the window did not answer.
        const Pauses p = untilDone([] {}, [&] { return lv.model->cacheComplete(); }, repaint);
        const double readSql = query(
            t,
            QStringLiteral("SELECT \"Index\", length(Item)+length(Category)+length(Comments)+length(Name) FROM mailist"),
            1);
        report(mode, "all entries in memory (background)", p.total, "SQL: every field of every row", readSql);
        reportPause(mode, "  longest pause while reading", p, readSql);
        // The store's size next to the bytes of text the table holds for the same entries.
        engine::Statement st = t.connection().prepare(QStringLiteral(
            "SELECT sum(length(CAST(Item AS BLOB)) + length(CAST(Category AS BLOB)) + "
            "length(CAST(Comments AS BLOB)) + length(CAST(Name AS BLOB)) + length(CAST(Salutation AS BLOB))) "
            "FROM mailist"));
        st.step();
        std::printf("%-9s %-34s %9lld MB   store %.1f MB for %.1f MB of field text (SQL: sum of lengths)\n",
                    mode, "resident, every entry in memory", status("VmRSS:"),
                    double(lv.model->rows().store().memoryBytes()) / 1048576.0, double(st.integer(0)) / 1048576.0);
    }

    double sql = query(t, newsSql);
    {
        const Pauses p = untilDone(filterNews, arranged, repaint);
        report(mode, "filter 'news' (count label too)", p.total, "SQL: Index list of news% by Item", sql);
        if (cached) reportPause(mode, "  longest pause", p, sql);
    }
    sql = query(t, allSql);
    {
        const Pauses p = untilDone([&] { lv.rdball->click(); }, arranged, repaint);
        report(mode, "filter lifted", p.total, "SQL: Index list of all by Item", sql);
        if (cached) reportPause(mode, "  longest pause", p, sql);
    }

    sql = query(t, QStringLiteral("SELECT \"Index\" FROM mailist ORDER BY Item COLLATE NOCASE, \"Index\""));
    {
        // In cached mode, once every entry is in memory, the rows held are sorted on the worker.
        const Pauses p = untilDone([&] { lv.dxDBGrid1ColumnClick(colItem); },
                                   [&] { return !lv.model->rows().arranging(); }, repaint);
        report(mode, "sort by E-mail", p.total, "SQL: Index list by Item", sql);
        if (cached) reportPause(mode, "  longest pause", p, sql);
    }

    // A column without an index: sorted in memory in cached mode (then the E-mail order is set
    // again for what follows); on demand it is refused, and a second click on E-mail would
    // return to the primary order.
    if (cached) {
        sql =
            query(t, QStringLiteral("SELECT \"Index\" FROM mailist ORDER BY Name COLLATE NOCASE, \"Index\""));
        const Pauses p = untilDone([&] { lv.dxDBGrid1ColumnClick(colName); },
                                   [&] { return !lv.model->rows().arranging(); }, repaint);
        report(mode, "sort by Full Name (in memory)", p.total, "SQL: Index list by Name", sql);
        reportPause(mode, "  longest pause", p, sql);
        // A filter chosen and lifted in that order: read in slices, sorted on the worker.
        sql = query(t, QStringLiteral("SELECT \"Index\" FROM mailist WHERE Category LIKE 'news%' ESCAPE '\\' "
                                      "ORDER BY Name COLLATE NOCASE, \"Index\""));
        const Pauses on = untilDone(filterNews, arranged, repaint);
        report(mode, "filter 'news' by Full Name", on.total, "SQL: Index list of news% by Name", sql);
        reportPause(mode, "  longest pause", on, sql);
        sql = query(t, QStringLiteral("SELECT \"Index\" FROM mailist ORDER BY Name COLLATE NOCASE, \"Index\""));
        const Pauses off = untilDone([&] { lv.rdball->click(); }, arranged, repaint);
        report(mode, "filter lifted by Full Name", off.total, "SQL: Index list by Name", sql);
        reportPause(mode, "  longest pause", off, sql);
        untilDone([&] { lv.dxDBGrid1ColumnClick(colItem); }, [&] { return !lv.model->rows().arranging(); },
                  repaint);
    }

    sql = query(t, QStringLiteral("SELECT \"Index\", length(Item) FROM mailist ORDER BY Item COLLATE NOCASE "
                                  "DESC, \"Index\" DESC LIMIT 60"));
    timer.start();
    grid.scrollToBottom();
    grid.focusRow(lv.model->rowCount() - 1);
    repaint();
    report(mode, "jump to the last row", ms(timer), "SQL: last 60 rows by Item", sql);

    // Scrolling page by page from the top: the slowest page.
    grid.scrollToTop();
    double slowest = 0, total = 0;
    const int pages = 300;
    for (int p = 0; p < pages; ++p) {
        timer.start();
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() +
                                           grid.verticalScrollBar()->pageStep());
        repaint();
        slowest = std::max(slowest, ms(timer));
        total += ms(timer);
    }
    sql = query(t, QStringLiteral("SELECT \"Index\", length(Item) FROM mailist ORDER BY Item COLLATE NOCASE, "
                                  "\"Index\" LIMIT 60 OFFSET 5000"));
    report(mode, "scroll one page (slowest of 300)", slowest, "SQL: 60 rows at an offset by Item", sql);
    std::printf("%-9s %-34s %9.2f ms\n", mode, "scroll one page (mean)", total / pages);

    const QString target = lv.model->index(lv.model->rowCount() / 2, colItem).data().toString();
    sql = query(t, QStringLiteral("SELECT \"Index\" FROM mailist WHERE Item LIKE '%1%' ESCAPE '\\' ORDER BY "
                                  "Item COLLATE NOCASE, \"Index\" LIMIT 1")
                       .arg(target));
    timer.start();
    const bool found = lv.findRecord({{engine::Field::Item, target}}, true, true);
    repaint();
    report(mode, found ? "Find Record (middle row)" : "Find Record (NOT FOUND)", ms(timer),
           "SQL: first Item with the prefix", sql);

    if (cached) {
        sql = query(t, QStringLiteral("SELECT count(*) FROM mailist GROUP BY Category COLLATE NOCASE"), 1);
        const Pauses p = untilDone([&] { lv.groupByColumn(colCategory); },
                                   [&] { return !lv.model->rows().arranging(); }, repaint);
        report(mode, "group by List Category", p.total, "SQL: count per category", sql);
        reportPause(mode, "  longest pause", p, sql);
    }
    std::printf("%-9s %-34s %9lld MB   before the window %lld MB, peak %lld MB\n\n", mode,
                "memory (resident)", status("VmRSS:"), rssBefore, status("VmHWM:"));
    w.hide();
    return 0;
}

void storeGrouping() {
    registry::RegistryKey key(QString::fromUtf8(qgetenv("MAILVANE_CONFIG")), registry::Hive::CurrentUser,
                              QStringLiteral("SOFTWARE\\Ombrix\\Mailvane\\dxDBGrid1Category"));
    key.writeString(QStringLiteral("GroupIndex"), QStringLiteral("0"));
    key.close();
}

// Cached mode with a grouping stored in the layout: from the window's first show until every
// entry is in memory and the rows are grouped (the longest pause counted after the first paint,
// which is measured above).
int runGrouped(const QString& folder) {
    const char* mode = "cached";
    storeGrouping();
    Program program(folder, true);
    engine::EntryTable& t = program.app.data.tblML;
    const double sql =
        query(t,
              QStringLiteral("SELECT \"Index\", length(Item)+length(Category)+length(Comments)+length(Name) "
                             "FROM mailist"),
              1) +
        query(t, QStringLiteral("SELECT count(*) FROM mailist GROUP BY Category COLLATE NOCASE"), 1);
    Desktop desktop(program.app, program.qtui);
    ListView& lv = *desktop.listView;
    desktop.window.resize(1000, 700);
    QElapsedTimer timer;
    timer.start();
    desktop.window.show();
    QApplication::processEvents();
    const double shown = ms(timer);
    const Pauses p = untilDone([] {}, [&] { return lv.model->grouped() && !lv.model->rows().arranging(); },
                               [&] { lv.dxDBGrid1->viewport()->repaint(); });
    report(mode, "stored grouping: shown to grouped", shown + p.total, "SQL: every field + count per category",
           sql);
    reportPause(mode, "  longest pause", p, sql);
    std::printf("%-9s %-34s %9lld MB\n\n", mode, "memory (resident, peak)", status("VmHWM:"));
    desktop.window.hide();
    return 0;
}

int screenshot(const QString& file) {
    const QString folder = QString::fromUtf8(qgetenv("MAILVANE_HOME")) + QStringLiteral("db/");
    QDir().mkpath(folder);
    fill(folder, 300);
    storeGrouping();
    Program program(folder, true);
    Desktop desktop(program.app, program.qtui);
    Tfrmmain& w = desktop.window;
    w.show();
    ListView& lv = *desktop.listView;
    lv.model->completeCache();
    lv.edtnotfilter->setText(QStringLiteral("Über, tech"));
    lv.edtnotfilterChange();
    lv.dxDBGrid1ColumnClick(colItem);
    lv.model->setGroupExpanded(1, true);
    lv.dxDBGrid1->focusRow(3);
    w.UpdateCaption();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return w.grab().save(file) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 4 && args.at(1) == QLatin1String("--run"))
        return args.at(2) == QLatin1String("grouped") ? runGrouped(args.at(3)) : run(args.at(2), args.at(3));

    QTemporaryDir tmp;
    const QString home = tmp.path() + QStringLiteral("/program/"),
                  config = tmp.path() + QStringLiteral("/config");
    QDir().mkpath(home);
    QDir().mkpath(config);
    qputenv("MAILVANE_HOME", home.toUtf8());
    qputenv("MAILVANE_CONFIG", config.toUtf8());
    if (args.size() >= 3 && args.at(1) == QLatin1String("--screenshot")) return screenshot(args.at(2));

    int rows = 1000000;
    const int r = int(args.indexOf(QStringLiteral("--rows")));
    if (r > 0 && r + 1 < args.size()) rows = args.at(r + 1).toInt();
    // --db FOLDER keeps the table there between runs (filled when missing); --only MODE runs one
    // of ondemand, cached and grouped.
    // --pg URL: the table on a PostgreSQL database (filled when it holds none), first paint only.
    const int d = int(args.indexOf(QStringLiteral("--db"))), pg = int(args.indexOf(QStringLiteral("--pg")));
    const QString folder = pg > 0 && pg + 1 < args.size() ? args.at(pg + 1)
                           : d > 0 && d + 1 < args.size() ? QDir(args.at(d + 1)).absolutePath() + QLatin1Char('/')
                                                          : tmp.path() + QStringLiteral("/db/");
    QStringList modes{QStringLiteral("ondemand"), QStringLiteral("cached"), QStringLiteral("grouped")};
    if (pg > 0) modes = QStringList{QStringLiteral("ondemand"), QStringLiteral("cached")};
    const int o = int(args.indexOf(QStringLiteral("--only")));
    if (o > 0 && o + 1 < args.size()) modes = QStringList{args.at(o + 1)};
    if (pg > 0 ? !engine::EntryTable::exists(folder) : !QFile::exists(folder + QStringLiteral("mailist.dat"))) {
        QDir().mkpath(folder);
        QElapsedTimer timer;
        timer.start();
        fill(folder, rows);
        std::printf("list view benchmark: %d entries (table filled in %.1f s)\n\n", rows,
                    timer.elapsed() / 1000.0);
    }
    std::fflush(stdout);
    // Each mode in a process of its own, so that its memory figures are its own.
    for (const QString& mode : std::as_const(modes)) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), mode, folder});
        p.waitForFinished(-1);
        if (p.exitCode() != 0) return p.exitCode();
    }
    return 0;
}
