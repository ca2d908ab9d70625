/*
 * Builds mailvane-cli's help texts and the checks a command's parser can run on its arguments.
 * printUsage, printCommandUsage and printCommandHelp format the command table, and
 * printCommandHelp adds a description from summaries. unknownOption takes the accepted options
 * from the command's own usage text through optionsOf, so that usage string is also the list of
 * valid options. unknownOption, asksForHelp and takeQuiet all stop at the first "--" argument,
 * found by endOfOptions, and treat whatever follows as plain arguments.
 */
#include "cli/Help.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace mv::cli {

namespace {

// What each command does, for COMMAND --help; its arguments come from the command's table.
const std::map<QString, const char*>& summaries() {
    // Keyed by the command name as printCommandHelp looks it up, and a command missing here gets
    // only its usage line. The texts are printed as they stand, so their line breaks and indents
    // set the layout of the output.
    static const std::map<QString, const char*> all = {
        {QStringLiteral("settings"),
         "Prints every setting as the program holds it after loading, one Name=stored form a line.\n"
         "  --write      then stores the list files and all values as the options dialog's OK does.\n"
         "Opens no database."},
        {QStringLiteral("enter"),
         "\"Process Entries\" of manual entry on the lines of FILE (or standard input), one address a line.\n"
         "  --category C  add to C (else the default category); with --remove, remove from C only\n"
         "  --remove      remove the addresses (from every category without --category)\n"
         "  --bounce      count a bounce for each address"},
        {QStringLiteral("open"), "Opens the database and prints its folder and its number of entries."},
        {QStringLiteral("folders"),
         "Prints the mail folders, depth first: the path, a tab, the item count, a tab, the unread count.\n"
         "A contacts folder's name ends with *. Opens no database."},
        {QStringLiteral("check"),
         "One check as \"Check for New Entries\" runs it; one line per pass on standard output: the\n"
         "folder, the messages examined, the messages handled (tab-separated)."},
        {QStringLiteral("import"),
         "Imports one address a line into C (else the default category), or with --columns delimited\n"
         "columns:\n"
         "  --delimiter D  the column delimiter (one character, '\\t' for a tab; default ,)\n"
         "  --header       the first line names the columns and is skipped\n"
         "  --map FIELDS   each column's target in order: E-mail, Category, Full Name, First Name,\n"
         "                 Comments, Bounces, or - to ignore it (comma-separated)"},
        {QStringLiteral("export"),
         "Writes every entry, one a line, by address, UTF-8 with CR LF line ends.\n"
         "  --fields FIELDS  the fields written (names as for import --map; default all six)\n"
         "  --delimiter D    the field delimiter (default ,)"},
        {QStringLiteral("backup"), "\"Save Back Up File..\"; prints the back-up file's path."},
        {QStringLiteral("send"),
         "A mailing, as \"Send Message!\" of the bulk-mail dialog.\n"
         "  --category C[,C...]       send to these categories\n"
         "  --not-category C[,C...]   send to every other category\n"
         "  --to-file FILE            send to the addresses of FILE (--ignore-invalid skips bad ones)\n"
         "  --salutation GREETING     start with the greeting and the first name (--full-name: full name)\n"
         "  --to, --cc ADDR           add a recipient of every message; --attach PATH  attach a file\n"
         "  --test                    \"Send Test Message\" instead\n"
         "  --personal-fields         fill {FirstName}, {FullName}, {Email}, {Category} (fallback\n"
         "                            {FirstName|friend}) in each recipient's own message (one\n"
         "                            message per recipient only)\n"
         "  --no-wait                 when every mail account is at its limit, stop (exit status 4)\n"
         "                            instead of waiting for the earliest opening; a later send\n"
         "                            continues the mailing"},
        {QStringLiteral("status"),
         "The last mailing's record (sent, refused with the server's reply, not yet sent) and each\n"
         "mail account's use of its per-minute, hour and day limits."},
        {QStringLiteral("harvest"),
         "Collects addresses from a mail folder (path below the root folder, names joined by /) or the\n"
         "contacts, from the senders (--from, the default), recipients or bodies. Without an action\n"
         "they are printed one a line; --add [--category C], --remove [--category C] or --bounce\n"
         "applies them."},
        {QStringLiteral("migrate"),
         "Copies the open list (every entry with its Index, the last Index given, the scan's notes,\n"
         "the daily tally, the pending confirmations, the send counts and the last mailing's record) to\n"
         "a database folder or a PostgreSQL database named by a postgresql:// URI, creating the table\n"
         "there when missing. A target holding entries is refused and left as it was; the copy is one\n"
         "transaction and the counts of both sides are compared at the end."},
        {QStringLiteral("stats"),
         "The list's health from the daily tally: per week (default the last 8, Monday first) the\n"
         "entries added, removed, removed by bounces, the bounces counted and each category's size\n"
         "at the week's end, tab-separated under a heading line.\n"
         "  --weeks N   how many weeks"},
    };
    return all;
}

// One option named in a usage text; takesValue means the next argument is its value and is not
// itself checked as an option.
struct KnownOption {
    QString name;
    bool takesValue = false;
};

// The options a usage text names: "--name" followed by a capitalised placeholder takes a value.
std::vector<KnownOption> optionsOf(const Command& c) {
    // Group 1 is the option name; group 2 is a following space and capital letter. In "--weeks N"
    // group 2 matches, so --weeks takes a value. In "--contacts | FOLDER" the space is followed by
    // "|", so --contacts takes none. A name repeated in the usage text gives repeated entries, and
    // lookups use the first.
    static const QRegularExpression option(QStringLiteral("(--[a-z][a-z-]*)( [A-Z])?"));
    std::vector<KnownOption> out;
    auto it = option.globalMatch(QString::fromUtf8(c.usage));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({m.captured(1), m.capturedLength(2) > 0});
    }
    return out;
}

