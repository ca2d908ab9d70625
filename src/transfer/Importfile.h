#pragma once
// The one-address-a-line import: every line of a list goes through insertentry (or counts a
// bounce), in one grouped run with the progress window. Manual entry, harvesting and the
// single-column import of a file all apply their lists through it.
#include <QString>
#include <QStringList>

#include "processing/FailureMessage.h"

namespace mv {

struct ProcessingContext;

// How a run ended (the routine reports to the operator itself; callers such as mailvane-cli
// also need the outcome).
struct ImportOutcome {
    int processed = 0;     // lines counted in " entries have been processed!"
    int lineErrors = 0;    // lines that raised an error
    bool stopped = false;  // the operator answered No after a failing line
    bool failed = false;   // a failure outside the lines ("error")
    bool ranToEnd() const { return !stopped && !failed; }
};

// lines: one address a line (empty lines are skipped and not counted); add: false removes;
// label: the start of each new entry's comment (a space and the date and time follow);
// category: trimmed, for every line; bounces: count a bounce for each address instead.
ImportOutcome Importfile(ProcessingContext& ctx, const QStringList& lines, bool add, const QString& label,
                         const QString& category, bool bounces);

}  // namespace mv
