#pragma once
// The one operation through which every address enters or leaves the list, whatever its source
// (requests, imports, manual entry, harvesting, reprocessing of the error list), and the two
// lookups beside it.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/engine/EntryTable.h"

namespace mv {

struct ProcessingContext;

// The result texts that end insertentry's log line.
namespace result {
inline const QString kEntered = QStringLiteral("Entered Successfully");
inline const QString kExists = QStringLiteral("Entry already exists!");
inline const QString kInvalidCategory = QStringLiteral("Not Added: Invalid Category Address!");
inline const QString kInvalidAddress = QStringLiteral("Not Added: Invalid E-mail Address!");
inline const QString kDisallowed = QStringLiteral("Not Added: E-mail Address disallowed by rule!");
inline const QString kInsertError = QStringLiteral("Error inserting into database!");
inline const QString kDeleted = QStringLiteral("Entry successfully deleted!");
inline const QString kNotDeleted = QStringLiteral("Entry could not be deleted!");
inline const QString kNotFound = QStringLiteral("E-mail address not found!");
}  // namespace result

// What an acknowledgement tells the owner of an address.
enum class AckKind { Added, AlreadyContained, Removed, NoRecord };

// The acknowledgement text; the form naming the category is used when multipleCategories is on
// and the category is not empty.
QString acknowledgementText(AckKind kind, const QString& address, const QString& category,
                            bool multipleCategories);

// Adds (add) or removes one address under the list's rules: the category policy, the duplicate
// check, address validity and never.txt (both skipped with ignoreRules). Writes one activity-log
// line for every call that gets past the "@" test, an error-list line for the refusals that the
// operator can correct, and, with acknowledge, asks for the acknowledgements of the outcome.
// Refusals are not errors; only a failing lookup (a closed table, say, or a write lock another
// copy keeps) passes to the caller, after the log line has been written. The lookup and the
// write it decides on are one step that no other copy sharing the table comes between.
void insertentry(ProcessingContext& ctx, bool add, QString address, QString category, QString name, QString salutation,
                 const QString& comments, int bounces, bool ignoreRules, bool acknowledge);

// Takes an addition that passed every rule instead of appending it (a subscription that waits for
// its owner's confirmation): given the entry that would be appended and the acknowledge flag, it
// gives the result text that ends the log line. Its writes join the step of the look-up. A
// failure is taken as a failed append.
using HoldAddition = std::function<QString(const engine::Entry& entry, bool acknowledge)>;

// insertentry, with additions that pass the rules handed to hold (when set).
void insertentry(ProcessingContext& ctx, bool add, QString address, QString category, QString name, QString salutation,
                 const QString& comments, int bounces, bool ignoreRules, bool acknowledge, const HoldAddition& hold);

// Additions held to be made many at a time on a table on a server, where one look-up and one
// write per address would cost a round trip each. Each addition ends exactly as insertentry(ctx,
// true, ..., ignoreRules false, acknowledge false) would end it one at a time, in the order held:
// the same result, log line and error-list line, the same entries with their Index in that order
// (an address held twice is "already listed" the second time). apply() makes them as one step:
// one look-up statement for every address, the new entries through COPY, the comments of listed
// entries in one statement, and only then the log and error-list lines.
//
// Each batch holds the table's write lock while it is made. On a table this copy has to itself
// (Pace::Exclusive) a batch is kBatch additions. On one other copies share (Pace::Shared) they
// wait for the lock meanwhile, and give up after a time: a batch then starts at kSharedStart
// additions and its size follows the time the last one took, so that each takes about
// kSharedMs (between kSharedMin and kBatch additions).
class AdditionBatch {
public:
    enum class Pace { Exclusive, Shared };
    explicit AdditionBatch(ProcessingContext& ctx, Pace pace = Pace::Exclusive)
        : ctx_(ctx), pace_(pace), limit_(pace == Pace::Shared ? kSharedStart : kBatch) {}
    void hold(qint64 line, QString address, QString category, QString name, QString salutation, QString comments,
              int bounces);
    size_t size() const { return held_.size(); }
    bool full() const { return held_.size() >= limit_; }
    // The number of additions a batch holds before it is made, now.
    size_t limit() const { return limit_; }
    // Makes the held additions and counts them in processed. When the table fails, the batch is
    // made again one addition at a time through insertentry, failing where that fails: failed
    // receives the line and the failure and returns false to stop (the later additions are
    // dropped); apply then returns false. The batch is empty afterwards.
    bool apply(int& processed, const std::function<bool(qint64 line, const std::exception& e)>& failed);

    static constexpr size_t kBatch = 5000;
    static constexpr size_t kSharedStart = 100;
    static constexpr size_t kSharedMin = 10;
    static constexpr qint64 kSharedMs = 100;

private:
    struct Held {
        qint64 line;
        QString address, category, name, salutation, comments;
        int bounces;
    };
    void applyTogether(const std::vector<Held>& held);
    // The next limit of a shared batch, from the time (ms) the last one of `size` took.
    void pace(size_t size, qint64 ms);
    ProcessingContext& ctx_;
    Pace pace_;
    size_t limit_;
    std::vector<Held> held_;
};

// True when an address is longer than the entry table keeps: it would be stored cut short, as an
// address nobody owns, so it is refused (result::kInvalidAddress) wherever an address is entered.
bool addressTooLong(const QString& address);

// The first entry whose Item equals the address as a whole value, without regard to letter case.
std::optional<engine::Entry> LocateEmailAddress(engine::EntryTable& table, const QString& address);

// False when the address is not listed, else the SendRights of its first entry.
bool UserCanSend(engine::EntryTable& table, const QString& address);

}  // namespace mv
