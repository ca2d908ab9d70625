#pragma once
// The commands on the entries the operator selected in the list view, and the commands on the
// whole table. The grid hands over the selected rows' Index values in view order; what the grid
// does around a command (holding back its repositioning, re-applying the filter) is the form's.
#include <QString>
#include <vector>

namespace mv {

struct ProcessingContext;

// The batch modes of BatchProcess.
enum class BatchMode { ResetBounces = 1, GrantSending = 2, WithdrawSending = 3 };
QString batchText(BatchMode mode);

// Delete: a beep when nothing is selected; otherwise the question, and on Yes every selected
// entry deleted (one grouped write). True when deletions ran. Rows already gone are skipped; an
// entry the table refuses to delete is reported with the table's message and the run goes on.
bool DeleteSelectedEntries(ProcessingContext& ctx, const std::vector<qint64>& selected);

// Move to the blocked list: the question (also for none), then for each entry its address in
// lower case added to the blocked addresses and the entry deleted; a failure shows
// "Error moving record!" and the run goes on.
void MoveToNeverList(ProcessingContext& ctx, const std::vector<qint64>& selected);

// Change category to category (not empty): entries already in it (letter case ignored) are left;
// an entry whose address already stands in the category is deleted (the two merge); the others
// get the category. A failure shows "Error changing category!" and the run goes on.
void ChangeCategory(ProcessingContext& ctx, const std::vector<qint64>& selected, const QString& category);

// The batch changes: a beep when nothing is selected; otherwise the mode's field set on every
// selected entry. A failure shows "Error Encountered " and the mode's text and the run goes on.
void BatchProcess(ProcessingContext& ctx, const std::vector<qint64>& selected, BatchMode mode);

// "Delete All Entries": the question, then, inside the processing bracket, the table reopened
// exclusively, emptied, and opened again as it was. A failure shows "Error empying your table!";
// the table is opened again as it was whenever that is possible. True when the table was emptied.
bool DeleteAllEntries(ProcessingContext& ctx);

}  // namespace mv
