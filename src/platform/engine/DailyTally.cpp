/*
 * Keeps a per-day, per-category count of entry changes, either in a table file through SQL
 * functions and TEMP triggers of the connection, or on a server through PgTable. The Connection
 * constructor makes and seeds the tally table when needed, registers mv_tally_day and
 * mv_tally_bounce with the object as user data, and only then creates the triggers that call them.
 * BounceCount raises and lowers bounceDepth, which mv_tally_bounce reads while a trigger runs. The
 * free functions take the server path when the table has one and the SQLite path otherwise.
 */
#include "platform/engine/DailyTally.h"

#include <sqlite3.h>

#include "platform/engine/EntryTable.h"
#include "platform/engine/PgTable.h"
#include "platform/engine/Sqlite.h"

namespace mv::engine {

namespace {

// mv_tally_day(): the day a change is counted on. mv_tally_bounce(): 1 inside a BounceCount.
void tallyDayFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    // The user data is the DailyTally given at registration; the clock is read at each call, and
    // the day goes out as YYYY-MM-DD text.
    const auto* tally = static_cast<const DailyTally*>(sqlite3_user_data(ctx));
    const QByteArray day = tally->today().toString(Qt::ISODate).toLatin1();
    sqlite3_result_text(ctx, day.constData(), int(day.size()), SQLITE_TRANSIENT);
}

void tallyBounceFunction(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* tally = static_cast<const DailyTally*>(sqlite3_user_data(ctx));
    // Nested BounceCounts raise bounceDepth above 1, and the flag stays 1 until the outermost one
    // ends.
    sqlite3_result_int(ctx, tally->bounceDepth > 0 ? 1 : 0);
}

// Adds to one column of the row of (today, category), made when missing. The table is named
// without its schema: a TEMP trigger finds it in main.
QString bump(const QString& column, const QString& category, const QString& amount = QStringLiteral("1")) {
    // The INSERT makes a zeroed row when none exists, so the UPDATE always has a row to add to;
    // Category is NOCASE, so "Sales" and "sales" share a row, and a NULL category is counted under
    // ''. The arguments are pasted into the SQL text, so only the fixed expressions of triggers()
    // belong here.
    return QStringLiteral(
               "INSERT OR IGNORE INTO tally (Day, Category) VALUES (mv_tally_day(), IFNULL(%2, ''));\n"
               "UPDATE tally SET %1 = %1 + (%3) WHERE Day = mv_tally_day() AND Category = IFNULL(%2, '');\n")
        .arg(column, category, amount);
}

QString triggers() {
    const QString bounce = QStringLiteral("mv_tally_bounce()");
    // On a deletion the bounce columns add mv_tally_bounce(), 0 or 1, so they grow only inside a
    // BounceCount. The NOCASE test means renaming "Sales" to "sales" counts nothing, and a rise in
    // Bounces of any size counts one bounce. IF NOT EXISTS leaves triggers already on the
    // connection as they are.
    return QStringLiteral(
               "CREATE TEMP TRIGGER IF NOT EXISTS mv_tally_added AFTER INSERT ON main.mailist BEGIN\n%1END;\n"
               "CREATE TEMP TRIGGER IF NOT EXISTS mv_tally_removed AFTER DELETE ON main.mailist BEGIN\n%2END;\n"
               "CREATE TEMP TRIGGER IF NOT EXISTS mv_tally_moved AFTER UPDATE OF Category ON main.mailist\n"
               "WHEN IFNULL(OLD.Category, '') <> IFNULL(NEW.Category, '') COLLATE NOCASE BEGIN\n%3%4END;\n"
               "CREATE TEMP TRIGGER IF NOT EXISTS mv_tally_bounced AFTER UPDATE OF Bounces ON main.mailist\n"
               "WHEN mv_tally_bounce() AND NEW.Bounces > OLD.Bounces BEGIN\n%5END;\n")
        .arg(bump(QStringLiteral("Added"), QStringLiteral("NEW.Category")),
             bump(QStringLiteral("Removed"), QStringLiteral("OLD.Category")) +
                 bump(QStringLiteral("RemovedByBounce"), QStringLiteral("OLD.Category"), bounce) +
                 bump(QStringLiteral("BouncesCounted"), QStringLiteral("OLD.Category"), bounce),
             bump(QStringLiteral("Removed"), QStringLiteral("OLD.Category")),
             bump(QStringLiteral("Added"), QStringLiteral("NEW.Category")),
             bump(QStringLiteral("BouncesCounted"), QStringLiteral("NEW.Category")));
}

bool hasTallyTable(const Connection& db) {
    return db.queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='tally'")) > 0;
}

}  // namespace

