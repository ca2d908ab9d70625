#pragma once
// The main window: the button panel, the "Mailing List" group box that the list view fills, the
// menus, start-up steps 7 to 10 at the first show, and the shutdown order. Each subsystem wires
// its own commands in its own file (setupStore, setupListView, ...); a command whose work is not
// there stays disabled.
#include <QMainWindow>

#include "app/App.h"

class QAction;
class QMenu;
class QPushButton;
class QGroupBox;
class QVBoxLayout;
class QLineEdit;
class QListWidget;
class QTimer;

namespace mv {

namespace ui {
class QtUi;
}
class ListView;

class Tfrmmain : public QMainWindow {
    Q_OBJECT
public:
    Tfrmmain(App& app, ui::QtUi& qtui, QWidget* parent = nullptr);
    ~Tfrmmain() override;

    App& app;
    ui::QtUi& qtui;

    // Rebuilds the caption: the title and either "  DEBUG MODE" or "  (Database: path)".
    void UpdateCaption();
    void newformpreparation(bool starting) { app.newformpreparation(starting); }

    // Restores the window from the task bar and brings it to the front (a second start).
    void bringToFront();

    // Start-up steps 7 to 10, run once at the first show.
    void FormShow();
    bool firstShowDone() const { return firstShowDone_; }

    // --- Menus and commands (object names as the form's) --------------------------------------
    QMenu* mnuFile;
    QMenu* mnuEdit;
    QMenu* mnuView;
    QMenu* mnuHelp;
    QAction* mkOpenDB;
    QMenu* mkRecent;  // "Recent Databases.."
    QAction* mkSendMail;
    QAction* mkCheck;
    QAction* mkManual;
    QAction* mkScanFolders;
    QAction* mkScanContacts;
    QAction* mkImport;
    QAction* mkExport;
    QAction* SaveBackUpFile1;
    QAction* mkOptions;
    QAction* mkExit;
    QAction* mkFind;
    QAction* mkChangeCategory;
    QAction* ResetBounceCount1;
    QMenu* mkUserSendingRights;
    QAction* Usercansendmessages1;
    QAction* Usercannotsendmessages1;
    QAction* DeleteRecord1;
    QAction* mkaddtonever;
    QAction* mkAllowEditing;
    QMenu* mkOther;
    QAction* ResetBounceCountforallEntries1;
    QAction* DeleteAllEntries1;
    QAction* mkShowGroupPanel;
    QAction* mkColumnSelector;
    QAction* mkDisplayErrors;
    QAction* mkDisplayLog;
    QAction* mkHelp;
    QAction* mkFAQ;
    QAction* mkAbout;

    QPushButton* btnsend;
    QPushButton* btnCheck;
    QPushButton* btnManual;
    QPushButton* btnHelp;
    QPushButton* btnClose;

    // The "Mailing List" group box; the list view puts the filter panel, the grid and the count
    // label into its layout.
    QGroupBox* grpMailingList;
    QVBoxLayout* mailingListLayout;
    QWidget* buttonPanel;
    // The address cache, hidden in the button panel.
    QLineEdit* edtCachedGroup;
    QListWidget* lbCache;
    // The scan timer (off, 350 ms).
    QTimer* Timer1;
    // The list view: filter panel, grid, count label and the entry commands (setupListView).
    ListView* listView = nullptr;

    // --- The main window's own commands --------------------------------------------------------
    void HelpClick();
    void FAQClick();
    void AboutClick();

    // --- The store's commands (src/store/MainWindowStore.cpp) ----------------------------------
    // "Create/Open Mailing List DB..": the folder dialog, then the caption.
    void mkOpenDBClick();
    // An item of "Recent Databases..": opens the database of the item's hint.
    void mkreopenonclick(QAction* item);
    // Rebuilds the "Recent Databases.." submenu from the recent databases list.
    void rebuildRecentMenu();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Wiring of each subsystem, each defined in its own folder.
    void setupStore();
    void setupProcessing();
    void setupListView();
    void setupMailbox();
    void setupTransfer();
    void setupSending();
    // Start-up step 8 and shutdown step 1 (the list view).
    void startupListView();
    void shutdownListView();
    // Start-up step 10 (scan scheduling).
    void startupScanning();

    void buildMenus();
    void buildPanel();
    bool firstShowDone_ = false;
    bool shutdownDone_ = false;
};

}  // namespace mv
