// mailvane-cli backup: "Save Back Up File.."; the back-up file's path goes to standard output.
#include "cli/Cli.h"
#include "transfer/ExportList.h"

namespace mv::cli {

std::optional<Run> parseBackup(const QStringList& args, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "mailvane-cli backup: unexpected argument " << args.first() << "\n";
        return std::nullopt;
    }
    return [](Context& c) {
        FormPreparation bracket(c.app.preparation);
        ExportEnd end = ExportEnd::Failed;
        const QString file = SaveBackUpFile(c.app.processing, &end);
        if (end != ExportEnd::Written) return kFailed;
        c.out << file << "\n";
        c.out.flush();
        return kOk;
    };
}

}  // namespace mv::cli
