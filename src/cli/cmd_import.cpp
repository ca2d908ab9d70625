// mailvane-cli import: the import dialog's OK on a file, one address a line into a category, or
// delimited columns with a mapping. The count message also goes to standard output.
#include "cli/Cli.h"
#include "transfer/ImportMultiColumn.h"

namespace mv::cli {

namespace {

// The import dialog's choices plus whether --category was given, so the default category fills in
// only when it was not.
struct ImportArgs {
    ImportChoice choice;
    bool haveCategory = false;
};

// Takes the arguments by value so the default category can be written into its own copy.
int runImport(Context& c, ImportArgs a) {
    // The dialog opens with the default category in its box (also passed on in column mode).
    if (!a.haveCategory) a.choice.category = c.app.settings.defaultcategory;
    // The FormPreparation object brackets the whole import.
    FormPreparation bracket(c.app.preparation);
    const ImportRun run = importAddressFile(c.app.processing, a.choice);
    // A file error is printed whenever one is reported, even when an outcome also came back.
    if (!run.fileError.isEmpty()) c.err << run.fileError << "\n";
    if (!run.outcome) return kFailed;
    // The count is printed before ranToEnd is checked, so a run stopped partway prints its count
    // and still exits failed.
    c.out << run.outcome->processed << " entries have been processed!\n";
    c.out.flush();
    return run.outcome->ranToEnd() ? kOk : kFailed;
}

}  // namespace

// Parses a copy of the arguments; every failure prints "mailvane-cli import: " with the reason and
// gives nullopt. The file is the first word not starting with "--", or the single word after a
// lone "--".
std::optional<Run> parseImport(const QStringList& argsIn, QTextStream& err) {
    QStringList args = argsIn;
    ImportArgs a;
    bool columns = false, haveDelimiter = false, haveMap = false, haveFile = false;
    QString map;
    auto fail = [&](const QString& why) {
        err << "mailvane-cli import: " << why << "\n";
        return std::nullopt;
    };
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--columns")) {
            columns = true;
        } else if (arg == QLatin1String("--header")) {
            a.choice.headerRow = true;
        } else if (arg == QLatin1String("--category") && !args.isEmpty()) {
            a.choice.category = args.takeFirst();
            a.haveCategory = true;
        } else if (arg == QLatin1String("--delimiter") && !args.isEmpty()) {
            a.choice.delimiter = args.takeFirst();
            // The two characters backslash and t, as typed in a shell, become a tab.
            if (a.choice.delimiter == QLatin1String("\\t")) a.choice.delimiter = QStringLiteral("\t");
            haveDelimiter = true;
        } else if (arg == QLatin1String("--map") && !args.isEmpty()) {
            map = args.takeFirst();
            haveMap = true;
        } else if (arg == QLatin1String("--") && args.size() == 1 && !haveFile) {
            a.choice.file = args.takeFirst();
            haveFile = true;
        } else if (!arg.startsWith(QLatin1String("--")) && !haveFile) {
            a.choice.file = arg;
            haveFile = true;
        } else {
            return fail(QStringLiteral("unexpected argument ") + arg);
        }
    }
    if (!haveFile) return fail(QStringLiteral("no file given"));
    // Single-column mode takes --category; column mode takes --delimiter, --header and --map
    // instead, and mixing them fails.
    if (columns && a.haveCategory) return fail(QStringLiteral("--category is for the single-column import"));
    if (!columns && (haveDelimiter || haveMap || a.choice.headerRow))
        return fail(QStringLiteral("--delimiter, --header and --map need --columns"));
    // Exactly one character: "ab" fails here, and so does an empty --delimiter value.
    if (a.choice.delimiter.size() != 1) return fail(QStringLiteral("the delimiter is one character"));
    a.choice.singleColumn = !columns;
    if (haveMap) {
        QString why;
        // The map is a comma-separated list of column names; on failure why carries the reason
        // that is printed.
        a.choice.mapping = ColumnMapping::fromColumns(map.split(QLatin1Char(',')), &why);
        if (!a.choice.mapping) return fail(why);
    }
    return [a](Context& c) { return runImport(c, a); };
}

}  // namespace mv::cli
