/*
 * Builds the main window's widgets and carries its own commands. The constructor sizes and centres
 * the window, makes the timer, builds the menus and the button panel, and then makes the window
 * the parent of the Qt interface's boxes; the destructor undoes that last step. Most menu entries
 * and panel buttons start disabled and carry object names, so that other code can find, enable and
 * connect them. Only exit, help, the frequently asked questions, about, and the panel's help and
 * close are enabled and connected here. Two flags on the window make the first show run
 * onFirstShow once and the first close run onClose once.
 */
#include "app/forms/OLMLmain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/forms/About.h"
#include "platform/ui/QtUi.h"

namespace mv {

Tfrmmain::Tfrmmain(const ProgramContext& ctx, const Settings& settings, ui::Ui u, ui::QtUi& q, QWidget* parent)
    : QMainWindow(parent), ctx_(ctx), settings_(settings), ui_(u), qtui_(q) {
    mainWindow = this;
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(kApplicationTitle);
    resize(630, 460);
    // Centres the window on the primary screen's available area, which leaves out task bars.
    // Example: an area of 1920x1040 at the origin has its centre at (960,520); taking away half of
    // 630x460, which is (315,230), puts the top-left corner at (645,290). With no primary screen
    // the window keeps the position the system gives it.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
    // The timer gets its interval of 350 ms here but is neither connected nor started in this
    // file.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(350);
    buildMenus();
    buildPanel();
    // Comes last, after the menus and panel exist, so that boxes the Qt interface raises from then
    // on are parented to this window.
    qtui_.setParentWindow(this);
}

Tfrmmain::~Tfrmmain() {
    // Clears the parent so that the Qt interface keeps no pointer to a window that is being
    // destroyed.
    qtui_.setParentWindow(nullptr);
}

void Tfrmmain::buildMenus() {
    // Adds an action with an object name and leaves it disabled unless enabled is passed, so that
    // a command stays unusable until something turns it on.
    auto action = [this](QMenu* menu, const char* name, const QString& caption, bool enabled = false) {
        auto* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        return a;
    };
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mkOpenDB = action(mnuFile, "mkOpenDB", QStringLiteral("Create/Open Mailing List DB.."));
    mkRecent = mnuFile->addMenu(QStringLiteral("Recent Databases.."));
    mkRecent->setObjectName(QStringLiteral("mkRecent"));
    // A disabled submenu cannot be opened, so the recent list is out of reach until it is enabled.
    mkRecent->setEnabled(false);
    mnuFile->addSeparator();
    mkSendMail = action(mnuFile, "mkSendMail", QStringLiteral("Send E-mail to Mailing List.."));
    mkCheck = action(mnuFile, "mkCheck", QStringLiteral("Check Outlook for New Entries"));
    mkManual = action(mnuFile, "mkManual", QStringLiteral("Manually Enter Entries.."));
    mkScanFolders = action(mnuFile, "mkScanFolders", QStringLiteral("Scan Outlook Folders for e-mail addresses.."));
    mkScanContacts = action(mnuFile, "mkScanContacts", QStringLiteral("Scan Outlook Contacts for e-mail addresses.."));
    mnuFile->addSeparator();
    mkImport = action(mnuFile, "mkImport", QStringLiteral("Import Mailing List Entries.."));
    mkExport = action(mnuFile, "mkExport", QStringLiteral("Export Mailing List Entries.."));
    SaveBackUpFile1 = action(mnuFile, "SaveBackUpFile1", QStringLiteral("Save Back Up File.."));
    mnuFile->addSeparator();
    mkOptions = action(mnuFile, "mkOptions", QStringLiteral("Options.."));
    mkMailAccounts = action(mnuFile, "mkMailAccounts", QStringLiteral("Mail Accounts.."));
    mnuFile->addSeparator();
    // Exit is enabled from the start. It closes the window, so it goes through closeEvent and
    // therefore through onClose.
    mkExit = action(mnuFile, "mkExit", QStringLiteral("Exit"), true);
    connect(mkExit, &QAction::triggered, this, &QWidget::close);

    mnuEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mkFind = action(mnuEdit, "mkFind", QStringLiteral("Find Record.."));
    mnuEdit->addSeparator();
    mkChangeCategory = action(mnuEdit, "mkChangeCategory", QStringLiteral("Change List Category to.."));
    ResetBounceCount1 = action(mnuEdit, "ResetBounceCount1", QStringLiteral("Reset Bounce Count "));
    mkUserSendingRights = mnuEdit->addMenu(QStringLiteral("User Sending Rights"));
    mkUserSendingRights->setObjectName(QStringLiteral("mkUserSendingRights"));
    Usercansendmessages1 = action(mkUserSendingRights, "Usercansendmessages1", QStringLiteral("User can send messages"));
    Usercannotsendmessages1 =
        action(mkUserSendingRights, "Usercannotsendmessages1", QStringLiteral("User cannot send messages"));
    // Disabling the submenu hides both of its actions, whatever their own state, until the submenu
    // itself is enabled.
    mkUserSendingRights->setEnabled(false);
    DeleteRecord1 = action(mnuEdit, "DeleteRecord1", QStringLiteral("Delete Record"));
    mkaddtonever = action(mnuEdit, "mkaddtonever", QStringLiteral("Move Record to Blocked Addresses List"));
    mnuEdit->addSeparator();
    mkAllowEditing = action(mnuEdit, "mkAllowEditing", QStringLiteral("Allow In-line Editing"));
    mkAllowEditing->setCheckable(true);
    mkOther = mnuEdit->addMenu(QStringLiteral("Other"));
    mkOther->setObjectName(QStringLiteral("mkOther"));
    ResetBounceCountforallEntries1 =
        action(mkOther, "ResetBounceCountforallEntries1", QStringLiteral("Reset Bounce Count for all Entries"));
    DeleteAllEntries1 = action(mkOther, "DeleteAllEntries1", QStringLiteral("Delete All Entries"));

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mkShowGroupPanel = action(mnuView, "mkShowGroupPanel", QStringLiteral("Show Grouping Panel"));
    mkShowGroupPanel->setCheckable(true);
    mkColumnSelector = action(mnuView, "mkColumnSelector", QStringLiteral("Column Selector.."));
    mkListHealth = action(mnuView, "mkListHealth", QStringLiteral("List Health..."));
    mnuView->addSeparator();
    mkDisplayErrors = action(mnuView, "mkDisplayErrors", QStringLiteral("Display Errors.."));
    mkDisplayLog = action(mnuView, "mkDisplayLog", QStringLiteral("Display Log.."));

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mkHelp = action(mnuHelp, "mkHelp", QStringLiteral("Help.."), true);
    mkFAQ = action(mnuHelp, "mkFAQ", QStringLiteral("Frequently Asked Questions.."), true);
    mnuHelp->addSeparator();
    mkAbout = action(mnuHelp, "mkAbout", QStringLiteral("About.."), true);
    // Only the help menu's three actions get connections here; every other action waits for
    // outside code to connect it.
    connect(mkHelp, &QAction::triggered, this, &Tfrmmain::HelpClick);
    connect(mkFAQ, &QAction::triggered, this, &Tfrmmain::FAQClick);
    connect(mkAbout, &QAction::triggered, this, &Tfrmmain::AboutClick);
}

void Tfrmmain::buildPanel() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlmain"));
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(6, 6, 6, 6);

