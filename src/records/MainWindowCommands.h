#pragma once
// How a subsystem offers its commands to the main window without being part of it. The window
// hands out MainWindowSlots: its menus, actions, buttons and the places the list view fills (all
// made, disabled, by the window). A subsystem's commands object, kept in that subsystem's forms/
// folder, enables and connects the ones it serves when it is made; the composition root makes
// one per subsystem with that subsystem's own narrow context. A command nobody serves stays
// disabled.
class QAction;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace mv {

struct MainWindowSlots {
    // The main window itself: the parent of the subsystems' dialogs.
    QWidget* mainWindow = nullptr;

    // Menus and commands, named as the form's.
    QMenu* mnuFile = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mkOpenDB = nullptr;
    QMenu* mkRecent = nullptr;  // "Recent Databases.."
    QAction* mkSendMail = nullptr;
    QAction* mkCheck = nullptr;
    QAction* mkManual = nullptr;
    QAction* mkScanFolders = nullptr;
    QAction* mkScanContacts = nullptr;
    QAction* mkImport = nullptr;
    QAction* mkExport = nullptr;
    QAction* SaveBackUpFile1 = nullptr;
    QAction* mkOptions = nullptr;
    QAction* mkMailAccounts = nullptr;
    QAction* mkExit = nullptr;
    QAction* mkFind = nullptr;
    QAction* mkChangeCategory = nullptr;
    QAction* ResetBounceCount1 = nullptr;
    QMenu* mkUserSendingRights = nullptr;
    QAction* Usercansendmessages1 = nullptr;
    QAction* Usercannotsendmessages1 = nullptr;
    QAction* DeleteRecord1 = nullptr;
    QAction* mkaddtonever = nullptr;
    QAction* mkAllowEditing = nullptr;
    QMenu* mkOther = nullptr;
    QAction* ResetBounceCountforallEntries1 = nullptr;
    QAction* DeleteAllEntries1 = nullptr;
    QAction* mkShowGroupPanel = nullptr;
    QAction* mkColumnSelector = nullptr;
    QAction* mkListHealth = nullptr;  // "List Health..."
    QAction* mkDisplayErrors = nullptr;
    QAction* mkDisplayLog = nullptr;
    QAction* mkHelp = nullptr;
    QAction* mkFAQ = nullptr;
    QAction* mkAbout = nullptr;

    QPushButton* btnsend = nullptr;
    QPushButton* btnCheck = nullptr;
    QPushButton* btnManual = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnClose = nullptr;

    // The "Mailing List" group box; the list view puts the filter panel, the grid and the count
    // label into its layout.
    QGroupBox* grpMailingList = nullptr;
    QVBoxLayout* mailingListLayout = nullptr;
    QWidget* buttonPanel = nullptr;
    // The address cache, hidden in the button panel.
    QLineEdit* edtCachedGroup = nullptr;
    QListWidget* lbCache = nullptr;
    // The scan timer (off, 350 ms).
    QTimer* Timer1 = nullptr;
};

// A subsystem's part of the main window. It connects its commands when it is made; start-up and
// shutdown steps that belong to it run when the composition root calls them, in the window's
// order.
class MainWindowCommands {
public:
    virtual ~MainWindowCommands() = default;
    // At the window's first show (the subsystem's start-up step).
    virtual void startup() {}
    // When the window closes (the subsystem's shutdown step).
    virtual void shutdown() {}
};

}  // namespace mv
