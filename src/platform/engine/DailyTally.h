#pragma once
// The daily tally of a list: for each day and category, the entries added, removed,
// removed because of bounces, and the bounces counted. It lives in the table file as table
// "tally" (Day as YYYY-MM-DD, Category NOCASE) and is written by triggers of our own connection
// (TEMP triggers, never stored in the file's schema), so each count is part of the statement
// that makes the change it counts: a change rolled back takes its count with it, and the tally
// can never disagree with the table. A file's tally starts on the day our program first opens
// it: a row for each category present then, with nothing counted.
//
// Counting: an entry appended is added to its category; a deleted one is removed from it; a
// change of category is a removal from the old category and an addition to the new one. While
// a BounceCount is alive on the table, a raised Bounces is one bounce counted, and a deletion is
// also a removal by bounce and a bounce counted (the bounce that reached the threshold).
#include <QDate>
#include <QString>
#include <vector>

#include "platform/Clock.h"

namespace mv::engine {

class Connection;
class EntryTable;
class PgTable;

// One day's counts for one category.
struct TallyDay {
    QDate day;
    QString category;
    qint64 added = 0;
    qint64 removed = 0;
    qint64 removedByBounce = 0;
    qint64 bouncesCounted = 0;
    bool operator==(const TallyDay&) const = default;
};

// A category and its number of entries.
struct CategorySize {
    QString category;
    qint64 entries = 0;
};

// The tally's side of one open connection (EntryTable keeps it with the connection).
class DailyTally {
public:
    // Makes the tally table when the file has none (its start rows dated today by the clock) and
    // the connection's triggers. Throws EngineError.
    DailyTally(Connection& db, const Clock& clock);
    // The same for a list on a server: the table and the triggers live in its database, kept by
    // the same counting; each write tells the server the day and whether it is a bounce.
    DailyTally(PgTable& server, const Clock& clock);
    DailyTally(const DailyTally&) = delete;
    DailyTally& operator=(const DailyTally&) = delete;

    // The day a change made now is counted on (the clock's local date).
    QDate today() const { return clock_.today(); }

    int bounceDepth = 0;

private:
    const Clock& clock_;
};

// The changes of its lifetime are bounces being counted (processbounce). Nests.
class BounceCount {
public:
    explicit BounceCount(EntryTable& table);
    ~BounceCount();
    BounceCount(const BounceCount&) = delete;
    BounceCount& operator=(const BounceCount&) = delete;

private:
    DailyTally* tally_;
};

// The tally's rows from..to (both included; an invalid date leaves that end open), by day, then
// category. Throws EngineError.
std::vector<TallyDay> tallyDays(const EntryTable& table, QDate from = {}, QDate to = {});
// Replaces the table's tally with the rows given (a list copied from another database), within
// the caller's transaction if one is open. Throws EngineError.
void replaceTally(EntryTable& table, const std::vector<TallyDay>& days);
// The first day of the tally (invalid when the file has none).
QDate tallyStart(const EntryTable& table);
// The number of entries of each category now (letter case of ASCII ignored, as the tally's), by
// category; entries without one under "".
std::vector<CategorySize> categorySizes(const EntryTable& table);

}  // namespace mv::engine
