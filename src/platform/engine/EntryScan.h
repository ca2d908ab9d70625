#pragma once
// A walk over the entry table in Index order that hands out each entry's texts as the bytes the
// table stores (UTF-8), without making a QString of every field: for readers that keep every
// entry in memory in a form of their own and would only convert the strings back.
#include <QtGlobal>
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/engine/EntryFields.h"

namespace mv::engine {

class EntryTable;
struct CategoryFilter;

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

// A place in a view's order read a page at a time: ascending, the entries without a value in the
// ordering field first, by Index, then by the value's key, Index breaking ties; descending, the
// values first, from the last key down, Index ascending in ties, then the entries without one.
struct OrderPlace {
    bool started = false;     // false: before the first entry of the part the place is in
    bool secondPart = false;  // ascending: past the entries without a value; descending: past those with one
    qint64 index = 0;
    QByteArray key;           // the last value's key, as the server gave it
};

// Whether the Index list of a view in this order is read a page at a time (indexPage): on a
// server list, in an order one of its indexes keeps (Index or an address either way; a category
// ascending). Other orders, and a table file, read the list in one statement (indexes()).
bool readsInPages(const EntryTable& table, Field orderBy, bool descending);

// The next at most `limit` Index values after `place` of the entries the filter keeps, in the
// order given, from the index alone (no OFFSET: the page starts where the last one ended); place
// moves to the last one. Fewer than limit: the order has ended. Throws EngineError.
std::vector<qint64> indexPage(const EntryTable& table, const CategoryFilter& filter, Field orderBy, bool descending,
                              OrderPlace& place, int limit);

// One consistent read of the whole table for a writer of files, as EntryTable::readSnapshot
// makes it (one read transaction, or the open group's; the given fields as UTF-8 bytes, NULL as
// empty; started receives the number of entries first, row returns false to stop), but in the
// table's own order, the one scanByAddress walks: a single statement over the address index, so
// a file of any length is written as the rows come. Throws EngineError.
void readSnapshotByAddress(const EntryTable& table, const std::vector<Field>& fields,
                           const std::function<void(qint64 total)>& started,
                           const std::function<bool(const std::vector<QByteArrayView>& values)>& row);

// The same read with each entry given as its finished line of delimited text, when the engine
// can make the lines itself faster than values can be joined (a table on a server writes them in
// one COPY): the values joined by the delimiter, NULL as empty, a value in double quotes with each
// inner quote doubled when it holds the delimiter, a double quote or a line break, and no line
// end; a line of one empty value is empty. Returns false, having read nothing, when it cannot
// (a table file; no field; a delimiter other than one printable ASCII character, or a double
// quote or backslash): the caller then reads the values. Throws EngineError.
bool readSnapshotLinesByAddress(const EntryTable& table, const std::vector<Field>& fields, QByteArrayView delimiter,
                                const std::function<void(qint64 total)>& started,
                                const std::function<bool(QByteArrayView line)>& line);

}  // namespace mv::engine
