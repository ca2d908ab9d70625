/*
 * Shows the mailing list's entries in a grid with a filter panel, a group panel and a count line,
 * and binds the grid's popup menus and the main window's Edit and View actions to commands on the
 * selected entries. GridModel holds the rows, and rdballClick is the common refresh: it applies
 * the filter, reads the rows again and rewrites the count. Table signals feed the model directly
 * unless a run is bracketed by suspend and resume (posts are gathered, then replayed or replaced
 * by one full read) or a command is bracketed by beginBatch and endBatch (deletions are gathered
 * and removed together). startup must run once the window is laid out: it restores the saved
 * column layout, sets started_ and reads the rows, and before that, posts and table resets only
 * feed the model without a refresh. shutdown saves the layout back.
 */
#include "listview/ListView.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "listview/AddressCache.h"
#include "listview/CategoryFilter.h"
#include "listview/ColumnSelector.h"
#include "listview/EntryCommands.h"
#include "listview/EntryGrid.h"
#include "listview/GridModel.h"
#include "listview/GroupPanel.h"
#include "listview/forms/ListHealthWindow.h"
#include "listview/forms/find.h"
#include "listview/forms/selcateg.h"
#include "platform/registry/Registry.h"
#include "processing/Bounce.h"
#include "processing/ProcessingContext.h"

namespace mv {

using engine::EngineError;
using engine::Field;

// The main window is the parent, so this object is destroyed along with it.
ListView::ListView(ProcessingContext& c, AddressCache& cache, MainWindowSlots& window)
    : QObject(window.mainWindow), ctx(c), addressCache(cache), form(window) {
    setObjectName(QStringLiteral("ListView"));
    // The model comes first: the grid and the signal connections made in buildControls both use
    // it.
    model = new GridModel(ctx.table, this);
    buildControls();
    // The popup menus are parented to the grid, so this has to run after buildControls.
    buildMenus();
    connectTable();
    // The category list is read from ctx.lists.cats on every call, so a category added since
    // start-up is offered too.
    chooseCategory = [this](const QString& prompt, const QString& current) {
        return getcategory(prompt, ctx.lists.cats.items(), current, form.mainWindow);
    };
}

ListView::~ListView() {
    // The selector's parent is the main window rather than this object, so it is deleted here if
    // it still exists.
    if (columnSelector_) delete columnSelector_.data();
}

// --- Controls --------------------------------------------------------------------------------

void ListView::buildControls() {
    QWidget* box = form.grpMailingList;
    auto* filterPanel = new QWidget(box);
    filterPanel->setObjectName(QStringLiteral("pnlFilter"));
    auto* fl = new QGridLayout(filterPanel);
    fl->setContentsMargins(0, 0, 0, 4);
    fl->setVerticalSpacing(2);
    rdball = new QRadioButton(QStringLiteral("Display All Entries"), filterPanel);
    rdball->setObjectName(QStringLiteral("rdball"));
    // Every entry is shown at first, which matches the unfiltered wording of the count label built
    // below.
    rdball->setChecked(true);
    rdbfilter = new QRadioButton(QStringLiteral("Filter Entries with the List Category(s):"), filterPanel);
    rdbfilter->setObjectName(QStringLiteral("rdbfilter"));
    rdbnotfilter = new QRadioButton(QStringLiteral("Filter Entries not containing:"), filterPanel);
    rdbnotfilter->setObjectName(QStringLiteral("rdbnotfilter"));
    edtfilter = new QLineEdit(filterPanel);
    edtfilter->setObjectName(QStringLiteral("edtfilter"));
    edtnotfilter = new QLineEdit(filterPanel);
    edtnotfilter->setObjectName(QStringLiteral("edtnotfilter"));
    edtfilter->setToolTip(QStringLiteral("One category, or several separated by commas"));
    edtnotfilter->setToolTip(edtfilter->toolTip());
    fl->addWidget(rdball, 0, 0, 1, 2);
    fl->addWidget(rdbfilter, 1, 0);
    fl->addWidget(edtfilter, 1, 1);
    fl->addWidget(rdbnotfilter, 2, 0);
    fl->addWidget(edtnotfilter, 2, 1);
    fl->setColumnStretch(1, 1);
    // All three buttons share one handler: applyFilter reads whichever button is checked at that
    // moment.
    for (QRadioButton* b : {rdball, rdbfilter, rdbnotfilter})
        connect(b, &QRadioButton::clicked, this, &ListView::rdballClick);
    // textEdited fires only when the user types, not on setText, so filling these fields from code
    // neither switches the mode nor triggers a read.
    connect(edtfilter, &QLineEdit::textEdited, this, &ListView::edtfilterChange);
    connect(edtnotfilter, &QLineEdit::textEdited, this, &ListView::edtnotfilterChange);

    auto* gridBox = new QWidget(box);
    gridBox->setObjectName(QStringLiteral("pnlGrid"));
    auto* gl = new QVBoxLayout(gridBox);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(0);
    groupPanel = new GroupPanel(gridBox);
    // The panel stays hidden until startup or SetLoadAllRecords decides, because only the cached
    // mode can group rows.
    groupPanel->hide();
    dxDBGrid1 = new EntryGrid(model, gridBox);
    gl->addWidget(groupPanel);
    gl->addWidget(dxDBGrid1, 1);

    auto* status = new QFrame(box);
    status->setObjectName(QStringLiteral("pnlStatus"));
    status->setFrameShape(QFrame::StyledPanel);
    status->setFrameShadow(QFrame::Sunken);
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(4, 1, 4, 1);
    lblcount = new QLabel(countLabelText(0, false), status);
    lblcount->setObjectName(QStringLiteral("lblcount"));
    sl->addWidget(lblcount);
    sl->addStretch(1);

    form.mailingListLayout->addWidget(filterPanel);
    form.mailingListLayout->addWidget(gridBox, 1);
    form.mailingListLayout->addWidget(status);

    // The columns as designed: captions, widths, the ones shown at first start.
    QHeaderView* h = dxDBGrid1->horizontalHeader();
    // widths_ starts at the designed widths and then follows every resize, so a column shown again
    // with a zero width gets its last real width back.
    for (int c = 0; c < kColumnCount; ++c) {
        widths_[c] = kGridColumns[c].width;
        h->resizeSection(c, kGridColumns[c].width);
        dxDBGrid1->setColumnHidden(c, !kGridColumns[c].shown);
    }
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // A size of zero is ignored, so hiding a section does not overwrite the width that widths_
        // remembers for it.
        if (size > 0 && logical >= 0 && logical < kColumnCount) widths_[logical] = size;
    });
    connect(h, &QHeaderView::sectionClicked, this, &ListView::dxDBGrid1ColumnClick);
    connect(dxDBGrid1, &EntryGrid::headerMenuRequested, this, &ListView::showHeaderMenu);
    connect(dxDBGrid1, &EntryGrid::rowMenuRequested, this, &ListView::showEntryMenu);
    connect(dxDBGrid1, &EntryGrid::deleteKeyReleased, this, &ListView::DBGrid1KeyUp);
    connect(groupPanel, &GroupPanel::groupRequested, this, &ListView::groupByColumn);
    connect(groupPanel, &GroupPanel::ungroupRequested, this, &ListView::ungroupColumn);
    // The model refuses an inline edit with a message, and the message is shown to the user as an
    // error.
    connect(model, &GridModel::editFailed, this,
            [this](const QString& message) { ctx.ui.prompter.error(message); });
    // A long list read again in slices comes after the filter was set: the count with it.
    connect(model, &GridModel::reloadDone, this,
            [this] { lblcount->setText(countLabelText(model->count(), !rdball->isChecked())); });
    // The focused entry stays focused when the rows are rebuilt.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { currentBeforeReset_ = model->indexAt(dxDBGrid1->currentIndex().row()); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // This is set only when the focused row held an entry just before the reset; with nothing
        // remembered, the grid keeps Qt's default focus.
        if (!currentBeforeReset_) return;
        // A list still being read keeps the focus only on a row already read: waiting for the
        // rest would hold up the first rows.
        const int row = model->rowOf(*currentBeforeReset_, false, false);
        currentBeforeReset_.reset();
        if (row >= 0) dxDBGrid1->focusRow(row);
    });
    // The grid asks for the row that matches the typed text in one column, or -1. The send-rights
    // column is never searched, and a table error counts as no match.
    dxDBGrid1->incrementalSearch = [this](int column, const QString& text) {
        if (column < 0 || column >= kColumnCount || column == colSendRights) return -1;
        try {
            // Both flags are on: the same two flags that findRecord passes on as caseInsensitive
            // and partial.
            return model->findRow({{kGridColumns[column].field, text}}, true, true);
        } catch (const EngineError&) {
            return -1;
        }
    };
}

