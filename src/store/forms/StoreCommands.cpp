/*
 * Connects the data module to the main window's store menu items. The constructor registers two
 * callbacks: chooseFolder, which the module calls to open the folder dialog, and recentChanged,
 * which rebuilds the "Recent Databases.." submenu. It also enables and connects the open command.
 * Because the object is parented to the main window, these callbacks and connections last as long
 * as that window.
 */
#include "store/forms/StoreCommands.h"

#include <QAction>
#include <QMenu>

#include "store/forms/OpenDB.h"

namespace mv {

StoreCommands::StoreCommands(TdmML& dm, const ProgramContext& ctx, ui::Prompter& prompter,
                             MainWindowSlots& window, std::function<void()> updateCaption)
    : QObject(window.mainWindow), dm_(dm), window_(window), updateCaption_(std::move(updateCaption)) {
    const QString programFolder = ctx.programFolder;
    // The prompter is captured by reference, so it must outlive the data module's callback; the
    // program folder is captured as a copy.
    dm_.chooseFolder = [this, programFolder, &prompter] {
        return chooseDatabaseFolder(dm_, programFolder, prompter, window_.mainWindow);
    };
    dm_.recentChanged = [this] { rebuildRecentMenu(); };
    window_.mkOpenDB->setEnabled(true);
    connect(window_.mkOpenDB, &QAction::triggered, this, [this] { mkOpenDBClick(); });
    rebuildRecentMenu();
}

void StoreCommands::mkOpenDBClick() {
    dm_.PromptToLoadDB();
    if (updateCaption_) updateCaption_();
}

void StoreCommands::mkreopenonclick(QAction* item) {
    // The status tip holds the unescaped path; a null item passes an empty path.
    const QString path = item ? item->statusTip() : QString();
    // The caption is refreshed only when ReopenRecent reports success.
    if (dm_.ReopenRecent(path) && updateCaption_) updateCaption_();
}

void StoreCommands::rebuildRecentMenu() {
    QMenu* menu = window_.mkRecent;
    // The old items go later: the item being clicked may be the one that asked for this.
    for (QAction* a : menu->actions()) {
        menu->removeAction(a);
        a->deleteLater();
    }
    for (const QString& path : std::as_const(dm_.recent)) {
        // The caption shows the path unchanged: no accelerator is made from an "&" in it.
        QString caption = path;
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* item = new QAction(caption, menu);
        // The status tip keeps the raw path, which mkreopenonclick reads back.
        item->setStatusTip(path);
        item->setToolTip(path);
        menu->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { mkreopenonclick(item); });
    }
    menu->setEnabled(dm_.recentMenuEnabled());
    // The submenu's entry in its parent menu is disabled together with the submenu itself.
    menu->menuAction()->setEnabled(dm_.recentMenuEnabled());
}

}  // namespace mv
