#pragma once
// Address harvesting: the addresses of a mail folder's messages (senders, recipients, addresses
// in the text) or of a contacts folder, gathered into one sorted list without duplicates
// (compared without regard to letter case; the form met first stays), which the operator edits
// and then applies through "Process Entries" (ProcessEntries.h).
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace mv {

struct Settings;
struct RuleLists;
namespace ui {
class Prompter;
}
namespace mail {
class Namespace;
}

// What one harvest works with.
struct HarvestContext {
    // GetSenderMethod changes when the operator accepts a switch of the sender look-up.
    Settings& settings;
    const RuleLists& lists;
    ui::Prompter& prompter;
    mail::Namespace& mail;
    // The progress display: message, position, maximum (optional).
    std::function<void(const QString& message, int position, int maximum)> progress;
};

enum class FolderKind { Messages, Contacts };

// The field choices. With kind Contacts only the contact's e-mail field is read.
struct HarvestFields {
    bool from = true;         // chkfrom
    bool recipients = false;  // CHKRECIPIENTS
    bool body = false;        // chkbody
};

// One folder below the root folder, with its subfolders in the mail layer's order.
struct FolderNode {
    QString name;
    bool contacts = false;  // its default item type is 2
    std::vector<FolderNode> children;
    // The tree's text: the name, with "*" for a contacts folder.
    QString text() const { return contacts ? name + QLatin1Char('*') : name; }
};

// The folders below the root folder, depth first. A root that cannot be reached is warned about
// (see RootFolder.h); the walk then fails with MailError.
std::vector<FolderNode> harvestFolderTree(const Settings& settings, const mail::Namespace& ns,
                                          ui::Prompter& prompter);

// The name of the first top-level folder that holds contacts; empty when there is none (one
// nested deeper is not looked for).
QString firstContactsFolder(const std::vector<FolderNode>& tree);

// The kind of the folder at path (names compared without regard to letter case): Contacts when
// the tree marks it so, else Messages (also when the tree does not hold it).
FolderKind kindOfFolder(const std::vector<FolderNode>& tree, const QStringList& path);

// A path of tree texts: each name without a trailing "*".
QStringList folderPath(const QStringList& texts);

// Harvests the folder at path (names from the top level below the root folder down). nullopt
// when it did not run to its end: a folder of the path could not be opened ("The folder, NAME,
// could not be opened") or another failure ("er"); both were shown. A failing item is skipped.
std::optional<QStringList> harvestAddresses(HarvestContext& ctx, const QStringList& path, FolderKind kind,
                                            const HarvestFields& fields);

}  // namespace mv
