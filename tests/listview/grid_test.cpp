// The grid in the main window: filter panel and count label, sorting, layout, loading modes,
// grouping, the delete hooks and the processing bracket.
#include <QAbstractItemModelTester>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "ListViewFixture.h"
#include "support/PgServer.h"
#include "listview/ColumnSelector.h"
#include "listview/GroupPanel.h"

namespace mv::test {
namespace {

// Five entries put in out of address order, so their Index order (carol first) differs from the
// address order. The categories differ in letter case and include one non-ASCII text, so the
// prefix "news" matches three of them and "üb" matches "Über".
std::vector<engine::Entry> sample() {
    return {entry(QStringLiteral("carol@x.org"), QStringLiteral("news"), QStringLiteral("Carol King")),
            entry(QStringLiteral("alice@x.org"), QStringLiteral("Newsletter"), QStringLiteral("Alice Arm")),
            entry(QStringLiteral("bob@x.org"), QStringLiteral("sports"), QStringLiteral("Bob Bee")),
            entry(QStringLiteral("dave@x.org"), QStringLiteral("news"), QStringLiteral("Dave Doe")),
            entry(QStringLiteral("erin@x.org"), QStringLiteral("Über"), QStringLiteral("Erin Eck"))};
}

TEST_F(ListViewTest, FilterBoxesChooseTheirButtonAndSetTheCount) {
    // The table order, the count label and the filter are all checked on demand here; the cached
    // mode's reading in slices is checked in the next test.
    onDemand();
    start(sample());
    // With no filter chosen, the label gives the bare count and no "Displayed".
    EXPECT_EQ(countLabel(), QStringLiteral("  5 Records"));
    // The table's order: by address, letter case ignored, before any column is sorted.
    EXPECT_EQ(shownItems(), (QStringList{QStringLiteral("alice@x.org"), QStringLiteral("bob@x.org"),
                                         QStringLiteral("carol@x.org"), QStringLiteral("dave@x.org"),
                                         QStringLiteral("erin@x.org")}));

    // Typing into the include box is enough to choose its radio button. "NEWS" matches news,
    // Newsletter and news, so the match ignores letter case and takes "news" as a prefix of
    // "Newsletter".
    QTest::keyClicks(child<QLineEdit>("edtfilter"), QStringLiteral("NEWS"));
    EXPECT_TRUE(child<QRadioButton>("rdbfilter")->isChecked());
    EXPECT_EQ(countLabel(), QStringLiteral("  3 Records Displayed"));

    // The exclude box takes a comma-separated list: "news" drops three entries and "üb" drops
    // erin's "Über", which leaves only bob's "sports".
    type(child<QLineEdit>("edtnotfilter"), QStringLiteral("news, üb"));
    EXPECT_TRUE(child<QRadioButton>("rdbnotfilter")->isChecked());
    EXPECT_EQ(shownItems(), QStringList{QStringLiteral("bob@x.org")});
    EXPECT_EQ(countLabel(), QStringLiteral("  1 Records Displayed"));

    child<QLineEdit>("edtnotfilter")->clear();
    // The handler is called with the exclude button still chosen and its box empty. All five rows
    // show, but the label keeps "Displayed" because a filter button is chosen.
    lv().rdballClick();
    EXPECT_EQ(countLabel(), QStringLiteral("  5 Records Displayed"));  // chosen button, empty box

    // Only choosing the "all" button itself brings the label back to the bare count.
    child<QRadioButton>("rdball")->click();
    EXPECT_EQ(countLabel(), QStringLiteral("  5 Records"));
    // The filtering ran without any message text being shown.
    EXPECT_TRUE(env.scripted.texts().isEmpty());
}

// In cached mode a long list is read again in slices after a filter is chosen: the rows and the
// count label follow when the reading is done.
TEST_F(ListViewTest, CountFollowsAFilterReadInSlices) {
    // Without onDemand() the list starts in cached mode, as the next line asserts.
    start(sample());
    ASSERT_EQ(model().mode(), GridModel::Mode::Cached);
    // A threshold of 0 sends every rearrangement to the worker, so the filter below does not
    // finish at once.
    model().rows().setBackgroundFrom(0);  // every list counts as long
    QTest::keyClicks(child<QLineEdit>("edtfilter"), QStringLiteral("news"));
    // Straight after the keys the rows are still being arranged, which shows the filter did not
    // complete synchronously.
    EXPECT_TRUE(model().rows().arranging());
    // The label is only checked after the worker is done, so it gives the filtered count and not
    // the one shown while arranging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().rows().arranging(); }, 20000));
    EXPECT_EQ(shownItems(), (QStringList{QStringLiteral("alice@x.org"), QStringLiteral("carol@x.org"),
                                         QStringLiteral("dave@x.org")}));
    EXPECT_EQ(countLabel(), QStringLiteral("  3 Records Displayed"));
    // Going back to "all" also arranges on the worker, so the test waits again before reading the
    // label.
    child<QRadioButton>("rdball")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().rows().arranging(); }, 20000));
    EXPECT_EQ(countLabel(), QStringLiteral("  5 Records"));
}

