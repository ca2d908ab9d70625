/*
 * Keeps pending confirmations in a pending_confirmations table in the list's own database, keyed
 * by token digest. Each method takes one of two paths. When table_.server() is set it runs a
 * PostgreSQL query with $n parameters; otherwise it uses a prepared SQLite statement on
 * table_.connection() with ?n bindings. The constructor creates the SQLite table when it is
 * missing and does nothing for a server. Each row is built from its five texts, the request time
 * and the used flag by pendingOf.
 */
#include "store/PendingConfirmations.h"

#include <QCryptographicHash>

#include "platform/engine/PgTable.h"
#include "platform/engine/Sqlite.h"

namespace mv {

PendingConfirmations::PendingConfirmations(engine::EntryTable& table) : table_(table) {
    // A list on a server has the table from its opening.
    if (table_.onServer()) return;
    // IF NOT EXISTS keeps existing rows, so an object can be constructed each time it is needed,
    // as migrateList does. token_digest is the primary key, so each digest has at most one row
    // here.
    table_.connection().exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS pending_confirmations (token_digest TEXT PRIMARY KEY, "
                       "Item TEXT NOT NULL, Category TEXT NOT NULL, Name TEXT NOT NULL DEFAULT '', "
                       "Salutation TEXT NOT NULL DEFAULT '', Comments TEXT NOT NULL DEFAULT '', "
                       "requested INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)"));
}

namespace {

// A row from its texts (Item, Category, Name, Salutation, Comments) and the rest.
PendingConfirmation pendingOf(const QStringList& texts, qint64 requested, bool used) {
    PendingConfirmation p;
    // texts must hold at least five items in this order: Item, Category, Name, Salutation,
    // Comments.
    p.entry.Item = texts.at(0);
    p.entry.Category = texts.at(1);
    p.entry.Name = texts.at(2);
    p.entry.Salutation = texts.at(3);
    p.entry.Comments = texts.at(4);
    p.requested = requested;
    p.used = used;
    return p;
}

}  // namespace

QString PendingConfirmations::digest(const QString& token) {
    // The token's UTF-8 bytes are hashed and written as 64 lowercase hex characters, so the same
    // token always gives the same key.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void PendingConfirmations::add(const QString& tokenDigest, const engine::Entry& entry, qint64 requested) {
    if (engine::PgTable* server = table_.server()) {
        // The column names are unquoted and lowercase, and PostgreSQL folds unquoted names to
        // lowercase, so item is the Item of the SQLite table. used is left to its default.
        server->db().query(
            QStringLiteral("INSERT INTO pending_confirmations (token_digest, item, category, name, "
                           "salutation, comments, requested) VALUES ($1, $2, $3, $4, $5, $6, $7)"),
            engine::PgParams()
                .text(tokenDigest)
                .text(entry.Item)
                .text(entry.Category)
                .text(entry.Name)
                .text(entry.Salutation)
                .text(entry.Comments)
                .integer(requested));
        return;
    }
    table_.connection()
        .prepare(QStringLiteral("INSERT INTO pending_confirmations (token_digest, Item, Category, Name, Salutation, "
                                "Comments, requested) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"))
        .bind(1, tokenDigest)
        .bind(2, entry.Item)
        .bind(3, entry.Category)
        .bind(4, entry.Name)
        .bind(5, entry.Salutation)
        .bind(6, entry.Comments)
        .bind(7, requested)
        .run();
}

std::optional<PendingConfirmation> PendingConfirmations::find(const QString& tokenDigest) const {
    if (engine::PgTable* server = table_.server()) {
        engine::PgResult r = server->db().query(
            QStringLiteral("SELECT item, category, name, salutation, comments, requested, used FROM "
                           "pending_confirmations WHERE token_digest = $1"),
            engine::PgParams().text(tokenDigest));
        // No row gives nullopt; otherwise only the first row is read.
        if (r.rows() == 0) return std::nullopt;
        return pendingOf({r.text(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3), r.text(0, 4)}, r.integer(0, 5),
                         r.integer(0, 6) != 0);
    }
    engine::Statement st = table_.connection().prepare(QStringLiteral(
        "SELECT Item, Category, Name, Salutation, Comments, requested, used FROM pending_confirmations "
        "WHERE token_digest = ?1"));
    st.bind(1, tokenDigest);
    if (!st.step()) return std::nullopt;
    return pendingOf({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)}, st.integer(5), st.integer(6) != 0);
}

// A digest with no row changes nothing, and this code reports nothing for it.
void PendingConfirmations::markUsed(const QString& tokenDigest) {
    if (engine::PgTable* server = table_.server()) {
        server->db().query(
            QStringLiteral("UPDATE pending_confirmations SET used = 1 WHERE token_digest = $1"),
            engine::PgParams().text(tokenDigest));
        return;
    }
    table_.connection()
        .prepare(QStringLiteral("UPDATE pending_confirmations SET used = 1 WHERE token_digest = ?1"))
        .bind(1, tokenDigest)
        .run();
}

// The comparison is strict: a row requested exactly at requestedBefore stays.
int PendingConfirmations::purge(qint64 requestedBefore) {
    if (engine::PgTable* server = table_.server())
        return int(server->db()
                       .query(QStringLiteral("DELETE FROM pending_confirmations WHERE requested < $1"),
                              engine::PgParams().integer(requestedBefore))
                       .changes());
    table_.connection()
        .prepare(QStringLiteral("DELETE FROM pending_confirmations WHERE requested < ?1"))
        .bind(1, requestedBefore)
        .run();
    // The connection's change count after this DELETE is the number of rows removed.
    return table_.connection().changes();
}

// Both paths select the same columns in the same order and sort by digest, so two databases
// holding the same rows give equal lists.
std::vector<std::pair<QString, PendingConfirmation>> PendingConfirmations::all() const {
    std::vector<std::pair<QString, PendingConfirmation>> out;
    const auto read = [&](const QString& digest, const QStringList& texts, qint64 requested, bool used) {
        out.emplace_back(digest, pendingOf(texts, requested, used));
    };
    if (engine::PgTable* server = table_.server()) {
        engine::PgResult r = server->db().query(
            QStringLiteral("SELECT token_digest, item, category, name, salutation, comments, requested, used FROM "
                           "pending_confirmations ORDER BY token_digest"));
        for (int i = 0; i < r.rows(); ++i)
            read(r.text(i, 0), {r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4), r.text(i, 5)}, r.integer(i, 6),
                 r.integer(i, 7) != 0);
        return out;
    }
    engine::Statement st = table_.connection().prepare(
        QStringLiteral("SELECT token_digest, Item, Category, Name, Salutation, Comments, requested, used FROM "
                       "pending_confirmations ORDER BY token_digest"));
    while (st.step())
        read(st.text(0), {st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)}, st.integer(6), st.integer(7) != 0);
    return out;
}

}  // namespace mv
