// The entry commands and the find dialog through the main window's menus and the grid.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ListViewFixture.h"
#include "support/Modal.h"
#include "listview/forms/find.h"
#include "listview/forms/selcateg.h"
#include "processing/InsertEntry.h"

namespace mv::test {
namespace {

using ui::Answer;

// Five entries in two categories of two each plus one "other", appended in this order; several
// tests rely on the grid showing them in this order.
std::vector<engine::Entry> people() {
    return {entry(QStringLiteral("ann@x.org"), QStringLiteral("news"), QStringLiteral("Ann Archer")),
            entry(QStringLiteral("ben@x.org"), QStringLiteral("news"), QStringLiteral("Ben Brook")),
            entry(QStringLiteral("cat@x.org"), QStringLiteral("sports"), QStringLiteral("Cathy Cole")),
            entry(QStringLiteral("dan@x.org"), QStringLiteral("sports"), QStringLiteral("Dan Dale")),
            entry(QStringLiteral("eve@x.org"), QStringLiteral("other"), QStringLiteral("Eve Eden"))};
}

using test::onModal;

TEST_F(ListViewTest, DeleteSelectedRowsAsksAndFocusesTheNextRow) {
    // LoadAllRecords is set to False before the first show, so the model does not run in its
    // cached mode.
    onDemand();
    start(people());
    selectItems({QStringLiteral("ben@x.org"), QStringLiteral("cat@x.org")});
    // The scripted UI expects this exact question, with the number of selected rows, and answers
    // Yes.
    env.scripted.expect(QStringLiteral("Are you sure you want to delete the 2 selected entries?"),
                        Answer::Yes);
    form->DeleteRecord1->trigger();
    EXPECT_EQ(shownItems(), (QStringList{QStringLiteral("ann@x.org"), QStringLiteral("dan@x.org"),
                                         QStringLiteral("eve@x.org")}));
    // Focus moves to the first row after the deleted block: ben and cat were removed, so dan
    // becomes current.
    EXPECT_EQ(currentItem(), QStringLiteral("dan@x.org"));
    EXPECT_EQ(countLabel(), QStringLiteral("  3 Records"));
    // The Delete key, one row.
    grid().setFocus();
    // eve is the last row, so after the Delete key there is no row below it.
    grid().focusRow(rowOfItem(QStringLiteral("eve@x.org")));
    env.scripted.expect(QStringLiteral("Are you sure you want to delete the 1 selected entries?"),
                        Answer::Yes);
    QTest::keyClick(&grid(), Qt::Key_Delete);
    EXPECT_EQ(shownItems().size(), 2);
    // With no row after eve, focus falls back to the row before it, dan.
    EXPECT_EQ(currentItem(), QStringLiteral("dan@x.org"));
    grid().clearSelection();
    lv().DeleteEntry1->trigger();
    // With nothing selected, the command beeps once and asks nothing.
    EXPECT_EQ(env.scripted.beeps(), 1);
}

// Deletion goes on row by row after a failure: one error, the other selected rows still removed.
TEST_F(ListViewTest, DeleteReportsAnEntryTheTableRefusesAndGoesOn) {
    onDemand();
    start(people());
    // The table refuses to delete one entry (as a failing disk or a lock would).
    table().connection().exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE DELETE ON mailist WHEN old.Item = 'ben@x.org' "
        "BEGIN SELECT RAISE(ABORT, 'deletion refused'); END"));
    selectItems({QStringLiteral("ann@x.org"), QStringLiteral("ben@x.org"), QStringLiteral("cat@x.org")});
    env.scripted.expect(QStringLiteral("delete the 3 selected entries?"), Answer::Yes);
    // Calls the click handler directly rather than through a menu action.
    lv().DeleteRecord1Click();
    QStringList errors;
    for (const auto& box : env.scripted.boxes())
        if (box.icon == ui::Icon::Error) errors << box.text;
    // Exactly one error box, one for the single refused row.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("deletion refused"))) << errors.first().toStdString();
    EXPECT_EQ(itemsInTable(), (QStringList{QStringLiteral("ben@x.org|news"), QStringLiteral("dan@x.org|sports"),
                                           QStringLiteral("eve@x.org|other")}));
    // The refused row stays in the grid, and the count label matches the three rows left.
    EXPECT_EQ(shownItems(), (QStringList{QStringLiteral("ben@x.org"), QStringLiteral("dan@x.org"),
                                         QStringLiteral("eve@x.org")}));
    EXPECT_EQ(countLabel(), QStringLiteral("  3 Records"));
}

