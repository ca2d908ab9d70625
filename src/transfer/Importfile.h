#pragma once
// The one-address-a-line import: every line of a list goes through insertentry (or counts a
// bounce), in one grouped run with the progress window. Manual entry, harvesting and the
// single-column import of a file all apply their lists through it.
#include <QString>
#include <QStringList>
#include <functional>

#include "processing/FailureMessage.h"

namespace mv {

struct ProcessingContext;
class AdditionBatch;
struct ProgramContext;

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
// The same for the lines of a file: a line holding a NUL character or longer than any record
// may be is a failing line (the operator is asked whether to go on).
ImportOutcome ImportfileLines(ProcessingContext& ctx, const QStringList& lines, const QString& label,
                              const QString& category);

// The run both imports share: lines first..count-1 in one grouped run with the busy cursor;
// line(i, batch) returns false for a line that is skipped and not counted, and throws for a
// failing line, after which the operator is asked whether to go on (the question names line i).
// Ends with the count message, or "error" for a failure outside the lines. With additions on a
// table on a server, batch is given: a line adds its address through addLine, and the lines held
// are made before any question and at the end (a failure among them asks as a failing line).
ImportOutcome runImportLines(ProcessingContext& ctx, qint64 first, qint64 count,
                             const std::function<bool(qint64 i, AdditionBatch* batch)>& line, bool additions);

// The addition of line i: held in the batch when there is one, else made now by insertentry.
void addLine(ProcessingContext& ctx, AdditionBatch* batch, qint64 i, const QString& address, const QString& category,
             const QString& name, const QString& salutation, const QString& comments, int bounces);

// label, a space, and the date and time. Formatting the time costs more than the rest of a
// line, so it is formatted again only when the clock has moved to another second.
class ImportComment {
public:
    explicit ImportComment(QString label) : label_(std::move(label)) {}
    const QString& text(const ProgramContext& program);

private:
    QString label_;
    QString comment_;
    qint64 second_ = -1;
};

}  // namespace mv
