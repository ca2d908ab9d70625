/*
 * Resolves the root folder from the namespace's top-level folders according to the RootFolder
 * setting. Any exception from the namespace or the look-up becomes a single warning and an empty
 * result, so callers must check the optional before using it.
 */
#include "mailbox/RootFolder.h"

#include "records/Settings.h"
#include "platform/mail/MailNamespace.h"
#include "platform/ui/Ui.h"

namespace mv {

std::optional<mail::Folder> findRootFolder(const Settings& settings, const mail::Namespace& ns,
                                           ui::Prompter& prompter) {
    try {
        const mail::FolderList stores = ns.Folders();
        // Item indices start at 1, so this is the first top-level folder.
        if (settings.RootFolder == QLatin1String("<Root>")) return stores.Item(1);
        const QString name = settings.RootFolder.isEmpty() ? QStringLiteral("Personal Folders") : settings.RootFolder;
        return stores.Item(name);
    } catch (const std::exception&) {
        prompter.warning(QStringLiteral("Error accessing your Outlook Root Folder.  You may need to amend your "
                                        "settings under 'File|Options, Advanced..'"));
        return std::nullopt;
    }
}

}  // namespace mv
