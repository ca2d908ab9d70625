/*
 * Tests the user-interface backends and the help window. ConsoleUi answers every question from the
 * flag it was built with and counts failure boxes. QtUi turns filter strings into Qt filters, maps
 * each button of each set through a real modal QMessageBox, and runs a progress window. The help
 * window opens above a modal dialog, and it reports a missing document through the UI it was
 * given.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/ui/ConsoleUi.h"
#include "platform/ui/HelpWindow.h"
#include "platform/ui/QtUi.h"
#include "support/ScriptedUi.h"

using namespace mv::ui;

TEST(ConsoleUi, AnswersFromTheFlag) {
    struct Case {
        Buttons buttons;
        Answer whenYes, whenNo;
    };
    // With the flag true a set gives its affirmative button, and with false its other one.
    // One-button sets answer that button either way. OKRetry is the exception: true gives Retry
    // and false gives OK.
    const std::vector<Case> cases = {
        {Buttons::OK, Answer::OK, Answer::OK},           {Buttons::Abort, Answer::Abort, Answer::Abort},
        {Buttons::YesNo, Answer::Yes, Answer::No},       {Buttons::OKCancel, Answer::OK, Answer::Cancel},
        {Buttons::OKRetry, Answer::Retry, Answer::OK},
    };
    ConsoleUi yes(true), no(false);
    for (const Case& c : cases) {
        EXPECT_EQ(yes.ask(Icon::Confirmation, "q", c.buttons), c.whenYes);
        EXPECT_EQ(no.ask(Icon::Confirmation, "q", c.buttons), c.whenNo);
    }
    // Only the Warning box counts; the Confirmation questions above left the count at 0.
    EXPECT_EQ(no.failureBoxes(), 0);
    no.ask(Icon::Warning, "w", Buttons::OK);
    EXPECT_EQ(no.failureBoxes(), 1);
}

TEST(QtUi, FiltersBecomeQtFilters) {
    // The part after '|' is dropped, commas inside the parentheses become spaces, and description
    // and pattern pairs are joined with ';;'.
    EXPECT_EQ(QtUi::qtFilter("Text Files (*.txt)|*.txt"), "Text Files (*.txt)");
    EXPECT_EQ(QtUi::qtFilter("Text Files (*.csv,*.txt)|*.csv;*.txt"), "Text Files (*.csv *.txt)");
    EXPECT_EQ(QtUi::qtFilter("Comma-delimited Files (*.csv)|*.csv|Text File (*.txt)|*.txt"),
              "Comma-delimited Files (*.csv);;Text File (*.txt)");
    EXPECT_EQ(QtUi::qtFilter(""), "");
}

// Every button of every set, clicked in a real box, is the answer; Escape (like the window's
// close box) is the set's safe answer.
TEST(QtUi, EveryButtonOfEverySetIsItsAnswer) {
    struct Case {
        Buttons buttons;
        QMessageBox::StandardButton click;  // NoButton: Escape
        Answer answer;
    };
    // Escape gives OK for OK, Abort for Abort, Cancel for OKCancel, No for YesNo and OK for
    // OKRetry.
    const std::vector<Case> cases = {
        {Buttons::OK, QMessageBox::Ok, Answer::OK},
        {Buttons::OK, QMessageBox::NoButton, Answer::OK},
        {Buttons::Abort, QMessageBox::Abort, Answer::Abort},
        {Buttons::Abort, QMessageBox::NoButton, Answer::Abort},
        {Buttons::OKCancel, QMessageBox::Ok, Answer::OK},
        {Buttons::OKCancel, QMessageBox::Cancel, Answer::Cancel},
        {Buttons::OKCancel, QMessageBox::NoButton, Answer::Cancel},
        {Buttons::YesNo, QMessageBox::Yes, Answer::Yes},
        {Buttons::YesNo, QMessageBox::No, Answer::No},
        {Buttons::YesNo, QMessageBox::NoButton, Answer::No},
        {Buttons::OKRetry, QMessageBox::Ok, Answer::OK},
        {Buttons::OKRetry, QMessageBox::Retry, Answer::Retry},
        {Buttons::OKRetry, QMessageBox::NoButton, Answer::OK},
    };
    QtUi qtui("");
    for (const Case& c : cases) {
        QString seenTitle, seenText;
        // The zero-delay timer fires inside the event loop that ask's box runs, so the lambda
        // finds the box as the active modal widget. It also records the title and text to be
        // checked after ask returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenTitle = box->windowTitle();
            seenText = box->text();
            if (c.click == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                ASSERT_NE(box->button(c.click), nullptr);
                box->button(c.click)->click();
            }
        });
        EXPECT_EQ(qtui.ask(Icon::Warning, "line one\r\nline two", c.buttons), c.answer)
            << int(c.buttons) << " " << int(c.click);
        // The title is fixed whatever the icon, and the CRLF in the question shows as a single LF.
        EXPECT_EQ(seenTitle, "Mailvane for Microsoft Outlook");
        EXPECT_EQ(seenText, "line one\nline two");
    }
}

TEST(QtUi, ProgressWindowOpensUpdatesAndCloses) {
    QtUi qtui("");
    EXPECT_FALSE(qtui.isOpen());
    qtui.show("Processing: a@b.cd", 40);
    EXPECT_TRUE(qtui.isOpen());
    // A second show with -1 keeps the window open; only close ends it, as isOpen reports.
    qtui.show("Processing: c@d.ef", -1);
    qtui.close();
    EXPECT_FALSE(qtui.isOpen());
}

// Help asked for from a modal dialog can be read and closed while the dialog stays open; help
// asked for later without one is a window of its own again.
TEST(HelpWindow, OpenedFromAModalDialogIsNotBlockedByIt) {
    // The help document is read from the source tree named by MAILVANE_SOURCE_DIR.
    QtUi qtui(qEnvironmentVariable("MAILVANE_SOURCE_DIR") + "/help/mailvane.html");
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    // showHelp is called while an application-modal dialog is active.
    qtui.showHelp(19);
    HelpWindow* help = qtui.helpWindow();
    ASSERT_TRUE(help->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // A click as the window system delivers it (a blocked window never gets it).
    QPushButton* closeButton = nullptr;
    for (QPushButton* b : help->findChildren<QPushButton*>())
        if (b->text() == "&Close") closeButton = b;
    ASSERT_NE(closeButton, nullptr);
    // The point is mapped into the help window's coordinates because the click targets its
    // QWindow, not the button.
    const QPoint at = closeButton->mapTo(help, closeButton->rect().center());
    QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(help->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();
    // Once the dialog is hidden, help is again a top-level window with no parent, so it is not
    // tied to the dialog.
    qtui.showHelp(0);
    EXPECT_TRUE(qtui.helpWindow()->isWindow());
    EXPECT_EQ(qtui.helpWindow()->parentWidget(), nullptr);
}

// A missing help document is named, and no empty window opens.
TEST(HelpWindow, MissingDocumentIsNamed) {
    mv::test::ScriptedUi scripted;
    const QString file = "/nonexistent/help/mailvane.html";
    // ScriptedUi records boxes instead of showing them, so the warning's text and icon can be
    // checked.
    HelpWindow help(file, scripted);
    help.showContext(19);
    EXPECT_EQ(scripted.texts(), QStringList{"Mailvane cannot locate the help file, " + file});
    EXPECT_EQ(scripted.boxes().at(0).icon, Icon::Warning);
    EXPECT_FALSE(help.isVisible());
}
