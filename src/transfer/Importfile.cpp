#include "transfer/Importfile.h"

#include "app/TextFile.h"
#include "processing/AddressRules.h"
#include "processing/Bounce.h"
#include "processing/InsertEntry.h"
#include "processing/ProcessingContext.h"

namespace mv {

ImportOutcome Importfile(ProcessingContext& ctx, const QStringList& lines, bool add, const QString& label,
                         const QString& category, bool bounces) {
    ImportOutcome outcome;
    ui::BusyCursor busy(ctx.ui.cursor);
    engine::EntryTable& table = ctx.table;
    bool grouped = false;
    try {
        // One transaction per group of writes, not per line. Ended by hand, not by a scoped
        // Group: a failing final commit must be reported, not thrown from a destructor.
        table.beginGroup();
        grouped = true;
        const qint64 n = lines.size();
        const QString lineCategory = trimText(category);
        // The comment of a line is the label, a space and the date and time. Formatting the
        // time costs more than the rest of a line, so it is formatted again only when the
        // system clock has moved to another second.
        QString comment;
        qint64 commentSecond = -1;
        for (qint64 i = 0; i < n; ++i) {
            const QString& line = lines.at(i);
            if (line.isEmpty()) continue;
            try {
                ctx.showprogress(true, i, QStringLiteral("Processing: ") + line, n - 1);
                const QString address = trimText(line);
                if (bounces) {
                    processbounce(ctx, address);
                } else {
                    const qint64 second = ctx.program.clock->steadyMs() / 1000;
                    if (second != commentSecond) {
                        comment = label + QLatin1Char(' ') + getdatetimestring(ctx.program);
                        commentSecond = second;
                    }
                    insertentry(ctx, add, address, lineCategory, QString(), QString(), comment, 0, false,
                                false);
                }
                ++outcome.processed;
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
        grouped = false;
        table.endGroup();
        ctx.showprogress(false, 0, QString(), 0);
        ctx.ui.prompter.information(QString::number(outcome.processed) +
                                    QStringLiteral(" entries have been processed!"));
    } catch (...) {
        outcome.failed = true;
        if (grouped) {
            try {
                table.endGroup();
            } catch (...) {
            }
        }
        ctx.showprogress(false, 0, QString(), 0);
        ctx.ui.prompter.error(QStringLiteral("error"));
    }
    ctx.showprogress(false, 0, QString(), 0);
    return outcome;
}

}  // namespace mv
