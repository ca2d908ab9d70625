// mailvane-cli enter: manual entry's "Process Entries" on the lines of a file or of standard
// input. Without --remove or --bounce the addresses are added, to --category or else the
// default category.
#include <QFile>

#include "records/TextFile.h"
#include "cli/Cli.h"
#include "mailbox/ProcessEntries.h"

namespace mv::cli {

namespace {

// The options parseEnter collects, copied whole into the run's closure; haveCategory and haveFile
// tell a value that was given, even an empty one, from one that was not.
struct EnterArgs {
    bool remove = false, bounce = false, haveCategory = false, haveFile = false;
    QString category, file;
};

int runEnter(Context& c, const EnterArgs& a);

}  // namespace

// Takes the arguments off a copy one at a time, each option taking its value off the list after
// it. The file is the first word not starting with "--", or the single word after a lone "--". A
// second file, an unknown option, or "--category" as the last argument (no value left) fails with
// the message and nullopt.
std::optional<Run> parseEnter(const QStringList& argsIn, QTextStream& err) {
    QStringList args = argsIn;
    EnterArgs e;
    bool& remove = e.remove;
    bool& bounce = e.bounce;
    bool& haveCategory = e.haveCategory;
    bool& haveFile = e.haveFile;
    QString& category = e.category;
    QString& file = e.file;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--remove")) {
            remove = true;
        } else if (a == QLatin1String("--bounce")) {
            bounce = true;
        } else if (a == QLatin1String("--category") && !args.isEmpty()) {
            category = args.takeFirst();
            haveCategory = true;
        } else if (a == QLatin1String("--") && args.size() == 1 && !haveFile) {
            file = args.takeFirst();
            haveFile = true;
        } else if (!a.startsWith(QLatin1String("--")) && !haveFile) {
            file = a;
            haveFile = true;
        } else {
            err << "mailvane-cli enter: unexpected argument " << a << "\n";
            return std::nullopt;
        }
    }
    // --remove may take --category (removing from that category only), but --bounce stands alone.
    if ((remove && bounce) || (bounce && haveCategory)) {
        err << "mailvane-cli enter: --remove, --bounce and --category do not go together that way\n";
        return std::nullopt;
    }
    return [e](Context& c) { return runEnter(c, e); };
}

namespace {

// Builds the processing choice from the options, reads the lines, then runs ProcessEntries under
// the manual-entry label. It succeeds only when an outcome comes back and that outcome ran to its
// end.
int runEnter(Context& c, const EnterArgs& a) {
    ProcessingChoice choice;
    if (a.remove) {
        choice.mode = ProcessingChoice::Mode::Remove;
        // Without --category the removal is not limited to one category.
        choice.removeFromCategory = a.haveCategory;
        choice.removeCategory = a.category;
    } else if (a.bounce) {
        choice.mode = ProcessingChoice::Mode::Bounce;
    } else {
        choice.mode = ProcessingChoice::Mode::Add;
        // The dialog opens with the default category in its box.
        choice.addCategory = a.haveCategory ? a.category : c.app.settings.defaultcategory;
    }

    QStringList lines;
    try {
        // No file, or the file "-", reads standard input instead.
        if (a.haveFile && a.file != QLatin1String("-")) {
            lines = readLines(a.file);
        } else {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly))
                throw FileError(QStringLiteral("Cannot read standard input"));
            lines = splitLines(in.readAll());
        }
    } catch (const FileError& e) {
        // The prompter gets only the general title; the file error's own message goes to standard
        // error.
        c.app.ui.prompter.error(QStringLiteral("Load Error"));
        c.err << e.message() << "\n";
        return kFailed;
    }

    const std::optional<ImportOutcome> outcome = ProcessEntries(c.app.processing, choice, lines, kManualEntryLabel);
    return outcome && outcome->ranToEnd() ? kOk : kFailed;
}

}  // namespace

}  // namespace mv::cli
