#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "app/forms/About.h"
#include "app/forms/MailAccounts.h"
#include "app/forms/OLMLmain.h"
#include "gui/Desktop.h"
#include "platform/ui/HelpWindow.h"
#include "platform/ui/QtUi.h"
#include <QTextBrowser>
#include "support/TestEnv.h"

using namespace mv;
using test::TestEnv;

namespace {

struct Window {
    explicit Window(TestEnv& env) : qtui(env.programFolder() + "help/mailvane.html"), desktop(env.app(), qtui) {}
    ui::QtUi qtui;
    Desktop desktop;
    Tfrmmain& w = desktop.window;
};

QStringList captions(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) out << a->text();
    return out;
}

}  // namespace

TEST(MainWindow, HasItsMenusButtonsAndSize) {
    TestEnv env;
    Window win(env);
    Tfrmmain& w = win.w;
    EXPECT_EQ(w.size(), QSize(630, 460));
    EXPECT_EQ(captions(w.mnuFile),
              QStringList({"Create/Open Mailing List DB..", "Recent Databases..", "Send E-mail to Mailing List..",
                           "Check Outlook for New Entries", "Manually Enter Entries..",
                           "Scan Outlook Folders for e-mail addresses..", "Scan Outlook Contacts for e-mail addresses..",
                           "Import Mailing List Entries..", "Export Mailing List Entries..", "Save Back Up File..",
                           "Options..", "Mail Accounts..", "Exit"}));
    EXPECT_EQ(captions(w.mnuEdit),
              QStringList({"Find Record..", "Change List Category to..", "Reset Bounce Count ", "User Sending Rights",
                           "Delete Record", "Move Record to Blocked Addresses List", "Allow In-line Editing", "Other"}));
    EXPECT_EQ(captions(w.mkUserSendingRights), QStringList({"User can send messages", "User cannot send messages"}));
    EXPECT_EQ(captions(w.mkOther), QStringList({"Reset Bounce Count for all Entries", "Delete All Entries"}));
    EXPECT_EQ(captions(w.mnuView),
              QStringList({"Show Grouping Panel", "Column Selector..", "List Health...", "Display Errors..", "Display Log.."}));
    EXPECT_EQ(captions(w.mnuHelp), QStringList({"Help..", "Frequently Asked Questions..", "About.."}));
    EXPECT_EQ(w.grpMailingList->title(), "Mailing List");
    EXPECT_EQ(w.buttonPanel->width(), 150);
    EXPECT_EQ(w.btnsend->text(), "Send E-Mail to List");
    EXPECT_EQ(w.btnCheck->text(), "Check for New Entries");
    EXPECT_TRUE(w.btnCheck->isDefault());
    EXPECT_EQ(w.btnManual->text(), "Manually Enter Entries");
    EXPECT_TRUE(w.mkExit->isEnabled());
    EXPECT_TRUE(w.mkOptions->isEnabled());
    EXPECT_FALSE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 350);
}

TEST(MainWindow, CaptionShowsDebugModeOrTheDatabase) {
    struct Case {
        bool debug;
        QString dbPath;
        QString expected;
    };
    // MAILVANE_HOME (set by TestEnv) moves the program folder away from the executable's: "%" and
    // an empty path name the folder the database is really opened in.
    const std::vector<Case> cases = {
        {true, "/srv/lists/", "Mailvane for Microsoft Outlook  DEBUG MODE"},
        {false, "/srv/lists/", "Mailvane for Microsoft Outlook  (Database: /srv/lists/)"},
        {false, "%", "Mailvane for Microsoft Outlook  (Database: <home>)"},
        {false, "", "Mailvane for Microsoft Outlook  (Database: <home>)"},
    };
    for (const Case& c : cases) {
        TestEnv env;
        env.app().ctx = ProgramContext::fromEnvironment("/usr/bin/mailvane", {"mailvane", c.debug ? "/debug" : ""});
        env.app().settings.DBPath = c.dbPath;
        Window win(env);
        win.w.UpdateCaption();
        EXPECT_EQ(win.w.windowTitle(), QString(c.expected).replace("<home>", env.programFolder()));
    }
}