void ListView::buildMenus() {
    // Each action gets an object name that matches its member name, so it can be found by name.
    auto action = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    PopupMenu1 = new QMenu(dxDBGrid1);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    DeleteEntry1 = action(PopupMenu1, "DeleteEntry1", QStringLiteral("Delete Entry"));
    MoveRecordtoBlockedAddressesList1 = action(PopupMenu1, "MoveRecordtoBlockedAddressesList1",
                                               QStringLiteral("Move Record to Blocked Addresses List"));
    ChangeCategoryto1 = action(PopupMenu1, "ChangeCategoryto1", QStringLiteral("Change Category to.."));
    ResetBounceCount2 = action(PopupMenu1, "ResetBounceCount2", QStringLiteral("Reset Bounce Count "));
    UserSendingRights1 = PopupMenu1->addMenu(QStringLiteral("User Sending Rights"));
    UserSendingRights1->setObjectName(QStringLiteral("UserSendingRights1"));
    Usercansendmessages2 =
        action(UserSendingRights1, "Usercansendmessages2", QStringLiteral("User can send messages"));
    Usercannotsendmessages2 =
        action(UserSendingRights1, "Usercannotsendmessages2", QStringLiteral("User cannot send messages"));
    // The send-rights submenu is enabled or disabled from the current setting every time the menu
    // opens.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &ListView::PopupMenu1Popup);
    connect(DeleteEntry1, &QAction::triggered, this, &ListView::DeleteRecord1Click);
    connect(MoveRecordtoBlockedAddressesList1, &QAction::triggered, this, &ListView::mkaddtoneverClick);
    connect(ChangeCategoryto1, &QAction::triggered, this, &ListView::mkChangeCategoryClick);
    connect(ResetBounceCount2, &QAction::triggered, this, &ListView::ResetBounceCount1Click);
    connect(Usercansendmessages2, &QAction::triggered, this, &ListView::Usercansendmessages1Click);
    connect(Usercannotsendmessages2, &QAction::triggered, this, &ListView::Usercannotsendmessages1Click);

    HeaderMenu = new QMenu(dxDBGrid1);
    HeaderMenu->setObjectName(QStringLiteral("HeaderMenu"));
    Sortbythisfield1 = action(HeaderMenu, "Sortbythisfield1", QStringLiteral("Sort by this field"));
    Sortbythisfield1->setCheckable(true);
    RemoveThisColumn1 = action(HeaderMenu, "RemoveThisColumn1", QStringLiteral("&Remove This Column"));
    ColumnSelector1 = action(HeaderMenu, "ColumnSelector1", QStringLiteral("Column Selector..."));
    BestFit1 = action(HeaderMenu, "BestFit1", QStringLiteral("Best &Fit"));
    connect(Sortbythisfield1, &QAction::triggered, this, &ListView::SortbythisfieldClick);
    connect(RemoveThisColumn1, &QAction::triggered, this, &ListView::RemoveThisColumnClick);
    connect(ColumnSelector1, &QAction::triggered, this, &ListView::ColumnSelectorClick);
    connect(BestFit1, &QAction::triggered, this, &ListView::BestFitClick);

    // The main window's Edit and View menus.
    const std::vector<std::pair<QAction*, void (ListView::*)()>> commands{
        {form.mkFind, &ListView::mkFindClick},
        {form.mkChangeCategory, &ListView::mkChangeCategoryClick},
        {form.ResetBounceCount1, &ListView::ResetBounceCount1Click},
        {form.Usercansendmessages1, &ListView::Usercansendmessages1Click},
        {form.Usercannotsendmessages1, &ListView::Usercannotsendmessages1Click},
        {form.DeleteRecord1, &ListView::DeleteRecord1Click},
        {form.mkaddtonever, &ListView::mkaddtoneverClick},
        {form.ResetBounceCountforallEntries1, &ListView::ResetBounceCountforallEntries1Click},
        {form.DeleteAllEntries1, &ListView::DeleteAllEntries1Click},
        {form.mkShowGroupPanel, &ListView::ShowGroupPanelClick},
        {form.mkColumnSelector, &ListView::ColumnSelectorClick},
    };
    // Every Edit and View action in the list is enabled here and bound to its handler, so the
    // handlers can also be called directly (DBGrid1KeyUp calls DeleteRecord1Click).
    for (const auto& [a, handler] : commands) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, handler);
    }
    // View, "List Health...": the charts of the daily tally, read-only.
    if (form.mkListHealth) {
        form.mkListHealth->setEnabled(true);
        connect(form.mkListHealth, &QAction::triggered, this, [this] {
            ListHealthWindow window(ctx.table, ctx.program.clock->now().date(), ctx.ui, form.mainWindow);
            window.exec();
        });
    }
    // The action's own toggle has already flipped its check when triggered fires, so
    // applyAllowEditing only has to read that state.
    form.mkAllowEditing->setEnabled(true);
    // The action ticks itself when chosen; the handler applies the new state.
    connect(form.mkAllowEditing, &QAction::triggered, this, &ListView::applyAllowEditing);
    // Hidden until the cached mode is on: SetLoadAllRecords and mnuViewPopup show it only then.
    form.mkShowGroupPanel->setVisible(false);
    connect(form.mnuEdit, &QMenu::aboutToShow, this, &ListView::mnuEditPopup);
    connect(form.mnuView, &QMenu::aboutToShow, this, &ListView::mnuViewPopup);
}

