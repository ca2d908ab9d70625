#pragma once
// The export of the entry table as delimited text (exportlist) and the back-up file beside the
// program. The file is written to a temporary file in the same folder and renamed over the
// target only when complete, so a full disk or a kill never leaves a truncated file in place of
// an older one. UTF-8, lines ended by CR LF, no heading line; a value is quoted only where the
// import would otherwise misread it (it holds the delimiter, a double quote or a line break).
#include <QString>

namespace mv {

struct ProcessingContext;

// The fields an export writes; they are always written in this order, whatever order the
// operator ticked them in.
struct ExportFields {
    bool Item = false, Category = false, Name = false, Salutation = false, Comments = false, Bounces = false;
    static ExportFields all() { return {true, true, true, true, true, true}; }
    bool any() const { return Item || Category || Name || Salutation || Comments || Bounces; }
};

enum class ExportEnd {
    Written,     // the file was written
    Stopped,     // the operator stopped after a failing entry: no file
    SaveFailed,  // the file could not be written (the operator was told)
    Failed,      // a failure outside a single entry: no file, no message
};

// Writes every entry of the table in its own order, by address with letter case ignored (one
// consistent read while other copies may write), one line each with the chosen fields joined by
// the delimiter (empty: ","); an entry with no field chosen gives no line.
ExportEnd exportlist(ProcessingContext& ctx, const QString& fileName, const QString& delimiter, const ExportFields& fields);

// backup.csv in the program folder, or with newbackupfilename the first free backup_N.csv.
QString backupFileName(const ProcessingContext& ctx);

// "Save Back Up File..": exportlist with every field and ",", then the closing message (also
// after a failed save). Returns the file name used.
QString SaveBackUpFile(ProcessingContext& ctx, ExportEnd* end = nullptr);

}  // namespace mv