TEST_F(ListViewTest, GridStartsByAddressWithoutRegardToCaseInBothModes) {
    onDemand();
    // Mixed-case addresses ("Alice", "DAVE") are added in no particular order, so a case-sensitive
    // or Index order would differ from the expected list.
    start({entry(QStringLiteral("carol@x.org"), QStringLiteral("a")),
           entry(QStringLiteral("Alice@x.org"), QStringLiteral("b")),
           entry(QStringLiteral("bob@x.org"), QStringLiteral("c")),
           entry(QStringLiteral("DAVE@x.org"), QStringLiteral("d"))});
    const QStringList byAddress{QStringLiteral("Alice@x.org"), QStringLiteral("bob@x.org"),
                                QStringLiteral("carol@x.org"), QStringLiteral("DAVE@x.org")};
    EXPECT_EQ(shownItems(), byAddress);
    // The starting order by address sets no sort mark on the Item column.
    EXPECT_EQ(lv().sortMark(colItem), SortMark::None);
    lv().SetLoadAllRecords(true);
    // Switching to load-all and completing the cache must give the same case-blind address order
    // as on demand.
    model().completeCache();
    EXPECT_EQ(shownItems(), byAddress);
}

TEST_F(ListViewTest, HeaderClicksSortOnDemandAndCommentsOnlyBeeps) {
    onDemand();
    start(sample());
    QHeaderView* h = grid().horizontalHeader();
    // The click goes through the header's viewport 5 pixels into the section, so the grid's own
    // header handling is exercised and not only the column-click method.
    auto click = [&](int column) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, 5));
    };
    click(colItem);
    EXPECT_EQ(shownItems().first(), QStringLiteral("alice@x.org"));
    // A Down mark here goes with the ascending order, alice first.
    EXPECT_EQ(lv().sortMark(colItem), SortMark::Down);
    EXPECT_EQ(h->sortIndicatorSection(), colItem);
    click(colCategory);
    EXPECT_EQ(lv().sortMark(colItem), SortMark::None);
    // Sorting one column clears the mark of the column sorted before, so only one mark stands at a
    // time.
    EXPECT_EQ(shownItems().first(), QStringLiteral("carol@x.org"));  // news, Index breaks the tie
    // A column the table keeps no index of is refused: the order stays, the marks of the
    // indexed columns are cleared all the same.
    lv().dxDBGrid1ColumnClick(colName);  // hidden at first start: through the header menu
    EXPECT_EQ(model().orderField(), engine::Field::Category);
    EXPECT_EQ(lv().sortMark(colCategory), SortMark::None);
    EXPECT_EQ(lv().sortMark(colName), SortMark::None);
    // Category, then Item twice: on demand the second click on the sorted column removes the sort,
    // and the order falls back to Index (carol was appended first).
    lv().dxDBGrid1ColumnClick(colCategory);
    lv().dxDBGrid1ColumnClick(colItem);
    lv().dxDBGrid1ColumnClick(colItem);
    EXPECT_EQ(lv().sortMark(colItem), SortMark::None);
    EXPECT_EQ(model().orderField(), engine::Field::Index);
    EXPECT_EQ(shownItems().first(), QStringLiteral("carol@x.org"));
    EXPECT_EQ(env.scripted.beeps(), 0);
    // Comments can't be sorted on demand. The click only beeps, and the header's indicator is
    // cleared (-1) because no column is sorted.
    click(colComments);
    EXPECT_EQ(env.scripted.beeps(), 1);
    EXPECT_EQ(model().orderField(), engine::Field::Index);
    EXPECT_EQ(h->sortIndicatorSection(), -1);
    // Nor does it move the mark of the order in force.
    click(colItem);
    // With Item sorted, a click on Comments beeps again but leaves both the order and the header
    // indicator on Item.
    click(colComments);
    EXPECT_EQ(env.scripted.beeps(), 2);
    EXPECT_EQ(model().orderField(), engine::Field::Item);
    EXPECT_EQ(h->sortIndicatorSection(), colItem);
    EXPECT_EQ(lv().sortMark(colComments), SortMark::None);

    // The header menu: ticked when sorted with the down arrow, and its commands.
    lv().dxDBGrid1ColumnClick(colBounces);
    lv().prepareHeaderMenu(colBounces);
    // The menu's sort entry is ticked because Bounces is the column sorted with the Down mark.
    EXPECT_TRUE(lv().Sortbythisfield1->isChecked());
    // Triggering the ticked entry removes the sort from that column.
    lv().Sortbythisfield1->trigger();
    EXPECT_EQ(lv().sortMark(colBounces), SortMark::None);
    lv().prepareHeaderMenu(colCategory);
    // Category is not sorted, so the same menu prepared for it shows the entry unticked.
    EXPECT_FALSE(lv().Sortbythisfield1->isChecked());
    QStringList captions;
    for (QAction* a : lv().HeaderMenu->actions()) captions << a->text();
    // The header menu holds exactly these four commands, in this order.
    EXPECT_EQ(captions,
              (QStringList{QStringLiteral("Sort by this field"), QStringLiteral("&Remove This Column"),
                           QStringLiteral("Column Selector..."), QStringLiteral("Best &Fit")}));
}

