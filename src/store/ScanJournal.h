#pragma once
// The scan's record of messages whose change is committed but which may still be in their
// folder. A request is applied and its message noted here in one transaction of the entry table;
// the message is removed only after that commit, and its note afterwards. A scan that finds a
// noted message removes it without applying it again, so a kill at any moment neither loses a
// request nor applies one twice. The notes live in the list's database beside the entry table,
// in a table of their own, so that the two commit together.
#include <QSet>
#include <QString>
#include <QStringList>

namespace mv::engine {
class EntryTable;
}

namespace mv {

class ScanJournal {
public:
    // The table must be open. Creates the notes table when it is missing. Throws EngineError.
    explicit ScanJournal(engine::EntryTable& table);

    // Starts the transaction that the next changes and notes join (nothing when one is open).
    void begin();
    // Commits it (nothing when none is open). Throws EngineError.
    void commit();
    // Undoes an open transaction; never throws.
    void rollback() noexcept;
    bool inTransaction() const;
    // Whether other copies may write the list at the same time (it is open shared).
    bool shared() const;

    // Notes a message of a folder as applied.
    void note(const QString& folder, const QString& entryId);
    // The messages of the folder noted as applied.
    QSet<QString> noted(const QString& folder) const;
    // Whether the message is noted now (inside a transaction: also by another copy that committed
    // before it began).
    bool isNoted(const QString& folder, const QString& entryId) const;
    // Drops the notes of messages that are gone.
    void forget(const QString& folder, const QStringList& entryIds);

private:
    engine::EntryTable& table_;
};

}  // namespace mv
