// The entry table at 1,000,000 entries, next to plain SQLite doing the same work in the same run.
//
//   store_bench [--entries N] [--dir FOLDER] [--runs R] [--pg URL]
//
// 1. Creates the table and appends N entries through EntryTable (grouped writes); the baseline
//    inserts the same rows into a table of the same schema through a plain sqlite3 connection,
//    committing every 500 rows with the same durability (WAL, synchronous=FULL).
// 2. In a fresh process each time (R runs, the best kept): opening the table and counting it,
//    and a case-insensitive prefix filter count on Category; the baseline runs the same query
//    through a plain sqlite3 connection on the same file.
// Figures are milliseconds; ratio = EntryTable / plain SQLite. The operating system's file cache
// is warm (the files were just written): "cold" means a new process and a new connection.
//
// With --pg URL the same three measurements run on a PostgreSQL database (which must hold no
// list yet) next to plain libpq on the same server: the appends next to COPY of the same rows
// into a table of the same columns and indexes, the counts next to the same queries on a new
// connection. The benchmark's tables are dropped at the end.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "platform/engine/EntryTable.h"

using namespace mv::engine;

namespace {

const char* const kCategories[] = {"news",       "News-local", "sport", "music",
                                   "newsletter", "misc",       "jobs",  "Über"};

QString itemOf(qint64 i) {
    return QStringLiteral("user%1@example%2.com").arg(i).arg(i % 97);
}
QString categoryOf(qint64 i) {
    return QString::fromUtf8(kCategories[i % 8]);
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void plainExec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

double createWithEntryTable(const QString& folder, qint64 n) {
    QElapsedTimer t;
    t.start();
    EntryTable::create(folder);
    EntryTable table;
    table.open(folder, OpenMode::Exclusive);
    WriteGroup g(table);
    Entry e;
    for (qint64 i = 0; i < n; ++i) {
        e.Item = itemOf(i);
        e.Category = categoryOf(i);
        table.append(e);
    }
    g.commit();
    return double(t.nsecsElapsed()) / 1e6;
}

// withTally: the same table with a plain daily tally kept by a trigger (one row per day and
// category, counted in the statement that inserts), to show what such a tally costs by itself.
double createPlain(const QString& folder, qint64 n, bool withTally = false) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    check(sqlite3_open(QString(folder + "mailist.dat").toUtf8().constData(), &db), db);
    plainExec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    plainExec(
        db,
        "CREATE TABLE mailist (\"Index\" INTEGER PRIMARY KEY AUTOINCREMENT, Item VARCHAR(80) COLLATE NOCASE, "
        "Category VARCHAR(80) COLLATE NOCASE, Bounces INTEGER DEFAULT 0, Comments VARCHAR(80), Name "
        "VARCHAR(50), "
        "Salutation VARCHAR(25), SendRights BOOLEAN DEFAULT 1);"
        "CREATE INDEX ByCategory ON mailist (Category COLLATE NOCASE);"
        "CREATE INDEX ByBounce ON mailist (Bounces);"
        "CREATE INDEX ByItem ON mailist (Item COLLATE NOCASE);");
    if (withTally)
        plainExec(db,
                  "CREATE TABLE tally (Day TEXT NOT NULL, Category TEXT NOT NULL COLLATE NOCASE, "
                  "Added INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (Day, Category));"
                  "CREATE TRIGGER tally_added AFTER INSERT ON mailist BEGIN "
                  "INSERT INTO tally (Day, Category, Added) VALUES (date('now', 'localtime'), "
                  "IFNULL(NEW.Category, ''), 1) ON CONFLICT (Day, Category) DO UPDATE SET Added = Added + 1; END;");
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO mailist (Item, Category, Bounces, Comments, Name, Salutation, SendRights) "
              "VALUES (?1, ?2, 0, '', '', '', 1)",
              -1, &st, nullptr),
          db);
    plainExec(db, "BEGIN");
    for (qint64 i = 0; i < n; ++i) {
        const QByteArray item = itemOf(i).toUtf8(), cat = categoryOf(i).toUtf8();
        sqlite3_bind_text(st, 1, item.constData(), int(item.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, cat.constData(), int(cat.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
        if (i % 500 == 499) plainExec(db, "COMMIT; BEGIN");
    }
    plainExec(db, "COMMIT");
    sqlite3_finalize(st);
    sqlite3_close(db);
    return double(t.nsecsElapsed()) / 1e6;
}

// A count through a plain connection (default settings); param, when given, is bound to ?1.
qint64 plainCount(const QString& folder, const char* sql, const char* param = nullptr) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(QString(folder + "mailist.dat").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                          nullptr),
          db);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
    if (param) sqlite3_bind_text(st, 1, param, -1, SQLITE_STATIC);
    check(sqlite3_step(st), db);
    const qint64 n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// --- PostgreSQL ------------------------------------------------------------------------------

void pgCheck(PGresult* r, PGconn* c) {
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_IN) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
        std::exit(1);
    }
    PQclear(r);
}

PGconn* pgConnect(const QString& url) {
    PGconn* c = PQconnectdb(url.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
        std::exit(1);
    }
    return c;
}

