#pragma once
// A walk over the entry table in Index order that hands out each entry's texts as the bytes the
// table stores (UTF-8), without making a QString of every field: for readers that keep every
// entry in memory in a form of their own and would only convert the strings back.
#include <QtGlobal>
#include <QByteArray>
#include <functional>
#include <optional>
#include <string_view>

namespace mv::engine {

class EntryTable;

// One entry as stored. The texts are valid only while the visit that received them runs.
struct RawEntry {
    qint64 index = 0;
    std::string_view item, category, comments, name, salutation;
    int bounces = 0;
    bool sendRights = true;
};

// Visits the entries whose Index is above `after`, in ascending Index order, until visit returns
// false or the table ends. Returns true when visit stopped the walk (entries may remain), false
// at the end of the table. No statement stays open after the call returns, so a caller that
// reads in slices never holds up writers between them. Throws EngineError.
bool scanEntries(const EntryTable& table, qint64 after, const std::function<bool(const RawEntry&)>& visit);

// Visits the entries whose Index is above `after` in ascending Index order with their category
// (nullopt: none), as scanEntries does.
bool scanCategories(const EntryTable& table, qint64 after,
                    const std::function<bool(qint64 index, std::optional<std::string_view> category)>& visit);

// A place in the table's own order (its ByItem index): entries without an address first, by
// Index; then by address, ASCII letter case ignored, Index breaking ties.
struct AddressPlace {
    bool started = false;      // false: before the first entry
    bool pastBlanks = false;   // past the entries without an address
    qint64 index = 0;
    QByteArray item;           // UTF-8
};

// Visits the Index values after `place` in the table's own order, from its address index alone,
// until visit returns false or the table ends; `place` is then that of the last one visited.
// Returns true when visit stopped the walk. As scanEntries, no statement stays open after the
// call returns, so a long list can be read in slices between which the window answers.
// Throws EngineError.
bool scanByAddress(const EntryTable& table, AddressPlace& place, const std::function<bool(qint64 index)>& visit);

}  // namespace mv::engine
