/*
 * The folders below the root folder and their addresses are read through the mail layer.
 * harvestFolderTree builds a FolderNode tree whose texts mark contacts folders with "*";
 * folderPath and kindOfFolder turn a chosen path of texts back into names and a kind;
 * harvestAddresses then reopens that folder by name, one level at a time, and gathers addresses
 * into a BounceList. Lists of the mail layer are indexed from 1 to Count().
 */
#include "mailbox/Harvest.h"

#include <QRegularExpression>

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "mailbox/RequestInterpretation.h"
#include "mailbox/RootFolder.h"
#include "mailbox/SenderLookup.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/text/CaseFold.h"
#include "platform/ui/Ui.h"
#include "processing/Bounce.h"

namespace mv {

namespace {

// Deeper than any real mailbox; a folder tree that loops through links stops here.
constexpr int kMaxDepth = 64;

// Depth-first recursion; a node at kMaxDepth keeps its name and kind but gets no children.
FolderNode nodeOf(const mail::Folder& folder, int depth) {
    FolderNode node;
    node.name = folder.Name();
    node.contacts = folder.DefaultItemType() == mail::olContactItem;
    if (depth >= kMaxDepth) return node;
    const mail::FolderList sub = folder.Folders();
    for (int i = 1; i <= sub.Count(); ++i) node.children.push_back(nodeOf(sub.Item(i), depth + 1));
    return node;
}

// An "@" that is not the first character.
bool atAfterFirst(const QString& address) { return address.indexOf(QLatin1Char('@')) >= 1; }

}  // namespace

std::vector<FolderNode> harvestFolderTree(const Settings& settings, const mail::Namespace& ns,
                                          ui::Prompter& prompter) {
    // findRootFolder has already warned when it returns nothing; this throw only ends the walk.
    const std::optional<mail::Folder> root = findRootFolder(settings, ns, prompter);
    if (!root) throw mail::MailError(QStringLiteral("The root folder could not be opened"));
    std::vector<FolderNode> tree;
    const mail::FolderList top = root->Folders();
    for (int i = 1; i <= top.Count(); ++i) tree.push_back(nodeOf(top.Item(i), 1));
    return tree;
}

QString firstContactsFolder(const std::vector<FolderNode>& tree) {
    for (const FolderNode& node : tree)
        if (node.contacts) return node.name;
    return QString();
}

// Each name descends one level, taking the first node that matches by sameText; an empty path
// leaves found null and gives Messages.
FolderKind kindOfFolder(const std::vector<FolderNode>& tree, const QStringList& path) {
    const std::vector<FolderNode>* level = &tree;
    const FolderNode* found = nullptr;
    for (const QString& name : path) {
        found = nullptr;
        for (const FolderNode& node : *level)
            if (sameText(node.name, name)) {
                found = &node;
                break;
            }
        if (!found) return FolderKind::Messages;
        level = &found->children;
    }
    return found && found->contacts ? FolderKind::Contacts : FolderKind::Messages;
}

QStringList folderPath(const QStringList& texts) {
    QStringList names;
    // Only one trailing "*" is removed: "Contacts*" gives "Contacts".
    for (const QString& t : texts) names << (t.endsWith(QLatin1Char('*')) ? t.chopped(1) : t);
    return names;
}

std::optional<QStringList> harvestAddresses(HarvestContext& ctx, const QStringList& path, FolderKind kind,
                                            const HarvestFields& fields) {
    // Sorted, without duplicates in any letter case, the form met first kept: the structure of
    // the scan's bounce list.
    BounceList found;
    try {
        const std::optional<mail::Folder> root = findRootFolder(ctx.settings, ctx.mail, ctx.prompter);
        std::optional<mail::Folder> folder = root;
        for (const QString& name : path) {
            try {
                if (!folder) throw mail::MailError(QStringLiteral("no root folder"));
                // A missing root or a name that cannot be opened both land in the warning naming
                // that folder, not in the outer handler.
                folder = folder->Folders().Item(name);
            } catch (const std::exception&) {
                ctx.prompter.warning(QStringLiteral("The folder, ") + name + QStringLiteral(", could not be opened"));
                return std::nullopt;
            }
        }
        // An empty path would leave the root itself; it is handled as a failure by the outer
        // handler.
        if (!folder || path.isEmpty()) throw mail::MailError(QStringLiteral("no folder"));

        // One look-up per harvest: a declined switch question is not asked again in it.
        SenderLookup senders(ctx.settings, ctx.prompter, ctx.mail.system(), true);
        const mail::ItemList items = folder->Items();
        const int count = items.Count();
        const QString message = QStringLiteral("Scanning Entries from ") + folder->Name();
        // Items are read from last to first; the position counts up: with 10 items, i = 10 gives 0
        // and i = 1 gives 9.
        for (int i = count; i >= 1; --i) {
            if (ctx.progress) ctx.progress(message, count - i, count);
            try {
                const mail::MailItem item = items.Item(i);
                if (kind == FolderKind::Contacts) {
                    const QString email = item.Email1Address();
                    // A field holding several addresses separated by ";" yields each trimmed
                    // piece: "a@x; b@y" gives two.
                    if (email.contains(QLatin1Char(';'))) {
                        for (const QString& piece : email.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                            if (!piece.trimmed().isEmpty()) found.add(piece.trimmed());
                    } else if (!email.isEmpty()) {
                        found.add(email);
                    }
                    continue;
                }
                if (fields.from) {
                    const Sender sender = senders.lookup(item, *folder);
                    // With method 2 an address needs an "@" after its first character; other
                    // methods' addresses are taken as returned.
                    if (!sender.address.isEmpty() && (sender.method != 2 || atAfterFirst(sender.address)))
                        found.add(sender.address);
                }
                if (fields.recipients) {
                    const mail::RecipientList recipients = item.RECIPIENTs();
                    // Each recipient has its own try, so one unreadable recipient does not drop
                    // the rest of the message.
                    for (int r = recipients.Count(); r >= 1; --r) {
                        try {
                            const QString address = recipients.Item(r).Address();
                            if (atAfterFirst(address)) found.add(address);
                        } catch (const std::exception&) {
                        }
                    }
                }
                if (fields.body) {
                    // The body is split at CRLF, LF or CR alike, and addresses on the except list
                    // are handled by extractemailaddresses.
                    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
                    QStringList addresses;
                    extractemailaddresses(item.body().split(lineBreak), addresses, ctx.settings, ctx.lists.except);
                    for (const QString& a : std::as_const(addresses)) found.add(a);
                }
            } catch (const std::exception&) {
                // A message that cannot be read gives what it gave so far.
            }
        }
    } catch (const std::exception&) {
        // Any failure outside a single item, such as the root or folder opening throwing here,
        // ends the harvest with this notice.
        ctx.prompter.information(QStringLiteral("er"));
        return std::nullopt;
    }
    // The list is taken from the BounceList, sorted with the first spelling of each address kept.
    return found.items();
}

}  // namespace mv
