#pragma once
// The list view's model: the ordered list of the Index values the view shows (filtered and
// sorted by the table, Index breaking ties) held in memory, and the rows' fields read by Index
// when they are drawn. On demand, a small cache holds the rows around the ones last drawn; in
// cached mode every entry of the table is read into memory in batches after the first rows are
// shown, and rows can be grouped by one or more columns, each group with a header row that
// carries its value and count.
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <optional>
#include <vector>

#include "listview/GridLayout.h"
#include "platform/engine/EntryTable.h"

namespace mv {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Mode { OnDemand, Cached };
    // Extra roles: the grouping level of a group header row (-1 on entry rows) and whether the
    // group is expanded.
    enum Role { GroupLevelRole = Qt::UserRole + 1, GroupExpandedRole, EntryIndexRole };

    explicit GridModel(engine::EntryTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // --- What the view shows -------------------------------------------------------------
    const engine::CategoryFilter& filter() const { return filter_; }
    void setFilter(const engine::CategoryFilter& f) { filter_ = f; }
    // The order (Field::Index: the primary order); takes effect with the next reload.
    void setOrder(engine::Field field, bool descending) {
        orderField_ = field;
        descending_ = descending;
    }
    engine::Field orderField() const { return orderField_; }
    bool descending() const { return descending_; }

    Mode mode() const { return mode_; }
    // Switches the loading mode; cached mode starts reading every entry in the background.
    void setMode(Mode m);
    // Columns grouped, outermost first; only in cached mode (ignored on demand).
    void setGrouping(const std::vector<int>& columns);
    const std::vector<int>& grouping() const { return grouping_; }
    // True while the rows are shown in groups (cached mode, once every entry is in memory).
    bool grouped() const { return groupsActive_; }

    void setEditable(bool on) { editable_ = on; }
    bool editable() const { return editable_; }

    // Reads the ordered Index list again (keeping expanded groups). A closed table shows
    // nothing. Throws engine::EngineError when the table fails.
    void reload();
    // Forgets every row (the table was closed or replaced).
    void clear();
    // The number of entries the view shows.
    qint64 count() const { return qint64(order_.size()); }

    // --- Rows ----------------------------------------------------------------------------
    bool isGroupRow(int row) const;
    int groupLevel(int row) const;
    std::optional<qint64> indexAt(int row) const;
    std::optional<engine::Entry> entryAt(int row) const;
    // The row that shows an entry, expanding its groups when asked; -1 when not shown.
    int rowOf(qint64 index, bool expand = true);
    void setGroupExpanded(int row, bool expanded);
    void toggleGroup(int row);
    // The first row, in the view's order, whose entry satisfies every condition; -1 when none.
    // Throws engine::EngineError when the table fails.
    int findRow(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive, bool partial);

    // --- Following the table -------------------------------------------------------------
    // An entry was changed or added (re-read it; an added one shows with the next reload).
    void entryPosted(qint64 index, bool added);
    // An entry was deleted: its row goes.
    void entryDeleted(qint64 index);
    // Several entries were deleted: their rows go (one rebuild).
    void removeIndexes(const QSet<qint64>& indexes);
    // Drops the rows read on demand (they are read again when drawn).
    void forgetRows();

    // --- Cached mode ---------------------------------------------------------------------
    bool cacheComplete() const;
    // Reads the rest of the entries now.
    void completeCache();
    // Reads every entry again (the table was opened, emptied or changed as a whole).
    void restartCache();

Q_SIGNALS:
    // An in-line edit could not be written; the message is the table's.
    void editFailed(const QString& message);
    // Cached mode has read every entry.
    void cacheLoaded();
    // The rows were rebuilt (reload, grouping, a group expanded or collapsed).
    void rowsRebuilt();

private:
    struct Group {
        int level;
        int column;
        QString value;   // as the first entry of the group shows it
        QString key;     // path of folded values, for keeping the expanded state
        int first, end;  // positions in order_
        bool expanded;
        int firstChild = -1, childEnd = -1;  // subgroups (in groups_) on the next level
    };
    struct Row {
        int group;  // >= 0: header of groups_[group]; -1: an entry row
        int pos;    // entry row: position in order_
    };

    const engine::Entry* cachedEntry(qint64 index) const;
    int storeSlot(qint64 index) const;
    void buildSlots();
    void fetchAround(int row) const;
    void startLoading();
    void loadBatch();
    struct Ranks {
        std::vector<int> rank;       // per position of order_
        std::vector<QString> shown;  // per rank
    };
    Ranks ranksOf(engine::Field f) const;
    bool sortsInMemory(engine::Field f) const;
    void sortInMemory(engine::Field f, bool descending);
    void regroup();
    void buildGroups();
    void contentRows(int group, std::vector<Row>& out) const;
    void appendRows(int group, std::vector<Row>& out) const;
    QVariant cellValue(const engine::Entry& e, int column, int role) const;
    QString groupText(const Group& g) const;

    engine::EntryTable& table_;
    engine::CategoryFilter filter_;
    // The table is ordered by its ByItem index: by address, letter case ignored.
    engine::Field orderField_ = engine::Field::Item;
    bool descending_ = false;
    Mode mode_ = Mode::OnDemand;
    bool editable_ = false;

    std::vector<qint64> order_;
    std::vector<int> grouping_;
    std::vector<Group> groups_;
    std::vector<int> topGroups_;
    std::vector<Row> rows_;
    QSet<QString> expanded_;
    bool groupsActive_ = false;
    bool regroupPending_ = false;

    // On demand: the rows around the ones last drawn.
    mutable QHash<qint64, engine::Entry> rowCache_;
    // Cached mode: every entry, ascending by Index, read in batches from plan_.
    std::vector<engine::Entry> store_;
    std::vector<qint64> plan_;
    size_t planned_ = 0;
    bool planFetched_ = false;
    bool storeComplete_ = false;
    // Slot in store_ of each Index from slotBase_ on (-1: none); empty when Index values are sparse.
    std::vector<int> slotOf_;
    qint64 slotBase_ = 0;
    QTimer loader_;
};

}  // namespace mv
