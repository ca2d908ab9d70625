// The table of mailvane-cli's commands; each command lives in a file of its own.
#include "cli/Cli.h"

namespace mv::cli {

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
    };
    return all;
}

}  // namespace mv::cli
