// The mailbox's commands in the main window: "Check for New Entries" runs a pass in the scan
// window, and the start-up step arms the scan timer as the settings say.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "records/FormPreparation.h"

#include "gui/Desktop.h"
#include "mailbox/forms/MailboxCommands.h"
#include "platform/engine/EntryTable.h"
#include "platform/mail/MailNamespace.h"
#include "platform/ui/QtUi.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

struct Window {
    explicit Window(test::TestEnv& env)
        : qtui(env.programFolder() + QStringLiteral("help/mailvane.html")), desktop(env.appWithTable(), qtui) {}
    ui::QtUi qtui;
    Desktop desktop;
};

TEST(MailboxCommands, CheckForNewEntriesRunsThePassesInTheScanWindow) {
    test::TestEnv env;
    Window win(env);
    App& app = env.app();
    app.settings.MailingListGroup = QStringLiteral("Requests");
    const mail::Namespace ns = mail::Namespace::open(app.mail);
    const QString dir = ns.Folders().Item(1).Folders().Add(QStringLiteral("Requests")).maildirPath();
    test::TestEnv::writeFile(dir + QStringLiteral("/new/1.M1P1.test"),
                             "From: ann@example.com\r\nSubject: subscribe news\r\n\r\n\r\n");
    Tfrmmain& w = win.desktop.window;
    ASSERT_TRUE(w.btnCheck->isEnabled());
    ASSERT_TRUE(w.mkCheck->isEnabled());
    w.btnCheck->click();
    EXPECT_TRUE(app.data.tblML.locateItemCategory(QStringLiteral("ann@example.com"), QStringLiteral("news")));
    // The bracket is closed again and the timer stays off without the periodic check.
    EXPECT_EQ(app.preparation.depth(), 0);
    EXPECT_FALSE(w.Timer1->isActive());

    app.settings.AutoScanDelayed = true;
    app.settings.AutoScanDelayedTime = 15;
    w.mkCheck->trigger();
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 15 * 60'000);
}

// The start-up check waits only for the program's own dialogs and runs: another program having
// the desktop's focus (no window of ours active) does not hold it up.
TEST(MailboxCommands, StartupCheckWaitsForOurDialogsNotForTheFocus) {
    test::TestEnv env;
    Window win(env);
    App& app = env.app();
    app.settings.MailingListGroup = QStringLiteral("Requests");
    app.settings.AutoScanStartUp = true;
    app.settings.AutoScanDelayed = false;
    const mail::Namespace ns = mail::Namespace::open(app.mail);
    const QString dir = ns.Folders().Item(1).Folders().Add(QStringLiteral("Requests")).maildirPath();
    test::TestEnv::writeFile(dir + QStringLiteral("/new/1.M1P1.test"),
                             "From: ann@example.com\r\nSubject: subscribe news\r\n\r\n\r\n");
    auto added = [&] {
        return app.data.tblML.locateItemCategory(QStringLiteral("ann@example.com"), QStringLiteral("news"))
            .has_value();
    };
    QTimer* timer = win.desktop.window.Timer1;
    QSignalSpy ticks(timer, &QTimer::timeout);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    win.desktop.mailbox->startup();
    {
        // A modal dialog of ours, then a run of ours inside the processing bracket: the tick
        // waits another interval each time.
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        ASSERT_TRUE(ticks.wait(5000));
        EXPECT_FALSE(added());
        EXPECT_TRUE(timer->isActive());
        dialog.hide();
        FormPreparation run(app.preparation);
        ASSERT_TRUE(ticks.wait(5000));
        EXPECT_FALSE(added());
        EXPECT_TRUE(timer->isActive());
    }
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_TRUE(added());
    EXPECT_FALSE(timer->isActive());
}

TEST(MailboxCommands, StartupArmsTheStartupCheckOrThePeriodicOne) {
    for (const bool atStartup : {true, false}) {
        test::TestEnv env;
        Window win(env);
        App& app = env.app();
        app.settings.AutoScanStartUp = atStartup;
        app.settings.AutoScanDelayed = true;
        app.settings.AutoScanDelayedTime = 5;
        win.desktop.mailbox->startup();
        QTimer* t = win.desktop.window.Timer1;
        EXPECT_TRUE(t->isActive());
        EXPECT_EQ(t->interval(), atStartup ? 250 : 5 * 60'000);
        win.desktop.mailbox->shutdown();
        EXPECT_FALSE(t->isActive());
    }
}

}  // namespace
}  // namespace mv
