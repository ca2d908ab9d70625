#include "store/ScanJournal.h"

#include <sqlite3.h>

#include "platform/engine/EntryTable.h"
#include "platform/engine/Sqlite.h"

namespace mv {

ScanJournal::ScanJournal(engine::EntryTable& table) : table_(table) {
    table_.connection().exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS scan_journal (entry_id TEXT NOT NULL, folder TEXT NOT NULL, "
                       "PRIMARY KEY (folder, entry_id))"));
}

bool ScanJournal::inTransaction() const { return !sqlite3_get_autocommit(table_.connection().handle()); }

void ScanJournal::begin() {
    // IMMEDIATE: the write lock is taken now, with the engine's busy retries.
    if (!inTransaction()) table_.connection().exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void ScanJournal::commit() {
    if (inTransaction()) table_.connection().exec(QStringLiteral("COMMIT"));
}

void ScanJournal::rollback() noexcept {
    try {
        if (inTransaction()) table_.connection().exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

void ScanJournal::note(const QString& folder, const QString& entryId) {
    table_.connection()
        .prepare(QStringLiteral("INSERT OR IGNORE INTO scan_journal (entry_id, folder) VALUES (?1, ?2)"))
        .bind(1, entryId)
        .bind(2, folder)
        .run();
}

QSet<QString> ScanJournal::noted(const QString& folder) const {
    QSet<QString> out;
    engine::Statement st =
        table_.connection().prepare(QStringLiteral("SELECT entry_id FROM scan_journal WHERE folder = ?1"));
    st.bind(1, folder);
    while (st.step()) out.insert(st.text(0));
    return out;
}

void ScanJournal::forget(const QString& folder, const QStringList& entryIds) {
    if (entryIds.isEmpty()) return;
    const bool own = !inTransaction();
    if (own) begin();
    try {
        for (const QString& id : entryIds)
            table_.connection()
                .prepare(QStringLiteral("DELETE FROM scan_journal WHERE folder = ?1 AND entry_id = ?2"))
                .bind(1, folder)
                .bind(2, id)
                .run();
        if (own) commit();
    } catch (...) {
        if (own) rollback();
        throw;
    }
}

}  // namespace mv
