#pragma once
// What a message in the request folder asks for: a delivery failure (its addresses go on the
// scan's bounce list), a subscribe or unsubscribe request (carried out at once), or neither.
#include <QString>
#include <QStringList>
#include <functional>

#include "mailbox/RequestRecord.h"

namespace mv {

struct Settings;
struct RuleLists;
class RuleList;
class BounceList;

// The one add/remove operation, as processEntry calls it (insertentry's parameters).
using InsertEntryFn = std::function<void(bool add, const QString& address, const QString& category,
                                         const QString& name, const QString& salutation,
                                         const QString& comments, int bounces, bool ignoreRules,
                                         bool acknowledge)>;

enum class Interpretation { None, DeliveryFailure, Request };

// An answer to a question the list asked (the confirmation of a subscription): given a message
// that is no delivery failure, true when it was one and has been dealt with.
using AnswerFn = std::function<bool(const RequestRecord& rec)>;

// True when the subject holds one of the delivery-failure strings (both upper-cased).
bool isDeliveryFailureSubject(const QString& subject, const RuleList& failed);

// When the line's first word is an unsubscribe or subscribe synonym: sets the add flag, the
// target address (the first later word with "@", the target name then emptied) and the category
// (the next word, empty when none), and gives true. Otherwise the record is left unchanged.
bool isRequestLine(const QString& line, const RuleLists& lists, RequestRecord& rec);

// Empties list, then appends every acceptable address found in the lines, in the order found.
void extractemailaddresses(const QStringList& lines, QStringList& list, const Settings& settings,
                           const RuleList& except);

// Interprets the message of the record: a delivery failure adds its addresses to bounces, an
// answer taken by answer (when set) counts as a request, a request line is carried out through
// insert (at most one call). None leaves the record as it was.
Interpretation processEntry(RequestRecord& rec, BounceList& bounces, const Settings& settings,
                            const RuleLists& lists, const InsertEntryFn& insert, const AnswerFn& answer = {});

}  // namespace mv
