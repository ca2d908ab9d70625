/*
 * Walks the entries of a list in the orders callers need (by Index, by address, or as a whole
 * snapshot), handing each row to a callback. Most functions pass the work to PgTable when the
 * table has a server and otherwise run SQLite statements on the table's connection; the paging
 * functions work only on a server. On the file side the scans return true when the callback
 * stopped the walk and false when every row was visited, and scanByAddress keeps its progress in
 * an AddressPlace so a later call resumes where the last one stopped.
 */
#include "platform/engine/EntryScan.h"

#include <sqlite3.h>

#include <limits>

#include "platform/engine/EntryTable.h"
#include "platform/engine/PgTable.h"
#include "platform/engine/Sqlite.h"

namespace mv::engine {

namespace {

// The view points into SQLite's own buffer and is valid only until the statement steps again or
// ends, so callbacks must copy anything they keep; NULL gives an empty view.
std::string_view textOf(sqlite3_stmt* st, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(st, col))) : std::string_view();
}

}  // namespace

bool scanEntries(const EntryTable& table, qint64 after, const std::function<bool(const RawEntry&)>& visit) {
    if (PgTable* pg = table.server()) return pg->scanEntries(after, visit);
    Statement st = table.connection().prepare(
        QStringLiteral(R"(SELECT "Index", Item, Category, Bounces, Comments, Name, Salutation, SendRights )"
                       R"(FROM mailist WHERE "Index" > ?1 ORDER BY "Index")"));
    st.bind(1, after);
    sqlite3_stmt* h = st.handle();
    // One RawEntry is reused for every row, its texts viewing the current row only.
    RawEntry e;
    while (st.step()) {
        e.index = sqlite3_column_int64(h, 0);
        e.item = textOf(h, 1);
        e.category = textOf(h, 2);
        e.bounces = sqlite3_column_int(h, 3);
        e.comments = textOf(h, 4);
        e.name = textOf(h, 5);
        e.salutation = textOf(h, 6);
        // A NULL SendRights reads as true.
        e.sendRights = sqlite3_column_type(h, 7) == SQLITE_NULL || sqlite3_column_int64(h, 7) != 0;
        if (!visit(e)) return true;
    }
    return false;
}

bool scanCategories(const EntryTable& table, qint64 after,
                    const std::function<bool(qint64, std::optional<std::string_view>)>& visit) {
    if (PgTable* pg = table.server()) return pg->scanCategories(after, visit);
    Statement st = table.connection().prepare(
        QStringLiteral(R"(SELECT "Index", Category FROM mailist WHERE "Index" > ?1 ORDER BY "Index")"));
    st.bind(1, after);
    sqlite3_stmt* h = st.handle();
    while (st.step()) {
        // NULL goes as nullopt, kept apart from an empty category.
        const std::optional<std::string_view> category =
            sqlite3_column_type(h, 1) == SQLITE_NULL ? std::nullopt : std::optional(textOf(h, 1));
        if (!visit(sqlite3_column_int64(h, 0), category)) return true;
    }
    return false;
}

