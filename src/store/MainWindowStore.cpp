// The main window's commands of this subsystem: "Create/Open Mailing List DB.." and the
// "Recent Databases.." submenu.
#include <QAction>
#include <QMenu>

#include "app/OLMLmain.h"
#include "store/OpenDB.h"

namespace mv {

void Tfrmmain::setupStore() {
    app.data.chooseFolder = [this] { return chooseDatabaseFolder(app, this); };
    app.data.recentChanged = [this] { rebuildRecentMenu(); };
    mkOpenDB->setEnabled(true);
    connect(mkOpenDB, &QAction::triggered, this, [this] { mkOpenDBClick(); });
    rebuildRecentMenu();
}

void Tfrmmain::mkOpenDBClick() {
    app.data.PromptToLoadDB();
    UpdateCaption();
}

void Tfrmmain::mkreopenonclick(QAction* item) {
    const QString path = item ? item->statusTip() : QString();
    if (app.data.ReopenRecent(path)) UpdateCaption();
}

void Tfrmmain::rebuildRecentMenu() {
    // The old items go later: the item being clicked may be the one that asked for this.
    for (QAction* a : mkRecent->actions()) {
        mkRecent->removeAction(a);
        a->deleteLater();
    }
    for (const QString& path : std::as_const(app.data.recent)) {
        // The caption shows the path unchanged: no accelerator is made from an "&" in it.
        QString caption = path;
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* item = new QAction(caption, mkRecent);
        item->setStatusTip(path);
        item->setToolTip(path);
        mkRecent->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { mkreopenonclick(item); });
    }
    mkRecent->setEnabled(app.data.recentMenuEnabled());
    mkRecent->menuAction()->setEnabled(app.data.recentMenuEnabled());
}

}  // namespace mv