qint64 pgCount(PGconn* c, const char* sql, const char* param = nullptr) {
    PGresult* r = PQexecParams(c, sql, param ? 1 : 0, nullptr, &param, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
        std::exit(1);
    }
    const qint64 n = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
    PQclear(r);
    return n;
}

double pgCreateWithEntryTable(const QString& url, qint64 n) {
    QElapsedTimer t;
    t.start();
    EntryTable::create(url);
    EntryTable table;
    table.open(url, OpenMode::Exclusive);
    WriteGroup g(table);
    Entry e;
    for (qint64 i = 0; i < n; ++i) {
        e.Item = itemOf(i);
        e.Category = categoryOf(i);
        table.append(e);
    }
    g.commit();
    return double(t.nsecsElapsed()) / 1e6;
}

// The floor: one COPY of the same rows (texts and their folded keys) into a table of the same
// columns and indexes, in one transaction.
double pgCreatePlain(const QString& url, qint64 n) {
    QElapsedTimer t;
    t.start();
    PGconn* c = pgConnect(url);
    pgCheck(PQexec(c,
                   "CREATE TABLE plain_mailist (\"Index\" BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                   "\"Item\" VARCHAR(80), \"Category\" VARCHAR(80), \"Bounces\" INTEGER DEFAULT 0, \"Comments\" "
                   "VARCHAR(80), \"Name\" VARCHAR(50), \"Salutation\" VARCHAR(25), \"SendRights\" BOOLEAN DEFAULT TRUE, "
                   "item_key TEXT COLLATE \"C\", category_key TEXT COLLATE \"C\", comments_key TEXT COLLATE \"C\", "
                   "name_key TEXT COLLATE \"C\", salutation_key TEXT COLLATE \"C\");"
                   "CREATE INDEX plain_bycategory ON plain_mailist (category_key, \"Index\");"
                   "CREATE INDEX plain_bybounce ON plain_mailist (\"Bounces\");"
                   "CREATE INDEX plain_byitem ON plain_mailist (item_key, \"Index\");"
                   "CREATE INDEX plain_byitemorder ON plain_mailist (lower(\"Item\" COLLATE \"C\") NULLS FIRST, \"Index\");"
                   "CREATE INDEX plain_bycategoryorder ON plain_mailist (lower(\"Category\" COLLATE \"C\") NULLS "
                   "FIRST, \"Index\");"),
            c);
    pgCheck(PQexec(c, "BEGIN"), c);
    pgCheck(PQexec(c, "COPY plain_mailist (\"Item\", \"Category\", \"Bounces\", \"Comments\", \"Name\", "
                      "\"Salutation\", \"SendRights\", item_key, category_key, comments_key, name_key, salutation_key) "
                      "FROM STDIN"),
            c);
    QByteArray chunk;
    for (qint64 i = 0; i < n; ++i) {
        const QByteArray item = itemOf(i).toUtf8(), cat = categoryOf(i).toUtf8();
        chunk += item + '\t' + cat + "\t0\t\t\t\tt\t" + itemOf(i).toCaseFolded().toUtf8() + '\t' +
                 categoryOf(i).toCaseFolded().toUtf8() + "\t\t\t\n";
        if (chunk.size() > (1 << 20) || i == n - 1) {
            PQputCopyData(c, chunk.constData(), int(chunk.size()));
            chunk.clear();
        }
    }
    PQputCopyEnd(c, nullptr);
    while (PGresult* r = PQgetResult(c)) pgCheck(r, c);
    pgCheck(PQexec(c, "COMMIT"), c);
    PQfinish(c);
    return double(t.nsecsElapsed()) / 1e6;
}

// One measurement in this (fresh) process: prints "<ms> <result>".
int child(const QString& what, const QString& folder) {
    QElapsedTimer t;
    t.start();
    qint64 result = 0;
    if (what == "open-count") {
        EntryTable table;
        table.open(folder, OpenMode::Exclusive);
        result = table.recordCount();
    } else if (what == "filter-count") {
        EntryTable table;
        table.open(folder, OpenMode::Exclusive);
        result = table.recordCount({CategoryFilter::Mode::Include, {QStringLiteral("NEWS")}});
    } else if (what == "pg-plain-open-count") {
        PGconn* c = pgConnect(folder);
        result = pgCount(c, "SELECT count(*) FROM plain_mailist");
        PQfinish(c);
    } else if (what == "pg-plain-filter-count") {
        // The statement EntryTable runs for this filter: a range of the folded key.
        PGconn* c = pgConnect(folder);
        const QByteArray past = (QStringLiteral("news") + QString::fromUcs4(U"\U0010FFFF")).toUtf8();
        const char* params[2] = {"news", past.constData()};
        PGresult* r = PQexecParams(c,
                                   "SELECT count(*) FROM plain_mailist WHERE (category_key >= $1 AND category_key < $2)",
                                   2, nullptr, params, nullptr, nullptr, 0);
        result = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
        PQclear(r);
        PQfinish(c);
    } else if (what == "plain-open-count") {
        result = plainCount(folder, "SELECT count(*) FROM mailist");
    } else if (what == "plain-filter-count") {
        // The statement EntryTable runs for this filter.
        result =
            plainCount(folder, "SELECT count(*) FROM mailist WHERE (Category LIKE ?1 ESCAPE '\\')", "NEWS%");
    } else {
        return 2;
    }
    std::printf("%.3f %lld\n", double(t.nsecsElapsed()) / 1e6, static_cast<long long>(result));
    return 0;
}

