#include "listview/EntryRows.h"

#include <QElapsedTimer>
#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "listview/EntrySearch.h"
#include "platform/engine/EntryScan.h"
#include "platform/text/CaseFold.h"
#include "processing/InsertEntry.h"

namespace mv {

using engine::EngineError;
using engine::Entry;
using engine::Field;

namespace {

// Rows read on demand around the one asked for, and the most kept before the cache starts over.
constexpr int kFetchBefore = 32, kFetchAfter = 96, kRowCacheLimit = 4096;
// Cached mode reads in slices of this many milliseconds, so that the window answers between them
// (a slice and a repaint stay well under a noticeable pause); the first slice waits until the
// first rows are painted.
constexpr qint64 kSliceNs = 12'000'000;
constexpr int kLoadDelayMs = 100;
// From this many rows on, sorting and grouping in memory run on the worker thread (a million
// rows take a few hundred milliseconds; this many, a few).
constexpr size_t kBackgroundFrom = 20000;
// On demand over a server list: the first page of the ordered Index list (shown at once, many
// screens of rows) and the pages read after it in slices.
constexpr int kFirstPage = 1000, kPageRows = 5000;

// The sort key of a text group value: folded, so that letter case makes no group of its own.
QString textKey(const QString& v) {
    return isAscii(v) ? v.toLower() : foldCase(v);
}

// A number padded so that text order is number order.
QString numberKey(qint64 v) {
    return QStringLiteral("%1").arg(v + 10000000000LL, 12, 10, QLatin1Char('0'));
}

QString fromBytes(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The fields of a stored entry that the conditions look at (the others stay empty).
Entry entryFor(const EntryStore& store, int slot, const std::vector<engine::FieldMatch>& conditions) {
    Entry e;
    e.Index = store.indexAt(slot);
    for (const engine::FieldMatch& c : conditions) {
        if (c.field == Field::Bounces)
            e.Bounces = store.bounces(slot);
        else if (c.field == Field::SendRights)
            e.SendRights = store.sendRights(slot);
        else if (QString* text = c.field == Field::Item       ? &e.Item
                                 : c.field == Field::Category ? &e.Category
                                 : c.field == Field::Comments ? &e.Comments
                                 : c.field == Field::Name     ? &e.Name
                                 : c.field == Field::Salutation ? &e.Salutation
                                                                : nullptr)
            *text = store.text(slot, c.field);
    }
    return e;
}

QVariant entryValue(const Entry& e, Field f) {
    switch (f) {
        case Field::Index:
            return e.Index;
        case Field::Bounces:
            return e.Bounces;
        case Field::SendRights:
            return e.SendRights;
        default:
            return fieldText(e, f);
    }
}

// A stable counting sort of perm by the ranks of its positions.
void countingSort(std::vector<int>& perm, const std::vector<int>& rank, size_t ranks, bool descending) {
    std::vector<int> start(ranks + 1, 0), next(perm.size());
    auto key = [&](int p) { return descending ? int(ranks) - 1 - rank[p] : rank[p]; };
    for (int p : perm) ++start[key(p) + 1];
    for (size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
    for (int p : perm) next[start[key(p)]++] = p;
    perm.swap(next);
}

}  // namespace

// What is to be shown, and how: the work of a sort in memory and of the groups, done at once for
// short lists or on the worker thread.
struct EntryRows::Arrangement {
    // The entries of the view in the table's order (in Index order when sorted here).
    std::vector<qint64> base;
    bool sort = false;
    bool indexOrderFirst = false;  // base is in no particular order: Index order first
    Field field = Field::Index;
    bool descending = false;
    std::vector<int> grouping;
    QSet<QString> expanded;
    // Entries read on demand that the store does not hold.
    QHash<qint64, Entry> extra;
    bool useStore = false;

    std::vector<qint64> order, ungrouped;
    std::vector<Group> groups;
    std::vector<int> topGroups;
    std::vector<Row> rows;
    bool grouped = false;
};

struct EntryRows::Job {
    Arrangement a;
};

// A reload in the table's own order read a slice at a time. With a filter, the entries not yet
// in memory are first read for their category in Index order (a plain walk of the table); then
// the address index alone gives the order, and each entry's category comes from memory or from
// that first walk. The filter's verdict is asked once per distinct category.
struct EntryRows::Scan {
    engine::CategoryFilter filter;
    bool categoriesRead = false;
    qint64 categoriesFrom = 0;  // entries above: read for their category
    qint64 categoriesUpTo = 0;
    std::vector<qint64> passing;  // those of them the filter lets pass, ascending
    engine::AddressPlace place;
    std::vector<qint64> found;
    std::unordered_map<std::string, bool> verdicts;
    int blankVerdict = -1;                  // on entries without a category: -1 not asked yet
    std::vector<signed char> byCategoryId;  // the verdict on each category of the store (-1 not asked)
};

EntryRows::EntryRows(engine::EntryTable& table, QObject* parent)
    : QObject(parent),
      table_(table),
      sliceNs_(kSliceNs),
      backgroundFrom_(kBackgroundFrom),
      firstPage_(kFirstPage),
      pageRows_(kPageRows) {
    loader_.setInterval(0);
    // While a reload is read in slices it has the event loop's turns: its rows are awaited.
    connect(&loader_, &QTimer::timeout, this, [this] {
        if (!scan_) loadSlice();
    });
    scanner_.setInterval(0);
    connect(&scanner_, &QTimer::timeout, this, &EntryRows::scanSlice);
    pager_.setInterval(0);
    connect(&pager_, &QTimer::timeout, this, [this] { pageSlice(sliceNs_); });
}

EntryRows::~EntryRows() {
    stopArranging();
}

qint64 EntryRows::count() const {
    return qint64(job_ ? job_->a.base.size() : order_.size()) + pendingRows_;
}

// The ordered Index list of a server list read a page at a time, from the last place on.
struct EntryRows::Pages {
    engine::CategoryFilter filter;
    Field field = Field::Item;
    bool descending = false;
    engine::OrderPlace place;
};

// --- Rows --------------------------------------------------------------------------------------

int EntryRows::rowCount() const {
    return groupsActive_ ? int(rows_.size()) : int(order_.size() + pendingRows_);
}

bool EntryRows::isGroupRow(int row) const {
    return groupsActive_ && row >= 0 && row < int(rows_.size()) && rows_[row].group >= 0;
}

int EntryRows::groupLevel(int row) const {
    return isGroupRow(row) ? groups_[rows_[row].group].level : -1;
}

QString EntryRows::groupText(int row) const {
    if (!isGroupRow(row)) return {};
    const Group& g = groups_[rows_[row].group];
    const QString value = g.value.isEmpty() ? QStringLiteral("(blank)") : g.value;
    return QStringLiteral("%1 : %2    (Count = %3)")
        .arg(QLatin1String(kGridColumns[g.column].caption), value)
        .arg(g.end - g.first);
}

bool EntryRows::groupExpanded(int row) const {
    return isGroupRow(row) && groups_[rows_[row].group].expanded;
}

std::optional<qint64> EntryRows::indexAt(int row) const {
    if (row < 0) return std::nullopt;
    if (groupsActive_) {
        if (row >= int(rows_.size()) || rows_[row].group >= 0) return std::nullopt;
        return order_[rows_[row].pos];
    }
    if (row >= int(order_.size())) return std::nullopt;
    return order_[row];
}

int EntryRows::storeSlot(qint64 index) const {
    return mode_ == Mode::Cached ? store_.slotOf(index) : -1;
}

const Entry* EntryRows::readEntry(qint64 index) const {
    auto it = rowCache_.constFind(index);
    return it == rowCache_.constEnd() ? nullptr : &*it;
}

std::optional<Entry> EntryRows::entryAt(int row) const {
    const auto index = indexAt(row);
    if (!index) return std::nullopt;
    if (!held_.isEmpty())
        if (const auto h = held_.constFind(*index); h != held_.constEnd()) return *h;
    if (const int slot = storeSlot(*index); slot >= 0) return store_.entry(slot);
    const Entry* e = readEntry(*index);
    if (!e) {
        fetchAround(row);
        e = readEntry(*index);
    }
    if (!e) return std::nullopt;
    return *e;
}

QVariant EntryRows::value(int row, Field f) const {
    const auto index = indexAt(row);
    if (!index) return {};
    if (!held_.isEmpty())
        if (const auto h = held_.constFind(*index); h != held_.constEnd()) return entryValue(*h, f);
    if (const int slot = storeSlot(*index); slot >= 0) {
        switch (f) {
            case Field::Index:
                return *index;
            case Field::Bounces:
                return store_.bounces(slot);
            case Field::SendRights:
                return store_.sendRights(slot);
            default:
                return store_.text(slot, f);
        }
    }
    const Entry* e = readEntry(*index);
    if (!e) {
        fetchAround(row);
        e = readEntry(*index);
    }
    return e ? entryValue(*e, f) : QVariant();
}

void EntryRows::fetchAround(int row) const {
    if (!table_.isOpen()) return;
    if (rowCache_.size() > kRowCacheLimit) rowCache_.clear();
    std::vector<qint64> wanted;
    const int last = std::min(rowCount() - 1, row + kFetchAfter);
    for (int r = std::max(0, row - kFetchBefore); r <= last; ++r) {
        const auto index = indexAt(r);
        if (index && storeSlot(*index) < 0 && !readEntry(*index)) wanted.push_back(*index);
    }
    if (wanted.empty()) return;
    try {
        for (Entry& e : table_.entries(wanted)) rowCache_.insert(e.Index, std::move(e));
    } catch (const EngineError&) {
        // Shown empty; the next request tries again.
    }
}

// --- Loading -----------------------------------------------------------------------------------

void EntryRows::setMode(Mode m) {
    if (m == mode_) return;
    stopScan();
    // An order being read in pages goes on: both modes show it.
    stopArranging();
    job_.reset();
    Q_EMIT aboutToReset();
    mode_ = m;
    if (groupsActive_) order_.swap(ungrouped_);
    std::vector<qint64>().swap(ungrouped_);
    groups_.clear();
    topGroups_.clear();
    rows_.clear();
    groupsActive_ = false;
    regroupPending_ = false;
    if (m == Mode::OnDemand) {
        loader_.stop();
        store_.clear();
        loadedUpTo_ = 0;
        storeComplete_ = false;
    } else {
        startLoading();
    }
    Q_EMIT wasReset();
    Q_EMIT rowsRebuilt();
}

void EntryRows::startLoading() {
    stopArranging();
    loader_.stop();
    store_.clear();
    loadedUpTo_ = 0;
    storeComplete_ = false;
    // A reload under way relied on what was in memory: it starts again.
    if (scan_) startScan();
    if (mode_ != Mode::Cached) return;
    if (!table_.isOpen()) {
        storeComplete_ = true;
        return;
    }
    QTimer::singleShot(kLoadDelayMs, &loader_, qOverload<>(&QTimer::start));
}

void EntryRows::restartCache() {
    if (mode_ == Mode::Cached) startLoading();
}

bool EntryRows::cacheComplete() const {
    return mode_ == Mode::Cached && storeComplete_;
}

void EntryRows::completeCache() {
    while (loadSlice()) {
    }
}

bool EntryRows::loadSlice() {
    if (mode_ != Mode::Cached || storeComplete_) {
        loader_.stop();
        return false;
    }
    bool more = false;
    if (table_.isOpen()) {
        // The rows shown without a filter tell how many entries are coming.
        if (store_.empty() && loadedUpTo_ == 0 && !filter_.active()) store_.reserve(size_t(count()));
        QElapsedTimer clock;
        clock.start();
        int n = 0;
        try {
            more = engine::scanEntries(table_, loadedUpTo_, [&](const engine::RawEntry& e) {
                store_.put(e);
                loadedUpTo_ = e.index;
                return (++n & 63) != 0 || clock.nsecsElapsed() < sliceNs_;
            });
        } catch (const EngineError&) {
            // The entries not read are read on demand.
            more = false;
        }
    }
    if (more) return true;
    finishLoading();
    return false;
}

void EntryRows::finishLoading() {
    loader_.stop();
    storeComplete_ = true;
    rowCache_.clear();
    if (regroupPending_) {
        regroupPending_ = false;
        arrange(pendingInput());
    }
    Q_EMIT cacheLoaded();
}

void EntryRows::clear() {
    stopScan();
    stopPages();
    stopArranging();
    job_.reset();
    Q_EMIT aboutToReset();
    order_.clear();
    pendingRows_ = 0;
    std::vector<qint64>().swap(ungrouped_);
    groups_.clear();
    topGroups_.clear();
    rows_.clear();
    groupsActive_ = false;
    rowCache_.clear();
    Q_EMIT wasReset();
    Q_EMIT rowsRebuilt();
}

void EntryRows::reload() {
    if (!table_.isOpen()) {
        clear();
        return;
    }
    stopScan();
    stopPages();
    // A server's index gives the first rows at once, the filter applied there; grouped rows
    // need the whole list at once.
    if ((mode_ == Mode::OnDemand || grouping_.empty()) && engine::readsInPages(table_, orderField_, descending_)) {
        startPages();
        return;
    }
    if (readsInSlices()) {
        startScan();
        return;
    }
    const bool inMemory = sortsInMemory(orderField_);
    Arrangement a;
    a.base = table_.indexes(filter_, inMemory ? Field::Index : orderField_, descending_ && !inMemory);
    a.sort = inMemory;
    a.field = orderField_;
    a.descending = descending_;
    rowCache_.clear();
    arrange(std::move(a));
}

void EntryRows::sortRows() {
    if (scan_ || mode_ != Mode::Cached || !storeComplete_ || orderField_ == Field::Index || !table_.isOpen()) {
        reload();
        return;
    }
    Arrangement a = pendingInput();
    a.sort = true;
    a.indexOrderFirst = true;
    a.field = orderField_;
    a.descending = descending_;
    arrange(std::move(a));
}

void EntryRows::forgetRows() {
    rowCache_.clear();
    allChanged();
}

void EntryRows::allChanged() {
    if (rowCount() > 0) Q_EMIT changed(0, rowCount() - 1);
}

// --- Changes -----------------------------------------------------------------------------------

bool EntryRows::edit(int row, Field f, const QVariant& v) {
    const auto index = indexAt(row);
    if (!index) return false;
    // Refused as when the address is entered any other way, never stored cut short.
    if (f == Field::Item && addressTooLong(v.toString())) {
        Q_EMIT editFailed(result::kInvalidAddress);
        return false;
    }
    try {
        table_.setField(*index, f, v);
    } catch (const EngineError& e) {
        Q_EMIT editFailed(e.message());
        return false;
    }
    // The table's posted signal refreshes the row; rows used on their own refresh here.
    entryPosted(*index, false);
    return true;
}

void EntryRows::entryPosted(qint64 index, bool added) {
    rowCache_.remove(index);
    // An entry beyond what cached mode has read so far comes with the next slice.
    if (mode_ == Mode::Cached && (storeComplete_ || index <= loadedUpTo_)) {
        try {
            if (auto e = table_.entry(index)) {
                if (worker_.joinable())
                    held_.insert(index, *e);  // the worker reads the store
                else
                    store_.put(*e);
            }
        } catch (const EngineError&) {
            // Read on demand when the store misses it.
        }
    }
    Q_UNUSED(added);
    allChanged();
}

void EntryRows::entryDeleted(qint64 index) {
    removeIndexes(QSet<qint64>{index});
}

void EntryRows::removeIndexes(const QSet<qint64>& indexes) {
    if (indexes.isEmpty()) return;
    // While the order is read in pages, an entry not read yet is gone from the pages to come: its
    // counted row goes when the last page is read.
    for (qint64 i : indexes) {
        rowCache_.remove(i);
        held_.remove(i);
    }
    auto gone = [&](qint64 i) { return indexes.contains(i); };
    if (scan_) scan_->found.erase(std::remove_if(scan_->found.begin(), scan_->found.end(), gone), scan_->found.end());
    const bool pending = bool(job_);
    if (!groupsActive_) {
        // The rows shown go at once: one row alone, or many in one rebuild.
        if (indexes.size() == 1) {
            const auto it = std::find(order_.begin(), order_.end(), *indexes.begin());
            if (it != order_.end()) {
                const int pos = int(it - order_.begin());
                Q_EMIT aboutToRemove(pos, pos);
                order_.erase(it);
                Q_EMIT removed();
            }
        } else {
            Q_EMIT aboutToReset();
            order_.erase(std::remove_if(order_.begin(), order_.end(), gone), order_.end());
            Q_EMIT wasReset();
            Q_EMIT rowsRebuilt();
        }
        if (!pending) return;
    }
    // Grouped rows (or rows still being arranged) are arranged again without them.
    Arrangement a = pendingInput();
    const size_t before = a.base.size();
    a.base.erase(std::remove_if(a.base.begin(), a.base.end(), gone), a.base.end());
    if (a.base.size() == before && !pending) return;
    arrange(std::move(a));
}

// --- Reloading in slices ----------------------------------------------------------------------

// A long table (known from the entries read so far) in cached mode: in the table's own order,
// or in any other once every entry is in memory (the rows found are then sorted in memory).
bool EntryRows::readsInSlices() const {
    if (mode_ != Mode::Cached || store_.empty() || store_.size() < backgroundFrom_) return false;
    return (orderField_ == Field::Item && !descending_) || storeComplete_;
}

void EntryRows::startScan() {
    scan_ = std::make_unique<Scan>();
    scan_->filter = filter_;
    scan_->categoriesRead = !filter_.active();
    scan_->categoriesFrom = scan_->categoriesUpTo = loadedUpTo_;
    scanner_.start();
}

void EntryRows::stopScan() {
    scanner_.stop();
    scan_.reset();
}

void EntryRows::scanSlice() {
    if (!scan_ || !table_.isOpen()) {
        stopScan();
        return;
    }
    Scan& s = *scan_;
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    auto more = [&] { return (++n & 63) != 0 || clock.nsecsElapsed() < sliceNs_; };
    auto verdict = [&](std::optional<std::string_view> category) {
        if (!category) {
            if (s.blankVerdict < 0) s.blankVerdict = table_.passes(s.filter, std::nullopt) ? 1 : 0;
            return s.blankVerdict == 1;
        }
        auto it = s.verdicts.find(std::string(*category));
        if (it == s.verdicts.end())
            it = s.verdicts.emplace(std::string(*category), table_.passes(s.filter, fromBytes(*category))).first;
        return it->second;
    };
    auto passes = [&](qint64 index) {
        if (!s.filter.active()) return true;
        if (const int slot = storeSlot(index); slot >= 0) {
            const quint32 id = store_.categoryId(slot);
            if (id >= s.byCategoryId.size()) s.byCategoryId.resize(store_.categoryCount(), -1);
            if (s.byCategoryId[id] < 0) s.byCategoryId[id] = verdict(store_.bytes(slot, Field::Category)) ? 1 : 0;
            return s.byCategoryId[id] == 1;
        }
        if (index > s.categoriesFrom && index <= s.categoriesUpTo)
            return std::binary_search(s.passing.begin(), s.passing.end(), index);
        // Added since the walk (or not read into memory): asked alone.
        const auto e = table_.entry(index);
        if (!e) return false;
        const std::string category = e->Category.toUtf8().toStdString();
        return verdict(e->Category.isNull() ? std::nullopt : std::optional<std::string_view>(category));
    };
    try {
        if (!s.categoriesRead) {
            if (engine::scanCategories(table_, s.categoriesUpTo, [&](qint64 index, std::optional<std::string_view> c) {
                    s.categoriesUpTo = index;
                    if (verdict(c)) s.passing.push_back(index);
                    return more();
                }))
                return;
            s.categoriesRead = true;
            return;
        }
        if (engine::scanByAddress(table_, s.place, [&](qint64 index) {
                if (passes(index)) s.found.push_back(index);
                return more();
            }))
            return;
    } catch (const EngineError&) {
        // The rows stay as they were; the next reload tries again.
        stopScan();
        return;
    }
    scanner_.stop();
    Arrangement a;
    a.base = std::move(s.found);
    a.field = orderField_;
    a.descending = descending_;
    if (orderField_ == Field::Index) {
        if (descending_)
            std::sort(a.base.begin(), a.base.end(), std::greater<>());
        else
            std::sort(a.base.begin(), a.base.end());
    } else if (orderField_ != Field::Item || descending_) {
        // Found in address order; sorted as the table would on the worker.
        a.sort = true;
        a.indexOrderFirst = true;
    }
    scan_.reset();
    rowCache_.clear();
    arrange(std::move(a));
    Q_EMIT reloadDone();
}

// --- Reading the order a page at a time -------------------------------------------------------

void EntryRows::startPages() {
    auto pages = std::make_unique<Pages>();
    pages->filter = filter_;
    pages->field = orderField_;
    pages->descending = descending_;
    // The count first: a change between it and the pages is mended when the last page is read.
    const qint64 total = table_.recordCount(filter_);
    Arrangement a;
    a.base = engine::indexPage(table_, filter_, orderField_, descending_, pages->place, firstPage_);
    a.field = orderField_;
    a.descending = descending_;
    const bool more = int(a.base.size()) == firstPage_;
    rowCache_.clear();
    // Counted before the rows are swapped in, so the view sees every row from the start.
    pendingRows_ = more ? std::max<qint64>(0, total - qint64(a.base.size())) : 0;
    arrange(std::move(a));
    if (!more) return;
    pages_ = std::move(pages);
    pager_.start();
}

void EntryRows::pageSlice(qint64 budgetNs) {
    if (!pages_ || !table_.isOpen()) {
        stopPages();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    bool more = true;
    try {
        do {
            std::vector<qint64> page =
                engine::indexPage(table_, pages_->filter, pages_->field, pages_->descending, pages_->place, pageRows_);
            more = int(page.size()) == pageRows_;
            if (page.empty()) break;
            // The rows counted and shown empty are filled; rows beyond the count are added.
            const qint64 first = qint64(order_.size());
            const qint64 filled = std::min<qint64>(pendingRows_, qint64(page.size()));
            const qint64 added = qint64(page.size()) - filled;
            order_.insert(order_.end(), page.begin(), page.begin() + qsizetype(filled));
            pendingRows_ -= filled;
            if (filled > 0) Q_EMIT changed(int(first), int(first + filled - 1));
            if (added > 0) {
                Q_EMIT aboutToInsert(int(first + filled), int(first + qint64(page.size()) - 1));
                order_.insert(order_.end(), page.begin() + qsizetype(filled), page.end());
                Q_EMIT inserted();
            }
        } while (more && clock.nsecsElapsed() < budgetNs);
    } catch (const EngineError&) {
        // The rows read so far stay; the next reload reads the list again.
        more = false;
    }
    if (more) return;
    pager_.stop();
    pages_.reset();
    // Entries counted that are gone since: their empty rows go.
    if (pendingRows_ > 0) {
        const int first = int(order_.size());
        Q_EMIT aboutToRemove(first, first + int(pendingRows_) - 1);
        pendingRows_ = 0;
        Q_EMIT removed();
    }
    Q_EMIT reloadDone();
}

void EntryRows::finishPages() {
    while (pages_) pageSlice(std::numeric_limits<qint64>::max());
}

// The rows counted but not read go with the reset that follows.
void EntryRows::stopPages() {
    pager_.stop();
    pages_.reset();
    pendingRows_ = 0;
}

// --- Sorting and grouping ---------------------------------------------------------------------

void EntryRows::setGrouping(const std::vector<int>& columns) {
    grouping_.clear();
    for (int c : columns)
        if (c >= 0 && c < kColumnCount && std::find(grouping_.begin(), grouping_.end(), c) == grouping_.end())
            grouping_.push_back(c);
    arrange(pendingInput());
}

// The view's rows before sorting and grouping: those of the arrangement under way (stopped
// here), else the rows shown without their groups.
EntryRows::Arrangement EntryRows::pendingInput() {
    finishPages();
    Arrangement a;
    if (job_) {
        stopArranging();
        a.base = std::move(job_->a.base);
        a.sort = job_->a.sort;
        a.indexOrderFirst = job_->a.indexOrderFirst;
        a.field = job_->a.field;
        a.descending = job_->a.descending;
        job_.reset();
        return a;
    }
    a.base = groupsActive_ ? ungrouped_ : order_;
    return a;
}

// Sorts and groups the rows as the view asks and swaps them in: at once, or when the worker is done.
void EntryRows::arrange(Arrangement a) {
    stopArranging();
    job_.reset();
    const bool canGroup = mode_ == Mode::Cached && storeComplete_;
    regroupPending_ = mode_ == Mode::Cached && !grouping_.empty() && !storeComplete_;
    if (canGroup) a.grouping = grouping_;
    a.useStore = mode_ == Mode::Cached;
    a.extra = rowCache_;
    a.expanded = expanded_;
    const bool work = a.sort || !a.grouping.empty();
    if (!work || !canGroup || a.base.size() < backgroundFrom_) {
        compute(a.useStore ? &store_ : nullptr, a, cancel_);
        Q_EMIT aboutToReset();
        applyArrangement(a);
        Q_EMIT wasReset();
        Q_EMIT rowsRebuilt();
        return;
    }
    job_ = std::make_unique<Job>();
    job_->a = std::move(a);
    cancel_ = false;
    const quint64 generation = ++generation_;
    worker_ = std::thread([this, generation, job = job_.get()] {
        compute(&store_, job->a, cancel_);
        QMetaObject::invokeMethod(this, [this, generation] { arranged(generation); }, Qt::QueuedConnection);
    });
}

// The worker is done: its rows replace those shown.
void EntryRows::arranged(quint64 generation) {
    if (generation != generation_ || !job_) return;
    stopArranging();
    std::unique_ptr<Job> job = std::move(job_);
    Q_EMIT aboutToReset();
    applyArrangement(job->a);
    Q_EMIT wasReset();
    Q_EMIT rowsRebuilt();
}

void EntryRows::finishArranging() {
    while (scan_) scanSlice();
    finishPages();
    if (!job_) return;
    worker_.join();
    ++generation_;
    flushHeld();
    std::unique_ptr<Job> job = std::move(job_);
    Q_EMIT aboutToReset();
    applyArrangement(job->a);
    Q_EMIT wasReset();
    Q_EMIT rowsRebuilt();
}

// Between aboutToReset and wasReset.
void EntryRows::applyArrangement(Arrangement& a) {
    order_ = std::move(a.order);
    ungrouped_ = std::move(a.ungrouped);
    groups_ = std::move(a.groups);
    topGroups_ = std::move(a.topGroups);
    rows_ = std::move(a.rows);
    groupsActive_ = a.grouped;
    if (groupsActive_ && a.expanded != expanded_) {
        // Groups opened or closed while the worker ran.
        for (Group& g : groups_) g.expanded = expanded_.contains(g.key);
        rows_.clear();
        for (int g : topGroups_) appendRows(g, rows_);
    }
}

// Stops the worker (its result is dropped; the job's input stays for pendingInput) and writes
// the entries changed meanwhile to the store.
void EntryRows::stopArranging() {
    if (worker_.joinable()) {
        cancel_ = true;
        worker_.join();
        cancel_ = false;
        ++generation_;
    }
    flushHeld();
}

void EntryRows::flushHeld() {
    if (held_.isEmpty()) return;
    for (const Entry& e : std::as_const(held_)) store_.put(e);
    held_.clear();
}

// The rank of every position of order among the values of a field (letter case ignored, numbers
// by value), and the values as shown, one per rank. Each distinct stored value is converted and folded once; categories are
// compared by their number in the store. Empty when cancelled.
EntryRows::Ranks EntryRows::ranksOf(const EntryStore* store, const QHash<qint64, Entry>& extra,
                                    const std::vector<qint64>& order, Field f,
                                    const std::atomic<bool>& cancel) {
    const size_t n = order.size();
    Ranks out;
    out.rank.resize(n);
    std::vector<QString> rawKey, rawShown;  // per distinct stored value
    std::unordered_map<std::string_view, int> textIds;
    std::unordered_map<qint64, int> numberIds;
    std::vector<int> categoryIds(store ? store->categoryCount() : 0, -1);
    std::deque<QByteArray> extraBytes;  // values of entries not in the store, while ids point at them
    auto textId = [&](std::string_view bytes) {
        const auto it = textIds.find(bytes);
        if (it != textIds.end()) return it->second;
        const QString v = fromBytes(bytes);
        rawKey.push_back(textKey(v));
        rawShown.push_back(v);
        const int id = int(rawKey.size() - 1);
        textIds.emplace(bytes, id);
        return id;
    };
    auto numberId = [&](qint64 v) {
        const auto it = numberIds.find(v);
        if (it != numberIds.end()) return it->second;
        rawKey.push_back(numberKey(v));
        rawShown.push_back(f == Field::SendRights ? (v ? QStringLiteral("True") : QStringLiteral("False"))
                                                  : QString::number(v));
        const int id = int(rawKey.size() - 1);
        numberIds.emplace(v, id);
        return id;
    };
    const bool number = f == Field::Bounces || f == Field::SendRights;
    for (size_t p = 0; p < n; ++p) {
        if ((p & 0xffff) == 0xffff && cancel.load(std::memory_order_relaxed)) return {};
        const int slot = store ? store->slotOf(order[p]) : -1;
        int id;
        if (slot >= 0) {
            if (f == Field::Bounces) {
                id = numberId(store->bounces(slot));
            } else if (f == Field::SendRights) {
                id = numberId(store->sendRights(slot) ? 1 : 0);
            } else if (f == Field::Category) {
                int& c = categoryIds[store->categoryId(slot)];
                if (c < 0) c = textId(store->bytes(slot, f));
                id = c;
            } else {
                id = textId(store->bytes(slot, f));
            }
        } else {
            // Not in memory (yet): what was read on demand, else blank.
            const auto e = extra.constFind(order[p]);
            const Entry blank;
            const Entry& x = e != extra.constEnd() ? *e : blank;
            if (number) {
                id = numberId(f == Field::Bounces ? x.Bounces : (x.SendRights ? 1 : 0));
            } else {
                extraBytes.push_back(fieldText(x, f).toUtf8());
                id = textId(std::string_view(extraBytes.back().constData(), size_t(extraBytes.back().size())));
            }
        }
        out.rank[p] = id;
    }
    // Values equal without regard to letter case share a rank; the first one seen is shown.
    QHash<QString, int> foldIds;
    std::vector<QString> keys, values;
    std::vector<int> foldOf(rawKey.size());
    for (size_t r = 0; r < rawKey.size(); ++r) {
        auto it = foldIds.constFind(rawKey[r]);
        if (it == foldIds.constEnd()) {
            it = foldIds.insert(rawKey[r], int(keys.size()));
            keys.push_back(rawKey[r]);
            values.push_back(rawShown[r]);
        }
        foldOf[r] = *it;
    }
    if (cancel.load(std::memory_order_relaxed)) return {};
    std::vector<int> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    std::vector<int> rankOf(keys.size());
    out.shown.resize(keys.size());
    for (size_t r = 0; r < byKey.size(); ++r) {
        rankOf[byKey[r]] = int(r);
        out.shown[r] = values[byKey[r]];
    }
    for (int& id : out.rank) id = rankOf[foldOf[id]];
    return out;
}

// Sorts perm (positions of order) by a text field as the table's NOCASE indexes order it: ASCII
// letters folded, then byte by byte; Index breaks ties either way. Each position gets its first
// sixteen folded bytes as two numbers, kept side by side with the position, so that nearly every
// comparison is two integer compares in one contiguous array; only equal heads look at the rest
// of the texts. A category (few distinct values) is ranked by value and counted into place
// instead, which keeps the positions' order in ties: order is then in Index order.
void EntryRows::sortAsTable(const EntryStore* store, const QHash<qint64, Entry>& extra,
                            const std::vector<qint64>& order, Field f, bool descending, std::vector<int>& perm,
                            const std::atomic<bool>& cancel) {
    const size_t n = order.size();
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
    // Texts of entries not in the store, converted once each.
    std::unordered_map<size_t, std::string> extraBytes;
    auto bytesAt = [&](size_t p) -> std::string_view {
        const int slot = store ? store->slotOf(order[p]) : -1;
        if (slot >= 0) return store->bytes(slot, f);
        if (const auto e = extra.constFind(order[p]); e != extra.constEnd()) {
            auto [it, added] = extraBytes.try_emplace(p);
            if (added) it->second = fieldText(*e, f).toUtf8().toStdString();
            return it->second;
        }
        return {};
    };
    if (f == Field::Category) {
        // Few distinct values: each folded once, ranked, and the positions counted into place
        // (stable, so Index order stays inside each value).
        std::unordered_map<std::string, int> ids;
        std::vector<std::string> keys;
        std::vector<int> byCategory(store ? store->categoryCount() : 0, -1);
        std::vector<int> rank(n);
        for (size_t p = 0; p < n; ++p) {
            if ((p & 0xffff) == 0xffff && cancel.load(std::memory_order_relaxed)) return;
            const int slot = store ? store->slotOf(order[p]) : -1;
            int* cached = slot >= 0 ? &byCategory[store->categoryId(slot)] : nullptr;
            if (cached && *cached >= 0) {
                rank[p] = *cached;
                continue;
            }
            std::string key(bytesAt(p));
            for (char& c : key) c = fold(static_cast<unsigned char>(c));
            const auto [it, added] = ids.emplace(std::move(key), int(keys.size()));
            if (added) keys.push_back(it->first);
            rank[p] = it->second;
            if (cached) *cached = it->second;
        }
        std::vector<int> byKey(keys.size());
        std::iota(byKey.begin(), byKey.end(), 0);
        std::sort(byKey.begin(), byKey.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        std::vector<int> rankOf(keys.size());
        for (size_t r = 0; r < byKey.size(); ++r) rankOf[size_t(byKey[r])] = int(r);
        for (int& r : rank) r = rankOf[size_t(r)];
        countingSort(perm, rank, keys.size(), descending);
        return;
    }
    struct Key {
        quint64 head[2];
        int pos;
    };
    auto keyOf = [&](std::string_view k, size_t p) {
        Key key;
        for (int w = 0; w < 2; ++w) {
            quint64 h = 0;
            for (size_t i = size_t(w) * 8; i < size_t(w) * 8 + 8; ++i)
                h = (h << 8) | (i < k.size() ? quint8(fold(quint8(k[i]))) : 0u);
            key.head[w] = h;
        }
        key.pos = int(p);
        return key;
    };
    // The texts are read in the store's order (the rows to sort come in any order; reading the
    // store at random would wait on memory for most of the time).
    std::vector<int> positionOf(store ? store->size() : 0, -1);
    std::vector<size_t> loose;  // positions of entries not in the store
    for (size_t p = 0; p < n; ++p) {
        const int slot = store ? store->slotOf(order[p]) : -1;
        if (slot >= 0 && positionOf[size_t(slot)] < 0)
            positionOf[size_t(slot)] = int(p);
        else
            loose.push_back(p);
    }
    std::vector<Key> keys;
    keys.reserve(n);
    for (size_t s = 0; s < positionOf.size(); ++s) {
        if ((s & 0xffff) == 0xffff && cancel.load(std::memory_order_relaxed)) return;
        if (positionOf[s] >= 0) keys.push_back(keyOf(store->bytes(int(s), f), size_t(positionOf[s])));
    }
    std::vector<int>().swap(positionOf);
    for (size_t p : loose) keys.push_back(keyOf(bytesAt(p), p));
    // The folded rest of two texts whose first sixteen bytes are equal.
    auto restCompare = [&](int a, int b) {
        const std::string_view x = bytesAt(size_t(a)), y = bytesAt(size_t(b));
        const size_t m = std::min(x.size(), y.size());
        for (size_t i = 16; i < m; ++i) {
            const auto cx = quint8(fold(quint8(x[i]))), cy = quint8(fold(quint8(y[i])));
            if (cx != cy) return cx < cy ? -1 : 1;
        }
        return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
    };
    // A cancelled sort is left midway (perm is then dropped).
    struct Cancelled {};
    size_t compared = 0;
    try {
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            if ((++compared & 0xfffff) == 0 && cancel.load(std::memory_order_relaxed)) throw Cancelled{};
            for (int w = 0; w < 2; ++w)
                if (a.head[w] != b.head[w]) return descending ? a.head[w] > b.head[w] : a.head[w] < b.head[w];
            const int c = restCompare(a.pos, b.pos);
            if (c != 0) return descending ? c > 0 : c < 0;
            return order[size_t(a.pos)] < order[size_t(b.pos)];
        });
    } catch (const Cancelled&) {
        return;
    }
    for (size_t p = 0; p < n; ++p) perm[p] = keys[p].pos;
}

// The table's own order for the fields it keeps an index of; the others are sorted here.
bool EntryRows::sortsInMemory(Field f) const {
    return mode_ == Mode::Cached && storeComplete_ && f != Field::Index && f != Field::Item &&
           f != Field::Category && f != Field::Bounces;
}

// The rows of an arrangement: its base sorted by the field when asked (Index breaking ties, as
// the table does), then ordered by the group values (the view's order kept inside each group),
// with the groups and the rows of the open ones. Runs on the worker: reads the store and its own
// input only. Leaves the output incomplete when cancelled.
void EntryRows::compute(const EntryStore* store, Arrangement& a, const std::atomic<bool>& cancel) {
    const bool work = a.sort || !a.grouping.empty();
    a.groups.clear();
    a.topGroups.clear();
    a.rows.clear();
    a.ungrouped.clear();
    a.grouped = !a.grouping.empty();
    // The input stays as it is (a cancelled arrangement starts again from it).
    std::vector<qint64> order;
    if (a.sort) {
        std::vector<qint64> byIndex;
        // Ties go by Index: the address sort compares it, the others keep the input's order.
        if (a.indexOrderFirst && a.field != Field::Item) {
            byIndex = a.base;
            std::sort(byIndex.begin(), byIndex.end());
        }
        const std::vector<qint64>& in = a.indexOrderFirst && a.field != Field::Item ? byIndex : a.base;
        std::vector<int> perm(in.size());
        std::iota(perm.begin(), perm.end(), 0);
        if (a.field == Field::Item || a.field == Field::Category) {
            // The table's own order of its text indexes: ASCII letters folded, then the bytes.
            sortAsTable(store, a.extra, in, a.field, a.descending, perm, cancel);
        } else {
            const Ranks r = ranksOf(store, a.extra, in, a.field, cancel);
            if (cancel.load(std::memory_order_relaxed)) return;
            countingSort(perm, r.rank, r.shown.size(), a.descending);
        }
        if (cancel.load(std::memory_order_relaxed)) return;
        order.resize(in.size());
        for (size_t i = 0; i < perm.size(); ++i) order[i] = in[size_t(perm[i])];
    } else {
        order = work ? a.base : std::move(a.base);
    }
    if (!a.grouped) {
        a.order = std::move(order);
        return;
    }

    const size_t n = order.size();
    const size_t levels = a.grouping.size();
    std::vector<std::vector<int>> ranks(levels);
    std::vector<std::vector<QString>> shown(levels);
    for (size_t l = 0; l < levels; ++l) {
        Ranks r = ranksOf(store, a.extra, order, kGridColumns[a.grouping[l]].field, cancel);
        if (cancel.load(std::memory_order_relaxed)) return;
        ranks[l] = std::move(r.rank);
        shown[l] = std::move(r.shown);
    }
    // A stable counting sort per level, innermost first, keeps the view's order in each group.
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    for (size_t l = levels; l-- > 0;) countingSort(perm, ranks[l], shown[l].size(), false);
    std::vector<qint64> grouped(n);
    std::vector<std::vector<int>> sortedRanks(levels, std::vector<int>(n));
    for (size_t i = 0; i < n; ++i) {
        grouped[i] = order[size_t(perm[i])];
        for (size_t l = 0; l < levels; ++l) sortedRanks[l][i] = ranks[l][size_t(perm[i])];
    }

    // Groups of one level over a range of positions, each group's subgroups after it.
    std::vector<Group>& groups = a.groups;
    std::function<void(int, int, int, const QString&, int)> build =
        [&](int level, int first, int end, const QString& parentKey, int parent) {
            const int begin = int(groups.size());
            int p = first;
            while (p < end) {
                if ((groups.size() & 0xfff) == 0xfff && cancel.load(std::memory_order_relaxed)) return;
                int q = p;
                const int rank = sortedRanks[size_t(level)][size_t(p)];
                while (q < end && sortedRanks[size_t(level)][size_t(q)] == rank) ++q;
                Group g;
                g.level = level;
                g.column = a.grouping[size_t(level)];
                g.value = shown[size_t(level)][size_t(rank)];
                g.key = parentKey + QChar(0x1f) + QString::number(g.column) + QLatin1Char(':') +
                        foldCase(g.value);
                g.first = p;
                g.end = q;
                g.expanded = a.expanded.contains(g.key);
                groups.push_back(g);
                p = q;
            }
            const int stop = int(groups.size());
            if (parent >= 0) {
                groups[size_t(parent)].firstChild = begin;
                groups[size_t(parent)].childEnd = stop;
            } else {
                for (int i = begin; i < stop; ++i) a.topGroups.push_back(i);
            }
            if (level + 1 < int(levels))
                for (int i = begin; i < stop; ++i)
                    build(level + 1, groups[size_t(i)].first, groups[size_t(i)].end, groups[size_t(i)].key, i);
        };
    if (levels > 0 && n > 0) build(0, 0, int(n), QString(), -1);
    if (cancel.load(std::memory_order_relaxed)) return;
    a.order = std::move(grouped);
    a.ungrouped = std::move(order);
    // The rows: each top group's header, and the content of the open ones.
    for (int g : a.topGroups) {
        std::vector<int> stack{g};
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const Group& group = groups[size_t(at)];
            a.rows.push_back({at, group.first});
            if (!group.expanded) continue;
            if (group.firstChild >= 0) {
                for (int c = group.childEnd; c-- > group.firstChild;) stack.push_back(c);
            } else {
                for (int p = group.first; p < group.end; ++p) a.rows.push_back({-1, p});
            }
        }
    }
}

void EntryRows::contentRows(int g, std::vector<Row>& out) const {
    const Group& group = groups_[g];
    if (group.firstChild >= 0) {
        for (int c = group.firstChild; c < group.childEnd; ++c) appendRows(c, out);
    } else {
        for (int p = group.first; p < group.end; ++p) out.push_back({-1, p});
    }
}

void EntryRows::appendRows(int g, std::vector<Row>& out) const {
    out.push_back({g, groups_[g].first});
    if (groups_[g].expanded) contentRows(g, out);
}

void EntryRows::setGroupExpanded(int row, bool expanded) {
    if (!isGroupRow(row)) return;
    const int g = rows_[row].group;
    Group& group = groups_[g];
    if (group.expanded == expanded) return;
    if (expanded) {
        group.expanded = true;
        expanded_.insert(group.key);
        std::vector<Row> content;
        contentRows(g, content);
        if (!content.empty()) {
            Q_EMIT aboutToInsert(row + 1, row + int(content.size()));
            rows_.insert(rows_.begin() + row + 1, content.begin(), content.end());
            Q_EMIT inserted();
        }
    } else {
        int last = row;
        while (last + 1 < int(rows_.size())) {
            const Row& r = rows_[last + 1];
            const int start = r.group >= 0 ? groups_[r.group].first : r.pos;
            const bool inside = (r.group < 0 || groups_[r.group].level > group.level) &&
                                start >= group.first && start < group.end;
            if (!inside) break;
            ++last;
        }
        group.expanded = false;
        expanded_.remove(group.key);
        if (last > row) {
            Q_EMIT aboutToRemove(row + 1, last);
            rows_.erase(rows_.begin() + row + 1, rows_.begin() + last + 1);
            Q_EMIT removed();
        }
    }
    Q_EMIT changed(row, row);
    Q_EMIT rowsRebuilt();
}

void EntryRows::toggleGroup(int row) {
    if (isGroupRow(row)) setGroupExpanded(row, !groups_[rows_[row].group].expanded);
}

int EntryRows::rowOf(qint64 index, bool expand, bool readAll) {
    auto it = std::find(order_.begin(), order_.end(), index);
    if (it == order_.end() && pages_ && readAll) {
        // Not among the rows read so far: among the rest, if anywhere.
        const size_t from = order_.size();
        finishPages();
        it = std::find(order_.begin() + qsizetype(std::min(from, order_.size())), order_.end(), index);
    }
    if (it == order_.end()) return -1;
    const int pos = int(it - order_.begin());
    if (!groupsActive_) return pos;
    // Walk down the groups that hold the position, opening the closed ones when asked.
    int row = 0;
    for (;;) {
        // rows_[row..] starts a run of headers of one level; find the one holding pos.
        while (row < int(rows_.size())) {
            const Row& r = rows_[row];
            if (r.group < 0) {
                if (r.pos == pos) return row;
            } else if (groups_[r.group].first <= pos && pos < groups_[r.group].end) {
                break;
            }
            ++row;
        }
        if (row >= int(rows_.size())) return -1;
        const Group& g = groups_[rows_[row].group];
        if (!g.expanded) {
            if (!expand) return -1;
            setGroupExpanded(row, true);
        }
        ++row;
    }
}

int EntryRows::findRow(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive, bool partial) {
    if (order_.empty()) return -1;
    const bool tableOrder = !descending_ && grouping_.empty();
    if (mode_ == Mode::Cached && !tableOrder) {
        // Groups or a descending order: the matches among the entries in memory, then the
        // first of them in the view's order.
        completeCache();
        const EntryMatcher matcher(conditions, caseInsensitive, partial);
        std::vector<qint64> matches;  // ascending, as the entries are held
        for (int s = 0; s < int(store_.size()); ++s)
            if (matcher.matches(entryFor(store_, s, conditions))) matches.push_back(store_.indexAt(s));
        if (matches.empty()) return -1;
        for (qint64 index : order_)
            if (std::binary_search(matches.begin(), matches.end(), index)) return rowOf(index);
        return -1;
    }
    if (!descending_) {
        // The table's own order is the view's: one query finds the first match.
        const auto found = table_.findFirst(conditions, caseInsensitive, partial, filter_, orderField_);
        return found ? rowOf(found->Index) : -1;
    }
    finishPages();
    const EntryMatcher matcher(conditions, caseInsensitive, partial);
    constexpr size_t kChunk = 5000;
    for (size_t p = 0; p < order_.size(); p += kChunk) {
        const std::vector<qint64> slice(order_.begin() + qsizetype(p),
                                        order_.begin() + qsizetype(std::min(order_.size(), p + kChunk)));
        for (const Entry& e : table_.entries(slice))
            if (matcher.matches(e)) return rowOf(e.Index);
    }
    return -1;
}

}  // namespace mv
