// The table of mailvane-cli's commands; each command lives in a file of its own.
#include "cli/Cli.h"

namespace mv::cli {

int runSettings(Context& c, const QStringList& args);
int cmdEnter(Context& c, const QStringList& args);
int runOpen(Context& c, const QStringList& args);
int runFolders(Context& c, const QStringList& args);

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"settings", "[--write]", false, runSettings},
        {"enter", "[--remove [--category C] | --bounce | --category C] [FILE]", true, cmdEnter},
        {"open", "", true, runOpen},
        {"folders", "", false, runFolders},
    };
    return all;
}

}  // namespace mv::cli
