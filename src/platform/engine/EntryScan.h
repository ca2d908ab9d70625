#pragma once
// A walk over the entry table in Index order that hands out each entry's texts as the bytes the
// table stores (UTF-8), without making a QString of every field: for readers that keep every
// entry in memory in a form of their own and would only convert the strings back.
#include <QtGlobal>
#include <functional>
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

}  // namespace mv::engine