void ListView::connectTable() {
    engine::EntryTable& t = ctx.table;
    // Posts arrive one at a time from the table. Outside a bracket, each one goes straight to the
    // model.
    connect(&t, &engine::EntryTable::posted, this, [this](qint64 index, bool added) {
        // In a bracket, the first kReplayLimit posts are kept for resume to replay. The next post
        // sets resetPending_, after which nothing more is stored and resume reads everything again
        // instead.
        if (suspended_) {
            // A run inside the bracket may post 100,000 entries: the view catches up once at the
            // end, replaying a few changes or reading the rows again, not one read per post.
            if (!resetPending_ && postedMeanwhile_.size() < kReplayLimit)
                postedMeanwhile_.push_back({index, added});
            else
                resetPending_ = true;
            return;
        }
        model->entryPosted(index, added);
        // An entry added outside a run shows once the rows are read again.
        if (added && !suspended_ && !batch_ && started_ && !refreshQueued_) {
            // The refresh is queued, so a burst of posts in one event-loop turn causes a single
            // rdballClick; refreshQueued_ blocks further requests until it has run.
            refreshQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    refreshQueued_ = false;
                    rdballClick();
                },
                Qt::QueuedConnection);
        }
    });
    // Before an entry goes, the row the focus should move to afterwards is remembered.
    connect(&t, &engine::EntryTable::aboutToDelete, this, &ListView::tblMLBeforeDelete);
    connect(&t, &engine::EntryTable::deleted, this, [this](qint64 index) {
        if (suspended_) return;  // read again when the bracket ends
        // During a batch the rows are left alone and the indexes are collected; endBatch removes
        // them together and sets the focus once.
        if (batch_) {
            batchDeleted_.insert(index);
            return;
        }
        model->entryDeleted(index);
        tblMLAfterDelete();
    });
    connect(&t, &engine::EntryTable::tableReset, this, &ListView::tableReset);
    // A table shared with other copies of the program: their changes show within seconds.
    auto* others = new QTimer(this);
    others->setObjectName(QStringLiteral("tmrOtherCopies"));
    others->setInterval(2000);
    connect(others, &QTimer::timeout, this, [this] {
        engine::EntryTable& table = ctx.table;
        // There is nothing to poll before startup, during a bracket or batch, with a closed table,
        // or when the table was not opened shared.
        if (!started_ || suspended_ || batch_ || !table.isOpen() || table.mode() != engine::OpenMode::Shared)
            return;
        // A modal dialog or an edit in progress is left undisturbed, since rebuilding the rows
        // under it would pull the data away; the next tick tries again.
        if (QApplication::activeModalWidget() || dxDBGrid1->editing()) return;
        // An order still being read in pages is finished first (reading it again at every change
        // of a busy list would never end); the changes are taken at the next turn after it.
        if (model->rows().paging()) return;
        // An error while asking about changes counts as no change, and the next tick asks again.
        try {
            if (!table.changedByOthers()) return;
        } catch (const EngineError&) {
            return;
        }
        model->restartCache();
        rdballClick();
    });
    others->start();
    // The name field is always updated. The list is refilled only when the cache is valid or
    // empty, and sorting is off during the fill so the list is sorted once at the end.
    connect(&addressCache, &AddressCache::changed, this, [this] {
        const AddressCache& cache = addressCache;
        form.edtCachedGroup->setText(cache.name());
        if (cache.valid() || cache.addresses().isEmpty()) {
            form.lbCache->setSortingEnabled(false);
            form.lbCache->clear();
            form.lbCache->addItems(cache.addresses());
            form.lbCache->setSortingEnabled(true);
        }
    });
}

