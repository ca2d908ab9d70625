// mailvane-cli export: the export dialog's OK with the named fields ticked (default all six).
#include "cli/Cli.h"
#include "transfer/ExportList.h"
#include "transfer/ImportMultiColumn.h"

namespace mv::cli {

// Starts from a comma delimiter and every field ticked; a file argument is required. Each failure
// prints "mailvane-cli export: " with the reason and gives nullopt.
std::optional<Run> parseExport(const QStringList& argsIn, QTextStream& err) {
    QStringList args = argsIn;
    ExportFields fields = ExportFields::all();
    QString delimiter = QStringLiteral(","), file;
    bool haveFile = false;
    auto fail = [&](const QString& why) {
        err << "mailvane-cli export: " << why << "\n";
        return std::nullopt;
    };
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--fields") && !args.isEmpty()) {
            // --fields clears every flag first, so only the named fields stay ticked, and a second
            // --fields replaces the first. Names are trimmed, so "Name, Category" ticks Name and
            // Category.
            fields = ExportFields{};
            // The names of the dialog's check list, which are the mapping's names.
            bool* flags[] = {&fields.Item, &fields.Category, &fields.Name,
                             &fields.Salutation, &fields.Comments, &fields.Bounces};
            for (const QString& name : args.takeFirst().split(QLatin1Char(','))) {
                // The name's position in importTargetNames picks the flag at the same position in
                // flags; a name not in that list fails.
                const qsizetype t = importTargetNames().indexOf(name.trimmed());
                if (t < 0) return fail(QStringLiteral("unknown field \"%1\"").arg(name));
                *flags[t] = true;
            }
        } else if (arg == QLatin1String("--delimiter") && !args.isEmpty()) {
            delimiter = args.takeFirst();
            // The two characters backslash and t, as typed in a shell, become a tab; an empty
            // delimiter passes the size check.
            if (delimiter == QLatin1String("\\t")) delimiter = QStringLiteral("\t");
            if (delimiter.size() > 1) return fail(QStringLiteral("the delimiter is one character at most"));
        } else if (arg == QLatin1String("--") && args.size() == 1 && !haveFile) {
            file = args.takeFirst();
            haveFile = true;
        } else if (!arg.startsWith(QLatin1String("--")) && !haveFile) {
            file = arg;
            haveFile = true;
        } else {
            return fail(QStringLiteral("unexpected argument ") + arg);
        }
    }
    if (!haveFile) return fail(QStringLiteral("no file given"));
    // Captures the parsed values by copy; the FormPreparation object brackets the export for its
    // whole call.
    return [=](Context& c) {
        FormPreparation bracket(c.app.preparation);
        return exportlist(c.app.processing, file, delimiter, fields) == ExportEnd::Written ? kOk : kFailed;
    };
}

}  // namespace mv::cli