TEST_F(ListViewTest, MoveToBlockedListKeepsTheCountUntilRefresh) {
    onDemand();
    start(people());
    selectItems({QStringLiteral("ann@x.org"), QStringLiteral("eve@x.org")});
    // The scripted UI answers Yes to the move question, which names the count of two.
    env.scripted.expect(QStringLiteral("move the 2 selected entries to your never send list?"), Answer::Yes);
    lv().MoveRecordtoBlockedAddressesList1->trigger();
    // The two moved rows leave the grid at once, but the count label keeps showing 5 until a
    // refresh.
    EXPECT_EQ(shownItems().size(), 3);
    EXPECT_EQ(countLabel(), QStringLiteral("  5 Records"));
    EXPECT_TRUE(app().lists.never.items().contains(QStringLiteral("eve@x.org")));
}

TEST_F(ListViewTest, ChangeCategoryThroughTheChooser) {
    onDemand();
    // The category list is set before the first show, so the chooser offers these two categories.
    app().lists.cats.setItems({QStringLiteral("news"), QStringLiteral("sports")});
    start(people());
    selectItems({QStringLiteral("cat@x.org"), QStringLiteral("eve@x.org")});
    grid().setCurrentIndex(model().index(rowOfItem(QStringLiteral("cat@x.org")), 0));
    // setCurrentIndex can change the selection, so both rows are selected again after the current
    // row is set.
    selectItems({QStringLiteral("cat@x.org"), QStringLiteral("eve@x.org")});
    // onModal must be registered before the command runs, since the dialog is modal and the
    // handler drives it while it is open.
    onModal<TdlgChooseCategory>([](TdlgChooseCategory* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Choose Category"));
        EXPECT_EQ(d->lblPrompt->text(), QStringLiteral("Please enter a List Category for these 2 entries"));
        EXPECT_EQ(d->cbCategory->currentText(), QStringLiteral("sports"));
        EXPECT_EQ(d->cbCategory->count(), 2);
        d->cbCategory->setCurrentText(QStringLiteral("News"));
        d->btnOK->click();
    });
    form->mkChangeCategory->trigger();
    // The typed "News" is stored as typed, not matched to the existing "news", and only the two
    // selected rows change.
    EXPECT_EQ(itemsInTable(),
              (QStringList{QStringLiteral("ann@x.org|news"), QStringLiteral("ben@x.org|news"),
                           QStringLiteral("cat@x.org|News"), QStringLiteral("dan@x.org|sports"),
                           QStringLiteral("eve@x.org|News")}));
    // Cancel changes nothing.
    selectItems({QStringLiteral("dan@x.org")});
    onModal<TdlgChooseCategory>([](TdlgChooseCategory* d) { d->btnCancel->click(); });
    lv().ChangeCategoryto1->trigger();
    EXPECT_TRUE(itemsInTable().contains(QStringLiteral("dan@x.org|sports")));
}

