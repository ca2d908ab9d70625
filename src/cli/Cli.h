#pragma once
// mailvane-cli: one command a run, started as the main window starts (list files, settings,
// database, error list and log), saving the log and error list at the end as the main window
// does when it closes. Exit status: 0 ran to its end, 1 ended on a failure, 2 bad usage, 3 no
// database could be opened.
#include <QStringList>
#include <QTextStream>

#include "app/App.h"
#include "platform/ui/ConsoleUi.h"

namespace mv::cli {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kNoDatabase = 3 };

struct Context {
    App& app;
    ui::ConsoleUi& console;
    QTextStream& out;  // standard output
    QTextStream& err;  // standard error
};

struct Command {
    const char* name;
    const char* usage;  // the arguments, for the usage text
    bool needsDatabase;
    int (*run)(Context& c, const QStringList& args);
};

// Every command, in the order of the usage text.
const std::vector<Command>& commands();

// The whole program (argv without the program name in args).
int runCli(const QStringList& args, const QString& executablePath);

}  // namespace mv::cli
