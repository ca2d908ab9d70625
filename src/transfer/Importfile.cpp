#include "transfer/Importfile.h"

#include <optional>

#include "records/TextFile.h"
#include "processing/AddressRules.h"
#include "processing/Bounce.h"
#include "processing/InsertEntry.h"
#include "processing/ProcessingContext.h"
#include "transfer/DelimitedText.h"

namespace mv {

const QString& ImportComment::text(const ProgramContext& program) {
    const qint64 second = program.clock->steadyMs() / 1000;
    if (second != second_) {
        comment_ = label_ + QLatin1Char(' ') + getdatetimestring(program);
        second_ = second;
    }
    return comment_;
}

ImportOutcome runImportLines(ProcessingContext& ctx, qint64 first, qint64 count,
                             const std::function<bool(qint64, AdditionBatch*)>& line, bool additions) {
    ImportOutcome outcome;
    ui::BusyCursor busy(ctx.ui.cursor);
    engine::EntryTable& table = ctx.table;
    auto goOn = [&](qint64 i, const std::exception& e) {
        ++outcome.lineErrors;
        const QString question = QStringLiteral("An error was encountered with line ") + QString::number(i) +
                                 QStringLiteral(": ") + failureMessage(e) + QStringLiteral(".  Do you want to continue?");
        if (ctx.ui.prompter.yes(ui::Icon::Warning, question)) return true;
        outcome.stopped = true;
        return false;
    };
    try {
        // A run on a closed table fails as a whole, not line by line.
        if (!table.isOpen())
            throw engine::EngineError(engine::kGeneralError, QStringLiteral("The mailing list table is not open"));
        // On a server a round trip per line would dominate: the additions are made in batches.
        // A batch holds the write lock while it is made; on a list other copies share, batches
        // are kept short enough in time (AdditionBatch::Pace::Shared) that a copy waiting for the
        // lock never waits long, and each commits as it ends, releasing the lock at once.
        std::optional<AdditionBatch> batch;
        const bool shared = table.mode() == engine::OpenMode::Shared;
        if (additions && table.onServer())
            batch.emplace(ctx, shared ? AdditionBatch::Pace::Shared : AdditionBatch::Pace::Exclusive);
        // One transaction per group of writes, not per line; a failing last commit is reported.
        // Shared batches are each a transaction of their own instead.
        std::optional<engine::WriteGroup> group;
        if (!batch || !shared) group.emplace(table);
        auto applyHeld = [&] { return !batch || batch->apply(outcome.processed, goOn); };
        for (qint64 i = first; i < count; ++i) {
            try {
                const size_t held = batch ? batch->size() : 0;
                // A line held is counted when its batch is made.
                if (line(i, batch ? &*batch : nullptr) && (!batch || batch->size() == held)) ++outcome.processed;
            } catch (const std::exception& e) {
                if (!applyHeld() || !goOn(i, e)) break;
            }
            if (batch && batch->full() && !applyHeld()) break;
        }
        if (!outcome.stopped) applyHeld();
        if (group) group->commit();
        ctx.showprogress(false, 0, QString(), 0);
        ctx.ui.prompter.information(QString::number(outcome.processed) +
                                    QStringLiteral(" entries have been processed!"));
    } catch (...) {
        outcome.failed = true;
        ctx.showprogress(false, 0, QString(), 0);
        ctx.ui.prompter.error(QStringLiteral("error"));
    }
    ctx.showprogress(false, 0, QString(), 0);
    return outcome;
}

void addLine(ProcessingContext& ctx, AdditionBatch* batch, qint64 i, const QString& address, const QString& category,
             const QString& name, const QString& salutation, const QString& comments, int bounces) {
    if (batch)
        batch->hold(i, address, category, name, salutation, comments, bounces);
    else
        insertentry(ctx, true, address, category, name, salutation, comments, bounces, false, false);
}

namespace {

ImportOutcome importLines(ProcessingContext& ctx, const QStringList& lines, bool add, const QString& label,
                          const QString& category, bool bounces, bool fileLines) {
    const qint64 n = lines.size();
    const QString lineCategory = trimText(category);
    ImportComment comment(label);
    auto eachLine = [&](qint64 i, AdditionBatch* batch) {
        const QString& line = lines.at(i);
        if (line.isEmpty()) return false;
        // A faulty line is refused before it is shown: it may be megabytes long.
        if (fileLines) {
            if (const QString fault = lineFault(line); !fault.isEmpty()) throw FileError(fault);
        }
        ctx.showprogress(true, i, QStringLiteral("Processing: ") + line, n - 1);
        const QString address = trimText(line);
        if (bounces)
            processbounce(ctx, address);
        else if (add)
            addLine(ctx, batch, i, address, lineCategory, QString(), QString(), comment.text(ctx.program), 0);
        else
            insertentry(ctx, false, address, lineCategory, QString(), QString(), comment.text(ctx.program), 0, false,
                        false);
        return true;
    };
    return runImportLines(ctx, 0, n, eachLine, add && !bounces);
}

}  // namespace

ImportOutcome Importfile(ProcessingContext& ctx, const QStringList& lines, bool add, const QString& label,
                         const QString& category, bool bounces) {
    return importLines(ctx, lines, add, label, category, bounces, false);
}

ImportOutcome ImportfileLines(ProcessingContext& ctx, const QStringList& lines, const QString& label,
                              const QString& category) {
    return importLines(ctx, lines, true, label, category, false, true);
}

}  // namespace mv