TEST_F(ListViewTest, CachedModeSortsAnyColumn) {
    start(sample());
    // In cached mode a column without an index is sorted in memory. The names begin with the same
    // letters as the addresses, so the result matches the address order.
    lv().dxDBGrid1ColumnClick(colName);  // no index: sorted in memory
    EXPECT_EQ(shownItems(), (QStringList{QStringLiteral("alice@x.org"), QStringLiteral("bob@x.org"),
                                         QStringLiteral("carol@x.org"), QStringLiteral("dave@x.org"),
                                         QStringLiteral("erin@x.org")}));
    // Unlike on demand, a second click in cached mode reverses the order: an Up mark, descending,
    // erin first.
    lv().dxDBGrid1ColumnClick(colName);
    EXPECT_EQ(lv().sortMark(colName), SortMark::Up);
    EXPECT_EQ(shownItems().first(), QStringLiteral("erin@x.org"));
    EXPECT_EQ(grid().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Every Comments value is blank, so the tie is broken by Index and the first row is carol. No
    // beep, unlike on demand.
    lv().dxDBGrid1ColumnClick(colComments);  // all blank: Index breaks the tie
    EXPECT_EQ(shownItems().first(), QStringLiteral("carol@x.org"));
    EXPECT_EQ(env.scripted.beeps(), 0);
}

TEST_F(ListViewTest, ColumnSelectorShowsRemovedColumnsAgain) {
    onDemand();
    start(sample());
    // At first start, each column's visibility follows the shown flag of its entry in
    // kGridColumns; the column number is printed on failure.
    for (int c = 0; c < kColumnCount; ++c) EXPECT_EQ(!grid().isColumnHidden(c), kGridColumns[c].shown) << c;
    EXPECT_EQ(model().headerData(colSendRights, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Can Send"));
    // The header menu acts on the column it was prepared for, so it is prepared for Category
    // before its remove command is triggered.
    lv().prepareHeaderMenu(colCategory);
    lv().RemoveThisColumn1->trigger();
    EXPECT_TRUE(grid().isColumnHidden(colCategory));
    form->mkColumnSelector->trigger();
    ASSERT_TRUE(lv().customizing());
    QListWidget* list = lv().columnSelector()->list();
    QStringList hidden;
    for (int i = 0; i < list->count(); ++i) hidden << list->item(i)->text();
    // The selector lists only the hidden columns, here the one just removed followed by those
    // hidden at start.
    EXPECT_EQ(hidden, (QStringList{QStringLiteral("List Category"), QStringLiteral("Full Name"),
                                   QStringLiteral("First Name"), QStringLiteral("Can Send")}));
    // Double-clicking a listed column shows it in the grid again and takes it off the list, so
    // four entries become three.
    Q_EMIT list->itemDoubleClicked(list->item(0));
    EXPECT_FALSE(grid().isColumnHidden(colCategory));
    EXPECT_EQ(list->count(), 3);
    // Closing the selector window ends customizing.
    lv().columnSelector()->close();
    EXPECT_FALSE(lv().customizing());
    lv().prepareHeaderMenu(colName);
    lv().ColumnSelector1->trigger();
    EXPECT_TRUE(lv().customizing());
    // The selector can be opened from the header menu as well, and calling its handler a second
    // time while it is open closes it.
    lv().ColumnSelectorClick();
    EXPECT_FALSE(lv().customizing());
}

TEST_F(ListViewTest, LayoutIsWrittenAtCloseAndReadAtStart) {
    onDemand();
    start(sample());
    QHeaderView* h = grid().horizontalHeader();
    // Four layout changes are made before closing: column order, width, visibility in both
    // directions, and a sort mark.
    h->moveSection(h->visualIndex(colCategory), 0);
    h->resizeSection(colItem, 200);
    grid().setColumnHidden(colComments, true);
    grid().setColumnHidden(colName, false);
    lv().dxDBGrid1ColumnClick(colItem);
    // The layout is written when the form closes. The desktop is reset and the form pointer
    // cleared so that the next start() builds a fresh window, which has to read it back.
    form->close();
    desktop.reset();
    form = nullptr;

    // Called without entries, start() reuses the table from the first run, so alice can still head
    // the sorted rows.
    start();
    h = grid().horizontalHeader();
    EXPECT_EQ(h->visualIndex(colCategory), 0);
    EXPECT_EQ(h->sectionSize(colItem), 200);
    EXPECT_TRUE(grid().isColumnHidden(colComments));
    EXPECT_FALSE(grid().isColumnHidden(colName));
    // On demand a stored sort mark sorts the table again.
    EXPECT_EQ(lv().sortMark(colItem), SortMark::Down);
    EXPECT_EQ(model().orderField(), engine::Field::Item);
    EXPECT_EQ(shownItems().first(), QStringLiteral("alice@x.org"));
}

TEST_F(ListViewTest, OnDemandIgnoresStoredGroupingAndHidesThePanel) {
    {
        // The stored layout is written straight into the registry before start: Category with a
        // group level and Sorted "1", and Comments with Sorted "2".
        registry::RegistryKey key(env.configFolder(), registry::Hive::CurrentUser,
                                  kGridLayoutKey + QStringLiteral("\\dxDBGrid1Category"));
        key.writeString(QStringLiteral("GroupIndex"), QStringLiteral("0"));
        key.writeString(QStringLiteral("Sorted"), QStringLiteral("1"));
        key.close();
        registry::RegistryKey c(env.configFolder(), registry::Hive::CurrentUser,
                                kGridLayoutKey + QStringLiteral("\\dxDBGrid1Comments"));
        c.writeString(QStringLiteral("Sorted"), QStringLiteral("2"));
        c.close();
    }
    onDemand();
    // The group panel setting is on, yet on demand both the panel and the stored grouping are left
    // out.
    setting(QStringLiteral("ShowGroupPanel"), QStringLiteral("true"));
    start(sample());
    EXPECT_FALSE(lv().groupPanelShown());
    EXPECT_TRUE(model().grouping().empty());
    EXPECT_FALSE(model().grouped());
    // The stored marks go through the header algorithm: Comments beeps, Category sorts.
    EXPECT_EQ(env.scripted.beeps(), 1);
    EXPECT_EQ(lv().sortMark(colCategory), SortMark::Down);
    EXPECT_EQ(lv().sortMark(colComments), SortMark::None);
    // The View menu is made to prepare itself, and the show-group-panel command must then be
    // hidden on demand.
    Q_EMIT form->mnuView->aboutToShow();
    EXPECT_FALSE(form->mkShowGroupPanel->isVisible());
}

TEST_F(ListViewTest, CachedModeGroupsWithCountsAndRestoresTheGrouping) {
    {
        registry::RegistryKey key(env.configFolder(), registry::Hive::CurrentUser,
                                  kGridLayoutKey + QStringLiteral("\\dxDBGrid1Category"));
        // Only a group level is stored for Category, and cached mode honours it at start.
        key.writeString(QStringLiteral("GroupIndex"), QStringLiteral("0"));
        key.close();
    }
    start(sample());
    ASSERT_EQ(model().mode(), GridModel::Mode::Cached);
    EXPECT_TRUE(lv().groupPanelShown());
    ASSERT_TRUE(model().grouped());
    // The tester only warns here, so the assertions below still run when it finds a fault.
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // Four groups, by category without regard to letter case, in order, all closed.
    ASSERT_EQ(model().rowCount(), 4);
    EXPECT_EQ(model().index(0, 0).data().toString(), QStringLiteral("List Category : news    (Count = 2)"));
    EXPECT_EQ(model().index(1, 0).data().toString(),
              QStringLiteral("List Category : Newsletter    (Count = 1)"));
    EXPECT_EQ(model().index(3, 0).data().toString(), QStringLiteral("List Category : Über    (Count = 1)"));
    // Clicking a closed group row opens it, and the rows under it are its two entries.
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(model().index(0, 0)).center());
    EXPECT_EQ(shownItems(), (QStringList{QStringLiteral("carol@x.org"), QStringLiteral("dave@x.org")}));
    // Sorting works inside the groups; the grid sorts by itself, down then up.
    lv().dxDBGrid1ColumnClick(colItem);
    lv().dxDBGrid1ColumnClick(colItem);
    EXPECT_EQ(lv().sortMark(colItem), SortMark::Up);
    EXPECT_EQ(shownItems(), (QStringList{QStringLiteral("dave@x.org"), QStringLiteral("carol@x.org")}));
    // Second level, then the panel's button removes the first.
    lv().groupByColumn(colBounces);
    EXPECT_EQ(model().grouping(), (std::vector<int>{colCategory, colBounces}));
    auto* chip = form->findChild<QToolButton*>(QStringLiteral("grp_dxDBGrid1Category"));
    ASSERT_NE(chip, nullptr);
    // Each level has a chip in the panel, named after its column; clicking the chip drops that
    // level. Every sample entry has the same Bounces value, so one group remains.
    chip->click();
    EXPECT_EQ(model().grouping(), std::vector<int>{colBounces});
    EXPECT_EQ(model().rowCount(), 1);
    form->close();
    desktop.reset();
    form = nullptr;

    // Switching to on demand removes the grouping and the panel.
    start();
    // The remaining grouping was stored at close and comes back at the next start.
    EXPECT_EQ(model().grouping(), std::vector<int>{colBounces});
    lv().SetLoadAllRecords(false);
    // Changing to on demand drops the grouping and hides the panel, and all five entries show as
    // plain rows.
    EXPECT_TRUE(model().grouping().empty());
    EXPECT_FALSE(lv().groupPanelShown());
    EXPECT_EQ(model().rowCount(), 5);
}

TEST_F(ListViewTest, ModelPassesTheModelTesterThroughChanges) {
    onDemand();
    start(sample());
    // A fatal tester fails the test at once if any change below breaks the model's rules for
    // inserts, removals or resets.
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTest::keyClicks(child<QLineEdit>("edtfilter"), QStringLiteral("n"));
    lv().dxDBGrid1ColumnClick(colCategory);
    // The first row is removed straight from the table, and a "news" entry is appended, while the
    // filter "n" and a Category sort are in force.
    table().remove(*model().indexAt(0));
    table().append(entry(QStringLiteral("new@x.org"), QStringLiteral("news")));
    // Events are processed so the grid follows the table's changes. "n" still matches three
    // entries: two were removed or added, one each.
    QCoreApplication::processEvents();
    EXPECT_EQ(countLabel(), QStringLiteral("  3 Records Displayed"));
    lv().SetLoadAllRecords(true);
    model().completeCache();
    lv().groupByColumn(colCategory);
    // Opening and closing groups, removing an entry inside an open group and closing the table
    // must all keep the tester content.
    model().setGroupExpanded(0, true);
    model().setGroupExpanded(0, false);
    model().setGroupExpanded(1, true);
    table().remove(*model().indexAt(2));
    table().close();
    EXPECT_EQ(model().rowCount(), 0);
    // After the table closes there are no rows, and the label still says "Displayed" because the
    // filter button stays chosen.
    EXPECT_EQ(countLabel(), QStringLiteral("  0 Records Displayed"));
}

TEST_F(ListViewTest, DeleteHooksMoveTheFocusToTheNeighbour) {
    onDemand();
    start(sample());
    // Rows are looked up by address each time, since every removal moves the rows after it.
    grid().focusRow(rowOfItem(QStringLiteral("bob@x.org")));
    table().remove(*model().indexAt(rowOfItem(QStringLiteral("bob@x.org"))));
    // When the focused row is deleted, focus moves to the row that followed it.
    EXPECT_EQ(currentItem(), QStringLiteral("carol@x.org"));  // the row after it
    grid().focusRow(rowOfItem(QStringLiteral("erin@x.org")));
    table().remove(*model().indexAt(rowOfItem(QStringLiteral("erin@x.org"))));
    // erin was the last row, so there is no row after it and focus goes to the one before.
    EXPECT_EQ(currentItem(), QStringLiteral("dave@x.org"));  // the last row: the one before it
    // The selection moves with the focus, so the deleted row doesn't leave a stale selection.
    EXPECT_EQ(grid().selectedEntryRows(), std::vector<int>{rowOfItem(QStringLiteral("dave@x.org"))});

    child<QLineEdit>("edtfilter")->setText(QStringLiteral("newsl"));
    // The change handler is called by hand after setText, so the filter takes effect before the
    // rows are counted.
    lv().edtfilterChange();
    ASSERT_EQ(model().rowCount(), 1);
    grid().focusRow(0);
    // "newsl" leaves only alice; removing that single row leaves no current index.
    table().remove(*model().indexAt(0));  // the only row: nothing focused
    EXPECT_FALSE(grid().currentIndex().isValid());
}

TEST_F(ListViewTest, BracketStopsFollowingAndReloadsAtTheEnd) {
    onDemand();
    start(sample());
    QTest::keyClicks(child<QLineEdit>("edtfilter"), QStringLiteral("news"));
    ASSERT_EQ(countLabel(), QStringLiteral("  3 Records Displayed"));
    {
        // Two nested brackets: inside them the grid stops following the table, so an append, a
        // removal and a change to every row leave the three rows as they were.
        FormPreparation outer(app().preparation);
        FormPreparation inner(app().preparation);
        EXPECT_FALSE(lv().following());
        table().append(entry(QStringLiteral("zed@x.org"), QStringLiteral("news")));
        table().remove(*model().indexAt(0));
        table().setFieldAll(engine::Field::Bounces, 3);
        EXPECT_EQ(model().rowCount(), 3);  // the grid does not follow
    }
    // After both brackets end, the grid follows again and reloads. The count stays at 3 (alice
    // removed, zed added), zed appears, and every row shows the new Bounces value.
    EXPECT_TRUE(lv().following());
    EXPECT_EQ(countLabel(), QStringLiteral("  3 Records Displayed"));
    EXPECT_TRUE(shownItems().contains(QStringLiteral("zed@x.org")));
    EXPECT_EQ(model().index(0, colBounces).data().toInt(), 3);
}

TEST_F(ListViewTest, ChangesOfAnotherCopyShowOnASharedTable) {
    onDemand();
    start(sample());
    // The table is reopened in shared mode so that another copy can open it at the same time.
    table().close();
    table().open(env.dbFolder(), engine::OpenMode::Shared);
    ASSERT_EQ(model().rowCount(), 5);
    engine::EntryTable other;
    other.open(env.dbFolder(), engine::OpenMode::Shared);
    other.append(entry(QStringLiteral("fred@x.org"), QStringLiteral("news")));
    // The other copy's append has to reach this model within five seconds. The row count is
    // printed on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().rowCount() == 6; }, 5000)) << model().rowCount();
    EXPECT_EQ(countLabel(), QStringLiteral("  6 Records"));
}

// A shared list on a server whose order is read in pages: the count at once, the rows as the
// pages come, a filter, and the changes of another copy.
TEST_F(ListViewTest, AServerListShowsItsRowsAsThePagesComeAndFollowsAnotherCopy) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    engine::EntryTable::create(db);
    {
        engine::EntryTable filler;
        filler.open(db, engine::OpenMode::Exclusive);
        engine::WriteGroup g(filler);
        // 60 entries with two-digit numbers, so address order matches their number. Every third
        // one, starting at 0, is "sports": 20 of them.
        for (int i = 0; i < 60; ++i)
            filler.append(entry(QStringLiteral("m%1@x.org").arg(i, 2, 10, QLatin1Char('0')),
                                i % 3 ? QStringLiteral("news") : QStringLiteral("sports")));
        g.commit();
    }
    onDemand();
    start();
    table().close();
    // Page sizes are set while the table is closed, before it reopens shared. The "all" click then
    // reloads and reads the order in pages.
    model().rows().setPageRows(4, 6);
    table().open(db, engine::OpenMode::Shared);
    lv().rdballClick();
    EXPECT_TRUE(model().rows().paging());
    // The count is known at once, while only the first page has been read: row 0 has its address
    // and row 59 is still empty.
    EXPECT_EQ(countLabel(), QStringLiteral("  60 Records"));
    EXPECT_EQ(model().index(0, colItem).data().toString(), QStringLiteral("m00@x.org"));
    EXPECT_EQ(model().index(59, colItem).data().toString(), QString());  // not read yet
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().rows().paging(); }, 5000));
    EXPECT_EQ(model().index(59, colItem).data().toString(), QStringLiteral("m59@x.org"));

    QTest::keyClicks(child<QLineEdit>("edtfilter"), QStringLiteral("sp"));
    // With a filter the count of 20 also comes at once, and the rows fill in as the pages arrive;
    // m57 is the last "sports" entry.
    EXPECT_EQ(countLabel(), QStringLiteral("  20 Records Displayed"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().rows().paging(); }, 5000));
    EXPECT_EQ(shownItems().size(), 20);
    EXPECT_EQ(shownItems().last(), QStringLiteral("m57@x.org"));

    // Another copy's entries show within seconds.
    child<QRadioButton>("rdball")->click();
    engine::EntryTable other;
    other.open(db, engine::OpenMode::Shared);
    // The new addresses begin with "n" and sort after every "m" address, so in address order they
    // land at the end.
    for (int i = 0; i < 3; ++i) other.append(entry(QStringLiteral("n%1@x.org").arg(i), QStringLiteral("news")));
    // The model first has to notice the other copy's entries (63 rows), and then finish reading
    // their pages before the last row is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().rowCount() == 63; }, 8000)) << model().rowCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().rows().paging(); }, 5000));
    EXPECT_EQ(shownItems().last(), QStringLiteral("n2@x.org"));
    EXPECT_EQ(countLabel(), QStringLiteral("  63 Records"));
}

