// mailvane-cli folders: the folders of the mail layer's namespace, depth first in namespace
// order, one a line: the path (names joined by "/", starting with the store's name; a contacts
// folder's name followed by "*"), a tab, the item count, a tab, the unread count.
#include <functional>

#include "cli/Cli.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"

namespace mv::cli {

namespace {

int runFolders(Context& c) {
    try {
        const mail::Namespace ns = mail::Namespace::open(c.app.mail);
        std::function<void(const mail::Folder&, const QString&, int)> walk =
            [&](const mail::Folder& f, const QString& parent, int depth) {
                QString name = f.Name();
                if (f.DefaultItemType() == mail::olContactItem) name += QLatin1Char('*');
                const QString path = parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
                c.out << path << '\t' << f.Items().Count() << '\t' << f.UnReadItemCount() << '\n';
                if (depth > 64) return;
                const mail::FolderList sub = f.Folders();
                for (int i = 1; i <= sub.Count(); ++i) walk(sub.Item(i), path, depth + 1);
            };
        const mail::FolderList stores = ns.Folders();
        for (int i = 1; i <= stores.Count(); ++i) walk(stores.Item(i), QString(), 0);
        c.out.flush();
        return kOk;
    } catch (const mail::MailError& e) {
        c.out.flush();
        c.err << "mailvane-cli: " << e.message() << "\n";
        c.err.flush();
        return kFailed;
    }
}

}  // namespace

std::optional<Run> parseFolders(const QStringList& args, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: mailvane-cli folders\n";
        return std::nullopt;
    }
    return Run(runFolders);
}

}  // namespace mv::cli