// The toolkit appends the application display name to every window title on X11; with none set,
// each window shows exactly its own caption.
TEST(MainWindow, TitlesAreNotExtendedByTheToolkit) {
    const QString name = QCoreApplication::applicationName();
    Desktop::setApplicationTitle();
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_NE(QGuiApplication::applicationDisplayName(), kApplicationTitle);
    QCoreApplication::setApplicationName(name);
}

TEST(MainWindow, DebugSwitchIsTheFirstArgumentInAnyCase) {
    EXPECT_TRUE(ProgramContext::debugSwitch({"mailvane", "/debug"}));
    EXPECT_TRUE(ProgramContext::debugSwitch({"mailvane", "/DEBUG", "x"}));
    EXPECT_FALSE(ProgramContext::debugSwitch({"mailvane", "x", "/DEBUG"}));
    EXPECT_FALSE(ProgramContext::debugSwitch({"mailvane"}));
}

TEST(MainWindow, HelpFaqAndAbout) {
    TestEnv env;
    Window win(env);
    win.w.mkHelp->trigger();
    win.w.btnHelp->click();
    EXPECT_EQ(env.scripted.helpContexts(), QList<int>({0, 0}));

    win.w.mkFAQ->trigger();
    EXPECT_EQ(env.scripted.texts(), QStringList{"Mailvane cannot locate the file, " + env.programFolder() + "FAQ.txt"});
    TestEnv::writeFile(env.programFolder() + "FAQ.txt", "Q\r\n");
    win.w.mkFAQ->trigger();
    EXPECT_EQ(env.scripted.opened(), QStringList{env.programFolder() + "FAQ.txt"});

    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "About Mailvane");
        EXPECT_EQ(box->Version->text(), "v2.01");
        box->findChild<QPushButton*>("btnClose")->click();
    });
    win.w.mkAbout->trigger();
}

TEST(MainWindow, FirstShowLoadsAndCloseSaves) {
    TestEnv env;
    TestEnv::writeFile(env.programFolder() + "addstr.txt", "JOIN\r\n");
    TestEnv::writeFile(env.programFolder() + "log.txt", "old line\r\n");
    App& app = env.app();
    {
        Window win(env);
        win.w.show();  // the first show runs start-up steps 7 to 10
        EXPECT_TRUE(win.w.firstShowDone());
        EXPECT_EQ(app.lists.addstr.items(), QStringList{"JOIN"});
        EXPECT_EQ(app.settings.MailingListGroup, "MVMailingList");  // the settings were loaded
        EXPECT_EQ(app.log.lines(), QStringList{"old line"});
        EXPECT_TRUE(app.errors.lines().isEmpty());
        EXPECT_TRUE(win.w.windowTitle().startsWith("Mailvane for Microsoft Outlook  (Database: "));
        app.processing.AddToLog("new line");
        app.processing.AddToErrorsList(false, "a@b.cd", "");
        app.data.recent = QStringList{"/srv/a/", "/srv/b/"};
        app.settings.DBPath = "/srv/a/";
        win.w.close();
        EXPECT_EQ(TestEnv::readFile(env.programFolder() + "log.txt"), "old line\r\nnew line\r\n");
        EXPECT_EQ(TestEnv::readFile(env.programFolder() + "errors.txt"), "REMOVE a@b.cd\r\n");
        EXPECT_FALSE(QFile::exists(env.programFolder() + "recent.txt"));  // written when the window goes
    }
    EXPECT_EQ(TestEnv::readFile(env.programFolder() + "recent.txt"), "/srv/a/\r\n/srv/b/\r\n");
    EXPECT_TRUE(TestEnv::readFile(env.configFolder() + "HKEY_LOCAL_MACHINE.ini").contains("DBPath=/srv/a/\n"));
}

TEST(MainWindow, MissingLogStartsWithItsHeader) {
    TestEnv env;
    Window win(env);
    win.w.show();
    const QStringList log = env.app().log.lines();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], QString(63, '*'));
    EXPECT_EQ(log[1], QString(28, ' ') + "Mailing List Log");
    EXPECT_EQ(log[2], QString(63, '*'));
}