TEST_F(ListViewTest, ClosedTableShowsNothingAndCommandsOnlyBeep) {
    // The second argument starts the window with the table closed, so every command below has
    // nothing to act on.
    start({}, false);
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(countLabel(), QStringLiteral("  0 Records"));
    QTest::keyClicks(child<QLineEdit>("edtfilter"), QStringLiteral("x"));
    lv().DeleteRecord1Click();
    lv().ResetBounceCount1Click();
    lv().mkChangeCategoryClick();
    // Three beeps for the three commands: typing in the filter box adds none.
    EXPECT_EQ(env.scripted.beeps(), 3);
    // With no table open, the cache lookup gives an empty list.
    EXPECT_EQ(lv().LoadCacheEntries(QStringLiteral("x")), QStringList());
    // A keyboard search over zero rows is only expected to return.
    grid().keyboardSearch(QStringLiteral("a"));
    form->close();
}

TEST_F(ListViewTest, IncrementalSearchFindsInTheFocusedColumn) {
    onDemand();
    start(sample());
    // The search looks in the focused cell's column, here Category.
    grid().setCurrentIndex(model().index(0, colCategory));
    // "S" finds bob's "sports", the first category beginning with it regardless of letter case.
    grid().keyboardSearch(QStringLiteral("S"));
    EXPECT_EQ(currentItem(), QStringLiteral("bob@x.org"));
    // Keys pressed within the input interval add to the search text, so "Sx" is searched and
    // nothing matches.
    grid().keyboardSearch(QStringLiteral("x"));  // "Sx" matches nothing: the focus stays
    EXPECT_EQ(currentItem(), QStringLiteral("bob@x.org"));
    // Waiting past the keyboard interval starts a new search text, and "üb" finds "Über".
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    type(&grid(), QStringLiteral("üb"));
    EXPECT_EQ(currentItem(), QStringLiteral("erin@x.org"));
}

TEST_F(ListViewTest, AddressCacheControlsFollowTheCache) {
    start(sample());
    // Only the two entries in exactly "news" are loaded, not "Newsletter", so the lookup takes the
    // whole category and ignores letter case.
    EXPECT_EQ(lv().LoadCacheEntries(QStringLiteral("News")).size(), 2);
    // The loaded group is shown in upper case, and the cache list holds one line per entry found.
    EXPECT_EQ(form->edtCachedGroup->text(), QStringLiteral("NEWS"));
    EXPECT_EQ(form->lbCache->count(), 2);
    table().setField(*model().indexAt(0), engine::Field::Comments, QStringLiteral("edited"));
    // Any change to an entry clears the cached group, whatever field was edited.
    EXPECT_EQ(form->edtCachedGroup->text(), QString());
}

}  // namespace
}  // namespace mv::test
