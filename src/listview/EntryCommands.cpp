/*
 * Carries out the list view's commands on the selected entries and on the whole table, working on
 * ctx.table and reporting through ctx.ui.prompter. The commands on selected rows share one shape.
 * Each first returns early or beeps, then creates a Run that owns the progress window and busy
 * cursor for the rest of the command, then opens an engine::WriteGroup on the table. Finally it
 * loops over the selected Index values, reporting a failing entry and going on with the next.
 * MoveToNeverList and ChangeCategory first read all selected entries through readSelected, so
 * their loops work from values read before any write.
 */
#include "listview/EntryCommands.h"

#include <QHash>

#include "platform/text/CaseFold.h"
#include "processing/ProcessingContext.h"

namespace mv {

using engine::EngineError;
using engine::Entry;
using engine::EntryTable;
using engine::Field;

// The progress and error text of each mode; a value outside the three enumerators falls out of the
// switch and gets an empty string.
QString batchText(BatchMode mode) {
    switch (mode) {
        case BatchMode::ResetBounces:
            return QStringLiteral("Resetting Bounce Count");
        case BatchMode::GrantSending:
            return QStringLiteral("Enabling Sending Rights");
        case BatchMode::WithdrawSending:
            return QStringLiteral("Disabling Sending Rights");
    }
    return {};
}

namespace {

// The selected entries as they are now, by Index (rows deleted meanwhile are missing).
QHash<qint64, Entry> readSelected(EntryTable& table, const std::vector<qint64>& selected) {
    QHash<qint64, Entry> out;
    try {
        for (Entry& e : table.entries(selected)) out.insert(e.Index, std::move(e));
    } catch (const EngineError&) {
        // Reported per entry by the caller: none of them can be read.
    }
    // An entry absent from the result, whether deleted or unreadable, is the caller's to report;
    // this function never reports anything itself.
    return out;
}

// Whether an entry is still in the table after a failed deletion (a failing read counts as there).
bool stillInTable(const EntryTable& table, qint64 index) {
    try {
        return table.entry(index).has_value();
    } catch (const EngineError&) {
        // Treating a failed read as present makes the caller show the deletion error rather than
        // skip the entry silently.
        return true;
    }
}

// Closes the progress window and ends the busy cursor however the run ends.
class Run {
public:
    // busy_ is built from ctx.ui.cursor when the command starts; the destructor body closes the
    // progress window before busy_ itself is destroyed.
    explicit Run(ProcessingContext& ctx) : ctx_(ctx), busy_(ctx.ui.cursor) {}
    ~Run() { ctx_.showprogress(false, 0, {}, 0); }
    // Not copyable, so each command's progress window is closed by exactly one Run.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    ProcessingContext& ctx_;
    ui::BusyCursor busy_;
};

}  // namespace

bool DeleteSelectedEntries(ProcessingContext& ctx, const std::vector<qint64>& selected) {
    // Nothing selected: a beep and false, without asking the question.
    if (selected.empty()) {
        ctx.ui.prompter.beep();
        return false;
    }
    if (!ctx.ui.prompter.yes(ui::Icon::Confirmation, QStringLiteral("Are you sure you want to delete the ") +
                                                         QString::number(selected.size()) +
                                                         QStringLiteral(" selected entries?")))
        return false;
    Run run(ctx);
    EntryTable& table = ctx.table;
    // Locals are destroyed in reverse order, so group ends the grouped write before run closes the
    // progress window and busy cursor.
    engine::WriteGroup group(table);
    for (qint64 index : selected) {
        try {
            table.remove(index);
        } catch (const EngineError& e) {
            // An entry another copy deleted meanwhile is simply gone; any other failure leaves the
            // entry in the table, and the operator must hear of it. The run goes on, as in the
            // other commands on selected rows.
            if (!stillInTable(table, index)) continue;
            ctx.ui.prompter.error(e.message());
        }
    }
    // True even when some entries reported errors: it only means the deletions were attempted.
    return true;
}

void MoveToNeverList(ProcessingContext& ctx, const std::vector<qint64>& selected) {
    const qint64 n = qint64(selected.size());
    if (!ctx.ui.prompter.yes(ui::Icon::Confirmation,
                             QStringLiteral("Are you sure you want to move the ") + QString::number(n) +
                                 QStringLiteral(" selected entries to your never send list?")))
        return;
    // The question above is asked before this check, so it shows a count of 0 when nothing is
    // selected; no progress window opens then.
    if (selected.empty()) return;
    Run run(ctx);
    EntryTable& table = ctx.table;
    const QHash<qint64, Entry> entries = readSelected(table, selected);
    engine::WriteGroup group(table);
    // i counts each selected index, found or not, so the progress shows the entry's position in
    // selected out of n.
    qint64 i = 0;
    for (qint64 index : selected) {
        ++i;
        const auto it = entries.constFind(index);
        if (it == entries.constEnd()) {
            ctx.ui.prompter.error(QStringLiteral("Error moving record!"));
            continue;
        }
        // The address is lower-cased and added to the never list before the removal is tried, and
        // it stays there whatever the removal does.
        ctx.lists.never.add(it->Item.toLower());
        ctx.showprogress(true, i, QStringLiteral("Moving Record, ") + it->Item, n);
        try {
            table.remove(index);
        } catch (const EngineError&) {
            ctx.ui.prompter.error(QStringLiteral("Error moving record!"));
        }
    }
}

void ChangeCategory(ProcessingContext& ctx, const std::vector<qint64>& selected, const QString& category) {
    if (selected.empty() || category.isEmpty()) return;
    // Cut to kCategorySize characters first, so both the comparison and the stored value use the
    // shortened text.
    const QString c = category.left(engine::kCategorySize);
    const qint64 n = qint64(selected.size());
    Run run(ctx);
    EntryTable& table = ctx.table;
    const QHash<qint64, Entry> entries = readSelected(table, selected);
    engine::WriteGroup group(table);
    qint64 i = 0;
    for (qint64 index : selected) {
        ++i;
        ctx.showprogress(true, i, QStringLiteral("Setting category to ") + c, n);
        try {
            const auto it = entries.constFind(index);
            // A missing entry is thrown as an EngineError so that the same catch reports it as a
            // failing write.
            if (it == entries.constEnd())
                throw EngineError(engine::kGeneralError,
                                  QStringLiteral("Record %1 no longer exists").arg(index));
            // The continue skips the write only; this entry's progress has already been shown.
            if (sameText(it->Category, c)) continue;
            // The address already stands in category c, so this entry is removed instead of being
            // given the category: the two merge.
            if (table.locateItemCategory(it->Item, c))
                table.remove(index);
            else
                table.setField(index, Field::Category, c);
        } catch (const EngineError&) {
            ctx.ui.prompter.error(QStringLiteral("Error changing category!"));
        }
    }
}

void BatchProcess(ProcessingContext& ctx, const std::vector<qint64>& selected, BatchMode mode) {
    if (selected.empty()) {
        ctx.ui.prompter.beep();
        return;
    }
    const QString text = batchText(mode);
    const qint64 n = qint64(selected.size());
    Run run(ctx);
    EntryTable& table = ctx.table;
    engine::WriteGroup group(table);
    qint64 i = 0;
    for (qint64 index : selected) {
        // Incremented inside the call, so the first entry shows 1 of n.
        ctx.showprogress(true, ++i, text, n);
        try {
            switch (mode) {
                case BatchMode::ResetBounces:
                    table.setField(index, Field::Bounces, 0);
                    break;
                case BatchMode::GrantSending:
                    table.setField(index, Field::SendRights, true);
                    break;
                case BatchMode::WithdrawSending:
                    table.setField(index, Field::SendRights, false);
                    break;
            }
        } catch (const EngineError&) {
            ctx.ui.prompter.error(QStringLiteral("Error Encountered ") + text);
        }
    }
}

bool DeleteAllEntries(ProcessingContext& ctx) {
    if (!ctx.ui.prompter.yes(
            ui::Icon::Confirmation,
            QStringLiteral(
                "This will delete all the entries in mailing list!  Are you sure you want to continue?")))
        return false;
    // bracket holds ctx.preparation for the whole command, including the reopening after a
    // failure.
    FormPreparation bracket(ctx.preparation);
    EntryTable& table = ctx.table;
    // Folder and open mode are kept before any close so the table can be reopened exactly as it
    // was.
    const QString folder = table.folder();
    const engine::OpenMode mode = table.mode();
    bool emptied = false;
    try {
        // With no folder the same error message is shown, and nothing is closed or reopened.
        if (folder.isEmpty()) throw EngineError(engine::kGeneralError, QStringLiteral("No table is open"));
        table.close();
        table.open(folder, engine::OpenMode::Exclusive);
        table.empty();
        table.close();
        table.open(folder, mode);
        // Set only after every step, including the reopen in the original mode, has returned
        // without throwing.
        emptied = true;
    } catch (const EngineError&) {
        ctx.ui.prompter.error(QStringLiteral("Error empying your table!"));
    }
    // Whatever failed, the program goes on with the table open as it was.
    if (!table.isOpen() && !folder.isEmpty()) {
        try {
            table.open(folder, mode);
        } catch (const EngineError&) {
        }
    }
    return emptied;
}

}  // namespace mv
