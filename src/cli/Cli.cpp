/*
 * Runs one mailvane-cli invocation. Leading global options are consumed first, then the command is
 * looked up in the table and its arguments are parsed, and only after that is the App built. For
 * commands that need the database, the database values, the database, the entries and the log and
 * error list are loaded before the run, and the log and error list are saved after it. The
 * returned int is one of the Exit codes.
 */
#include "cli/Cli.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace mv::cli {

namespace {

// A command's usage follows its name only when the usage text is non-empty, so "open" gets no
// trailing space.
void usage(QTextStream& err) {
    err << "usage: mailvane-cli [--yes|--no] [--db DIR|postgresql://...] COMMAND [ARGS...]\n\ncommands:\n";
    for (const Command& c : commands()) err << "  " << c.name << (c.usage[0] ? " " : "") << c.usage << "\n";
    err.flush();
}

}  // namespace

int runCli(const QStringList& argsIn, const QString& executablePath) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = argsIn;
    bool yes = false;
    QString db;
    bool haveDb = false;
    // Only arguments before the command name are global options, and the first one without a
    // leading "--" ends the loop. For ["--yes", "send", "--subject", "x"] this sets yes and leaves
    // "send" as the command. A later --yes or --no overrides an earlier one.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a == QLatin1String("--no")) {
            yes = false;
        } else if (a == QLatin1String("--db") && !args.isEmpty()) {
            db = args.takeFirst();
            haveDb = true;
        } else if (a == QLatin1String("--help")) {
            usage(err);
            return kOk;
        } else {
            err << "mailvane-cli: unknown option " << a << "\n";
            usage(err);
            return kUsage;
        }
    }
    if (args.isEmpty()) {
        usage(err);
        return kUsage;
    }
    const QString name = args.takeFirst();
    const Command* command = nullptr;
    // Linear search by exact name; when nothing matches, command stays null.
    for (const Command& c : commands())
        if (name == QLatin1String(c.name)) command = &c;
    if (!command) {
        err << "mailvane-cli: unknown command " << name << "\n";
        usage(err);
        return kUsage;
    }

    // The command's own arguments are read before anything is opened, created or loaded.
    const std::optional<Run> run = command->parse(args, err);
    err.flush();
    if (!run) return kUsage;

    // The environment is read here, once. mailvane-cli has no debug switch.
    const ProgramContext ctx = ProgramContext::fromEnvironment(executablePath, {});
    ui::ConsoleUi console(yes);
    App app(ctx, console.ui());
    Context c{app, console, out, err};

    // Commands whose needsDatabase is false skip both the loading here and the saving after the
    // run.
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
            // A failed save turns a successful run into kFailed but keeps any non-zero code the
            // command already returned; kFull, for example, stays 4.
            return rc == kOk ? kFailed : rc;
        }
    }
    out.flush();
    return rc;
}

}  // namespace mv::cli