// A reset during a bracket is handled in resume by restarting the cache.
void ListView::tableReset() {
    if (!started_) return;  // start-up reads the rows once the layout is in place
    if (suspended_) {
        resetPending_ = true;
        return;
    }
    model->restartCache();
    rdballClick();
}

// --- Filter, count, loading ------------------------------------------------------------------

void ListView::applyFilter() {
    model->setFilter(SetFilter(rdbfilter->isChecked(), edtfilter->text(), edtnotfilter->text(),
                               rdbnotfilter->isChecked()));
    model->reload();
    lblcount->setText(countLabelText(model->count(), !rdball->isChecked()));
}

// The refresh every command and signal uses; a table error is shown to the user rather than passed
// on.
void ListView::rdballClick() {
    try {
        applyFilter();
    } catch (const EngineError& e) {
        ctx.ui.prompter.error(e.message());
    }
}

// Typing in a filter field selects that field's button, so the typed text takes effect at once.
void ListView::edtfilterChange() {
    rdbfilter->setChecked(true);
    rdballClick();
}

void ListView::edtnotfilterChange() {
    rdbnotfilter->setChecked(true);
    rdballClick();
}

// Cached reads all the rows, so they can be sorted and grouped in the grid. On demand reads rows
// from the table as needed, so only the table's indexes can order them.
void ListView::SetLoadAllRecords(bool on) {
    model->setMode(on ? GridModel::Mode::Cached : GridModel::Mode::OnDemand);
    dxDBGrid1->groupDragEnabled = on;
    form.mkShowGroupPanel->setVisible(on);
    if (on) {
        groupPanel->setVisible(ctx.settings.ShowGroupPanel);
    } else {
        // On demand the rows cannot be grouped: every grouping goes, and the panel.
        model->setGrouping({});
        groupPanel->hide();
    }
    refreshGroupPanel();
    // Before startup, only the mode is stored, and startup's own read uses it.
    if (started_) rdballClick();
}

// --- Sorting, menus, columns -------------------------------------------------------------------

void ListView::setMarkOnly(int column, SortMark mark) {
    marks_.fill(SortMark::None);
    if (column >= 0) marks_[column] = mark;
}