DailyTally::DailyTally(Connection& db, const Clock& clock) : clock_(clock) {
    if (!hasTallyTable(db)) {
        // The start: one row per category present today, in the transaction that makes the table.
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            if (!hasTallyTable(db)) {
                db.exec(QStringLiteral(
                    "CREATE TABLE tally (Day TEXT NOT NULL, Category TEXT NOT NULL COLLATE NOCASE, "
                    "Added INTEGER NOT NULL DEFAULT 0, Removed INTEGER NOT NULL DEFAULT 0, "
                    "RemovedByBounce INTEGER NOT NULL DEFAULT 0, BouncesCounted INTEGER NOT NULL DEFAULT 0, "
                    "PRIMARY KEY (Day, Category))"));
                // INSERT OR IGNORE under the NOCASE key gives one row for "Sales" and "sales"
                // together and one for entries without a category, all counts zero.
                db.prepare(QStringLiteral("INSERT OR IGNORE INTO tally (Day, Category) "
                                          "SELECT ?1, IFNULL(Category, '') FROM mailist"))
                    .bind(1, today().toString(Qt::ISODate))
                    .run();
            }
            db.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // The raw call throws nothing, so the error that got here is the one rethrown.
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    sqlite3* h = db.handle();
    // The functions must exist before the triggers that call them, and they carry this object, so
    // it has to stay alive as long as any write on this connection can fire the triggers.
    sqlite3_create_function_v2(h, "mv_tally_day", 0, SQLITE_UTF8, this, tallyDayFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(h, "mv_tally_bounce", 0, SQLITE_UTF8, this, tallyBounceFunction, nullptr, nullptr,
                               nullptr);
    try {
        db.exec(triggers());
    } catch (...) {
        // Nothing may call into a tally that was never made.
        sqlite3_exec(h, "DROP TRIGGER IF EXISTS temp.mv_tally_added; DROP TRIGGER IF EXISTS temp.mv_tally_removed; "
                        "DROP TRIGGER IF EXISTS temp.mv_tally_moved; DROP TRIGGER IF EXISTS temp.mv_tally_bounced;",
                     nullptr, nullptr, nullptr);
        // Registering with no callbacks removes the functions, after the drops above have undone
        // any triggers the failed script had already made.
        sqlite3_create_function_v2(h, "mv_tally_day", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(h, "mv_tally_bounce", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
        throw;
    }
}

DailyTally::DailyTally(PgTable& server, const Clock& clock) : clock_(clock) {
    // Unlike the file form, no function or trigger is registered here; only today's date is
    // passed.
    server.ensureTally(today().toString(Qt::ISODate));
}

// A closed table gives no tally, and the object then changes nothing.
BounceCount::BounceCount(EntryTable& table) : tally_(table.isOpen() ? table.tally() : nullptr) {
    if (tally_) ++tally_->bounceDepth;
}

BounceCount::~BounceCount() {
    if (tally_) --tally_->bounceDepth;
}

std::vector<TallyDay> tallyDays(const EntryTable& table, QDate from, QDate to) {
    std::vector<TallyDay> out;
    if (PgTable* server = table.server()) {
        PgParams p;
        // An open end goes as NULL; the $n::text casts give that NULL a type so the IS NULL tests
        // can be planned.
        if (from.isValid())
            p.text(from.toString(Qt::ISODate));
        else
            p.null();
        if (to.isValid())
            p.text(to.toString(Qt::ISODate));
        else
            p.null();
        PgResult r = server->db().query(
            QStringLiteral(
                "SELECT day, category, added, removed, removed_by_bounce, bounces_counted FROM tally "
                "WHERE ($1::text IS NULL OR day >= $1) AND ($2::text IS NULL OR day <= $2) "
                "ORDER BY day, category_fold"),
            p);
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({QDate::fromString(r.text(i, 0), Qt::ISODate), r.text(i, 1), r.integer(i, 2),
                           r.integer(i, 3), r.integer(i, 4), r.integer(i, 5)});
        return out;
    }
    const Connection& db = table.connection();
    // A file without the table yields no rows rather than an error.
    if (!hasTallyTable(db)) return out;
    // Day is YYYY-MM-DD text, so comparing and ordering the text follows date order; Category
    // orders under its NOCASE collation.
    Statement st = db.prepare(QStringLiteral(
        "SELECT Day, Category, Added, Removed, RemovedByBounce, BouncesCounted FROM tally "
        "WHERE (?1 IS NULL OR Day >= ?1) AND (?2 IS NULL OR Day <= ?2) ORDER BY Day, Category"));
    if (from.isValid()) st.bind(1, from.toString(Qt::ISODate)); else st.bindNull(1);
    if (to.isValid()) st.bind(2, to.toString(Qt::ISODate)); else st.bindNull(2);
    while (st.step())
        out.push_back({QDate::fromString(st.text(0), Qt::ISODate), st.text(1), st.integer(2), st.integer(3),
                       st.integer(4), st.integer(5)});
    return out;
}

void replaceTally(EntryTable& table, const std::vector<TallyDay>& days) {
    if (PgTable* server = table.server()) {
        std::vector<PgParams> batch;
        batch.reserve(days.size());
        for (const TallyDay& d : days)
            batch.push_back(PgParams()
                                .text(d.day.toString(Qt::ISODate))
                                .text(d.category)
                                .integer(d.added)
                                .integer(d.removed)
                                .integer(d.removedByBounce)
                                .integer(d.bouncesCounted));
        // All parameters are built before the DELETE; category_fold is lower() under the "C"
        // collation, which lowers ASCII letters only, the same folding as NOCASE on the file side.
        server->db().exec(QStringLiteral("DELETE FROM tally"));
        server->db().pipeline(
            QStringLiteral("INSERT INTO tally (day, category, category_fold, added, removed, removed_by_bounce, "
                           "bounces_counted) VALUES ($1, $2, lower($2::text COLLATE \"C\"), $3, $4, $5, $6)"),
            batch);
        return;
    }
    Connection& db = table.connection();
    // No transaction of its own is opened; two rows of one day whose categories differ only by
    // ASCII case break the NOCASE primary key and throw.
    db.exec(QStringLiteral("DELETE FROM tally"));
    for (const TallyDay& d : days)
        db.prepare(QStringLiteral("INSERT INTO tally (Day, Category, Added, Removed, RemovedByBounce, BouncesCounted) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"))
            .bind(1, d.day.toString(Qt::ISODate))
            .bind(2, d.category)
            .bind(3, d.added)
            .bind(4, d.removed)
            .bind(5, d.removedByBounce)
            .bind(6, d.bouncesCounted)
            .run();
}

QDate tallyStart(const EntryTable& table) {
    if (PgTable* server = table.server()) {
        // min() yields one row even for an empty tally, holding NULL; with ISO text the least text
        // is the earliest day.
        PgResult r = server->db().query(QStringLiteral("SELECT min(day) FROM tally"));
        return r.rows() > 0 ? QDate::fromString(r.text(0, 0), Qt::ISODate) : QDate();
    }
    const Connection& db = table.connection();
    if (!hasTallyTable(db)) return {};
    Statement st = db.prepare(QStringLiteral("SELECT min(Day) FROM tally"));
    return st.step() ? QDate::fromString(st.text(0), Qt::ISODate) : QDate();
}

std::vector<CategorySize> categorySizes(const EntryTable& table) {
    std::vector<CategorySize> out;
    if (PgTable* server = table.server()) {
        // Groups by the category lowered under "C" (ASCII only), shows the least spelling of each
        // group and orders by that spelling lowered, then by itself; e.g. "Sales" 3 and "sales" 2
        // give one row, "Sales" 5.
        PgResult r = server->db().query(
            QStringLiteral("SELECT min(coalesce(\"Category\", '') COLLATE \"C\"), count(*) FROM mailist "
                           "GROUP BY lower(coalesce(\"Category\", '') COLLATE \"C\") ORDER BY "
                           "lower(min(coalesce(\"Category\", '') COLLATE \"C\")), 1"));
        for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.integer(i, 1)});
        return out;
    }
    // The same grouping under NOCASE; NULL and '' categories fall into one '' group.
    Statement st =
        table.connection().prepare(QStringLiteral("SELECT min(IFNULL(Category, '')), count(*) FROM mailist "
                                                  "GROUP BY IFNULL(Category, '') COLLATE NOCASE "
                                                  "ORDER BY 1 COLLATE NOCASE"));
    while (st.step()) out.push_back({st.text(0), st.integer(1)});
    return out;
}

}  // namespace mv::engine