TEST(MainWindow, NewFormPreparationCounts) {
    TestEnv env;
    App& app = env.app();
    QStringList calls;
    app.preparation.suspend = [&] { calls << "suspend"; };
    app.preparation.resume = [&] { calls << "resume"; };
    app.preparation.newformpreparation(true);
    app.preparation.newformpreparation(true);
    app.preparation.newformpreparation(false);
    EXPECT_EQ(calls, QStringList{"suspend"});
    app.preparation.newformpreparation(false);
    EXPECT_EQ(calls, QStringList({"suspend", "resume"}));
    app.preparation.newformpreparation(false);  // an unmatched end changes nothing
    EXPECT_EQ(calls, QStringList({"suspend", "resume"}));
}

// Every context number the windows ask for reaches a topic of the help document.
TEST(Help, EveryContextNumberHasATopic) {
    QFile f(qEnvironmentVariable("MAILVANE_SOURCE_DIR") + "/help/mailvane.html");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    QList<int> contexts = {19, 21, 22, 23, 36, TdlgMailAccounts::kHelpContext};
    for (int i = 26; i <= 35; ++i) contexts << i;
    for (int c : contexts) EXPECT_TRUE(html.contains("name=\"ctx" + QByteArray::number(c) + "\"")) << c;
    EXPECT_TRUE(html.contains("name=\"contents\""));
}

TEST(Help, WindowShowsTheTopicOfAContextNumber) {
    const QString file = qEnvironmentVariable("MAILVANE_SOURCE_DIR") + "/help/mailvane.html";
    ui::QtUi qtui(file);
    qtui.showHelp(34);
    auto* browser = qtui.helpWindow()->browser();
    EXPECT_EQ(browser->source().fragment(), "ctx34");
    EXPECT_TRUE(browser->toPlainText().contains("Synonyms"));
    EXPECT_TRUE(qtui.helpWindow()->isVisible());
    qtui.showHelp(0);
    EXPECT_TRUE(browser->source().fragment().isEmpty());
}

TEST(Progress, ShowprogressRules) {
    TestEnv env;
    App& app = env.app();
    app.showprogress(true, 0, "one total", 1);  // a total of 1 shows nothing
    EXPECT_FALSE(env.scripted.isOpen());
    app.showprogress(true, 1, "Processing: a", 4);
    EXPECT_TRUE(env.scripted.isOpen());
    EXPECT_EQ(env.scripted.lastPercent(), 25);
    app.showprogress(true, 9, "Processing: z", 4);  // capped at the total
    EXPECT_EQ(env.scripted.progressMessages().last(), "Processing: z");
    EXPECT_EQ(env.scripted.lastPercent(), 100);
    app.showprogress(false, 0, "", 0);
    EXPECT_FALSE(env.scripted.isOpen());
    app.showprogress(true, 3, "no total", 0);  // a total of 0 leaves the bar as it is
    EXPECT_EQ(env.scripted.lastPercent(), 100);
    EXPECT_EQ(env.scripted.progressMessages().last(), "no total");
}

// Updates of a long run reach the window at most every 50 ms of the program's clock; the last one
// of a run always does.
TEST(ShowProgress, ThrottlesByTheProgramsClock) {
    TestEnv env;
    App& app = env.app();
    auto clock = std::make_shared<ManualClock>();
    app.ctx.clock = clock;
    app.showprogress(true, 1, "a", 10);
    app.showprogress(true, 2, "b", 10);  // 0 ms later: held back
    EXPECT_EQ(env.scripted.progressMessages().last(), "a");
    clock->advanceMs(49);
    app.showprogress(true, 3, "c", 10);
    EXPECT_EQ(env.scripted.progressMessages().last(), "a");
    clock->advanceMs(1);
    app.showprogress(true, 4, "d", 10);
    EXPECT_EQ(env.scripted.progressMessages().last(), "d");
    app.showprogress(true, 10, "last", 10);  // the end of the run shows at once
    EXPECT_EQ(env.scripted.progressMessages().last(), "last");
}