// The best of runs fresh processes.
double measure(const QString& what, const QString& folder, int runs, qint64& result) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {"--child", what, folder});
        p.waitForFinished(-1);
        const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).split(' ');
        if (p.exitCode() != 0 || parts.size() != 2) {
            std::fprintf(stderr, "measurement %s failed: %s\n", qPrintable(what),
                         p.readAllStandardError().constData());
            std::exit(1);
        }
        const double ms = parts[0].toDouble();
        result = parts[1].trimmed().toLongLong();
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

void row(const char* name, double ours, double plain) {
    std::printf("%-40s %12.1f %12.1f %8.2f\n", name, ours, plain, plain > 0 ? ours / plain : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.value(0) == "--child") return child(args.value(1), args.value(2));

    qint64 entries = 1000000;
    int runs = 3;
    QString dir, pg;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--entries") entries = args[i + 1].toLongLong();
        if (args[i] == "--dir") dir = args[i + 1];
        if (args[i] == "--runs") runs = args[i + 1].toInt();
        if (args[i] == "--pg") pg = args[i + 1];
    }
    if (!pg.isEmpty()) {
        if (EntryTable::exists(pg)) {
            std::fprintf(stderr, "%s already holds a list; give an empty database\n",
                         qPrintable(EntryTable::displayName(pg)));
            return 2;
        }
        std::printf("entry table on PostgreSQL: %lld entries, best of %d fresh processes, times in ms\n",
                    static_cast<long long>(entries), runs);
        std::printf("%-40s %12s %12s %8s\n", "", "EntryTable", "plain libpq", "ratio");
        std::fflush(stdout);
        const double createOurs = pgCreateWithEntryTable(pg, entries);
        const double createPlainMs = pgCreatePlain(pg, entries);
        row("create and append all entries (COPY)", createOurs, createPlainMs);
        std::fflush(stdout);
        qint64 a = 0, b = 0;
        const double openOurs = measure("open-count", pg, runs, a);
        const double openPlain = measure("pg-plain-open-count", pg, runs, b);
        row("open and count (cold process)", openOurs, openPlain);
        const double filterOurs = measure("filter-count", pg, runs, a);
        const double filterPlain = measure("pg-plain-filter-count", pg, runs, b);
        row("open and count Category 'NEWS*' (cold)", filterOurs, filterPlain);
        std::printf("  entries kept by the filter: %lld (plain: %lld)\n", static_cast<long long>(a),
                    static_cast<long long>(b));
        PGconn* c = pgConnect(pg);
        pgCheck(PQexec(c, "DROP TABLE plain_mailist; DROP TABLE mailist; DROP TABLE scan_journal; DROP TABLE "
                          "mailvane_layout; DROP FUNCTION mailist_changed()"),
                c);
        PQfinish(c);
        return a == b ? 0 : 1;
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + "/store_bench-XXXXXX"
                                     : dir + "/store_bench-XXXXXX");
    const QString ours = temp.path() + "/ours/";
    const QString plain = temp.path() + "/plain/";
    QDir().mkpath(ours);
    QDir().mkpath(plain);

    std::printf("entry table benchmark: %lld entries, best of %d fresh processes, times in ms\n",
                static_cast<long long>(entries), runs);
    std::printf("%-40s %12s %12s %8s\n", "", "EntryTable", "plain SQLite", "ratio");
    std::fflush(stdout);
    const double createOurs = createWithEntryTable(ours, entries);
    const double createPlainMs = createPlain(plain, entries);
    row("create and append all entries", createOurs, createPlainMs);
    // Our appends keep the daily tally; so does this baseline, with a trigger of its own.
    const QString tallied = temp.path() + "/tallied/";
    QDir().mkpath(tallied);
    const double createTallied = createPlain(tallied, entries, true);
    row("  the same, plain SQLite with a tally", createOurs, createTallied);
    std::printf("  a plain tally trigger costs plain SQLite %.2fx\n", createTallied / createPlainMs);
    std::fflush(stdout);

    qint64 a = 0, b = 0;
    const double openOurs = measure("open-count", ours, runs, a);
    const double openPlain = measure("plain-open-count", ours, runs, b);
    row("open and count (cold process)", openOurs, openPlain);
    if (a != b || a != entries)
        std::printf("  counts differ: %lld / %lld\n", static_cast<long long>(a), static_cast<long long>(b));

    const double filterOurs = measure("filter-count", ours, runs, a);
    const double filterPlain = measure("plain-filter-count", ours, runs, b);
    row("open and count Category 'NEWS*' (cold)", filterOurs, filterPlain);
    std::printf("  entries kept by the filter: %lld (plain: %lld)\n", static_cast<long long>(a),
                static_cast<long long>(b));
    return a == b ? 0 : 1;
}
