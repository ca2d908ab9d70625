#pragma once
// mailvane-cli: one command a run, started as the main window starts (list files, settings,
// database, error list and log), saving the log and error list at the end as the main window
// does when it closes. Exit status: 0 ran to its end, 1 ended on a failure, 2 bad usage, 3 no
// database could be opened, 4 a mailing stopped at its accounts' limits (send --no-wait).
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

#include "app/App.h"
#include "platform/ui/ConsoleUi.h"

namespace mv::cli {

// kFull: a mailing stopped with every transport account at a limit (send --no-wait); started
// again later, it continues.
enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kNoDatabase = 3, kFull = 4 };

struct Context {
    App& app;
    ui::ConsoleUi& console;
    QTextStream& out;  // standard output
    QTextStream& err;  // standard error
};

// A command's run with its arguments already read.
using Run = std::function<int(Context& c)>;

struct Command {
    const char* name;
    const char* usage;  // the arguments, for the usage text
    bool needsDatabase;
    // Reads the command's arguments before anything is opened or loaded: a usage error is told
    // on err and gives nullopt, and the run then ends with kUsage having touched nothing.
    std::optional<Run> (*parse)(const QStringList& args, QTextStream& err);
};

// Every command, in the order of the usage text.
const std::vector<Command>& commands();

// The whole program (argv without the program name in args).
int runCli(const QStringList& args, const QString& executablePath);

}  // namespace mv::cli
