#pragma once
// The error dialog's rules, widget-free: reading an error-list line back into an action, an
// address and a category; deleting selected lines; running a corrected line again.
#include <QString>
#include <QStringList>
#include <vector>

namespace mv {

struct ProcessingContext;
class ErrorList;

struct ReprocessRequest {
    bool add = true;
    QString address;
    QString category;
};

// The line split at spaces, without empty pieces and the words "ME" and "RE:" (any case):
// "Remove" unless there is no first word or it is "ADD"; the address is the second word, the
// category the third (a category with spaces comes back as its first word only).
ReprocessRequest parseErrorLine(const QString& line);

// Removes the given rows. Returns the row to select afterwards: the line that followed the
// last removed one, or the last line when none follows; -1 when the list is empty or nothing
// was removed.
int deleteErrorLines(ErrorList& errors, std::vector<int> rows);

// Removes the line at row, then runs the corrected request through insertentry (comment
// "Reprocessing of entry at " and the date and time, no acknowledgement). Returns the row to
// select: the line below the removed one, or the last line; -1 when none is left at that
// moment. A refusal appends a fresh line at the end.
int reprocessErrorLine(ProcessingContext& ctx, int row, const ReprocessRequest& request, bool ignoreRules);

}  // namespace mv
