// mailvane-cli: the program's operations without windows.
#include <QCoreApplication>

#include "cli/Cli.h"

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return mv::cli::runCli(args, QCoreApplication::applicationFilePath());
}
