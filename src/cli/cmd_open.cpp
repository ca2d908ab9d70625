// mailvane-cli open: opens the database (creating it after the question when the folder holds
// none) and prints its folder and its number of entries.
#include "cli/Cli.h"

namespace mv::cli {

namespace {

int runOpen(Context& c) {
    try {
        c.out << "Database: " << engine::EntryTable::displayName(c.app.data.DBMLDirectory) << "\n";
        c.out << "Entries: " << c.app.data.tblML.recordCount() << "\n";
    } catch (const engine::EngineError& e) {
        c.app.ui.prompter.error(e.message());
        return kFailed;
    }
    return kOk;
}

}  // namespace

std::optional<Run> parseOpen(const QStringList& args, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: mailvane-cli [--yes|--no] [--db DIR] open\n";
        return std::nullopt;
    }
    return Run(runOpen);
}

}  // namespace mv::cli
