#pragma once
// The rows of the list view, without widgets: the ordered list of the Index values the view
// shows (filtered and sorted by the table, Index breaking ties) held in memory, and the fields
// of a row read by Index when it is asked for. On demand, a small cache holds the rows around the
// ones last read; in cached mode every entry of the table is read into a compact store in short
// slices on the event loop after the first rows are shown, and rows can be grouped by one or more
// columns, each group with a header row that carries its value and count.
//
// In cached mode, once every entry is in memory, sorting and grouping are done in memory. Over a
// long list that work runs on a worker thread while the view keeps showing the rows as they were;
// the new rows are swapped in at once when ready (count() already gives the new number). Changes
// to the entries that arrive meanwhile are held aside, shown at once and written to the store
// when the worker is done.
//
// In cached mode a long list is also read again in slices: a reload in the table's own order
// (by address), or in any order once every entry is in memory, walks the address index a slice
// at a time between which the window answers, keeps the rows the filter lets pass, sorts them
// (on the worker) when the order is another, and swaps them in when done.
//
// Over a server list, in an order one of its indexes keeps (and without groups), the ordered Index list is
// read a page at a time: the first page and the count at once, the rest in slices on the event
// loop (the rows not read yet show empty). What needs the whole list (finding a row by its
// entry, a search in a descending order, sorting or grouping in memory) reads the rest first.
//
// A view follows the rows through the signals: every change of the row numbers is announced
// before it happens (aboutToReset, aboutToInsert, aboutToRemove) and reported after it.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

#include "listview/EntryStore.h"
#include "listview/GridLayout.h"
#include "platform/engine/EntryTable.h"

namespace mv {

class EntryRows : public QObject {
    Q_OBJECT
public:
    enum class Mode { OnDemand, Cached };

    explicit EntryRows(engine::EntryTable& table, QObject* parent = nullptr);
    ~EntryRows() override;

    // --- What the view shows -------------------------------------------------------------
    const engine::CategoryFilter& filter() const { return filter_; }
    void setFilter(const engine::CategoryFilter& f) { filter_ = f; }
    // The order (Field::Index: the primary order); takes effect with the next reload. The
    // table's own order, in force until a column is sorted, is by address (its ByItem index).
    void setOrder(engine::Field field, bool descending) {
        orderField_ = field;
        descending_ = descending;
    }
    engine::Field orderField() const { return orderField_; }
    bool descending() const { return descending_; }

    Mode mode() const { return mode_; }
    // Switches the loading mode; cached mode starts reading every entry in slices.
    void setMode(Mode m);
    // Columns grouped, outermost first; only in cached mode (ignored on demand).
    void setGrouping(const std::vector<int>& columns);
    const std::vector<int>& grouping() const { return grouping_; }
    // True while the rows are shown in groups (cached mode, once every entry is in memory).
    bool grouped() const { return groupsActive_; }

    // Reads the ordered Index list again (keeping expanded groups). A closed table shows
    // nothing. In cached mode, over a long table in its own order, the list is read in slices
    // and shown when complete (arranging() meanwhile). Throws engine::EngineError when the table
    // fails.
    void reload();
    // Puts the rows shown in the order set. When every entry is in memory they are sorted there
    // as the table would order them, without reading the table again (the grid sorts the rows it
    // holds); otherwise as reload(). Throws engine::EngineError when the table fails.
    void sortRows();
    // Forgets every row (the table was closed or replaced).
    void clear();
    // The number of entries the view shows (the new number while the rows are being arranged).
    qint64 count() const;
    // True while sorted or grouped rows are being made on the worker thread, or the rows read
    // again in slices.
    bool arranging() const { return bool(job_) || bool(scan_) || bool(pages_); }
    // Waits until the rows being arranged are in place (the view's own work does not need this).
    void finishArranging();
    // True while the ordered Index list is still being read a page at a time.
    bool paging() const { return bool(pages_); }
    // The number of rows from which sorting and grouping run on the worker thread; shorter lists
    // are arranged at once (tests make it small).
    void setBackgroundFrom(size_t rows) { backgroundFrom_ = rows; }
    // The rows of the first page of a list read a page at a time, and of each page after it
    // (tests make them small).
    void setPageRows(int first, int rest) {
        firstPage_ = first;
        pageRows_ = rest;
    }

    // --- Rows ----------------------------------------------------------------------------
    int rowCount() const;
    bool isGroupRow(int row) const;
    int groupLevel(int row) const;
    // A group header row: "caption : value    (Count = n)", and whether the group is open.
    QString groupText(int row) const;
    bool groupExpanded(int row) const;
    std::optional<qint64> indexAt(int row) const;
    std::optional<engine::Entry> entryAt(int row) const;
    // One field of an entry row (QString, int for Bounces, bool for SendRights, qint64 for
    // Index); invalid when the row cannot be read. On demand the rows around it are read.
    QVariant value(int row, engine::Field f) const;
    // The row that shows an entry, expanding its groups when asked; -1 when not shown.
    // While the order is read a page at a time, an entry not read yet is looked for in the rest,
    // read now, unless readAll is false (-1 then).
    int rowOf(qint64 index, bool expand = true, bool readAll = true);
    void setGroupExpanded(int row, bool expanded);
    void toggleGroup(int row);
    // The first row, in the view's order, whose entry satisfies every condition; -1 when none.
    // Throws engine::EngineError when the table fails.
    int findRow(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive, bool partial);

