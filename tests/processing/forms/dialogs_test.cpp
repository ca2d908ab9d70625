// The log, error and reprocess dialogs, offscreen, and the processing and manual entry commands
// in the main window.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/forms/OLMLmain.h"
#include "gui/Desktop.h"
#include "mailbox/forms/addmore.h"
#include "platform/ui/QtUi.h"
#include "processing/forms/ListBoxHelpers.h"
#include "processing/ErrorLines.h"
#include "processing/forms/errors.h"
#include "processing/forms/logunit.h"
#include "processing/forms/reproc.h"
#include "support/Modal.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

using test::onModal;

// The fixture holds an App with a ready table. items lists every table entry as 'Item/Category' in
// the order forEach visits them.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { app = &env.appWithTable(); }
    QStringList items() const {
        QStringList out;
        app->data.tblML.forEach({}, [&](const engine::Entry& e) {
            out << e.Item + QLatin1Char('/') + e.Category;
            return true;
        });
        return out;
    }
    test::TestEnv env;
    App* app = nullptr;
};

// --- Log ---------------------------------------------------------------------------------------

TEST_F(Dialogs, LogShowsAndTakesBackWhatIsTyped) {
    // The log box is editable, and what is typed there replaces the log when the dialog closes.
    Tdlglog dlg(app->log, app->ui);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Log"));
    EXPECT_FALSE(dlg.memlog->isReadOnly());
    EXPECT_EQ(dlg.memlog->lineWrapMode(), QPlainTextEdit::NoWrap);
    app->processing.AddToLog(QStringLiteral("ADD a@x.com Default [c] -> Entered Successfully"));
    // onModal runs the lambda once a dialog of that type is modal, so the checks and clicks happen
    // inside execLog's loop.
    onModal<Tdlglog>([&](Tdlglog* d) {
        EXPECT_EQ(d->memlog->toPlainText(), app->log.lines().join(QLatin1Char('\n')));
        d->memlog->moveCursor(QTextCursor::End);
        QTest::keyClick(d->memlog, Qt::Key_Return);
        QTest::keyClicks(d->memlog, QStringLiteral("typed by the operator"));
        d->btnClose->click();
    });
    dlg.execLog();
    ASSERT_EQ(app->log.size(), 5);
    EXPECT_EQ(app->log.line(4), QStringLiteral("typed by the operator"));
    EXPECT_EQ(app->log.line(0), QString(63, QLatin1Char('*')));

    // Shown again, an untouched box changes nothing.
    app->processing.AddToLog(QStringLiteral("later"));
    onModal<Tdlglog>([](Tdlglog* d) { d->btnClose->click(); });
    dlg.execLog();
    // Only the 'later' line was added, so closing without edits neither rewrites nor duplicates
    // the log.
    EXPECT_EQ(app->log.size(), 6);
}

TEST_F(Dialogs, LogClearAskedAndSaveErrors) {
    Tdlglog dlg(app->log, app->ui);
    const QString file = env.root() + QStringLiteral("saved.txt");
    // Everything runs while the dialog is modal: a save, a refused and an accepted clear, then a
    // save to a path that cannot be written.
    onModal<Tdlglog>([&](Tdlglog* d) {
        env.scripted.expectFile(file);
        d->btnSaveLog->click();
        // expect queues the answer the scripted UI gives to this question; No leaves the memo's
        // text in place.
        env.scripted.expect(QStringLiteral("Are you sure you want to clear your log file?"), ui::Answer::No);
        d->btnClearLog->click();
        EXPECT_FALSE(d->memlog->toPlainText().isEmpty());
        env.scripted.expect(QStringLiteral("Are you sure you want to clear your log file?"), ui::Answer::Yes);
        d->btnClearLog->click();
        EXPECT_TRUE(d->memlog->toPlainText().isEmpty());
        // A file where a folder is expected cannot be written.
        test::TestEnv::writeFile(env.root() + QStringLiteral("plain"), "x");
        env.scripted.expectFile(env.root() + QStringLiteral("plain/log.txt"));
        d->btnSaveLog->click();
        d->btnClose->click();
    });
    dlg.execLog();
    const QString stars(63, QLatin1Char('*'));
    // The save came before the clear, so the file holds the three header lines with CRLF breaks:
    // stars, the title indented by 28 spaces, then stars again.
    EXPECT_EQ(test::TestEnv::readFile(file),
              (stars + QStringLiteral("\r\n") + QString(28, QLatin1Char(' ')) +
               QStringLiteral("Mailing List Log\r\n") + stars + QStringLiteral("\r\n"))
                  .toUtf8());
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Save Error!")));
    // After the accepted clear the log has no lines, not even the header.
    EXPECT_EQ(app->log.size(), 0);
    // Saving an empty log reports no error, as an empty string, and writes an empty log.txt.
    EXPECT_EQ(app->saveLogAndErrors(), QString());
    EXPECT_EQ(test::TestEnv::readFile(env.programFolder() + QStringLiteral("log.txt")), QByteArray());
}