// The environment is read once, into the context: the config folder from MAILVANE_CONFIG, else
// XDG_CONFIG_HOME/Ombrix; every folder with one trailing "/".
TEST(ProgramFolder, ConfigFolderAndDebugModeFromTheEnvironment) {
    TestEnv env;  // sets MAILVANE_HOME and MAILVANE_CONFIG
    ProgramContext ctx = ProgramContext::fromEnvironment("/usr/bin/mailvane", {"mailvane", "/Debug"});
    EXPECT_EQ(ctx.programFolder, env.programFolder());
    EXPECT_EQ(ctx.configFolder, env.configFolder());
    EXPECT_TRUE(ctx.debugMode);
    const QByteArray config = qgetenv("MAILVANE_CONFIG");
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("MAILVANE_CONFIG");
    qputenv("XDG_CONFIG_HOME", (env.root() + "xdg").toUtf8());
    ctx = ProgramContext::fromEnvironment("/usr/bin/mailvane", {"mailvane"});
    EXPECT_EQ(ctx.configFolder, env.root() + "xdg/Ombrix/");
    EXPECT_FALSE(ctx.debugMode);
    qputenv("MAILVANE_CONFIG", config);
    if (xdg.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", xdg);
}

TEST(ProgramFolder, HomeVariableOrTheExecutablesFolder) {
    TestEnv env;  // sets MAILVANE_HOME
    EXPECT_EQ(ProgramContext::findProgramFolder("/usr/bin/mailvane"), env.programFolder());
    qunsetenv("MAILVANE_HOME");
    EXPECT_EQ(ProgramContext::findProgramFolder(env.root() + "build/mailvane", [](const QString&) { return true; }),
              env.root() + "build/");
}

// An installed copy cannot write beside its executable: its program folder is the user's data
// folder (made on first use), and its help and FAQ come from the installed data folder. A folder
// that can be written (a build folder) stays the program folder.
TEST(ProgramFolder, AnInstalledCopyKeepsItsFilesInTheUsersDataFolder) {
    TestEnv env;
    qunsetenv("MAILVANE_HOME");
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (env.root() + "data").toUtf8());
    const QString executable = env.root() + "usr/bin/mailvane";
    EXPECT_EQ(ProgramContext::findProgramFolder(executable, [](const QString&) { return false; }),
              env.root() + "data/Mailvane/");
    EXPECT_TRUE(QFileInfo(env.root() + "data/Mailvane").isDir());
    EXPECT_EQ(ProgramContext::findProgramFolder(executable, [](const QString&) { return true; }),
              env.root() + "usr/bin/");
    if (xdg.isNull()) qunsetenv("XDG_DATA_HOME"); else qputenv("XDG_DATA_HOME", xdg);

    // Help and FAQ: the program folder's own copy first, else the installed data folder.
    QDir().mkpath(env.root() + "usr/share/mailvane/help");
    QDir().mkpath(env.programFolder() + "help");
    TestEnv::writeFile(env.root() + "usr/share/mailvane/help/mailvane.html", "<html></html>");
    EXPECT_EQ(ProgramContext::findDocumentFolder(env.root() + "data/Mailvane/", executable),
              env.root() + "usr/share/mailvane/");
    TestEnv::writeFile(env.programFolder() + "help/mailvane.html", "<html></html>");
    EXPECT_EQ(ProgramContext::findDocumentFolder(env.programFolder(), executable), env.programFolder());
    ProgramContext ctx;
    ctx.programFolder = env.programFolder();
    ctx.documentFolder = env.root() + "usr/share/mailvane/";
    EXPECT_EQ(ctx.document("FAQ.txt"), env.root() + "usr/share/mailvane/FAQ.txt");

    // With its data folder installed beside it, a copy is an installed one even where its bin
    // folder can be written (root and /usr/bin): nothing is kept beside the executable.
    qputenv("XDG_DATA_HOME", (env.root() + "data").toUtf8());
    EXPECT_TRUE(ProgramContext::isInstalledCopy(executable));
    EXPECT_EQ(ProgramContext::findProgramFolder(executable, [](const QString&) { return true; }),
              env.root() + "data/Mailvane/");
    // ... unless the bin folder holds its own help: a program folder copied whole.
    QDir().mkpath(env.root() + "usr/bin/help");
    TestEnv::writeFile(env.root() + "usr/bin/help/mailvane.html", "<html></html>");
    EXPECT_FALSE(ProgramContext::isInstalledCopy(executable));
    EXPECT_EQ(ProgramContext::findProgramFolder(executable, [](const QString&) { return true; }),
              env.root() + "usr/bin/");
    if (xdg.isNull()) qunsetenv("XDG_DATA_HOME"); else qputenv("XDG_DATA_HOME", xdg);
}
