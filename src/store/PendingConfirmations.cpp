#include "store/PendingConfirmations.h"

#include <QCryptographicHash>

#include "platform/engine/PgTable.h"
#include "platform/engine/Sqlite.h"

namespace mv {

PendingConfirmations::PendingConfirmations(engine::EntryTable& table) : table_(table) {
    // A list on a server has the table from its opening.
    if (table_.onServer()) return;
    table_.connection().exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS pending_confirmations (token_digest TEXT PRIMARY KEY, "
                       "Item TEXT NOT NULL, Category TEXT NOT NULL, Name TEXT NOT NULL DEFAULT '', "
                       "Salutation TEXT NOT NULL DEFAULT '', Comments TEXT NOT NULL DEFAULT '', "
                       "requested INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)"));
}

QString PendingConfirmations::digest(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void PendingConfirmations::add(const QString& tokenDigest, const engine::Entry& entry, qint64 requested) {
    if (engine::PgTable* server = table_.server()) {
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
        if (r.rows() == 0) return std::nullopt;
        PendingConfirmation p;
        p.entry.Item = r.text(0, 0);
        p.entry.Category = r.text(0, 1);
        p.entry.Name = r.text(0, 2);
        p.entry.Salutation = r.text(0, 3);
        p.entry.Comments = r.text(0, 4);
        p.requested = r.integer(0, 5);
        p.used = r.integer(0, 6) != 0;
        return p;
    }
    engine::Statement st = table_.connection().prepare(QStringLiteral(
        "SELECT Item, Category, Name, Salutation, Comments, requested, used FROM pending_confirmations "
        "WHERE token_digest = ?1"));
    st.bind(1, tokenDigest);
    if (!st.step()) return std::nullopt;
    PendingConfirmation p;
    p.entry.Item = st.text(0);
    p.entry.Category = st.text(1);
    p.entry.Name = st.text(2);
    p.entry.Salutation = st.text(3);
    p.entry.Comments = st.text(4);
    p.requested = st.integer(5);
    p.used = st.integer(6) != 0;
    return p;
}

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
    return table_.connection().changes();
}

}  // namespace mv
