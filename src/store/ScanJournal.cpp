/*
 * Gives the scan its notes and transactions on the entry table and passes every call on to it. The
 * notes are prepared when the object is built.
 */
#include "store/ScanJournal.h"

#include "platform/engine/EntryTable.h"

namespace mv {

ScanJournal::ScanJournal(engine::EntryTable& table) : table_(table) {
    table_.prepareNotes();
}

bool ScanJournal::inTransaction() const { return table_.inTransaction(); }

bool ScanJournal::shared() const { return table_.mode() == engine::OpenMode::Shared; }

void ScanJournal::begin() {
    // The write lock is taken now, with the engine's busy retries.
    if (!inTransaction()) table_.beginTransaction();
}

void ScanJournal::commit() {
    table_.commitTransaction();
}

void ScanJournal::rollback() noexcept {
    table_.rollbackTransaction();
}

void ScanJournal::note(const QString& folder, const QString& entryId) {
    table_.note(folder, entryId);
}

QSet<QString> ScanJournal::noted(const QString& folder) const {
    return table_.noted(folder);
}

bool ScanJournal::isNoted(const QString& folder, const QString& entryId) const {
    return table_.isNoted(folder, entryId);
}

void ScanJournal::forget(const QString& folder, const QStringList& entryIds) {
    table_.forgetNotes(folder, entryIds);
}

}  // namespace mv