    grpMailingList = new QGroupBox(QStringLiteral("Mailing List"), central);
    grpMailingList->setObjectName(QStringLiteral("grpMailingList"));
    mailingListLayout = new QVBoxLayout(grpMailingList);
    mailingListLayout->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(grpMailingList, 1);

    buttonPanel = new QWidget(central);
    buttonPanel->setObjectName(QStringLiteral("pnlbuttons"));
    buttonPanel->setFixedWidth(150);
    auto* col = new QVBoxLayout(buttonPanel);
    col->setContentsMargins(4, 8, 0, 0);
    // The long captions of the panel fill its width; only the short ones carry an icon.
    auto button = [this](const char* name, const QString& caption, QStyle::StandardPixmap icon) {
        // SP_CustomBase serves as the "no icon" marker, so the long captions get a plain button
        // that uses the panel's whole width.
        auto* b = icon == QStyle::SP_CustomBase ? new QPushButton(caption, buttonPanel)
                                                : new QPushButton(style()->standardIcon(icon), caption, buttonPanel);
        b->setObjectName(QLatin1String(name));
        b->setMinimumHeight(34);
        b->setEnabled(false);
        return b;
    };
    btnsend = button("btnsend", QStringLiteral("Send E-Mail to List"), QStyle::SP_CustomBase);
    btnCheck = button("btnCheck", QStringLiteral("Check for New Entries"), QStyle::SP_CustomBase);
    // Makes Check the default button of the panel even though it starts disabled.
    btnCheck->setDefault(true);
    btnManual = button("btnManual", QStringLiteral("Manually Enter Entries"), QStyle::SP_CustomBase);
    btnHelp = button("btnHelp", QStringLiteral("Help"), QStyle::SP_DialogHelpButton);
    btnClose = button("btnClose", QStringLiteral("Close"), QStyle::SP_DialogCloseButton);
    // The panel's help and close buttons are enabled; the other three stay disabled as the helper
    // left them.
    btnHelp->setEnabled(true);
    btnClose->setEnabled(true);
    connect(btnHelp, &QPushButton::clicked, this, &Tfrmmain::HelpClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    col->addWidget(btnsend);
    col->addWidget(btnCheck);
    col->addWidget(btnManual);
    col->addStretch(1);
    col->addWidget(btnHelp);
    col->addWidget(btnClose);

    // Both widgets are made hidden on the panel and are never laid out. The list keeps its items
    // sorted as they are added.
    edtCachedGroup = new QLineEdit(buttonPanel);
    edtCachedGroup->setObjectName(QStringLiteral("edtCachedGroup"));
    edtCachedGroup->hide();
    lbCache = new QListWidget(buttonPanel);
    lbCache->setObjectName(QStringLiteral("lbCache"));
    lbCache->setSortingEnabled(true);
    lbCache->hide();

    outer->addWidget(buttonPanel);
    setCentralWidget(central);
}

void Tfrmmain::UpdateCaption() {
    QString caption = kApplicationTitle;
    if (ctx_.debugMode) {
        caption += QStringLiteral("  DEBUG MODE");
    } else {
        const QString& p = settings_.DBPath;
        // An empty DBPath and "%" both mean the program folder. Example: with DBPath "%" and the
        // program folder /opt/mv, the caption is the title followed by "  (Database: /opt/mv)". In
        // debug mode the path is not shown at all.
        const QString path = (p.isEmpty() || p == QLatin1String("%")) ? ctx_.programFolder : p;
        caption += QStringLiteral("  (Database: ") + path + QLatin1Char(')');
    }
    setWindowTitle(caption);
}

void Tfrmmain::bringToFront() {
    // Clears only the minimized flag, so a maximized or full-screen state survives, and adds the
    // active flag. Raising and activating the window then bring it above the other windows.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void Tfrmmain::FormShow() {
    // The flag makes the first-show steps run at most once, whether FormShow is reached from
    // showEvent or is called directly. An unset onFirstShow is skipped.
    if (firstShowDone_) return;
    firstShowDone_ = true;
    if (onFirstShow) onFirstShow();
}

void Tfrmmain::showEvent(QShowEvent* e) {
    // The base handler runs first, so the window is shown before the start-up steps run. Later
    // shows, such as a restore, skip them.
    QMainWindow::showEvent(e);
    if (!firstShowDone_) FormShow();
}

void Tfrmmain::closeEvent(QCloseEvent* e) {
    // The flag keeps the shutdown steps to a single run even when close events arrive more than
    // once. The event is always accepted, so closing is never refused here.
    if (!shutdownDone_) {
        shutdownDone_ = true;
        if (onClose) onClose();
    }
    e->accept();
}

// Shows help at context 0, the general entry.
void Tfrmmain::HelpClick() { ui_.shell.showHelp(0); }

void Tfrmmain::FAQClick() {
    // Looks the file up under the program's documents. When it is missing, the operator is warned
    // and is shown the full path that was tried.
    const QString path = ctx_.document(QStringLiteral("FAQ.txt"));
    if (QFileInfo::exists(path)) {
        ui_.shell.open(path);
    } else {
        ui_.prompter.warning(QStringLiteral("Mailvane cannot locate the file, ") + path);
    }
}

void Tfrmmain::AboutClick() {
    // Runs the about box modally. It lives on the stack, so it is destroyed when exec returns.
    TAboutBox box(this);
    box.exec();
}

}  // namespace mv
