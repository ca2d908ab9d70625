#pragma once
// The desktop program's part of the composition root: the main window, each subsystem's commands
// in it (each given its own narrow context), the list view's hooks, and the order of the start-up
// steps at the first show and of the shutdown steps. Lives as long as the window.
#include <memory>
#include <vector>

#include "app/App.h"
#include "app/forms/OLMLmain.h"

namespace mv {

namespace ui {
class QtUi;
}
class ListView;
class StoreCommands;
class ProcessingCommands;
class MailboxCommands;
class TransferCommands;
class Tdlgoptions;
class SendingCommands;

class Desktop {
public:
    // Start-up step 1. The title captions the program's boxes (QtUi) and starts the main window's
    // caption; the toolkit's application display name stays unset, because the window system
    // would append it to every window title, so that no window showed its own caption.
    static void setApplicationTitle();

    Desktop(App& app, ui::QtUi& qtui);
    // Shutdown steps 3 and 4, as the window is destroyed: DBPath and recent.txt.
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    App& app;
    Tfrmmain window;
    // The subsystems' parts of the window (owned by the window, as its children).
    StoreCommands* store;
    ProcessingCommands* processing;
    ListView* listView;
    MailboxCommands* mailbox;
    TransferCommands* transfer;
    // The options dialog lives as long as the window (start-up step 5).
    Tdlgoptions* options;

    // "Options..": the options dialog, modal, inside the newformpreparation bracket; afterwards
    // the periodic check is armed again.
    void mkOptionsClick();
    SendingCommands* sending;

private:
    // Start-up steps 7 to 10 and shutdown steps 1 and 2.
    void firstShow();
    void close();
};

}  // namespace mv