// The chooser shows its "New Category:" label and the whole prompt, however many entries it names.
TEST(ChooseCategory, ShowsItsLabelAndTheWholePrompt) {
    // A one-digit and a seven-digit count check that a longer prompt still wraps to fit the
    // dialog.
    for (const QString& count : {QStringLiteral("2"), QStringLiteral("1234567")}) {
        TdlgChooseCategory d(QStringLiteral("Please enter a List Category for these ") + count +
                                 QStringLiteral(" entries"),
                             {QStringLiteral("news"), QStringLiteral("sports")}, QStringLiteral("news"));
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        QLabel* label = nullptr;
        for (QLabel* l : d.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("New Category:")) label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        // A width at least the size hint means the label text is not clipped.
        EXPECT_GE(label->width(), label->sizeHint().width());
        const QLabel* prompt = d.lblPrompt;
        // The prompt is tall enough for its wrapped text at its current width.
        EXPECT_GE(prompt->height(), prompt->heightForWidth(prompt->width())) << count.toStdString();
        EXPECT_TRUE(d.rect().contains(prompt->geometry()));
        EXPECT_TRUE(d.rect().contains(d.cbCategory->geometry()));
    }
}

TEST_F(ListViewTest, CommandsOnRowsDeletedMeanwhileReportAndGoOn) {
    onDemand();
    start(people());
    // Rows deleted behind the grid's back (another copy of the program on a shared table).
    auto deleteBehind = [this](const QString& item) {
        // indexAt maps a grid row to the table's Index key, and the raw SQL delete leaves the grid
        // still showing the row.
        const qint64 index = *model().indexAt(rowOfItem(item));
        table().connection().exec(QStringLiteral("DELETE FROM mailist WHERE \"Index\" = %1").arg(index));
    };
    selectItems({QStringLiteral("ann@x.org"), QStringLiteral("ben@x.org")});
    deleteBehind(QStringLiteral("ann@x.org"));
    // Replacing the chooser with a function that returns "sports" lets the command run without a
    // dialog.
    lv().chooseCategory = [](const QString&, const QString&) { return QStringLiteral("sports"); };
    lv().mkChangeCategoryClick();
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Error changing category!")));
    EXPECT_TRUE(itemsInTable().contains(QStringLiteral("ben@x.org|sports")));
    // ben's row still changes after the error for ann's missing row, and the count label shows the
    // four rows left in the table.
    EXPECT_EQ(countLabel(), QStringLiteral("  4 Records"));

    selectItems({QStringLiteral("cat@x.org"), QStringLiteral("dan@x.org")});
    deleteBehind(QStringLiteral("cat@x.org"));
    // Resetting bounce counts over a missing row (cat) reports its own error.
    lv().ResetBounceCount1Click();
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Error Encountered Resetting Bounce Count")));

    selectItems({QStringLiteral("dan@x.org"), QStringLiteral("eve@x.org")});
    deleteBehind(QStringLiteral("eve@x.org"));
    env.scripted.expect(QStringLiteral("move the 2 selected entries"), Answer::Yes);
    // dan is moved to the never list despite eve's missing row, which leaves ben as the only entry
    // in the table.
    lv().mkaddtoneverClick();
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Error moving record!")));
    EXPECT_EQ(itemsInTable(), QStringList{QStringLiteral("ben@x.org|sports")});
}

