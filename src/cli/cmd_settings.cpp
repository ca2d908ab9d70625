// mailvane-cli settings [--write]: every registry value as the program holds it after loading,
// one "Name=stored form" a line, in the order of the settings tables (database values
// included); --write then stores the list files and all values as the options dialog's OK does.
#include "cli/Cli.h"

namespace mv::cli {

namespace {

int runSettings(Context& c, bool write) {
    App& app = c.app;
    loadDatabaseValues(app.ctx.configFolder, app.settings);
    app.Loadentries();
    if (write) app.SaveEntries();
    for (const auto& [name, value] : storedValues(app.settings)) c.out << name << '=' << value << '\n';
    c.out.flush();
    return c.console.failureBoxes() > 0 ? kFailed : kOk;
}

}  // namespace

std::optional<Run> parseSettings(const QStringList& args, QTextStream& err) {
    bool write = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--write")) {
            write = true;
        } else {
            err << "usage: mailvane-cli settings [--write]\n";
            return std::nullopt;
        }
    }
    return [write](Context& c) { return runSettings(c, write); };
}

}  // namespace mv::cli
