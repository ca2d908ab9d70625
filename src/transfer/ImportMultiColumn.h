#pragma once
// The multi-column import: the field mapping (the eleven rows of the mapping dialog, file column
// i filling the entry field named in row i), ImportMultiColumnFile, and the import dialog's OK
// as one widget-free operation that the dialog and mailvane-cli share.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "transfer/DelimitedText.h"
#include "transfer/Importfile.h"

namespace mv {

struct ProcessingContext;
namespace ui {
class Prompter;
}

// The entry fields a file column can fill, in the mapping's default order.
enum class ImportTarget { Email, Category, FullName, FirstName, Comments, Bounces };
constexpr int kImportTargets = 6;
// Rows of the mapping: the six targets and five ignored ones. Later file columns are ignored.
constexpr int kMappingRows = 11;

// "E-mail", "Category", "Full Name", "First Name", "Comments", "Bounces".
const QStringList& importTargetNames();
inline const QString kIgnoreField = QStringLiteral("(ignore field)");

// Which file column (zero-based) fills each target; -1 none.
struct ColumnMapping {
    std::array<int, kImportTargets> column{0, 1, 2, 3, 4, 5};
    int operator[](ImportTarget t) const { return column[size_t(t)]; }
    // From the mapping dialog's rows: a target's column is its row.
    static ColumnMapping fromRows(const QStringList& rows);
    // The rows in default order: the six targets, then "(ignore field)" up to eleven.
    static QStringList defaultRows();
    // From a list of targets per file column ("-" ignores a column); an error text for an
    // unknown or repeated name, more than eleven columns, or no "E-mail".
    static std::optional<ColumnMapping> fromColumns(const QStringList& targets, QString* error);
};

// The lists of the mapping dialog, built from a file: the file's field names (the heading's
// names, or "Field 1", "Field 2", ...), example values of the first data line, and the mapping
// rows in default order; at most eleven fields.
struct MappingLists {
    QStringList names;     // ListBox1
    QStringList examples;  // ListBox2
    QStringList rows = ColumnMapping::defaultRows();  // ListBox3
    int fields = 0;        // the number of file fields (rows at or after it have no field)
    // Builds with n fields (cut to eleven): names "Field i" unless heading names are given.
    void build(int n, bool haveHeadings);
};

// The lists for a file (no file: the information box and six fields; a file that cannot be
// read: six fields).
MappingLists buildMappingLists(ui::Prompter& prompter, const QString& file, QChar delimiter, bool headerRow);

// The example line of the mapping dialog for a delimiter.
QString exampleLine(const QString& delimiter);

// The delimiter of an edit box: its one character, "," when it is empty.
QChar importDelimiter(const QString& text);

// Imports records (from index 1 when headerRow) with the mapping, as the mapping dialog sets it.
// fileName's name without folder goes into the comment of lines that bring none.
ImportOutcome ImportMultiColumnFile(ProcessingContext& ctx, const QList<DelimitedRecord>& records, bool headerRow,
                                    const ColumnMapping& mapping, const QString& fileName);

// What the import dialog holds when OK is pressed.
struct ImportChoice {
    QString file;
    bool singleColumn = true;
    QString category;  // edtcategory
    QString delimiter = QStringLiteral(",");
    bool headerRow = false;
    // The mapping dialog's mapping; without one (the dialog never opened) the default mapping.
    std::optional<ColumnMapping> mapping;
};

struct ImportRun {
    bool keepOpen = false;              // the dialog stays open (no category in single-column mode)
    std::optional<ImportOutcome> outcome;  // nullopt when nothing was imported
    QString fileError;                  // why the file could not be read
};

// The import dialog's OK: checks, reads and decodes the file, checks the category and runs the
// import of the chosen mode.
ImportRun importAddressFile(ProcessingContext& ctx, const ImportChoice& choice);

}  // namespace mv
