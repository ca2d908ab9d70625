// The table of mailvane-cli's commands; each command lives in a file of its own.
#include "cli/Cli.h"

namespace mv::cli {

int cmdOpen(Context& c, const QStringList& args);

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"open", "", true, cmdOpen},
    };
    return all;
}

}  // namespace mv::cli