// Arguments from the first "--" onward are never treated as options: for ["--subject", "x", "--",
// "--test"] the end is 2. With no "--", every argument counts.
qsizetype endOfOptions(const QStringList& args) {
    const qsizetype end = args.indexOf(QStringLiteral("--"));
    return end < 0 ? args.size() : end;
}

}  // namespace

// Writes the full help to the given stream and flushes it; the command lines come from the same
// table that runCli searches.
void printUsage(QTextStream& s) {
    s << "usage: mailvane-cli " << kGlobalOptions << " COMMAND [ARGS...]\n"
      << "       mailvane-cli COMMAND --help\n\ncommands:\n";
    for (const Command& c : commands()) s << "  " << c.name << (c.usage[0] ? " " : "") << c.usage << "\n";
    s << "\noptions:\n"
         "  --yes         answer Yes/OK/Retry to every question\n"
         "  --no          answer No/Cancel/OK to every question (the default)\n"
         "  --db DIR|URI  work on the database in DIR (or the PostgreSQL database of a\n"
         "                postgresql:// URI) instead of the one the settings name\n"
         "  --quiet       no progress line on a terminal\n"
         "\nexit status: 0 done, 1 ended on a failure, 2 bad usage, 3 no database could be opened,\n"
         "             4 a mailing stopped with every mail account at its limit (send --no-wait)\n";
    s.flush();
}

void printCommandUsage(const Command& c, QTextStream& s) {
    s << "usage: mailvane-cli " << kGlobalOptions << " " << c.name << (c.usage[0] ? " " : "") << c.usage << "\n";
    s.flush();
}

// The usage line comes first, then the summary when one exists for the command name; the stream is
// flushed either way.
void printCommandHelp(const Command& c, QTextStream& s) {
    printCommandUsage(c, s);
    const auto it = summaries().find(QString::fromUtf8(c.name));
    if (it != summaries().end()) s << "\n" << it->second << "\n";
    s.flush();
}

// Returns the first argument before the end of options that starts with "--" but is not named in
// the command's usage text, or an empty string when there is none. An option that takes a value
// skips the next argument, so for enter ["--category", "--x"] nothing is reported. Neither --help
// nor --quiet is named in any usage text. This check reports them unless the caller has already
// handled --help through asksForHelp and removed --quiet through takeQuiet.
QString unknownOption(const Command& c, const QStringList& args) {
    const std::vector<KnownOption> known = optionsOf(c);
    const qsizetype end = endOfOptions(args);
    for (qsizetype i = 0; i < end; ++i) {
        const QString& a = args.at(i);
        // Plain arguments, such as file names and option values not yet skipped, are passed over.
        if (!a.startsWith(QLatin1String("--"))) continue;
        const auto option = std::find_if(known.begin(), known.end(), [&](const KnownOption& o) { return o.name == a; });
        if (option == known.end()) return a;
        if (option->takesValue) ++i;
    }
    return {};
}

// A --help after "--" is an ordinary argument and does not count, so ["--", "--help"] gives false.
bool asksForHelp(const QStringList& args) {
    const qsizetype at = args.indexOf(QStringLiteral("--help"));
    return at >= 0 && at < endOfOptions(args);
}

bool takeQuiet(QStringList& args) {
    bool quiet = false;
    // Removes every --quiet before the first "--" and reports whether any was there. The end is
    // recomputed on each pass because each removal shifts the separator one place left. With
    // ["--quiet", "x", "--", "--quiet"], the first is removed, the end becomes 2, and the one
    // after "--" stays.
    for (qsizetype i = 0; i < endOfOptions(args);) {
        if (args.at(i) == QLatin1String("--quiet")) {
            // i is not advanced after a removal, since the next argument has moved into position
            // i.
            args.removeAt(i);
            quiet = true;
        } else {
            ++i;
        }
    }
    return quiet;
}

}  // namespace mv::cli
