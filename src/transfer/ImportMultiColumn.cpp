/*
 * Maps the columns of a delimited address file onto the six entry fields and runs the import.
 * buildMappingLists reads at most two records (a heading row and one example) to fill the lists
 * the mapping dialog shows. ColumnMapping turns either dialog rows or a per-column list of field
 * names into one column index per target, where -1 means unmapped. importAddressFile reads and
 * decodes the file once, then sends its text either to the single-column import or, split into
 * records, to ImportMultiColumnFile, which adds one entry per record through runImportLines and
 * addLine.
 */
#include "transfer/ImportMultiColumn.h"

#include <QFileInfo>

#include "processing/ProcessingContext.h"
#include "records/TextFile.h"
#include "processing/AddressRules.h"
#include "processing/InsertEntry.h"
#include "platform/ui/Ui.h"

namespace mv {

const QStringList& importTargetNames() {
    // The position of each name is the index of its target: for example, index 0 is E-mail and
    // index 5 is Bounces.
    static const QStringList names{QStringLiteral("E-mail"),     QStringLiteral("Category"),
                                   QStringLiteral("Full Name"),  QStringLiteral("First Name"),
                                   QStringLiteral("Comments"),   QStringLiteral("Bounces")};
    return names;
}

ColumnMapping ColumnMapping::fromRows(const QStringList& rows) {
    ColumnMapping m;
    // Each target takes the index of the row carrying its name, or -1 when no row does; if a name
    // appears twice, the first row wins. For example, rows "Category","E-mail" give E-mail column
    // 1.
    for (int t = 0; t < kImportTargets; ++t) m.column[size_t(t)] = int(rows.indexOf(importTargetNames().at(t)));
    return m;
}

QStringList ColumnMapping::defaultRows() {
    QStringList rows = importTargetNames();
    while (rows.size() < kMappingRows) rows << kIgnoreField;
    return rows;
}

// Entry c of targets names the field for column c, and "-" leaves that column out. For example,
// "E-mail","-","Category" maps E-mail to 0 and Category to 2, leaving the rest at -1.
std::optional<ColumnMapping> ColumnMapping::fromColumns(const QStringList& targets, QString* error) {
    ColumnMapping m;
    m.column.fill(-1);
    if (targets.size() > kMappingRows) {
        *error = QStringLiteral("at most %1 columns can be mapped").arg(kMappingRows);
        return std::nullopt;
    }
    for (int c = 0; c < targets.size(); ++c) {
        const QString name = targets.at(c).trimmed();
        if (name == QLatin1String("-")) continue;
        const int t = int(importTargetNames().indexOf(name));
        if (t < 0) {
            *error = QStringLiteral("unknown field \"%1\"").arg(name);
            return std::nullopt;
        }
        // Refusing a second column for the same field keeps the mapping one column per field.
        if (m.column[size_t(t)] >= 0) {
            *error = QStringLiteral("field \"%1\" is mapped twice").arg(name);
            return std::nullopt;
        }
        m.column[size_t(t)] = c;
    }
    if (m[ImportTarget::Email] < 0) {
        *error = QStringLiteral("the E-mail field must be mapped");
        return std::nullopt;
    }
    return m;
}

void MappingLists::build(int n, bool haveHeadings) {
    // The column count is capped at kMappingRows, and longer example lists are cut to the same
    // length.
    n = std::min(n, kMappingRows);
    fields = n;
    if (examples.size() > kMappingRows) examples = examples.mid(0, kMappingRows);
    // With headings, the names list keeps the heading record as read; without them, the columns
    // are called "Field 1" to "Field n".
    if (!haveHeadings) {
        names.clear();
        for (int i = 1; i <= n; ++i) names << QStringLiteral("Field ") + QString::number(i);
    }
    rows = ColumnMapping::defaultRows();
}

MappingLists buildMappingLists(ui::Prompter& prompter, const QString& file, QChar delimiter, bool headerRow) {
    MappingLists lists;
    if (file.isEmpty()) {
        prompter.information(QStringLiteral("Please select your input file before performing your field mapping"));
        // With no file chosen, the dialog shows six generic columns.
        lists.build(6, false);
        return lists;
    }
    QList<DelimitedRecord> records;
    try {
        // Only the first two records are split, enough for a heading row and one example.
        records = splitRecords(decodeImportText(readImportFile(file)), delimiter, 2);
    } catch (const FileError&) {
        // An unreadable file gives the same six generic columns without a message here.
        lists.build(6, false);
        return lists;
    }
    if (headerRow) {
        if (!records.isEmpty()) lists.names = records.at(0).fields;
        if (records.size() > 1) lists.examples = records.at(1).fields;
    } else if (!records.isEmpty()) {
        lists.examples = records.at(0).fields;
    }
    // The column count follows the example record. With a heading row but no second record,
    // examples is empty and no fields are counted.
    lists.build(int(lists.examples.size()), headerRow);
    return lists;
}

QString exampleLine(const QString& delimiter) {
    return QStringLiteral("(e.g. someone@example.com") + delimiter + QStringLiteral("My_Category)");
}

QChar importDelimiter(const QString& text) {
    // Only the first character of the text is used: for example, "; " gives ';'.
    return text.isEmpty() ? QLatin1Char(',') : text.at(0);
}

ImportOutcome ImportMultiColumnFile(ProcessingContext& ctx, const QList<DelimitedRecord>& records, bool headerRow,
                                    const ColumnMapping& mapping, const QString& fileName) {
    const qint64 n = records.size();
    ImportComment label(QStringLiteral("Import of entries from file \"") + QFileInfo(fileName).fileName() +
                        QStringLiteral("\" at"));
    auto eachLine = [&](qint64 i, AdditionBatch* batch) {
        const DelimitedRecord& r = records.at(i);
        // The question names the line the record starts on (its index when no quoted value
        // runs over a line break).
        if (!r.fault.isEmpty()) throw FileError(r.fault);
        // A record with no fields adds nothing, and the lambda reports false.
        if (r.fields.isEmpty()) return false;
        ctx.showprogress(true, i, QStringLiteral("Processing Line ") + QString::number(r.line), n - 1);
        auto value = [&](ImportTarget t) {
            const int c = mapping[t];
            // A mapped column that this record does not reach yields an empty value.
            return c >= 0 && c < r.fields.size() ? trimText(r.fields.at(c)) : QString();
        };
        bool ok = false;
        int bounces = value(ImportTarget::Bounces).toInt(&ok, 10);
        // A Bounces value that is not a base-10 integer counts as 0: for example, "3" gives 3 and
        // "abc" gives 0.
        if (!ok) bounces = 0;
        QString comments = value(ImportTarget::Comments);
        // An empty Comments value is replaced by the import label, which names the file.
        if (comments.isEmpty()) comments = label.text(ctx.program);
        addLine(ctx, batch, i, value(ImportTarget::Email), value(ImportTarget::Category),
                value(ImportTarget::FullName), value(ImportTarget::FirstName), comments, bounces);
        return true;
    };
    // The start index is a record index, so with a heading row the first record is skipped.
    return runImportLines(ctx, headerRow ? 1 : 0, n, eachLine, true);
}

ImportRun importAddressFile(ProcessingContext& ctx, const ImportChoice& choice) {
    ImportRun run;
    if (choice.singleColumn && choice.category.isEmpty()) {
        ctx.ui.prompter.information(
            QStringLiteral("You have not entered a list category to add these addresses to!"));
        // keepOpen tells the caller to leave the import form open so that a category can be
        // entered.
        run.keepOpen = true;
        return run;
    }
    QString text;
    try {
        text = decodeImportText(readImportFile(choice.file));
    } catch (const FileError& e) {
        // The run returns with only fileError set and no import made.
        run.fileError = e.message();
        ctx.ui.prompter.error(QStringLiteral("Error encountered opening your import file!"));
        return run;
    }
    // When CheckCategory rejects the category, nothing is imported.
    if (!choice.category.isEmpty() && !CheckCategory(ctx.ui.prompter, choice.category)) return run;
    if (choice.singleColumn) {
        run.outcome = ImportfileLines(ctx, importLines(text),
                                 QStringLiteral("Import of entries from file \"") +
                                     QFileInfo(choice.file).fileName() + QStringLiteral("\" at "),
                                 choice.category);
    } else {
        const QList<DelimitedRecord> records = splitRecords(text, importDelimiter(choice.delimiter));
        // When no mapping was chosen, a default-constructed ColumnMapping is used.
        run.outcome = ImportMultiColumnFile(ctx, records, choice.headerRow, choice.mapping.value_or(ColumnMapping{}),
                                            choice.file);
    }
    return run;
}

}  // namespace mv
