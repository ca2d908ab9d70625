#pragma once
// The copy of a whole list to another database: a folder to a server or back, or between two of
// either. Everything the list holds goes (the entries with their Index, the last Index given, the
// scan's notes, the daily tally, the pending confirmations, the mail accounts' send counts; the
// record of the last mailing goes with the command, from the sending layer); the target must hold no list yet or an empty one, and the counts
// are checked at the end.
#include <QString>

#include "platform/engine/EntryTable.h"

namespace mv {

struct MigrateResult {
    qint64 entries = 0;
    qint64 notes = 0;
    qint64 lastIndex = 0;
    bool createdTarget = false;
    qint64 tallyDays = 0;      // rows of the daily tally (a day and a category each)
    qint64 pending = 0;        // confirmations waiting
    qint64 sendCounts = 0;     // messages counted in the mail accounts' windows
};

// Copies the open table's list into the table at target (created when missing). Refuses a target
// that holds entries or notes (kGeneralError, nothing written) and fails when the counts differ at
// the end. The target's copy is one transaction: a failure leaves it empty. Throws EngineError.
MigrateResult migrateList(engine::EntryTable& source, const QString& target);

}  // namespace mv