TEST_F(ListViewTest, SendingRightsFollowUserSendingAndTheirCommandsWork) {
    onDemand();
    start(people());
    // Enabled states are set when a menu is about to show, so the signal is emitted by hand before
    // each check.
    Q_EMIT form->mnuEdit->aboutToShow();
    Q_EMIT lv().PopupMenu1->aboutToShow();
    EXPECT_FALSE(form->mkUserSendingRights->isEnabled());
    EXPECT_FALSE(lv().UserSendingRights1->isEnabled());
    // Changing the setting in memory is enough, and the next aboutToShow enables both
    // sending-rights items.
    app().settings.UserSending = true;
    Q_EMIT form->mnuEdit->aboutToShow();
    Q_EMIT lv().PopupMenu1->aboutToShow();
    EXPECT_TRUE(form->mkUserSendingRights->isEnabled());
    EXPECT_TRUE(lv().UserSendingRights1->isEnabled());

    QStringList captions;
    for (QAction* a : lv().PopupMenu1->actions()) captions << a->text();
    // "Reset Bounce Count " keeps its trailing space in the menu caption.
    EXPECT_EQ(
        captions,
        (QStringList{QStringLiteral("Delete Entry"), QStringLiteral("Move Record to Blocked Addresses List"),
                     QStringLiteral("Change Category to.."), QStringLiteral("Reset Bounce Count "),
                     QStringLiteral("User Sending Rights")}));
    grid().clearSelection();
    // With no selection, the command beeps instead of running.
    form->Usercannotsendmessages1->trigger();
    EXPECT_EQ(env.scripted.beeps(), 1);
    selectItems({QStringLiteral("ann@x.org"), QStringLiteral("ben@x.org")});
    form->Usercannotsendmessages1->trigger();
    EXPECT_EQ(
        model().index(rowOfItem(QStringLiteral("ben@x.org")), colSendRights).data(Qt::CheckStateRole).toInt(),
        Qt::Unchecked);
    // The change runs under a progress message, which the scripted UI records.
    EXPECT_TRUE(env.scripted.progressMessages().contains(QStringLiteral("Disabling Sending Rights")));
    selectItems({QStringLiteral("ben@x.org")});
    lv().Usercansendmessages2->trigger();
    EXPECT_EQ(
        model().index(rowOfItem(QStringLiteral("ben@x.org")), colSendRights).data(Qt::CheckStateRole).toInt(),
        Qt::Checked);
}

