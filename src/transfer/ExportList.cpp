#include "transfer/ExportList.h"

#include <QSaveFile>
#include <vector>

#include "platform/engine/EntryScan.h"
#include "processing/ProcessingContext.h"
#include "processing/AddressRules.h"
#include "transfer/DelimitedText.h"

namespace mv {

ExportEnd exportlist(ProcessingContext& ctx, const QString& fileName, const QString& delimiter, const ExportFields& fields) {
    using engine::Field;
    ui::BusyCursor busy(ctx.ui.cursor);
    std::vector<Field> columns;
    if (fields.Item) columns.push_back(Field::Item);
    if (fields.Category) columns.push_back(Field::Category);
    if (fields.Name) columns.push_back(Field::Name);
    if (fields.Salutation) columns.push_back(Field::Salutation);
    if (fields.Comments) columns.push_back(Field::Comments);
    if (fields.Bounces) columns.push_back(Field::Bounces);
    const QByteArray sep = (delimiter.isEmpty() ? QStringLiteral(",") : delimiter).toUtf8();

    auto saveFailed = [&] {
        ctx.showprogress(false, 0, QString(), 0);
        ctx.ui.prompter.warning(QStringLiteral("An error was encountered saving the file, ") + fileName +
                                QStringLiteral(", check you have sufficient disk space and try again."));
        return ExportEnd::SaveFailed;
    };
    // The lines go straight to a temporary file beside the target, so memory stays flat
    // however many entries there are; the target is replaced only by commit().
    QSaveFile out(fileName);
    if (fileName.isEmpty() || !out.open(QIODevice::WriteOnly)) return saveFailed();

    ExportEnd end = ExportEnd::Written;
    bool writeFailed = false, reading = false;
    QByteArray buffer;
    buffer.reserve((1 << 20) + (1 << 16));
    qint64 total = 0, n = 0;
    auto started = [&](qint64 t) {
        total = t;
        reading = true;
    };
    // The line just completed in the buffer; the buffer goes to the file a megabyte at a time,
    // as bytes (the file keeps no share of it), and keeps its room for the next megabyte.
    auto lineDone = [&] {
        buffer += "\r\n";
        if (buffer.size() < (1 << 20)) return true;
        if (out.write(buffer.constData(), buffer.size()) != buffer.size()) {
            writeFailed = true;
            return false;
        }
        buffer.resize(0);
        return true;
    };
    try {
        // A list on a server writes the lines itself; a table file gives the values.
        const bool lines = engine::readSnapshotLinesByAddress(ctx.table, columns, sep, started, [&](QByteArrayView line) {
            ++n;
            ctx.showprogress(true, n, QStringLiteral("Exporting entries"), total);
            if (line.isEmpty()) return true;
            buffer += line;
            return lineDone();
        });
        if (!lines)
            engine::readSnapshotByAddress(ctx.table, columns, started, [&](const std::vector<QByteArrayView>& values) {
                ++n;
                ctx.showprogress(true, n, QStringLiteral("Exporting entries"), total);
                // A line would be empty: no field chosen, or the one chosen field is empty.
                if (values.empty() || (values.size() == 1 && values[0].isEmpty())) return true;
                for (size_t i = 0; i < values.size(); ++i) {
                    if (i) buffer += sep;
                    appendDelimitedValue(buffer, values[i], sep);
                }
                return lineDone();
            });
    } catch (const std::exception&) {
        if (!reading) {
            // No read of the table could begin (it is not open, or locked): no file, no message.
            out.cancelWriting();
            ctx.showprogress(false, 0, QString(), 0);
            return ExportEnd::Failed;
        }
        // The read broke off at entry n + 1; a broken read cannot step over one entry, so the
        // operator decides whether the file is written with the entries read before it.
        if (!ctx.ui.prompter.yes(ui::Icon::Warning, QStringLiteral("An error was encountered with line ") +
                                                        QString::number(n + 1) +
                                                        QStringLiteral(".  Do you want to continue?")))
            end = ExportEnd::Stopped;
    }
    if (!writeFailed && end != ExportEnd::Stopped && out.write(buffer) != buffer.size()) writeFailed = true;
    if (end == ExportEnd::Stopped) {
        out.cancelWriting();
        ctx.showprogress(false, 0, QString(), 0);
        return end;
    }
    if (writeFailed || !out.commit()) return saveFailed();
    ctx.showprogress(false, 0, QString(), 0);
    return end;
}

QString backupFileName(const ProcessingContext& ctx) {
    const QString name = fixpath(ctx.program.programFolder, true) + QStringLiteral("backup.csv");
    return ctx.settings.newbackupfilename ? UniqueFileName(name) : name;
}

QString SaveBackUpFile(ProcessingContext& ctx, ExportEnd* end) {
    const QString name = backupFileName(ctx);
    const ExportEnd e = exportlist(ctx, name, QStringLiteral(","), ExportFields::all());
    if (end) *end = e;
    ctx.ui.prompter.information(QStringLiteral("Your backup file has been saved as ") + name +
                                QStringLiteral(".  You can view it with Excel or Notepad"));
    return name;
}

}  // namespace mv
