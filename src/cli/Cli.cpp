#include "cli/Cli.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "cli/Help.h"

namespace mv::cli {

int runCli(const QStringList& argsIn, const QString& executablePath) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = argsIn;
    bool yes = false;
    QString db;
    bool haveDb = false;
    bool quiet = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a == QLatin1String("--no")) {
            yes = false;
        } else if (a == QLatin1String("--db") && !args.isEmpty()) {
            db = args.takeFirst();
            haveDb = true;
        } else if (a == QLatin1String("--quiet")) {
            quiet = true;
        } else if (a == QLatin1String("--help")) {
            printUsage(out);
            return kOk;
        } else {
            err << "mailvane-cli: unknown option " << a << "\n";
            printUsage(err);
            return kUsage;
        }
    }
    if (args.isEmpty()) {
        printUsage(err);
        return kUsage;
    }
    const QString name = args.takeFirst();
    const Command* command = nullptr;
    for (const Command& c : commands())
        if (name == QLatin1String(c.name)) command = &c;
    if (!command) {
        err << "mailvane-cli: unknown command " << name << "\n";
        printUsage(err);
        return kUsage;
    }

    if (takeQuiet(args)) quiet = true;
    if (asksForHelp(args)) {
        printCommandHelp(*command, out);
        return kOk;
    }
    if (const QString unknown = unknownOption(*command, args); !unknown.isEmpty()) {
        err << "mailvane-cli " << command->name << ": unknown option " << unknown << "\n";
        printCommandUsage(*command, err);
        return kUsage;
    }

    // The command's own arguments are read before anything is opened, created or loaded.
    const std::optional<Run> run = command->parse(args, err);
    err.flush();
    if (!run) {
        printCommandUsage(*command, err);
        return kUsage;
    }

    // The environment is read here, once. mailvane-cli has no debug switch.
    const ProgramContext ctx = ProgramContext::fromEnvironment(executablePath, {});
    ui::ConsoleUi console(yes);
    if (quiet) console.setProgressShown(false);
    App app(ctx, console.ui());
    Context c{app, console, out, err};

    if (command->needsDatabase) {
        loadDatabaseValues(ctx.configFolder, app.settings);
        if (haveDb) {
            // As "Create/Open Mailing List DB.." opens a folder: a missing one is created after
            // the question.
            app.data.OpenChosenFolder(db);
        } else {
            app.data.OpenDatabase(app.settings.DBPath);
        }
        if (!app.data.databaseLoaded) {
            err << "mailvane-cli: no database could be opened\n";
            return kNoDatabase;
        }
        app.Loadentries();
        app.loadLogAndErrors();
    }
    const int rc = (*run)(c);
    if (command->needsDatabase) {
        const QString failure = app.saveLogAndErrors();
        if (!failure.isEmpty()) {
            app.ui.prompter.error(failure);
            return rc == kOk ? kFailed : rc;
        }
    }
    out.flush();
    return rc;
}

}  // namespace mv::cli
