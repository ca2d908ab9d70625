// mailvane-cli open: opens the database (creating it after the question when the folder holds
// none) and prints its folder and its number of entries.
#include "cli/Cli.h"

namespace mv::cli {

int runOpen(Context& c, const QStringList& args) {
    if (!args.isEmpty()) {
        c.err << "usage: mailvane-cli [--yes|--no] [--db DIR] open\n";
        return kUsage;
    }
    try {
        c.out << "Database: " << c.app.data.DBMLDirectory << "\n";
        c.out << "Entries: " << c.app.data.tblML.recordCount() << "\n";
    } catch (const engine::EngineError& e) {
        c.app.ui.prompter.error(e.message());
        return kFailed;
    }
    return kOk;
}

}  // namespace mv::cli
