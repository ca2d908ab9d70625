#pragma once
// The list view of the main window: the filter panel, the grid with its grouping panel and
// menus, the count label, and the commands on the selected entries. It fills the window's
// "Mailing List" box, serves the Edit and View menus' entry and column commands, and shows the
// address cache in the window's hidden controls; the composition root makes one and wires the
// settings hooks and the processing bracket to it.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "listview/ColumnSelector.h"
#include "records/MainWindowCommands.h"
#include "listview/GridLayout.h"
#include "platform/engine/EntryTable.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QWidget;

namespace mv {

struct ProcessingContext;
class AddressCache;
class EntryGrid;
class GridModel;
class GroupPanel;

class ListView : public QObject, public MainWindowCommands {
    Q_OBJECT
public:
    // ctx: the entry table, settings, rule lists and interfaces the grid and its commands use;
    // window: the main window's box, menus and hidden controls it fills and serves.
    ListView(ProcessingContext& ctx, AddressCache& addressCache, MainWindowSlots& window);
    ~ListView() override;

    ProcessingContext& ctx;
    AddressCache& addressCache;
    MainWindowSlots& form;

    // --- Controls ------------------------------------------------------------------------
    QRadioButton* rdball;
    QRadioButton* rdbfilter;
    QRadioButton* rdbnotfilter;
    QLineEdit* edtfilter;
    QLineEdit* edtnotfilter;
    GroupPanel* groupPanel;
    EntryGrid* dxDBGrid1;
    GridModel* model;
    QLabel* lblcount;
    // The entry menu and the column header menu.
    QMenu* PopupMenu1;
    QAction* DeleteEntry1;
    QAction* MoveRecordtoBlockedAddressesList1;
    QAction* ChangeCategoryto1;
    QAction* ResetBounceCount2;
    QMenu* UserSendingRights1;
    QAction* Usercansendmessages2;
    QAction* Usercannotsendmessages2;
    QMenu* HeaderMenu;
    QAction* Sortbythisfield1;
    QAction* RemoveThisColumn1;
    QAction* ColumnSelector1;
    QAction* BestFit1;
    ColumnSelector* columnSelector() const { return columnSelector_; }

    // --- Filter, count and loading -----------------------------------------------------
    // Re-applies the filter chosen in the panel and sets the count label; a failure of the
    // table is shown with its own text.
    void rdballClick();
    // The same, letting the table's failure through (engine::EngineError).
    void applyFilter();
    void edtfilterChange();
    void edtnotfilterChange();
    void SetLoadAllRecords(bool on);

    // --- Columns, sorting, grouping, layout ---------------------------------------------
    // A left click on a column header (also "Sort by this field").
    void dxDBGrid1ColumnClick(int column);
    SortMark sortMark(int column) const { return marks_[column]; }
    // The header menu for a column: prepared (ticks) and, with a position, shown.
    void prepareHeaderMenu(int column);
    void showHeaderMenu(int column, const QPoint& globalPos);
    void showEntryMenu(const QPoint& globalPos);
    void SortbythisfieldClick();
    void RemoveThisColumnClick();
    void BestFitClick();
    // "Column Selector.." and "Column Selector...": opens the customizing window or closes it.
    void ColumnSelectorClick();
    bool customizing() const { return customizing_; }
    void ShowGroupPanelClick();
    bool groupPanelShown() const;
    // Grouping (cached mode only): by a column as the innermost level, or removed for it.
    void groupByColumn(int column);
    void ungroupColumn(int column);
    void SaveGridLayout();
    void LoadGridLayout();
    std::array<ColumnLayout, kColumnCount> currentLayout() const;

    // --- Address cache -------------------------------------------------------------------
    // Fills the address cache (and its hidden controls) for a category; see AddressCache.
    QStringList LoadCacheEntries(const QString& category);

    // --- Entry commands ------------------------------------------------------------------
    // The selected entries' Index values, in view order.
    std::vector<qint64> selectedEntries() const;
    void DeleteRecord1Click();
    void mkaddtoneverClick();
    void mkChangeCategoryClick();
    void ResetBounceCount1Click();
    void Usercansendmessages1Click();
    void Usercannotsendmessages1Click();
    // Toggles in-line editing and applies it.
    void mkAllowEditingClick();
    void ResetBounceCountforallEntries1Click();
    void DeleteAllEntries1Click();
    void DBGrid1KeyUp();
    // The menus that hold "User Sending Rights" enable it while UserSending is on.
    void mnuEditPopup();
    void PopupMenu1Popup();
    void mnuViewPopup();
    // The category chooser; replaceable for tests. Arguments: prompt, preset category.
    std::function<QString(const QString&, const QString&)> chooseCategory;

    // --- Find ----------------------------------------------------------------------------
    void mkFindClick();
    // Focuses the first row in view order that matches; false when none. Throws EngineError.
    bool findRecord(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive, bool partial);

    // --- Start-up, shutdown, the processing bracket and the table's delete hooks ---------
    // Start-up step 8: the layout, then the filter. Shutdown step 1: the layout.
    void startup() override;
    void shutdown() override;
    void suspend();
    void resume();
    bool following() const { return !suspended_; }
    void tblMLBeforeDelete(qint64 index);
    void tblMLAfterDelete();

private:
    void buildControls();
    void buildMenus();
    void connectTable();
    void applyAllowEditing();
    void updateSortIndicator();
    void refreshGroupPanel();
    void setMarkOnly(int column, SortMark mark);
    // Holds back the grid's row removal and repositioning during a run of deletions, and
    // applies both once at its end.
    void beginBatch();
    void endBatch();
    void tableReset();

    std::array<SortMark, kColumnCount> marks_{};
    std::array<int, kColumnCount> widths_{};
    QPointer<ColumnSelector> columnSelector_;
    bool customizing_ = false;
    int menuColumn_ = -1;
    bool started_ = false;
    bool suspended_ = false;
    bool resetPending_ = false;
    // Entries posted while the view was suspended, replayed when it resumes (more than the limit:
    // the rows are read again instead).
    static constexpr size_t kReplayLimit = 2000;
    std::vector<std::pair<qint64, bool>> postedMeanwhile_;
    bool refreshQueued_ = false;
    bool batch_ = false;
    QSet<qint64> batchDeleted_;
    // What the before-delete hook remembered: the neighbour's Index and the focused position.
    std::optional<qint64> rememberedIndex_;
    int rememberedPos_ = -1;
    std::optional<qint64> currentBeforeReset_;
};

}  // namespace mv