// --- Errors and reprocessing -----------------------------------------------------------------

TEST_F(Dialogs, ErrorDialogEnablingAndDelete) {
    // Delete and Reprocess are enabled only while a line is selected.
    app->errors.setLines({QStringLiteral("ADD a@x"), QStringLiteral("ADD b@x"), QStringLiteral("ADD c@x"),
                          QStringLiteral("REMOVE d@x")});
    Tdlgerrors dlg(app->processing);
    dlg.refresh();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Errors"));
    EXPECT_EQ(dlg.lbxerrors->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(dlg.btnDelete->isEnabled());
    EXPECT_FALSE(dlg.btnReprocess->isEnabled());
    dlg.lbxerrors->item(0)->setSelected(true);
    dlg.lbxerrors->item(2)->setSelected(true);
    EXPECT_TRUE(dlg.btnDelete->isEnabled());
    EXPECT_TRUE(dlg.btnReprocess->isEnabled());
    // Delete removes every selected line and selects the line after the last one removed, here the
    // one after c.
    dlg.btnDelete->click();
    EXPECT_EQ(app->errors.lines(), (QStringList{QStringLiteral("ADD b@x"), QStringLiteral("REMOVE d@x")}));
    ASSERT_EQ(dlg.lbxerrors->selectedItems().size(), 1);
    EXPECT_EQ(dlg.lbxerrors->selectedItems()[0]->text(), QStringLiteral("REMOVE d@x"));
    // The Delete key does the same.
    QTest::keyClick(dlg.lbxerrors, Qt::Key_Delete);
    EXPECT_EQ(app->errors.lines(), QStringList{QStringLiteral("ADD b@x")});
    dlg.lbxerrors->clearSelection();
    EXPECT_FALSE(dlg.btnDelete->isEnabled());
    // With nothing selected the Delete key removes nothing.
    QTest::keyClick(dlg.lbxerrors, Qt::Key_Delete);
    EXPECT_EQ(app->errors.size(), 1);
}

// The dialog is filled from the ReprocessRequest. add=false checks Remove, and the category combo
// lists the categories but starts blank. OK is enabled only while the e-mail field has text.
TEST_F(Dialogs, ReprocessDialogFieldsAndOk) {
    app->lists.cats.setItems({QStringLiteral("Sales"), QStringLiteral("News")});
    ReprocessRequest r;
    r.add = false;
    r.address = QStringLiteral("a@x.com");
    Tdlgreprocess dlg(app->lists.cats.items(), r);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Reprocess Entry"));
    EXPECT_TRUE(dlg.rdbremove->isChecked());
    EXPECT_EQ(dlg.cmbcategory->count(), 2);
    EXPECT_EQ(dlg.cmbcategory->currentText(), QString());
    EXPECT_FALSE(dlg.chkignorerules->isChecked());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    dlg.edtemail->clear();
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    QTest::keyClicks(dlg.edtemail, QStringLiteral("b"));
    EXPECT_TRUE(dlg.btnOK->isEnabled());
}

TEST_F(Dialogs, ReprocessFromTheErrorDialog) {
    app->lists.never.setItems({QStringLiteral("blocked@example.com")});
    app->errors.setLines({QStringLiteral("ADD first@x"), QStringLiteral("ADD blocked@example.com Sales"),
                          QStringLiteral("REMOVE last@x")});
    Tdlgerrors dlg(app->processing);
    dlg.show();
    // refresh(1) selects the second line, an ADD for an address on the never list; Reprocess opens
    // it with its address and category filled in.
    dlg.refresh(1);
    // Cancel changes nothing.
    onModal<Tdlgreprocess>([](Tdlgreprocess* d) {
        EXPECT_TRUE(d->rdbadd->isChecked());
        EXPECT_EQ(d->edtemail->text(), QStringLiteral("blocked@example.com"));
        EXPECT_EQ(d->cmbcategory->currentText(), QStringLiteral("Sales"));
        d->btnCancel->click();
    });
    dlg.btnReprocess->click();
    EXPECT_EQ(app->errors.size(), 3);

    // This handler is queued for the double click below. Ignoring rules lets the address on the
    // never list be entered.
    onModal<Tdlgreprocess>([](Tdlgreprocess* d) {
        d->chkignorerules->setChecked(true);
        d->btnOK->click();
    });
    // A double click on a selected line reprocesses too.
    QListWidgetItem* item = dlg.lbxerrors->item(1);
    const QPoint at = dlg.lbxerrors->visualItemRect(item).center();
    // The first click selects the line, so the double click lands on a selected line.
    QTest::mouseClick(dlg.lbxerrors->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dlg.lbxerrors->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(items(), QStringList{QStringLiteral("blocked@example.com/Sales")});
    EXPECT_EQ(app->errors.lines(),
              (QStringList{QStringLiteral("ADD first@x"), QStringLiteral("REMOVE last@x")}));
    // Once the reprocessed line is removed, the line that followed it becomes current.
    EXPECT_EQ(dlg.lbxerrors->currentItem()->text(), QStringLiteral("REMOVE last@x"));
}

// --- List box helper ---------------------------------------------------------------------------

TEST_F(Dialogs, DeleteCurrentListBoxItem) {
    QListWidget lb;
    lb.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // With no current item it beeps, deletes nothing and leaves row 0 current.
    DeleteCurrentTListboxItem(env.scripted, &lb);
    EXPECT_EQ(env.scripted.beeps(), 1);
    EXPECT_EQ(lb.count(), 3);
    EXPECT_EQ(lb.currentRow(), 0);
    lb.setCurrentRow(2);
    // Deleting the last row makes the new last row current; deleting the first then makes the new
    // first current.
    DeleteCurrentTListboxItem(env.scripted, &lb);
    EXPECT_EQ(lb.count(), 2);
    EXPECT_EQ(lb.currentItem()->text(), QStringLiteral("b"));
    lb.setCurrentRow(0);
    DeleteCurrentTListboxItem(env.scripted, &lb);
    EXPECT_EQ(lb.currentItem()->text(), QStringLiteral("b"));
    DeleteCurrentTListboxItem(env.scripted, &lb);
    EXPECT_EQ(lb.count(), 0);
    // An empty list beeps again.
    DeleteCurrentTListboxItem(env.scripted, &lb);
    EXPECT_EQ(env.scripted.beeps(), 2);
}

// --- Main window -------------------------------------------------------------------------------

TEST_F(Dialogs, MainWindowWiring) {
    // The real main window is built on QtUi.
    ui::QtUi qtui(env.programFolder() + QStringLiteral("help/mailvane.html"));
    Desktop desktop(*app, qtui);
    Tfrmmain& w = desktop.window;
    for (QAction* a : {w.mkManual, w.mkDisplayLog, w.mkDisplayErrors})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w.btnManual->isEnabled());
    // The log and error dialogs exist once, for the life of the window.
    EXPECT_EQ(w.findChildren<Tdlglog*>().size(), 1);
    EXPECT_EQ(w.findChildren<Tdlgerrors*>().size(), 1);

    // depthInside records app->preparation.depth() while each dialog is modal. The errors dialog
    // and the Manual button run inside one level, and the log dialog in none.
    int depthInside = -1;
    onModal<Tdlgerrors>([&](Tdlgerrors* d) {
        depthInside = app->preparation.depth();
        d->btnClose->click();
    });
    w.mkDisplayErrors->trigger();
    EXPECT_EQ(depthInside, 1);
    onModal<Tdlglog>([&](Tdlglog* d) {
        depthInside = app->preparation.depth();
        d->btnClose->click();
    });
    w.mkDisplayLog->trigger();
    EXPECT_EQ(depthInside, 0);
    onModal<TdlgEnterMore>([&](TdlgEnterMore* d) {
        depthInside = app->preparation.depth();
        d->btnClose->click();
    });
    w.btnManual->click();
    EXPECT_EQ(depthInside, 1);
    onModal<TdlgEnterMore>([&](TdlgEnterMore* d) { d->btnClose->click(); });
    w.mkManual->trigger();
    // The Manual menu action, like the button, leaves the depth back at 0 once its dialog closes.
    EXPECT_EQ(app->preparation.depth(), 0);
}

}  // namespace
}  // namespace mv