// The mark Down stands for the ascending order and Up for the descending one, as
// dxDBGrid1ColumnClick sets them.
void ListView::updateSortIndicator() {
    // The header shows one arrow: the column of the order in force, else the first marked one.
    int shown = -1;
    for (int c = 0; c < kColumnCount; ++c) {
        if (marks_[c] == SortMark::None) continue;
        // The first marked column is taken, then replaced by any marked column whose field is the
        // model's current order field.
        if (shown < 0 || kGridColumns[c].field == model->orderField()) shown = c;
    }
    QHeaderView* h = dxDBGrid1->horizontalHeader();
    if (shown < 0)
        h->setSortIndicator(-1, Qt::AscendingOrder);
    else
        h->setSortIndicator(shown,
                            marks_[shown] == SortMark::Down ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Cached cycles the clicked column between ascending and descending; on demand only the item,
// category and bounce columns can be sorted. The new order takes effect only once startup has run.
void ListView::dxDBGrid1ColumnClick(int column) {
    if (column < 0 || column >= kColumnCount) return;
    const auto oldMarks = marks_;
    const Field oldField = model->orderField();
    const bool oldDescending = model->descending();
    if (model->mode() == GridModel::Mode::Cached) {
        // The grid sorts by itself, by any column: down arrow, then up arrow.
        const bool descending = marks_[column] == SortMark::Down;
        marks_.fill(SortMark::None);
        marks_[column] = descending ? SortMark::Up : SortMark::Down;
        model->setOrder(kGridColumns[column].field, descending);
    } else {
        if (column == colComments) {
            ctx.ui.prompter.beep();
            // The header moved its arrow on the click: the marks in force are shown again.
            updateSortIndicator();
            return;
        }
        for (int c : {colItem, colCategory, colBounces})
            if (c != column) marks_[c] = SortMark::None;
        // A second click on the sorted indexed column drops its mark and returns the rows to the
        // table's Index order.
        if (marks_[column] == SortMark::Down) {
            marks_[column] = SortMark::None;
            model->setOrder(Field::Index, false);
        } else if (column == colItem || column == colCategory || column == colBounces) {
            marks_[column] = SortMark::Down;
            model->setOrder(kGridColumns[column].field, false);
        } else {
            // The table orders by its indexes only: a column without one is refused.
            updateSortIndicator();
            return;
        }
    }
    if (started_) {
        try {
            if (model->mode() == GridModel::Mode::Cached)
                model->sortRows();
            else
                model->reload();
        } catch (const EngineError&) {
            // The table refused the order: the order stays, the other marks stay cleared.
            model->setOrder(oldField, oldDescending);
            // Only the clicked column's mark is restored: the marks cleared above stay cleared,
            // and the model is back on its old field and direction.
            marks_[column] = oldMarks[column];
        }
    }
    updateSortIndicator();
}

void ListView::prepareHeaderMenu(int column) {
    menuColumn_ = column;
    // The menu item is ticked only when this column is marked Down.
    Sortbythisfield1->setChecked(column >= 0 && marks_[column] == SortMark::Down);
}

void ListView::showHeaderMenu(int column, const QPoint& globalPos) {
    if (column < 0) return;
    prepareHeaderMenu(column);
    HeaderMenu->popup(globalPos);
}

void ListView::showEntryMenu(const QPoint& globalPos) {
    PopupMenu1->popup(globalPos);
}

void ListView::SortbythisfieldClick() {
    if (menuColumn_ >= 0) dxDBGrid1ColumnClick(menuColumn_);
}

void ListView::RemoveThisColumnClick() {
    if (menuColumn_ < 0) return;
    dxDBGrid1->setColumnHidden(menuColumn_, true);
    // While the selector is open, it is closed and reopened, so its list of hidden columns
    // includes the one just removed.
    if (columnSelector_ && customizing_) ColumnSelectorClick(), ColumnSelectorClick();
}

void ListView::BestFitClick() {
    if (menuColumn_ < 0) return;
    // The content of the rows in view (reading every row of a long list is out of the question).
    dxDBGrid1->resizeColumnToContents(menuColumn_);
}

// One button toggles the selector. It is built once and reused, and its closed signal resets
// customizing_ when the user closes it directly.
void ListView::ColumnSelectorClick() {
    if (customizing_) {
        if (columnSelector_) columnSelector_->close();
        customizing_ = false;
        return;
    }
    if (!columnSelector_) {
        columnSelector_ = new ColumnSelector(form.mainWindow);
        connect(columnSelector_, &ColumnSelector::closed, this, [this] { customizing_ = false; });
        connect(columnSelector_, &ColumnSelector::showColumnRequested, this, [this](int column) {
            dxDBGrid1->setColumnHidden(column, false);
            // A column shown again with a zero width gets the width remembered in widths_.
            if (dxDBGrid1->columnWidth(column) <= 0) dxDBGrid1->setColumnWidth(column, widths_[column]);
            std::vector<int> hidden;
            for (int c = 0; c < kColumnCount; ++c)
                if (dxDBGrid1->isColumnHidden(c)) hidden.push_back(c);
            columnSelector_->setHiddenColumns(hidden);
        });
    }
    std::vector<int> hidden;
    for (int c = 0; c < kColumnCount; ++c)
        if (dxDBGrid1->isColumnHidden(c)) hidden.push_back(c);
    columnSelector_->setHiddenColumns(hidden);
    // Placed over the top right of the grid: 8 px in from the right edge and 24 px down, past the
    // header.
    const QPoint at = dxDBGrid1->mapToGlobal(QPoint(dxDBGrid1->width() - columnSelector_->width() - 8, 24));
    columnSelector_->move(at);
    columnSelector_->show();
    customizing_ = true;
}

bool ListView::groupPanelShown() const {
    // isHidden reflects the panel's own state, whereas isVisible would be false whenever the
    // window is not on screen, which matters when the layout is saved at shutdown.
    return !groupPanel->isHidden();
}

void ListView::ShowGroupPanelClick() {
    groupPanel->setVisible(!groupPanelShown());
    // The new state is kept in the settings, which startup and SetLoadAllRecords read back.
    ctx.settings.ShowGroupPanel = groupPanelShown();
}

void ListView::mnuViewPopup() {
    form.mkShowGroupPanel->setChecked(groupPanelShown());
    form.mkShowGroupPanel->setVisible(model->mode() == GridModel::Mode::Cached);
}

void ListView::refreshGroupPanel() {
    groupPanel->setColumns(model->grouping());
}

// Grouping works only in the cached mode. A column already grouped is ignored, and a new one is
// added as the innermost level.
void ListView::groupByColumn(int column) {
    if (model->mode() != GridModel::Mode::Cached || column < 0 || column >= kColumnCount) return;
    std::vector<int> g = model->grouping();
    if (std::find(g.begin(), g.end(), column) != g.end()) return;
    g.push_back(column);
    model->setGrouping(g);
    refreshGroupPanel();
}

// A column that is not grouped leaves the list as it is, but the grouping is still set again.
void ListView::ungroupColumn(int column) {
    std::vector<int> g = model->grouping();
    g.erase(std::remove(g.begin(), g.end(), column), g.end());
    model->setGrouping(g);
    refreshGroupPanel();
}

// Each column is reported by its logical number: visibility, place on screen, grouping level (-1
// when not grouped), width from widths_ and sort mark. Example: a grouping of {3, 1} gives column
// 3 level 0 and column 1 level 1.
std::array<ColumnLayout, kColumnCount> ListView::currentLayout() const {
    std::array<ColumnLayout, kColumnCount> out;
    const QHeaderView* h = dxDBGrid1->horizontalHeader();
    const std::vector<int>& g = model->grouping();
    for (int c = 0; c < kColumnCount; ++c) {
        ColumnLayout& l = out[c];
        l.visible = !h->isSectionHidden(c);
        l.index = h->visualIndex(c);
        const auto it = std::find(g.begin(), g.end(), c);
        l.groupIndex = it == g.end() ? -1 : int(it - g.begin());
        l.width = widths_[c];
        l.sorted = marks_[c];
    }
    return out;
}

void ListView::SaveGridLayout() {
    GridOptions options;
    options.showGroupPanel = groupPanelShown();
    try {
        // Only whether the group panel is shown is saved as an option, alongside each column's
        // layout.
        mv::SaveGridLayout(ctx.program.configFolder, options, currentLayout());
    } catch (const registry::RegistryError&) {
        // The layout is a convenience: a registry that cannot be written keeps the old one.
    }
}

void ListView::LoadGridLayout() {
    std::array<ColumnLayout, kColumnCount> stored;
    try {
        // The current layout is passed along with the folder; a registry error leaves the grid
        // exactly as it is.
        stored = mv::LoadGridLayout(ctx.program.configFolder, currentLayout());
    } catch (const registry::RegistryError&) {
        return;
    }
    QHeaderView* h = dxDBGrid1->horizontalHeader();
    // Updates stay off while the sections move and resize, so the grid repaints once at the end.
    dxDBGrid1->setUpdatesEnabled(false);
    const bool cached = model->mode() == GridModel::Mode::Cached;
    std::vector<int> inOrder;
    // The columns are taken in the order shown before any moves. Each one is then moved to its
    // stored position, so a later move can shift a column placed earlier.
    for (int v = 0; v < h->count(); ++v) inOrder.push_back(h->logicalIndex(v));
    std::vector<std::pair<int, int>> levels;
    for (int c : inOrder) {
        const ColumnLayout& l = stored[c];
        widths_[c] = l.width;
        h->resizeSection(c, l.width);
        dxDBGrid1->setColumnHidden(c, !l.visible);
        h->moveSection(h->visualIndex(c), l.index);
        // Grouping levels are restored only in the cached mode, because on demand the rows cannot
        // be grouped.
        if (cached && l.groupIndex >= 0) levels.emplace_back(l.groupIndex, c);
        if (l.sorted == SortMark::None) continue;
        if (cached) {
            // Each sorted column clears the other marks, so the last sorted column in screen order
            // sets the order. Up means descending.
            setMarkOnly(c, l.sorted);
            model->setOrder(kGridColumns[c].field, l.sorted == SortMark::Up);
        } else {
            // On demand the table's order must follow the mark: sorted again through the header.
            marks_[c] = SortMark::None;
            // The column's mark is cleared first, so the click marks it Down: a stored Up becomes
            // ascending on demand. Before startup the click only sets the order, and startup's
            // read uses it.
            dxDBGrid1ColumnClick(c);
        }
    }
    if (!levels.empty()) {
        // Sorted by level, so the grouping follows the stored levels. Example: column 5 at level 1
        // and column 2 at level 0 give the grouping {2, 5}.
        std::stable_sort(levels.begin(), levels.end());
        std::vector<int> g;
        for (const auto& [level, column] : levels) g.push_back(column);
        model->setGrouping(g);
    }
    refreshGroupPanel();
    updateSortIndicator();
    dxDBGrid1->setUpdatesEnabled(true);
}

// --- Address cache ---------------------------------------------------------------------------

QStringList ListView::LoadCacheEntries(const QString& category) {
    return addressCache.LoadCacheEntries(category);
}

// --- Entry commands ------------------------------------------------------------------------

std::vector<qint64> ListView::selectedEntries() const {
    // The selected rows become entry indexes; a row for which indexAt gives nothing, such as a
    // group row, is skipped.
    std::vector<qint64> out;
    for (int row : dxDBGrid1->selectedEntryRows())
        if (const auto index = model->indexAt(row)) out.push_back(*index);
    return out;
}

// Deletions reported while this bracket is open are only collected by the deleted handler and are
// removed in endBatch.
void ListView::beginBatch() {
    batch_ = true;
    batchDeleted_.clear();
}

void ListView::endBatch() {
    // batch_ is cleared before tblMLAfterDelete runs, because that method does nothing during a
    // batch.
    batch_ = false;
    if (batchDeleted_.isEmpty()) return;
    model->removeIndexes(batchDeleted_);
    batchDeleted_.clear();
    tblMLAfterDelete();
}

void ListView::DeleteRecord1Click() {
    // The selection is read before any row changes, because the deletions below rebuild the rows.
    const std::vector<qint64> selected = selectedEntries();
    beginBatch();
    const bool ran = DeleteSelectedEntries(ctx, selected);
    endBatch();
    // The rows are read again only when DeleteSelectedEntries reports that it ran.
    if (ran) rdballClick();
}

void ListView::mkaddtoneverClick() {
    const std::vector<qint64> selected = selectedEntries();
    beginBatch();
    // The moved entries leave the table inside the batch, so their rows go together in endBatch.
    MoveToNeverList(ctx, selected);
    // The rows go; the count label keeps its number until the next refresh.
    endBatch();
}

void ListView::mkChangeCategoryClick() {
    const std::vector<qint64> selected = selectedEntries();
    // With nothing selected, there is only a beep and no prompt.
    if (selected.empty()) {
        ctx.ui.prompter.beep();
        return;
    }
    QString current;
    // The focused row's category is offered as the default answer.
    if (const auto e = model->entryAt(dxDBGrid1->currentIndex().row())) current = e->Category;
    // Example: three selected entries give the prompt "Please enter a List Category for these 3
    // entries".
    const QString category = chooseCategory(QStringLiteral("Please enter a List Category for these ") +
                                                QString::number(selected.size()) + QStringLiteral(" entries"),
                                            current);
    // An empty answer cancels, and nothing is changed.
    if (category.isEmpty()) return;
    beginBatch();
    ChangeCategory(ctx, selected, category);
    endBatch();
    rdballClick();
}

void ListView::ResetBounceCount1Click() {
    const std::vector<qint64> selected = selectedEntries();
    // The selection, which may be empty, goes to BatchProcess; the rows are read again only when
    // something was selected.
    BatchProcess(ctx, selected, BatchMode::ResetBounces);
    if (!selected.empty()) rdballClick();
}

void ListView::Usercansendmessages1Click() {
    const std::vector<qint64> selected = selectedEntries();
    BatchProcess(ctx, selected, BatchMode::GrantSending);
    if (!selected.empty()) rdballClick();
}

void ListView::Usercannotsendmessages1Click() {
    const std::vector<qint64> selected = selectedEntries();
    BatchProcess(ctx, selected, BatchMode::WithdrawSending);
    if (!selected.empty()) rdballClick();
}

void ListView::mkAllowEditingClick() {
    // The check is flipped by hand here, since this call does not come through the action's own
    // toggle.
    form.mkAllowEditing->setChecked(!form.mkAllowEditing->isChecked());
    applyAllowEditing();
}

void ListView::applyAllowEditing() {
    const bool on = form.mkAllowEditing->isChecked();
    // The model's editability, the grid's inline editing and the stored setting all follow the one
    // check.
    model->setEditable(on);
    dxDBGrid1->setInlineEditing(on);
    ctx.settings.AllowEditing = on;
}

void ListView::ResetBounceCountforallEntries1Click() {
    ResetBounceCountforallEntries(ctx);
    rdballClick();
}

void ListView::DeleteAllEntries1Click() {
    // No refresh follows here; the table's own signals update the rows.
    DeleteAllEntries(ctx);
}

void ListView::DBGrid1KeyUp() {
    // Releasing the Delete key in the grid deletes the selection, just as the menu command does.
    DeleteRecord1Click();
}

void ListView::mnuEditPopup() {
    form.mkUserSendingRights->setEnabled(ctx.settings.UserSending);
}

void ListView::PopupMenu1Popup() {
    UserSendingRights1->setEnabled(ctx.settings.UserSending);
}

// --- Find ------------------------------------------------------------------------------------

void ListView::mkFindClick() {
    // The dialog calls findRecord for each search and stays open until the user closes it.
    TdlgFind dlg(
        ctx.ui.prompter,
        [this](const std::vector<engine::FieldMatch>& c, bool ci, bool partial) {
            return findRecord(c, ci, partial);
        },
        form.mainWindow);
    dlg.exec();
}

bool ListView::findRecord(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive,
                          bool partial) {
    // The busy cursor is held for the whole search, which may read rows from the table.
    ui::BusyCursor busy(ctx.ui.cursor);
    const int row = model->findRow(conditions, caseInsensitive, partial);
    if (row < 0) return false;
    // The first matching row gets the focus; false tells the dialog that nothing matched.
    dxDBGrid1->focusRow(row);
    return true;
}

// --- Start-up, shutdown, bracket, delete hooks ------------------------------------------------

void ListView::startup() {
    // The order matters. The layout is restored while started_ is still false, so sorting it only
    // sets the order. Then started_ is set and the rows are read once.
    groupPanel->setVisible(model->mode() == GridModel::Mode::Cached && ctx.settings.ShowGroupPanel);
    LoadGridLayout();
    started_ = true;
    try {
        applyFilter();
    } catch (const EngineError&) {
        // A table error at start-up is reported as a warning about the database, and the grid
        // stays empty.
        ctx.ui.prompter.warning(QStringLiteral(
            "An error was encountered with your Database.  Please restart and if the problem continues "
            "restore your files from backup."));
    }
}

void ListView::shutdown() {
    // The layout is saved before the selector is closed; a registry that cannot be written keeps
    // the old layout.
    SaveGridLayout();
    if (columnSelector_) columnSelector_->close();
}

void ListView::suspend() {
    // Until resume is called, posts are gathered, and deletions and resets are left to be handled
    // when resume reads again.
    suspended_ = true;
}

void ListView::resume() {
    suspended_ = false;
    // std::exchange empties the gathered list, so the next bracket starts from nothing.
    const std::vector<std::pair<qint64, bool>> posted = std::exchange(postedMeanwhile_, {});
    if (resetPending_) {
        resetPending_ = false;
        // After too many posts or a reset, the cache is restarted instead of replaying the posts.
        model->restartCache();
    } else {
        for (const auto& [index, added] : posted) model->entryPosted(index, added);
    }
    // The rows are always read again at the end of a bracket, provided startup has run.
    if (started_) rdballClick();
}

// Remembers the nearest entry to refocus after the deletion: rows below the focus first, then rows
// above it. Rows without an entry, the entry being deleted and entries already deleted in this
// batch are all skipped. Example: deleting the entry at row 4 tries rows 5, 6, and so on, then 3,
// 2, and so on.
void ListView::tblMLBeforeDelete(qint64 index) {
    if (suspended_) return;
    rememberedIndex_.reset();
    rememberedPos_ = -1;
    // The deleted entry's row is used when it has been read, without waiting for more rows;
    // otherwise the grid's current row is used.
    int focused = model->rowOf(index, false, false);
    if (focused < 0) focused = dxDBGrid1->currentIndex().row();
    if (focused < 0) return;
    auto usable = [&](int row) {
        const auto i = model->indexAt(row);
        return i && *i != index && !batchDeleted_.contains(*i) ? i : std::nullopt;
    };
    for (int r = focused + 1; r < model->rowCount() && !rememberedIndex_; ++r) rememberedIndex_ = usable(r);
    for (int r = focused - 1; r >= 0 && !rememberedIndex_; --r) rememberedIndex_ = usable(r);
    // A position is kept only when a neighbour was found, and tblMLAfterDelete does nothing
    // without one.
    if (rememberedIndex_) rememberedPos_ = focused;
}

void ListView::tblMLAfterDelete() {
    // During a batch this waits for endBatch. Because each deletion in the batch skips the entries
    // collected before it, the last one remembers an entry that survives the batch.
    if (batch_ || rememberedPos_ < 0) return;
    const int rows = model->rowCount();
    // The remembered position is clamped to the remaining rows. Example: a position of 9 with 9
    // rows left focuses row 8, so something stays focused even if the entry is not found.
    if (rows > 0) dxDBGrid1->focusRow(std::min(rememberedPos_, rows - 1));
    const int row = rememberedIndex_ ? model->rowOf(*rememberedIndex_, false) : -1;
    if (row >= 0) {
        dxDBGrid1->focusRow(row);
    } else if (rows > 0) {
        dxDBGrid1->clearSelection();
        int first = 0;
        while (first < rows && model->isGroupRow(first)) ++first;
        if (first < rows) dxDBGrid1->focusRow(first);
    }
    // Both values are cleared, so a later deletion starts from nothing.
    rememberedIndex_.reset();
    rememberedPos_ = -1;
}

}  // namespace mv
