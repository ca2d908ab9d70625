#pragma once
// The list view's Qt model: the rows of EntryRows as a table of the grid's seven columns, with
// the fonts, icons and alignments the grid draws, and in-line edits written through to the
// table. Ordering, filtering, loading and grouping are EntryRows'; the model passes them on.
#include <QAbstractTableModel>
#include <QFont>
#include <QIcon>
#include <QSet>
#include <optional>
#include <vector>

#include "listview/EntryRows.h"
#include "listview/GridLayout.h"
#include "platform/engine/EntryTable.h"

namespace mv {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Mode = EntryRows::Mode;
    // Extra roles: the grouping level of a group header row (-1 on entry rows), whether the
    // group is expanded, and an entry row's Index.
    enum Role { GroupLevelRole = Qt::UserRole + 1, GroupExpandedRole, EntryIndexRole };

    explicit GridModel(engine::EntryTable& table, QObject* parent = nullptr);

    EntryRows& rows() { return rows_; }
    const EntryRows& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setEditable(bool on) { editable_ = on; }
    bool editable() const { return editable_; }

    // --- Passed on to the rows (see EntryRows) -----------------------------------------------
    const engine::CategoryFilter& filter() const { return rows_.filter(); }
    void setFilter(const engine::CategoryFilter& f) { rows_.setFilter(f); }
    void setOrder(engine::Field field, bool descending) { rows_.setOrder(field, descending); }
    engine::Field orderField() const { return rows_.orderField(); }
    bool descending() const { return rows_.descending(); }
    Mode mode() const { return rows_.mode(); }
    void setMode(Mode m) { rows_.setMode(m); }
    void setGrouping(const std::vector<int>& columns) { rows_.setGrouping(columns); }
    const std::vector<int>& grouping() const { return rows_.grouping(); }
    bool grouped() const { return rows_.grouped(); }
    void reload() { rows_.reload(); }
    void sortRows() { rows_.sortRows(); }
    void clear() { rows_.clear(); }
    qint64 count() const { return rows_.count(); }
    bool isGroupRow(int row) const { return rows_.isGroupRow(row); }
    int groupLevel(int row) const { return rows_.groupLevel(row); }
    std::optional<qint64> indexAt(int row) const { return rows_.indexAt(row); }
    std::optional<engine::Entry> entryAt(int row) const { return rows_.entryAt(row); }
    int rowOf(qint64 index, bool expand = true, bool readAll = true) { return rows_.rowOf(index, expand, readAll); }
    void setGroupExpanded(int row, bool expanded) { rows_.setGroupExpanded(row, expanded); }
    void toggleGroup(int row) { rows_.toggleGroup(row); }
    int findRow(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive, bool partial) {
        return rows_.findRow(conditions, caseInsensitive, partial);
    }
    void entryPosted(qint64 index, bool added) { rows_.entryPosted(index, added); }
    void entryDeleted(qint64 index) { rows_.entryDeleted(index); }
    void removeIndexes(const QSet<qint64>& indexes) { rows_.removeIndexes(indexes); }
    void forgetRows() { rows_.forgetRows(); }
    bool cacheComplete() const { return rows_.cacheComplete(); }
    void completeCache() { rows_.completeCache(); }
    void restartCache() { rows_.restartCache(); }

Q_SIGNALS:
    // An in-line edit could not be written; the message is the table's.
    void editFailed(const QString& message);
    // Cached mode has read every entry.
    void cacheLoaded();
    // The rows were rebuilt (reload, grouping, a group expanded or collapsed).
    void rowsRebuilt();
    // A reload read in slices has put its rows in place.
    void reloadDone();

private:
    EntryRows rows_;
    bool editable_ = false;
    // What group header rows are drawn with, made once.
    mutable QFont groupFont_;
    mutable QIcon openIcon_, closedIcon_;
};

}  // namespace mv
