/*
 * Checks and creates folders for a chosen database location. acceptChosenFolder passes server
 * locations and existing folders, and otherwise goes to createFolderWithQuestion. That function
 * asks first when told to, then creates each missing level from the outermost in. If one level
 * fails, it removes the levels it made itself.
 */
#include "store/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "platform/engine/EntryTable.h"

namespace mv {

bool folderExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString addTrailingSeparator(const QString& path) {
    // An empty path stays empty and never gains a lone "/".
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}

bool createFolderWithQuestion(const QString& path, bool ask, ui::Prompter& prompter) {
    // Such short paths are refused before any question is asked; "/ab" is one example.
    if (path.size() < 4) return false;
    if (ask && prompter.ask(ui::Icon::Information,
                            QStringLiteral("The directory, ") + path +
                                QStringLiteral(" does not exist.  Would you like to create it?"),
                            ui::Buttons::OKCancel) != ui::Answer::OK)
        return false;
    const QString full = addTrailingSeparator(path);
    const QString failure =
        QStringLiteral("An error was encountered whilst trying to create the directory, ") + full;
    QStringList made;
    try {
        // The levels to make, outermost first; the separator of the root ("/" at the start) is
        // no level of its own.
        QStringList missing;
        // Take "/data/mv", which becomes "/data/mv/". Starting at index 1 skips the root
        // separator, so "/data/" and "/data/mv/" are the candidates, and only missing ones are
        // listed. The order matters because mkdir makes a single level.
        for (qsizetype i = 1; i < full.size(); ++i) {
            if (full.at(i) != QLatin1Char('/')) continue;
            const QString level = full.left(i + 1);
            if (!folderExists(level)) missing << level;
        }
        for (const QString& level : std::as_const(missing)) {
            if (!QDir().mkdir(level)) {
                // Removal runs innermost first, because rmdir removes only an empty folder.
                for (auto it = made.crbegin(); it != made.crend(); ++it) QDir().rmdir(*it);
                prompter.warning(failure);
                return false;
            }
            made << level;
        }
        // This is also true when the list of missing levels was empty, meaning every level already
        // existed.
        return true;
    } catch (const std::exception&) {
        for (auto it = made.crbegin(); it != made.crend(); ++it) QDir().rmdir(*it);
        prompter.warning(failure);
        return false;
    }
}

bool acceptChosenFolder(const QString& path, ui::Prompter& prompter) {
    // A server's location is no folder to create; the opening reaches the server.
    if (engine::EntryTable::isServer(path) || folderExists(path)) return true;
    return createFolderWithQuestion(path, true, prompter);
}

}  // namespace mv