bool scanByAddress(const EntryTable& table, AddressPlace& place, const std::function<bool(qint64)>& visit) {
    if (PgTable* pg = table.server()) return pg->scanByAddress(place, visit);
    // Two phases: entries with no address, by Index, then the rest by address under NOCASE and
    // Index. In the first, place.index follows each row visited, so a stop resumes just after the
    // row last handed to visit.
    if (!place.pastBlanks) {
        Statement st = table.connection().prepare(QStringLiteral(
            R"(SELECT "Index" FROM mailist WHERE Item IS NULL AND "Index" > ?1 ORDER BY "Index")"));
        // A fresh start begins below every Index.
        st.bind(1, place.started ? place.index : std::numeric_limits<qint64>::min());
        while (st.step()) {
            place.started = true;
            place.index = st.integer(0);
            if (!visit(place.index)) return true;
        }
        // Finishing the blanks resets started so the address phase begins at its first row.
        place.pastBlanks = true;
        place.started = false;
    }
    // After the blanks: a range of the address index from the last place on (the index holds
    // every column read, so the table itself is not visited).
    Statement st = table.connection().prepare(
        place.started ? QStringLiteral(R"(SELECT "Index", Item FROM mailist WHERE Item >= ?1 COLLATE NOCASE AND )"
                                       R"((Item > ?1 COLLATE NOCASE OR "Index" > ?2) )"
                                       R"(ORDER BY Item COLLATE NOCASE, "Index")")
                      : QStringLiteral(R"(SELECT "Index", Item FROM mailist WHERE Item IS NOT NULL )"
                                       R"(ORDER BY Item COLLATE NOCASE, "Index")"));
    sqlite3_stmt* h = st.handle();
    if (place.started) {
        sqlite3_bind_text(h, 1, place.item.constData(), int(place.item.size()), SQLITE_TRANSIENT);
        st.bind(2, place.index);
    }
    while (st.step()) {
        // Only a stop records the place, the stopped row counting as visited; a finished walk
        // leaves place as it was.
        if (!visit(sqlite3_column_int64(h, 0))) {
            place.started = true;
            place.index = sqlite3_column_int64(h, 0);
            const std::string_view item = textOf(h, 1);
            place.item = QByteArray(item.data(), qsizetype(item.size()));
            return true;
        }
    }
    return false;
}

bool readSnapshotLinesByAddress(const EntryTable& table, const std::vector<Field>& fields, QByteArrayView delimiter,
                                const std::function<void(qint64)>& started,
                                const std::function<bool(QByteArrayView)>& line) {
    PgTable* pg = table.server();
    // A table file always gets false, without started or line being called.
    return pg && pg->readSnapshotLines(fields, delimiter, started, line);
}

void readSnapshotByAddress(const EntryTable& table, const std::vector<Field>& fields,
                           const std::function<void(qint64)>& started,
                           const std::function<bool(const std::vector<QByteArrayView>&)>& row) {
    if (PgTable* pg = table.server()) return pg->readSnapshot(fields, true, started, row);
    Connection& db = table.connection();
    // With no transaction open, a BEGIN of its own makes the count and the rows one consistent
    // read.
    const bool own = sqlite3_get_autocommit(db.handle()) != 0;
    if (own) db.exec(QStringLiteral("BEGIN"));
    try {
        started(db.queryInt(QStringLiteral("SELECT count(*) FROM mailist")));
        QStringList cols;
        for (Field f : fields) cols << QStringLiteral("coalesce(%1, '')").arg(EntryTable::fieldName(f));
        // NULL addresses sort first, as scanByAddress visits them.
        const QString what = cols.isEmpty() ? QStringLiteral("1") : cols.join(QLatin1Char(','));
        Statement st = db.prepare(
            QStringLiteral(R"(SELECT %1 FROM mailist ORDER BY Item COLLATE NOCASE, "Index")").arg(what));
        sqlite3_stmt* h = st.handle();
        std::vector<QByteArrayView> values(fields.size());
        while (st.step()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const std::string_view text = textOf(h, int(i));
                values[i] = QByteArrayView(text.data(), qsizetype(text.size()));
            }
            if (!row(values)) break;
        }
    } catch (...) {
        if (own) {
            try {
                // Ending the read is tried but any error of it is dropped, so the first error is
                // the one rethrown.
                db.exec(QStringLiteral("COMMIT"));
            } catch (...) {
            }
        }
        throw;
    }
    if (own) db.exec(QStringLiteral("COMMIT"));
}

bool readsInPages(const EntryTable& table, Field orderBy, bool descending) {
    // False for every table file, which indexPage refuses.
    return table.server() && PgTable::pagesOrder(orderBy, descending);
}

std::vector<qint64> indexPage(const EntryTable& table, const CategoryFilter& filter, Field orderBy, bool descending,
                              OrderPlace& place, int limit) {
    PgTable* pg = table.server();
    if (!pg) throw EngineError(kGeneralError, QStringLiteral("A table file reads its order in one statement"));
    return pg->indexPage(filter, orderBy, descending, place, limit);
}

}  // namespace mv::engine
