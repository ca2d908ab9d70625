// The table of mailvane-cli's commands; each command lives in a file of its own.
#include "cli/Cli.h"

namespace mv::cli {

// Each declared parse function reads one command's arguments and returns its Run, or nullopt after
// writing a usage error; the table below binds each one to a name.
std::optional<Run> parseSettings(const QStringList& args, QTextStream& err);
std::optional<Run> parseEnter(const QStringList& args, QTextStream& err);
std::optional<Run> parseOpen(const QStringList& args, QTextStream& err);
std::optional<Run> parseFolders(const QStringList& args, QTextStream& err);
std::optional<Run> parseCheck(const QStringList& args, QTextStream& err);
std::optional<Run> parseImport(const QStringList& args, QTextStream& err);
std::optional<Run> parseExport(const QStringList& args, QTextStream& err);
std::optional<Run> parseBackup(const QStringList& args, QTextStream& err);
std::optional<Run> parseSend(const QStringList& args, QTextStream& err);
std::optional<Run> parseHarvest(const QStringList& args, QTextStream& err);
std::optional<Run> parseStats(const QStringList& args, QTextStream& err);
std::optional<Run> parseStatus(const QStringList& args, QTextStream& err);
std::optional<Run> parseMigrate(const QStringList& args, QTextStream& err);

const std::vector<Command>& commands() {
    // Built once on the first call and kept for the life of the program. Each entry holds the
    // name, the usage text, needsDatabase and the parser. Only settings and folders have
    // needsDatabase false, so runCli opens no database for them. The usage texts are also read by
    // optionsOf in Help.cpp: a "--name" followed by a space and a capital letter takes a value. So
    // "--category C" takes one, while in "--remove [--category C]" --remove takes none.
    static const std::vector<Command> all = {
        {"settings", "[--write]", false, parseSettings},
        {"enter", "[--remove [--category C] | --bounce | --category C] [FILE]", true, parseEnter},
        {"open", "", true, parseOpen},
        {"folders", "", false, parseFolders},
        {"check", "", true, parseCheck},
        {"import", "[--category C] FILE | --columns [--delimiter D] [--header] [--map FIELDS] FILE", true,
         parseImport},
        {"export", "[--fields FIELDS] [--delimiter D] FILE", true, parseExport},
        {"backup", "", true, parseBackup},
        {"send",
         "--subject TEXT (--text TEXT | --text-file FILE) [--category C[,C...] | --not-category C[,C...] | "
         "--to-file FILE [--ignore-invalid]] [--salutation GREETING [--full-name]] [--to ADDR]... [--cc ADDR]... "
         "[--attach PATH]... [--personal-fields] [--test] [--no-wait]",
         true, parseSend},
        {"harvest",
         "(--contacts | FOLDER) [--from] [--recipients] [--body] [--add [--category C] | --remove [--category C] | "
         "--bounce]",
         true, parseHarvest},
        {"stats", "[--weeks N]", true, parseStats},
        {"status", "", true, parseStatus},
        {"migrate", "--to DIR|URI", true, parseMigrate},
    };
    // The reference stays valid because the vector is a function-local static.
    return all;
}

}  // namespace mv::cli
