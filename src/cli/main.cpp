// mailvane-cli: the program's operations without windows.
#include <QCoreApplication>
#include <cstdlib>

#include "cli/Cli.h"

int main(int argc, char** argv) {
    // Without TZ, the C library looks at /etc/localtime again on every conversion of a local
    // time, several times for each message a scan or a bulk run handles. A command runs for
    // minutes at most, so the zone the system has when it starts is the one it keeps.
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
    QCoreApplication qapp(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return mv::cli::runCli(args, QCoreApplication::applicationFilePath());
}
