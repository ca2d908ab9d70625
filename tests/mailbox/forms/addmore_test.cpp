// The manual entry dialog, offscreen.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "mailbox/forms/addmore.h"
#include "support/Modal.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

using test::onModal;

// Each test gets a fresh TestEnv with a table-backed app; app points into env, which is a member
// of the same fixture, so the pointer stays valid for exactly the life of the test.
class ManualEntryDialog : public ::testing::Test {
protected:
    void SetUp() override { app = &env.appWithTable(); }
    // Lists every table entry as "address/category" in the order forEach yields them;
    // ProcessesAndEmptiesTheBox expects ann before jo although jo was typed first, so its
    // comparisons depend on that order.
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

// --- Manual entry ------------------------------------------------------------------------------

TEST_F(ManualEntryDialog, ControlsAndEnabling) {
    // The default category and the category list are set before the dialog is built, since the
    // checks right after construction expect "Members" as the current text while each combo holds
    // only the two listed categories.
    app->settings.defaultcategory = QStringLiteral("Members");
    app->lists.cats.setItems({QStringLiteral("Sales"), QStringLiteral("News")});
    TdlgEnterMore dlg(app->processing);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Enter Addresses"));
    // Controls are looked up by object name, so renaming any of these widgets' object names fails
    // this check.
    for (const char* name : {"memin", "btnPaste", "btnLoad", "rdbadd", "edtcategory", "rdbremove",
                             "rdbremoveall", "rdbremovecat", "edtremovecat", "rdbbounce", "btnProcessAll"})
        EXPECT_TRUE(dlg.findChild<QWidget*>(QLatin1String(name))) << name;
    EXPECT_EQ(dlg.edtcategory->currentText(), QStringLiteral("Members"));
    EXPECT_EQ(dlg.edtcategory->count(), 2);
    EXPECT_EQ(dlg.edtremovecat->count(), 2);
    // Both radio groups start with a choice checked: adding among the actions, and removal from
    // all categories among the removal choices, although those choices are still disabled.
    EXPECT_TRUE(dlg.rdbadd->isChecked());
    EXPECT_TRUE(dlg.rdbremoveall->isChecked());

    struct State {
        bool cat, removeChoices, removeCat;
    };
    // Folds the enabled flags into three: the category combo counts only with its label enabled
    // too, the two removal choices only together, and the removal category combo alone.
    auto state = [&] {
        return State{dlg.edtcategory->isEnabled() && dlg.lblcategory->isEnabled(),
                     dlg.rdbremoveall->isEnabled() && dlg.rdbremovecat->isEnabled(),
                     dlg.edtremovecat->isEnabled()};
    };
    State s = state();
    EXPECT_TRUE(s.cat);
    EXPECT_FALSE(s.removeChoices);
    EXPECT_FALSE(s.removeCat);
    dlg.rdbremove->click();
    s = state();
    EXPECT_FALSE(s.cat);
    EXPECT_TRUE(s.removeChoices);
    EXPECT_FALSE(s.removeCat);
    // Only the removal category combo is checked here; the other two flags keep their values from
    // the previous step.
    dlg.rdbremovecat->click();
    EXPECT_TRUE(state().removeCat);
    dlg.rdbbounce->click();
    s = state();
    EXPECT_FALSE(s.cat || s.removeChoices || s.removeCat);

    // The click must record exactly one help request, context 19, with the scripted UI.
    dlg.BitBtn2->click();
    EXPECT_EQ(env.scripted.helpContexts(), QList<int>{19});
}

TEST_F(ManualEntryDialog, PasteAndLoad) {
    TdlgEnterMore dlg(app->processing);
    dlg.memin->setPlainText(QStringLiteral("first\nlast"));
    QTextCursor c = dlg.memin->textCursor();
    c.setPosition(5);
    dlg.memin->setTextCursor(c);
    env.scripted.clipboard = QStringLiteral("\npasted@example.com");
    dlg.btnPaste->click();
    EXPECT_EQ(dlg.memin->toPlainText(), QStringLiteral("first\npasted@example.com\nlast"));
    env.scripted.clipboard = QString();
    dlg.btnPaste->click();
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Clipboard does not contain text!")));

    const QString file = env.root() + QStringLiteral("list.txt");
    // The CRLF file replaces the box's content; its lines are joined with plain line breaks and
    // the final line break leaves no empty last line.
    test::TestEnv::writeFile(file, "one@example.com\r\ntwo@example.com\r\n");
    env.scripted.expectFile(file);
    dlg.btnLoad->click();
    EXPECT_EQ(dlg.memin->toPlainText(), QStringLiteral("one@example.com\ntwo@example.com"));
    // A load that fails shows its error and leaves the previous text as it was.
    env.scripted.expectFile(env.root());  // a folder cannot be read as a file
    dlg.btnLoad->click();
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Load Error")));
    EXPECT_EQ(dlg.memin->toPlainText(), QStringLiteral("one@example.com\ntwo@example.com"));
}

TEST_F(ManualEntryDialog, ProcessesAndEmptiesTheBox) {
    TdlgEnterMore dlg(app->processing);
    // Four lines: a named address, "bad", an empty line and a plain address; the message counts 3
    // processed, so the empty line is skipped, "bad" is counted but adds nothing, and "Jo Smith"
    // is reduced to the address in the entry.
    dlg.memin->setPlainText(QStringLiteral("Jo Smith <jo@example.com>\nbad\n\nann@example.com"));
    dlg.edtcategory->setCurrentText(QStringLiteral("Sales"));
    dlg.btnProcessAll->click();
    EXPECT_EQ(items(),
              (QStringList{QStringLiteral("ann@example.com/Sales"), QStringLiteral("jo@example.com/Sales")}));
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("3 entries have been processed!")));
    EXPECT_TRUE(dlg.memin->toPlainText().isEmpty());

    // Removal from a category with none typed: nothing happens and the box keeps its lines.
    dlg.memin->setPlainText(QStringLiteral("ann@example.com"));
    dlg.rdbremove->click();
    dlg.rdbremovecat->click();
    dlg.btnProcessAll->click();
    EXPECT_TRUE(env.scripted.shown(
        QStringLiteral("You have not entered a category to remove these addresses from!")));
    EXPECT_EQ(dlg.memin->toPlainText(), QStringLiteral("ann@example.com"));
    // Removal from all categories takes ann out, leaving only jo's entry.
    dlg.rdbremoveall->click();
    dlg.btnProcessAll->click();
    EXPECT_EQ(items(), QStringList{QStringLiteral("jo@example.com/Sales")});

    // A comma in the category refuses before anything runs.
    dlg.rdbadd->click();
    // With a comma in the category nothing is added and the box keeps its text.
    dlg.edtcategory->setCurrentText(QStringLiteral("a,b"));
    dlg.memin->setPlainText(QStringLiteral("new@example.com"));
    dlg.btnProcessAll->click();
    EXPECT_EQ(items(), QStringList{QStringLiteral("jo@example.com/Sales")});
    EXPECT_FALSE(dlg.memin->toPlainText().isEmpty());
}

TEST_F(ManualEntryDialog, CloseQuestion) {
    TdlgEnterMore dlg(app->processing);
    dlg.show();
    dlg.memin->setPlainText(QStringLiteral("12345"));  // five characters: no question
    dlg.btnClose->click();
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    dlg.memin->setPlainText(QStringLiteral("a@b.com"));
    const QString q = QStringLiteral(
        "You still have entries that you have not processed.  Are you sure you want to close?");
    env.scripted.expect(q, ui::Answer::No);
    dlg.btnClose->click();
    EXPECT_TRUE(dlg.isVisible());
    env.scripted.expect(q, ui::Answer::Yes);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
}  // namespace mv
