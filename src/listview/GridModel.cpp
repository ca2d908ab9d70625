#include "listview/GridModel.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <algorithm>
#include <functional>
#include <numeric>

#include "platform/text/CaseFold.h"
#include "listview/FindRecord.h"

namespace mv {

using engine::EngineError;
using engine::Entry;
using engine::Field;

namespace {

// Rows read on demand around the one drawn, and the most kept before the cache starts over.
constexpr int kFetchBefore = 32, kFetchAfter = 96, kRowCacheLimit = 4096;
// Entries read per batch in cached mode: small enough that the window keeps answering.
constexpr size_t kLoadBatch = 10000;
constexpr int kLoadDelayMs = 100;

// The sort key of a group value: folded text, or numbers padded so that text order is number order.
QString groupKey(const Entry& e, Field f) {
    switch (f) {
        case Field::Bounces:
            return QStringLiteral("%1").arg(qint64(e.Bounces) + 10000000000LL, 12, 10, QLatin1Char('0'));
        case Field::SendRights:
            return e.SendRights ? QStringLiteral("1") : QStringLiteral("0");
        default: {
            const QString v = fieldText(e, f);
            return isAscii(v) ? v.toLower() : foldCase(v);
        }
    }
}

QString groupValue(const Entry& e, Field f) {
    if (f == Field::SendRights) return e.SendRights ? QStringLiteral("True") : QStringLiteral("False");
    return fieldText(e, f);
}

}  // namespace

GridModel::GridModel(engine::EntryTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    loader_.setInterval(0);
    connect(&loader_, &QTimer::timeout, this, &GridModel::loadBatch);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return groupsActive_ ? int(rows_.size()) : int(order_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

bool GridModel::isGroupRow(int row) const {
    return groupsActive_ && row >= 0 && row < int(rows_.size()) && rows_[row].group >= 0;
}

int GridModel::groupLevel(int row) const {
    return isGroupRow(row) ? groups_[rows_[row].group].level : -1;
}

std::optional<qint64> GridModel::indexAt(int row) const {
    if (row < 0) return std::nullopt;
    if (groupsActive_) {
        if (row >= int(rows_.size()) || rows_[row].group >= 0) return std::nullopt;
        return order_[rows_[row].pos];
    }
    if (row >= int(order_.size())) return std::nullopt;
    return order_[row];
}

int GridModel::storeSlot(qint64 index) const {
    if (store_.empty()) return -1;
    if (!slotOf_.empty()) {
        const qint64 at = index - slotBase_;
        return at >= 0 && at < qint64(slotOf_.size()) ? slotOf_[size_t(at)] : -1;
    }
    auto it = std::lower_bound(store_.begin(), store_.end(), index,
                               [](const Entry& e, qint64 i) { return e.Index < i; });
    return it != store_.end() && it->Index == index ? int(it - store_.begin()) : -1;
}

// Index values are nearly dense, so a table from Index to slot costs a few bytes an entry and
// saves a search on every lookup; a table with wide gaps keeps the search.
void GridModel::buildSlots() {
    slotOf_.clear();
    if (store_.empty()) return;
    const qint64 base = store_.front().Index, span = store_.back().Index - base + 1;
    if (span > 4 * qint64(store_.size()) + 4096) return;
    slotBase_ = base;
    slotOf_.assign(size_t(span), -1);
    for (size_t s = 0; s < store_.size(); ++s) slotOf_[size_t(store_[s].Index - base)] = int(s);
}

const Entry* GridModel::cachedEntry(qint64 index) const {
    if (mode_ == Mode::Cached) {
        const int slot = storeSlot(index);
        if (slot >= 0) return &store_[size_t(slot)];
    }
    auto it = rowCache_.constFind(index);
    return it == rowCache_.constEnd() ? nullptr : &*it;
}

std::optional<Entry> GridModel::entryAt(int row) const {
    const auto index = indexAt(row);
    if (!index) return std::nullopt;
    const Entry* e = cachedEntry(*index);
    if (!e) {
        fetchAround(row);
        e = cachedEntry(*index);
    }
    if (!e) return std::nullopt;
    return *e;
}

void GridModel::fetchAround(int row) const {
    if (!table_.isOpen()) return;
    if (rowCache_.size() > kRowCacheLimit) rowCache_.clear();
    std::vector<qint64> wanted;
    const int last = std::min(rowCount() - 1, row + kFetchAfter);
    for (int r = std::max(0, row - kFetchBefore); r <= last; ++r) {
        const auto index = indexAt(r);
        if (index && !cachedEntry(*index)) wanted.push_back(*index);
    }
    if (wanted.empty()) return;
    try {
        for (Entry& e : table_.entries(wanted)) rowCache_.insert(e.Index, std::move(e));
    } catch (const EngineError&) {
        // Drawn empty; the next paint tries again.
    }
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
    const int row = index.row();
    if (isGroupRow(row)) {
        const Group& g = groups_[rows_[row].group];
        switch (role) {
            case Qt::DisplayRole:
                return groupText(g);
            case Qt::FontRole: {
                QFont f;
                f.setBold(true);
                return f;
            }
            case Qt::BackgroundRole:
                return QApplication::palette().brush(QPalette::Button);
            case Qt::DecorationRole:
                return QApplication::style()->standardIcon(g.expanded ? QStyle::SP_ArrowDown
                                                                      : QStyle::SP_ArrowRight);
            case GroupLevelRole:
                return g.level;
            case GroupExpandedRole:
                return g.expanded;
            default:
                return {};
        }
    }
    if (role == GroupLevelRole) return -1;
    const auto entryIndex = indexAt(row);
    if (!entryIndex) return {};
    if (role == EntryIndexRole) return *entryIndex;
    const Entry* e = cachedEntry(*entryIndex);
    if (!e) {
        // Only the roles that draw text need the row read.
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole) {
            if (role == Qt::TextAlignmentRole && index.column() == colBounces)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        }
        fetchAround(row);
        e = cachedEntry(*entryIndex);
        if (!e) return {};
    }
    return cellValue(*e, index.column(), role);
}

QVariant GridModel::cellValue(const Entry& e, int column, int role) const {
    if (column == colSendRights) {
        if (role == Qt::CheckStateRole) return e.SendRights ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole) return e.SendRights;
        if (role == Qt::ToolTipRole) return e.SendRights ? QStringLiteral("True") : QStringLiteral("False");
        return {};
    }
    if (role == Qt::TextAlignmentRole && column == colBounces)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (column) {
        case colItem:
            return e.Item;
        case colCategory:
            return e.Category;
        case colBounces:
            return e.Bounces;
        case colComments:
            return e.Comments;
        case colName:
            return e.Name;
        case colSalutation:
            return e.Salutation;
        default:
            return {};
    }
}

QString GridModel::groupText(const Group& g) const {
    const QString value = g.value.isEmpty() ? QStringLiteral("(blank)") : g.value;
    return QStringLiteral("%1 : %2    (Count = %3)")
        .arg(QLatin1String(kGridColumns[g.column].caption), value)
        .arg(g.end - g.first);
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!editable_ || !index.isValid()) return false;
    const auto entryIndex = indexAt(index.row());
    if (!entryIndex) return false;
    const int column = index.column();
    QVariant v;
    if (column == colSendRights) {
        if (role != Qt::CheckStateRole && role != Qt::EditRole) return false;
        v = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
    } else {
        if (role != Qt::EditRole) return false;
        if (column == colBounces) {
            bool ok = false;
            const int n = value.toString().trimmed().toInt(&ok);
            if (!ok) return false;
            v = n;
        } else {
            v = value.toString();
        }
    }
    try {
        table_.setField(*entryIndex, kGridColumns[column].field, v);
    } catch (const EngineError& e) {
        Q_EMIT editFailed(e.message());
        return false;
    }
    // The table's posted signal refreshes the row; a model used on its own refreshes here.
    entryPosted(*entryIndex, false);
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QLatin1String(kGridColumns[section].caption);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (isGroupRow(index.row())) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (editable_) f |= index.column() == colSendRights ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

// --- Loading ---------------------------------------------------------------------------

void GridModel::setMode(Mode m) {
    if (m == mode_) return;
    beginResetModel();
    mode_ = m;
    groups_.clear();
    topGroups_.clear();
    rows_.clear();
    groupsActive_ = false;
    regroupPending_ = false;
    if (m == Mode::OnDemand) {
        loader_.stop();
        std::vector<Entry>().swap(store_);
        std::vector<qint64>().swap(plan_);
        std::vector<int>().swap(slotOf_);
        planned_ = 0;
        storeComplete_ = false;
    } else {
        startLoading();
    }
    endResetModel();
    Q_EMIT rowsRebuilt();
}

void GridModel::startLoading() {
    loader_.stop();
    std::vector<Entry>().swap(store_);
    std::vector<int>().swap(slotOf_);
    plan_.clear();
    planned_ = 0;
    planFetched_ = false;
    storeComplete_ = false;
    if (mode_ != Mode::Cached) return;
    if (!table_.isOpen()) {
        storeComplete_ = true;
        return;
    }
    // The list of what to read is fetched by the first batch, once the first rows are painted.
    QTimer::singleShot(kLoadDelayMs, &loader_, qOverload<>(&QTimer::start));
}

void GridModel::restartCache() {
    if (mode_ == Mode::Cached) startLoading();
}

bool GridModel::cacheComplete() const {
    return mode_ == Mode::Cached && storeComplete_;
}

void GridModel::completeCache() {
    while (mode_ == Mode::Cached && !storeComplete_) loadBatch();
}

void GridModel::loadBatch() {
    if (mode_ != Mode::Cached || storeComplete_) {
        loader_.stop();
        return;
    }
    if (!planFetched_) {
        planFetched_ = true;
        try {
            if (table_.isOpen()) plan_ = table_.indexes({}, Field::Index, false);
        } catch (const EngineError&) {
            plan_.clear();
        }
        store_.reserve(plan_.size());
        if (!plan_.empty()) return;
    }
    const size_t end = std::min(planned_ + kLoadBatch, plan_.size());
    try {
        const std::vector<qint64> slice(plan_.begin() + qsizetype(planned_), plan_.begin() + qsizetype(end));
        for (Entry& e : table_.entries(slice)) store_.push_back(std::move(e));
        planned_ = end;
    } catch (const EngineError&) {
        // The rest is read on demand.
        planned_ = plan_.size();
    }
    if (planned_ < plan_.size()) return;
    loader_.stop();
    std::vector<qint64>().swap(plan_);
    planned_ = 0;
    storeComplete_ = true;
    buildSlots();
    rowCache_.clear();
    if (regroupPending_) {
        regroupPending_ = false;
        beginResetModel();
        buildGroups();
        endResetModel();
        Q_EMIT rowsRebuilt();
    }
    Q_EMIT cacheLoaded();
}

void GridModel::clear() {
    beginResetModel();
    order_.clear();
    groups_.clear();
    topGroups_.clear();
    rows_.clear();
    groupsActive_ = false;
    rowCache_.clear();
    endResetModel();
    Q_EMIT rowsRebuilt();
}

void GridModel::reload() {
    if (!table_.isOpen()) {
        clear();
        return;
    }
    const bool inMemory = sortsInMemory(orderField_);
    std::vector<qint64> order =
        table_.indexes(filter_, inMemory ? Field::Index : orderField_, descending_ && !inMemory);
    beginResetModel();
    order_ = std::move(order);
    if (inMemory) sortInMemory(orderField_, descending_);
    rowCache_.clear();
    regroup();
    endResetModel();
    Q_EMIT rowsRebuilt();
}

void GridModel::forgetRows() {
    rowCache_.clear();
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
}

void GridModel::entryPosted(qint64 index, bool added) {
    rowCache_.remove(index);
    if (mode_ == Mode::Cached) {
        if (added) {
            if (!storeComplete_) {
                // Read with the rest (a list not fetched yet holds it anyway).
                if (planFetched_ && (plan_.empty() || plan_.back() < index)) plan_.push_back(index);
            } else {
                try {
                    if (auto e = table_.entry(index)) {
                        if (store_.empty() || store_.back().Index < index) {
                            store_.push_back(std::move(*e));
                            if (!slotOf_.empty() && index - slotBase_ < 4 * qint64(store_.size()) + 4096) {
                                slotOf_.resize(size_t(index - slotBase_ + 1), -1);
                                slotOf_.back() = int(store_.size() - 1);
                            } else {
                                buildSlots();
                            }
                        } else if (storeSlot(index) < 0) {
                            auto it = std::lower_bound(store_.begin(), store_.end(), index,
                                                       [](const Entry& x, qint64 i) { return x.Index < i; });
                            store_.insert(it, std::move(*e));
                            buildSlots();
                        }
                    }
                } catch (const EngineError&) {
                }
            }
        } else if (const int slot = storeSlot(index); slot >= 0) {
            try {
                if (auto e = table_.entry(index)) store_[size_t(slot)] = std::move(*e);
            } catch (const EngineError&) {
            }
        }
    }
    if (rowCount() > 0) Q_EMIT dataChanged(this->index(0, 0), this->index(rowCount() - 1, kColumnCount - 1));
}

void GridModel::entryDeleted(qint64 index) {
    rowCache_.remove(index);
    const auto it = std::find(order_.begin(), order_.end(), index);
    if (it == order_.end()) return;
    const int pos = int(it - order_.begin());
    if (groupsActive_) {
        beginResetModel();
        order_.erase(it);
        buildGroups();
        endResetModel();
        Q_EMIT rowsRebuilt();
        return;
    }
    beginRemoveRows({}, pos, pos);
    order_.erase(it);
    endRemoveRows();
}

void GridModel::removeIndexes(const QSet<qint64>& indexes) {
    if (indexes.isEmpty()) return;
    for (qint64 i : indexes) rowCache_.remove(i);
    beginResetModel();
    order_.erase(std::remove_if(order_.begin(), order_.end(), [&](qint64 i) { return indexes.contains(i); }),
                 order_.end());
    if (groupsActive_) buildGroups();
    endResetModel();
    Q_EMIT rowsRebuilt();
}

// --- Grouping --------------------------------------------------------------------------

void GridModel::setGrouping(const std::vector<int>& columns) {
    grouping_.clear();
    for (int c : columns)
        if (c >= 0 && c < kColumnCount && std::find(grouping_.begin(), grouping_.end(), c) == grouping_.end())
            grouping_.push_back(c);
    beginResetModel();
    regroup();
    endResetModel();
    Q_EMIT rowsRebuilt();
}

// Called between beginResetModel and endResetModel: the groups again, or none.
void GridModel::regroup() {
    groups_.clear();
    topGroups_.clear();
    rows_.clear();
    groupsActive_ = false;
    regroupPending_ = false;
    if (mode_ != Mode::Cached || grouping_.empty()) return;
    if (storeComplete_)
        buildGroups();
    else
        regroupPending_ = true;  // grouped as soon as every entry is in memory
}

// The rank of every position of order_ among the values of a field (letter case ignored,
// numbers by value), and the values as shown, one per rank. The entries in memory are walked in
// their own order, far cheaper than in the view's order; each distinct stored value is folded once.
GridModel::Ranks GridModel::ranksOf(Field f) const {
    const size_t n = order_.size();
    Ranks out;
    out.rank.resize(n);
    std::vector<int> slotOfPos(n);
    std::vector<Entry> extra;  // entries not in memory (read as they are drawn)
    for (size_t p = 0; p < n; ++p) {
        slotOfPos[p] = storeSlot(order_[p]);
        if (slotOfPos[p] < 0) {
            const Entry* e = cachedEntry(order_[p]);
            extra.push_back(e ? *e : Entry());
            slotOfPos[p] = -int(extra.size());
        }
    }
    QHash<QString, int> rawIds;
    std::vector<const Entry*> firstOf;
    auto rawId = [&](const Entry& e) {
        const QString raw = f == Field::Bounces ? QString::number(e.Bounces)
                            : f == Field::SendRights
                                ? (e.SendRights ? QStringLiteral("1") : QStringLiteral("0"))
                                : fieldText(e, f);
        auto it = rawIds.constFind(raw);
        if (it == rawIds.constEnd()) {
            it = rawIds.insert(raw, int(firstOf.size()));
            firstOf.push_back(&e);
        }
        return *it;
    };
    std::vector<int> rawOfSlot(store_.size());
    for (size_t s = 0; s < store_.size(); ++s) rawOfSlot[s] = rawId(store_[s]);
    for (size_t p = 0; p < n; ++p) {
        const int s = slotOfPos[p];
        out.rank[p] = s >= 0 ? rawOfSlot[size_t(s)] : rawId(extra[size_t(-s - 1)]);
    }
    QHash<QString, int> foldIds;
    std::vector<QString> keys, values;
    std::vector<int> foldOf(firstOf.size());
    for (size_t r = 0; r < firstOf.size(); ++r) {
        const QString key = groupKey(*firstOf[r], f);
        auto it = foldIds.constFind(key);
        if (it == foldIds.constEnd()) {
            it = foldIds.insert(key, int(keys.size()));
            keys.push_back(key);
            values.push_back(groupValue(*firstOf[r], f));
        }
        foldOf[r] = *it;
    }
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

namespace {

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

// The table's own order for the fields it keeps an index of; the others are sorted here.
bool GridModel::sortsInMemory(Field f) const {
    return mode_ == Mode::Cached && storeComplete_ && f != Field::Index && f != Field::Item &&
           f != Field::Category && f != Field::Bounces;
}

// order_ (in Index order) sorted by a field in memory, Index breaking ties as the table does.
void GridModel::sortInMemory(Field f, bool descending) {
    const Ranks r = ranksOf(f);
    std::vector<int> perm(order_.size());
    std::iota(perm.begin(), perm.end(), 0);
    countingSort(perm, r.rank, r.shown.size(), descending);
    std::vector<qint64> order(order_.size());
    for (size_t i = 0; i < perm.size(); ++i) order[i] = order_[size_t(perm[i])];
    order_ = std::move(order);
}

// Called between beginResetModel and endResetModel: orders order_ by the group values (the
// view's order kept inside each group) and builds the groups and the rows.
void GridModel::buildGroups() {
    groups_.clear();
    topGroups_.clear();
    rows_.clear();
    const size_t n = order_.size();
    const size_t levels = grouping_.size();
    std::vector<std::vector<int>> ranks(levels);
    std::vector<std::vector<QString>> shown(levels);
    for (size_t l = 0; l < levels; ++l) {
        Ranks r = ranksOf(kGridColumns[grouping_[l]].field);
        ranks[l] = std::move(r.rank);
        shown[l] = std::move(r.shown);
    }
    // A stable counting sort per level, innermost first, keeps the view's order in each group.
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    for (size_t l = levels; l-- > 0;) countingSort(perm, ranks[l], shown[l].size(), false);
    std::vector<qint64> order(n);
    std::vector<std::vector<int>> sortedRanks(levels, std::vector<int>(n));
    for (size_t i = 0; i < n; ++i) {
        order[i] = order_[perm[i]];
        for (size_t l = 0; l < levels; ++l) sortedRanks[l][i] = ranks[l][perm[i]];
    }
    order_ = std::move(order);

    // Groups of one level over a range of positions, each group's subgroups after it.
    std::function<void(int, int, int, const QString&, int)> build =
        [&](int level, int first, int end, const QString& parentKey, int parent) {
            const int begin = int(groups_.size());
            int p = first;
            while (p < end) {
                int q = p;
                const int rank = sortedRanks[level][p];
                while (q < end && sortedRanks[level][q] == rank) ++q;
                Group g;
                g.level = level;
                g.column = grouping_[level];
                g.value = shown[level][rank];
                g.key = parentKey + QChar(0x1f) + QString::number(g.column) + QLatin1Char(':') +
                        foldCase(g.value);
                g.first = p;
                g.end = q;
                g.expanded = expanded_.contains(g.key);
                groups_.push_back(g);
                p = q;
            }
            const int stop = int(groups_.size());
            if (parent >= 0) {
                groups_[parent].firstChild = begin;
                groups_[parent].childEnd = stop;
            } else {
                for (int i = begin; i < stop; ++i) topGroups_.push_back(i);
            }
            if (level + 1 < int(levels))
                for (int i = begin; i < stop; ++i)
                    build(level + 1, groups_[i].first, groups_[i].end, groups_[i].key, i);
        };
    if (levels > 0 && n > 0) build(0, 0, int(n), QString(), -1);
    groupsActive_ = levels > 0;
    for (int g : topGroups_) appendRows(g, rows_);
}

void GridModel::contentRows(int g, std::vector<Row>& out) const {
    const Group& group = groups_[g];
    if (group.firstChild >= 0) {
        for (int c = group.firstChild; c < group.childEnd; ++c) appendRows(c, out);
    } else {
        for (int p = group.first; p < group.end; ++p) out.push_back({-1, p});
    }
}

void GridModel::appendRows(int g, std::vector<Row>& out) const {
    out.push_back({g, groups_[g].first});
    if (groups_[g].expanded) contentRows(g, out);
}

void GridModel::setGroupExpanded(int row, bool expanded) {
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
            beginInsertRows({}, row + 1, row + int(content.size()));
            rows_.insert(rows_.begin() + row + 1, content.begin(), content.end());
            endInsertRows();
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
            beginRemoveRows({}, row + 1, last);
            rows_.erase(rows_.begin() + row + 1, rows_.begin() + last + 1);
            endRemoveRows();
        }
    }
    const QModelIndex left = index(row, 0), right = index(row, kColumnCount - 1);
    Q_EMIT dataChanged(left, right);
    Q_EMIT rowsRebuilt();
}

void GridModel::toggleGroup(int row) {
    if (isGroupRow(row)) setGroupExpanded(row, !groups_[rows_[row].group].expanded);
}

int GridModel::rowOf(qint64 index, bool expand) {
    const auto it = std::find(order_.begin(), order_.end(), index);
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

int GridModel::findRow(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive,
                       bool partial) {
    if (order_.empty()) return -1;
    const bool tableOrder = !descending_ && grouping_.empty();
    if (mode_ == Mode::Cached && !tableOrder) {
        // Groups or a descending order: the matches among the entries in memory, then the
        // first of them in the view's order.
        completeCache();
        const EntryMatcher matcher(conditions, caseInsensitive, partial);
        std::vector<qint64> matches;  // ascending, as the entries are held
        for (const Entry& e : store_)
            if (matcher.matches(e)) matches.push_back(e.Index);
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
