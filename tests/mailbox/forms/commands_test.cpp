// The mailbox's commands in the main window: "Check for New Entries" runs a pass in the scan
// window, and the start-up step arms the scan timer as the settings say.
#include <gtest/gtest.h>

#include <QAction>
#include <QDeadlineTimer>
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
#include "platform/mail/Dovecot.h"
#include "platform/mail/MailTestSupport.h"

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

// With periodic checks on and the request folder on an IMAP server, a message that arrives there
// is checked within seconds, long before the hour of the timer.
TEST(MailboxCommands, AnArrivalOnTheServerIsCheckedWithinSeconds) {
    namespace mt = test::mail;
    mt::Dovecot server;
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    test::TestEnv env;
    mt::writeProfile(env.configFolder(),
                     QStringLiteral("[Store]\nName=Personal Folders\nURL=%1\nUser=%2\nPasswordCommand=printf '%s\\n' '%3'\n"
                                    "CAFile=%4\n")
                         .arg(server.url(true), mt::Dovecot::user(), QString::fromUtf8(mt::Dovecot::password()),
                              mt::TestCa::get().caFile));
    server.deliver(QStringLiteral("Requests"), "From: old@example.com\r\nSubject: hello\r\n\r\n\r\n");
    Window win(env);
    App& app = env.app();
    app.settings.MailingListGroup = QStringLiteral("Requests");
    app.settings.AutoScanStartUp = false;
    app.settings.AutoScanDelayed = true;
    app.settings.AutoScanDelayedTime = 60;
    win.desktop.mailbox->startup();
    auto added = [&](const char* address) {
        return app.data.tblML.locateItemCategory(QLatin1String(address), QStringLiteral("news")).has_value();
    };
    // A message that comes before the watch is in IDLE is in its first count: send until one is
    // news (each later one is news as well, and the check takes them all).
    QDeadlineTimer limit(60'000);
    for (int i = 0; !added("ann@example.com") && !limit.hasExpired(); ++i) {
        if (i % 20 == 0)
            server.deliver(QStringLiteral("Requests"), "From: ann@example.com\r\nSubject: subscribe news\r\n\r\n\r\n");
        QApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    EXPECT_TRUE(added("ann@example.com"));
    // A later copy may have arrived meanwhile and brought one more check; then the periodic
    // check is armed again.
    QTimer* timer = win.desktop.window.Timer1;
    for (QDeadlineTimer settle(30'000); timer->interval() != 60 * 60'000 && !settle.hasExpired();)
        QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(timer->interval(), 60 * 60'000);
    win.desktop.mailbox->shutdown();
}

}  // namespace
}  // namespace mv
