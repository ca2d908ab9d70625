#pragma once
// The store's commands in the main window: "Create/Open Mailing List DB.." and the
// "Recent Databases.." submenu; and the folder dialog the data module opens when no database
// could be opened.
#include <QObject>
#include <functional>

#include "records/ProgramContext.h"
#include "records/MainWindowCommands.h"
#include "platform/ui/Ui.h"
#include "store/MLdata.h"

class QAction;

namespace mv {

class StoreCommands : public QObject, public MainWindowCommands {
    Q_OBJECT
public:
    // updateCaption: the main window's UpdateCaption, after every change of database.
    StoreCommands(TdmML& dm, const ProgramContext& ctx, ui::Prompter& prompter, MainWindowSlots& window,
                  std::function<void()> updateCaption);

    // "Create/Open Mailing List DB..": the folder dialog, then the caption.
    void mkOpenDBClick();
    // An item of "Recent Databases..": opens the database of the item's hint.
    void mkreopenonclick(QAction* item);
    // Rebuilds the "Recent Databases.." submenu from the recent databases list.
    void rebuildRecentMenu();

private:
    TdmML& dm_;
    MainWindowSlots& window_;
    std::function<void()> updateCaption_;
};

}  // namespace mv
