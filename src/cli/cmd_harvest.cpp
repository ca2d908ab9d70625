// mailvane-cli harvest: the harvesting dialog without its window. The folder (names below the
// root folder joined by "/") or, with --contacts, the first contacts folder is harvested for the
// chosen fields (--from when none is given); without an action the addresses found are printed
// one a line, with one "Process Entries" applies it.
#include "cli/Cli.h"
#include "mailbox/Harvest.h"
#include "mailbox/ProcessEntries.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"

namespace mv::cli {

namespace {

// The options parseHarvest collects, copied whole into the run's closure.
struct HarvestArgs {
    bool contacts = false;
    QString folder;
    // All three start off; parseHarvest turns on from when neither recipients nor body was asked
    // for.
    HarvestFields fields{false, false, false};
    // Empty means the found addresses are printed; set, they go through ProcessEntries in that
    // mode.
    std::optional<ProcessingChoice::Mode> action;
    bool haveCategory = false;
    QString category;
};

// Opens the mail namespace twice: once to build the folder tree that resolves the folder and its
// kind, then again for the harvest itself. A mail error while building the tree fails the command
// with its message.
int runHarvest(Context& c, const HarvestArgs& a) {
    std::vector<FolderNode> tree;
    try {
        const mail::Namespace ns = mail::Namespace::open(c.app.mail);
        tree = harvestFolderTree(c.app.settings, ns, c.app.ui.prompter);
    } catch (const mail::MailError& e) {
        c.app.ui.prompter.error(e.message());
        return kFailed;
    }
    QStringList path;
    FolderKind kind = FolderKind::Messages;
    if (a.contacts) {
        // Empty when the tree holds no contacts folder, which ends the command with a warning.
        const QString name = firstContactsFolder(tree);
        if (name.isEmpty()) {
            c.app.ui.prompter.warning(QStringLiteral("Your Contacts folder could not be found"));
            return kFailed;
        }
        path << name;
        kind = FolderKind::Contacts;
    } else {
        // Empty parts are dropped before folderPath, so "/Inbox//News/" gives the names Inbox and
        // News.
        path = folderPath(a.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts));
        // The folder's kind comes from the tree, so a contacts folder named by path is harvested
        // as one.
        kind = kindOfFolder(tree, path);
    }

    std::optional<QStringList> found;
    try {
        mail::Namespace ns = mail::Namespace::open(c.app.mail);
        HarvestContext hc{c.app.settings, c.app.lists, c.app.ui.prompter, ns,
                          [&c](const QString& message, int position, int maximum) {
                              c.app.processing.showprogress(true, position, message, maximum);
                          }};
        found = harvestAddresses(hc, path, kind, a.fields);
    } catch (const mail::MailError&) {
        // A mail error during the harvest leaves found empty, so the command fails after the
        // progress display is hidden.
        c.app.ui.prompter.information(QStringLiteral("er"));
    }
    // Runs on both paths, hiding the progress before anything is printed or processed.
    c.app.processing.showprogress(false, 0, QString(), 0);
    if (!found) return kFailed;

    if (!a.action) {
        // Printing mode: one address a line, then success.
        for (const QString& address : std::as_const(*found)) c.out << address << '\n';
        c.out.flush();
        return kOk;
    }
    ProcessingChoice choice;
    choice.mode = *a.action;
    // Bounce takes no category; Add falls back to the default category when none was given.
    if (choice.mode == ProcessingChoice::Mode::Add) {
        // The dialog opens with the default category in its box.
        choice.addCategory = a.haveCategory ? a.category : c.app.settings.defaultcategory;
    } else if (choice.mode == ProcessingChoice::Mode::Remove) {
        // Without --category the removal is not limited to one category.
        choice.removeFromCategory = a.haveCategory;
        choice.removeCategory = a.category;
    }
    // Processes the found addresses under the harvest label; success needs an outcome that ran to
    // its end.
    const std::optional<ImportOutcome> outcome = ProcessEntries(c.app.processing, choice, *found, kHarvestLabel);
    return outcome && outcome->ranToEnd() ? kOk : kFailed;
}

}  // namespace

// Parses a copy of the arguments; a repeated action, a second --category, a second folder, or an
// unknown option fails with "unexpected argument".
std::optional<Run> parseHarvest(const QStringList& argsIn, QTextStream& err) {
    QStringList args = argsIn;
    HarvestArgs h;
    bool haveFolder = false;
    // Only one of --add, --remove and --bounce is allowed; a second one returns false and the
    // argument is reported.
    auto setAction = [&](ProcessingChoice::Mode m) {
        if (h.action) return false;
        h.action = m;
        return true;
    };
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        bool ok = true;
        if (a == QLatin1String("--contacts")) h.contacts = true;
        else if (a == QLatin1String("--from")) h.fields.from = true;
        else if (a == QLatin1String("--recipients")) h.fields.recipients = true;
        else if (a == QLatin1String("--body")) h.fields.body = true;
        else if (a == QLatin1String("--add")) ok = setAction(ProcessingChoice::Mode::Add);
        else if (a == QLatin1String("--remove")) ok = setAction(ProcessingChoice::Mode::Remove);
        else if (a == QLatin1String("--bounce")) ok = setAction(ProcessingChoice::Mode::Bounce);
        else if (a == QLatin1String("--category") && !args.isEmpty() && !h.haveCategory) {
            h.category = args.takeFirst();
            h.haveCategory = true;
        } else if (a == QLatin1String("--") && args.size() == 1 && !haveFolder) {
            h.folder = args.takeFirst();
            haveFolder = true;
        } else if (!a.startsWith(QLatin1String("--")) && !haveFolder) {
            h.folder = a;
            haveFolder = true;
        } else {
            ok = false;
        }
        if (!ok) {
            err << "mailvane-cli harvest: unexpected argument " << a << "\n";
            return std::nullopt;
        }
    }
    // Exactly one of --contacts and a folder must be given. A folder made only of slashes, such as
    // "/", leaves no names and fails the same way.
    if (h.contacts == haveFolder || (haveFolder && folderPath(h.folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)).isEmpty())) {
        err << "mailvane-cli harvest: give either --contacts or a folder\n";
        return std::nullopt;
    }
    // A contacts folder allows only the default from field.
    if (h.contacts && (h.fields.recipients || h.fields.body)) {
        err << "mailvane-cli harvest: a contacts folder gives only its contacts' addresses\n";
        return std::nullopt;
    }
    // --category without any action also fails, since an empty action matches neither mode.
    if (h.haveCategory && h.action != ProcessingChoice::Mode::Add && h.action != ProcessingChoice::Mode::Remove) {
        err << "mailvane-cli harvest: --category goes with --add or --remove\n";
        return std::nullopt;
    }
    // With no field chosen, or only --from, the sender's address is harvested.
    if (!h.fields.recipients && !h.fields.body) h.fields.from = true;
    return [h](Context& c) { return runHarvest(c, h); };
}

}  // namespace mv::cli
