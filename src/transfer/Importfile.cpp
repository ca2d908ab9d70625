#include "transfer/Importfile.h"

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
                             const std::function<bool(qint64)>& line) {
    ImportOutcome outcome;
    ui::BusyCursor busy(ctx.ui.cursor);
    engine::EntryTable& table = ctx.table;
    try {
        // A run on a closed table fails as a whole, not line by line.
        if (!table.isOpen())
            throw engine::EngineError(engine::kGeneralError, QStringLiteral("The mailing list table is not open"));
        // One transaction per group of writes, not per line; a failing last commit is reported.
        engine::WriteGroup group(table);
        for (qint64 i = first; i < count; ++i) {
            try {
                if (line(i)) ++outcome.processed;
            } catch (const std::exception& e) {
                ++outcome.lineErrors;
                const QString question = QStringLiteral("An error was encountered with line ") +
                                         QString::number(i) + QStringLiteral(": ") + failureMessage(e) +
                                         QStringLiteral(".  Do you want to continue?");
                if (!ctx.ui.prompter.yes(ui::Icon::Warning, question)) {
                    outcome.stopped = true;
                    break;
                }
            }
        }
        group.commit();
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

namespace {

ImportOutcome importLines(ProcessingContext& ctx, const QStringList& lines, bool add, const QString& label,
                          const QString& category, bool bounces, bool fileLines) {
    const qint64 n = lines.size();
    const QString lineCategory = trimText(category);
    ImportComment comment(label);
    return runImportLines(ctx, 0, n, [&](qint64 i) {
        const QString& line = lines.at(i);
        if (line.isEmpty()) return false;
        // A faulty line is refused before it is shown: it may be megabytes long.
        if (fileLines) {
            if (const QString fault = lineFault(line); !fault.isEmpty()) throw FileError(fault);
        }
        ctx.showprogress(true, i, QStringLiteral("Processing: ") + line, n - 1);
        const QString address = trimText(line);
        if (bounces) {
            processbounce(ctx, address);
        } else {
            insertentry(ctx, add, address, lineCategory, QString(), QString(), comment.text(ctx.program), 0, false,
                        false);
        }
        return true;
    });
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