    // --- Changes ---------------------------------------------------------------------------
    // Writes one field of the entry of a row (an in-line edit); false and editFailed when the
    // table refuses, or when an address is too long for the table (addressTooLong).
    bool edit(int row, engine::Field f, const QVariant& v);
    // An entry was changed or added (re-read it; an added one shows with the next reload).
    void entryPosted(qint64 index, bool added);
    // An entry was deleted: its row goes.
    void entryDeleted(qint64 index);
    // Several entries were deleted: their rows go (one rebuild).
    void removeIndexes(const QSet<qint64>& indexes);
    // Drops the rows read on demand (they are read again when asked for).
    void forgetRows();

    // --- Cached mode ---------------------------------------------------------------------
    bool cacheComplete() const;
    // Reads the rest of the entries now.
    void completeCache();
    // Reads every entry again (the table was opened, emptied or changed as a whole).
    void restartCache();
    // Reads one slice of entries (a few milliseconds' worth); false once every entry is in memory.
    bool loadSlice();
    // How long one slice may read (tests make it 0: a slice of the fewest entries).
    void setSliceBudgetNs(qint64 ns) { sliceNs_ = ns; }
    const EntryStore& store() const { return store_; }

Q_SIGNALS:
    void aboutToReset();
    void wasReset();
    void aboutToInsert(int first, int last);
    void inserted();
    void aboutToRemove(int first, int last);
    void removed();
    // The fields of rows first..last may have changed.
    void changed(int first, int last);
    // An in-line edit could not be written; the message is the table's.
    void editFailed(const QString& message);
    // Cached mode has read every entry.
    void cacheLoaded();
    // The rows were rebuilt (reload, grouping, a group expanded or collapsed).
    void rowsRebuilt();
    // A reload read in slices has put its rows in place (count() is theirs).
    void reloadDone();

private:
    struct Arrangement;
    struct Job;
    struct Scan;
    struct Pages;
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
    struct Ranks {
        std::vector<int> rank;       // per position of order_
        std::vector<QString> shown;  // per rank
    };

    int storeSlot(qint64 index) const;
    const engine::Entry* readEntry(qint64 index) const;
    void fetchAround(int row) const;
    void startLoading();
    void finishLoading();
    void allChanged();
    bool sortsInMemory(engine::Field f) const;
    // Sorting and grouping: the input of the view's current (or coming) rows, arranged at once or
    // on the worker, then swapped in.
    Arrangement pendingInput();
    void arrange(Arrangement a);
    void applyArrangement(Arrangement& a);
    void stopArranging();
    void arranged(quint64 generation);
    void flushHeld();
    bool readsInSlices() const;
    void startScan();
    void scanSlice();
    void stopScan();
    void startPages();
    // Reads pages for up to budgetNs (at least one page); the end of the order ends the paging.
    void pageSlice(qint64 budgetNs);
    void finishPages();
    void stopPages();
    static Ranks ranksOf(const EntryStore* store, const QHash<qint64, engine::Entry>& extra,
                         const std::vector<qint64>& order, engine::Field f, const std::atomic<bool>& cancel);
    static void sortAsTable(const EntryStore* store, const QHash<qint64, engine::Entry>& extra,
                            const std::vector<qint64>& order, engine::Field f, bool descending,
                            std::vector<int>& perm, const std::atomic<bool>& cancel);
    static void compute(const EntryStore* store, Arrangement& a, const std::atomic<bool>& cancel);
    void contentRows(int group, std::vector<Row>& out) const;
    void appendRows(int group, std::vector<Row>& out) const;

    engine::EntryTable& table_;
    engine::CategoryFilter filter_;
    engine::Field orderField_ = engine::Field::Item;
    bool descending_ = false;
    Mode mode_ = Mode::OnDemand;

    std::vector<qint64> order_;
    // While grouped: the view's order without the groups (order_ holds it group by group).
    std::vector<qint64> ungrouped_;
    std::vector<int> grouping_;
    std::vector<Group> groups_;
    std::vector<int> topGroups_;
    std::vector<Row> rows_;
    QSet<QString> expanded_;
    bool groupsActive_ = false;
    bool regroupPending_ = false;

    // On demand (and in cached mode until an entry is in memory): the rows around the ones last read.
    mutable QHash<qint64, engine::Entry> rowCache_;
    // Cached mode: every entry, read in slices in Index order up to loadedUpTo_.
    EntryStore store_;
    qint64 loadedUpTo_ = 0;
    qint64 sliceNs_;
    bool storeComplete_ = false;
    QTimer loader_;

    // The arrangement under way on the worker, and the entries changed meanwhile (written to the
    // store when the worker is done; shown from here until then).
    std::unique_ptr<Job> job_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    quint64 generation_ = 0;
    size_t backgroundFrom_;
    QHash<qint64, engine::Entry> held_;

    // The Index list read a page at a time, its timer, and the rows counted but not read yet.
    std::unique_ptr<Pages> pages_;
    QTimer pager_;
    qint64 pendingRows_ = 0;
    int firstPage_, pageRows_;

    // A reload read in slices, and its timer.
    std::unique_ptr<Scan> scan_;
    QTimer scanner_;
};

}  // namespace mv