TEST_F(ListViewTest, InlineEditingStartsInTheStoredStateAndPostsEdits) {
    onDemand();
    // AllowEditing is written to the registry before the first show, because it is read only then.
    setting(QStringLiteral("AllowEditing"), QStringLiteral("true"));
    start(people());
    EXPECT_TRUE(form->mkAllowEditing->isChecked());
    // With editing on, the grid selects single cells instead of whole rows.
    EXPECT_EQ(grid().selectionBehavior(), QAbstractItemView::SelectItems);
    const QModelIndex name = model().index(0, colName);
    ASSERT_TRUE(model().flags(name) & Qt::ItemIsEditable);
    // setData writes the edit straight to the table, which the next line reads back.
    EXPECT_TRUE(model().setData(name, QStringLiteral("Anne Archer"), Qt::EditRole));
    EXPECT_EQ(table().entry(*model().indexAt(0))->Name, QStringLiteral("Anne Archer"));
    // A non-numeric bounce count is refused.
    EXPECT_FALSE(model().setData(model().index(0, colBounces), QStringLiteral("many"), Qt::EditRole));
    // The send rights column is edited through the check state role, not the edit role.
    EXPECT_TRUE(model().setData(model().index(0, colSendRights), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(table().entry(*model().indexAt(0))->SendRights);
    // An edit of a row deleted meanwhile shows the table's message.
    table().connection().exec(
        QStringLiteral("DELETE FROM mailist WHERE \"Index\" = %1").arg(*model().indexAt(1)));
    // Editing a row deleted behind the grid fails and shows the table's message as the only box.
    EXPECT_FALSE(model().setData(model().index(1, colName), QStringLiteral("x"), Qt::EditRole));
    EXPECT_EQ(env.scripted.boxes().size(), 1u);

    // Toggling the action off updates the setting, restores row selection and makes the cells
    // read-only.
    form->mkAllowEditing->trigger();
    EXPECT_FALSE(form->mkAllowEditing->isChecked());
    EXPECT_FALSE(app().settings.AllowEditing);
    EXPECT_EQ(grid().selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(model().flags(name) & Qt::ItemIsEditable);
}

// An address too long for the E-mail field is refused as manual entry refuses it, never stored
// cut short.
TEST_F(ListViewTest, InlineEditRefusesAnAddressLongerThanTheField) {
    onDemand();
    setting(QStringLiteral("AllowEditing"), QStringLiteral("true"));
    start(people());
    const qint64 first = *model().indexAt(0);
    // 75 letters plus "@x.org" make 81 characters; dropping one with mid(1) gives 80, which the
    // field accepts.
    const QString over = QString(75, QLatin1Char('a')) + QStringLiteral("@x.org");  // 81 characters
    EXPECT_FALSE(model().setData(model().index(0, colItem), over, Qt::EditRole));
    EXPECT_EQ(table().entry(first)->Item, QStringLiteral("ann@x.org"));
    // The refusal shows the same invalid-address text that manual entry shows.
    EXPECT_EQ(env.scripted.texts(), QStringList{result::kInvalidAddress});
    const QString fits = over.mid(1);
    EXPECT_TRUE(model().setData(model().index(0, colItem), fits, Qt::EditRole));
    EXPECT_EQ(table().entry(first)->Item, fits);
    // Still one box, so the accepted edit shows no message.
    EXPECT_EQ(env.scripted.boxes().size(), 1u);
}

TEST_F(ListViewTest, EditIsCancelledWhenTheGridLosesTheFocus) {
    onDemand();
    setting(QStringLiteral("AllowEditing"), QStringLiteral("true"));
    start(people());
    form->show();
    QApplication::setActiveWindow(form);
    const QModelIndex name = model().index(0, colName);
    grid().setCurrentIndex(name);  // editors open at once
    // The editor gets the focus as soon as the cell becomes current.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Changed"));
    child<QLineEdit>("edtnotfilter")->setFocus();
    // processEvents delivers the focus change that ends the edit.
    QCoreApplication::processEvents();
    // The typed text was discarded, not posted, when the focus left.
    EXPECT_EQ(table().entry(*model().indexAt(0))->Name, QStringLiteral("Ann Archer"));
}

TEST_F(ListViewTest, DeleteAllAndResetAllRefreshTheView) {
    onDemand();
    engine::Entry e = entry(QStringLiteral("z@x.org"), QStringLiteral("n"));
    // A nonzero bounce count makes the reset visible in the grid.
    e.Bounces = 5;
    auto list = people();
    list.push_back(e);
    start(list);
    lv().ResetBounceCountforallEntries1Click();
    EXPECT_EQ(model().index(rowOfItem(QStringLiteral("z@x.org")), colBounces).data().toInt(), 0);
    env.scripted.expect(
        QStringLiteral(
            "This will delete all the entries in mailing list!  Are you sure you want to continue?"),
        Answer::Yes);
    form->DeleteAllEntries1->trigger();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(countLabel(), QStringLiteral("  0 Records"));
    // Deleting all entries empties the view but keeps the table open.
    EXPECT_TRUE(table().isOpen());
}

class FindTest : public ListViewTest {
protected:
    // Runs the find dialog, lets fill set it up and press OK, and closes it if it stays open.
    void find(const std::function<void(TdlgFind*)>& fill) {
        // If OK leaves the dialog open (for example after a message), reject closes it so the
        // trigger call returns.
        onModal<TdlgFind>([fill](TdlgFind* d) {
            fill(d);
            d->btnOK->click();
            if (d->isVisible()) d->reject();
        });
        form->mkFind->trigger();
    }
};

TEST_F(FindTest, DialogRulesAndMessages) {
    onDemand();
    start(people());
    find([](TdlgFind* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Find Record"));
        // Only row 1 starts ticked, and the three rows default to E-mail, Category and Name.
        EXPECT_TRUE(d->chkField[0]->isChecked());
        EXPECT_FALSE(d->chkField[1]->isChecked());
        EXPECT_EQ(d->cbField[0]->currentText(), QStringLiteral("E-mail"));
        EXPECT_EQ(d->cbField[1]->currentText(), QStringLiteral("Category"));
        EXPECT_EQ(d->cbField[2]->currentText(), QStringLiteral("Name"));
        EXPECT_EQ(d->cbField[0]->itemText(2), QStringLiteral("Full Name"));
        EXPECT_EQ(d->lblField[1]->text(), QStringLiteral("starts with"));
        // One click on the partial option changes the labels from "starts with" to "equals", and
        // the second click restores them.
        d->chkPartialMatch->click();
        EXPECT_EQ(d->lblField[2]->text(), QStringLiteral("equals"));
        d->chkPartialMatch->click();
        // Typing in row 2 ticks it and unticks row 1.
        QTest::keyClicks(d->edtField[1], QStringLiteral("SPO"));
        EXPECT_FALSE(d->chkField[0]->isChecked());
        EXPECT_TRUE(d->chkField[1]->isChecked());
    });
    EXPECT_EQ(currentItem(), QStringLiteral("cat@x.org"));
    // A successful search shows no message.
    EXPECT_TRUE(env.scripted.texts().isEmpty());

    // No row ticked leaves nothing to search for.
    find([](TdlgFind* d) { d->chkField[0]->setChecked(false); });
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("You have not entered anything to search for!")));

    // Full Name in row 1 and Name in row 2 search the same field; partial needs the option.
    find([](TdlgFind* d) {
        d->cbField[0]->setCurrentText(QStringLiteral("Full Name"));
        d->edtField[0]->setText(QStringLiteral("dan"));
        d->chkPartialMatch->click();
    });
    // With the option clicked, "dan" must equal the whole name "Dan Dale", so nothing is found.
    EXPECT_TRUE(
        env.scripted.shown(QStringLiteral("A record could not be found for the entries you specified")));
    find([](TdlgFind* d) {
        d->edtField[1]->setText(QStringLiteral("Dan"));
        d->cbField[1]->setCurrentText(QStringLiteral("Name"));
        // Row 3 ticked by hand with no text: searched as an empty value (no entry has no category).
        d->chkField[2]->setChecked(true);
        d->cbField[2]->setCurrentText(QStringLiteral("Comments"));
    });
    EXPECT_EQ(currentItem(), QStringLiteral("dan@x.org"));
}

TEST_F(FindTest, SearchesTheFilteredViewInItsOrder) {
    // Without onDemand the model runs cached, so the search walks the grouped, sorted view.
    start(people());  // cached, grouped by category
    lv().groupByColumn(colCategory);
    lv().dxDBGrid1ColumnClick(colItem);
    // The second click on the E-mail column sorts descending, so dan comes before cat inside the
    // "sports" group.
    lv().dxDBGrid1ColumnClick(colItem);  // descending inside the groups
    find([](TdlgFind* d) {
        d->edtField[0]->setText(QStringLiteral(""));
        d->cbField[0]->setCurrentText(QStringLiteral("Category"));
        d->edtField[0]->setText(QStringLiteral("s"));
    });
    // The first "s" category match in view order is dan, and the grid stays visible after the
    // find.
    EXPECT_EQ(currentItem(), QStringLiteral("dan@x.org"));
    EXPECT_TRUE(grid().isVisibleTo(form));
    QTest::keyClicks(child<QLineEdit>("edtfilter"), QStringLiteral("news"));
    find([](TdlgFind* d) { d->edtField[0]->setText(QStringLiteral("cat")); });
    EXPECT_TRUE(
        env.scripted.shown(QStringLiteral("A record could not be found for the entries you specified")));
    find([](TdlgFind* d) { d->edtField[0]->setText(QStringLiteral("BEN@")); });
    EXPECT_EQ(currentItem(), QStringLiteral("ben@x.org"));
}

TEST_F(FindTest, FailureOfTheSearchIsReported) {
    onDemand();
    start(people());
    // The table goes away under the dialog (as a failing disk would make it fail).
    find([this](TdlgFind* d) {
        d->edtField[0]->setText(QStringLiteral("a"));
        // Renaming the table while the dialog is open makes the search query fail when OK is
        // pressed.
        table().connection().exec(QStringLiteral("ALTER TABLE mailist RENAME TO gone"));
    });
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("An error was encountred processing your search!")));
}

}  // namespace
}  // namespace mv::test
