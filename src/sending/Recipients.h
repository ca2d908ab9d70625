#pragma once
// The recipients of a mailing: the entries the operator's choice keeps (all, some categories, all
// but some categories) or the lines of a typed list, made unique in the working table, each with
// the name text a salutation will use. Nothing but the working table's key compares addresses.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/engine/EntryTable.h"
#include "platform/engine/WorkingTable.h"
#include "platform/ui/Ui.h"

namespace mv {

// Which entry field gives the salutation's name (the "'First Name' Field" is the entry's
// Salutation, the "'Full Name' Field" its Name); none when no salutation is written.
enum class GreetingField { None, FirstName, FullName };

struct RecipientCalculation {
    ui::Prompter& prompter;
    ui::Cursor& cursor;
    // showprogress(true, position, message, total); called with false at the end.
    std::function<void(bool show, qint64 position, const QString& message, qint64 total)> progress;
};

// What the entries of a mailing tell of its recipients' categories, for the List-Unsubscribe link
// of each message: a request naming one category removes an address from that category only.
struct MailingCategories {
    bool fromEntries = false;       // the recipients are entries (not the lines of a typed list)
    engine::CategoryFilter filter;  // the mailing's choice of entries
    // The one category (letter case ignored) of every entry the mailing took, when there is one.
    std::optional<QString> only;
    // The addresses (case folded) that stand in more than one of the mailing's categories.
    QSet<QString> several;
    bool operator==(const MailingCategories&) const = default;
};

// From the entry table: the entries the filter keeps, in Index order, each address trimmed of
// blanks and control characters; the first entry of an address gives its name. False (after the
// message) when the calculation failed; the working table then holds no set to send to. With
// categories, what the entries tell of their categories is put there.
bool calculateFromEntries(RecipientCalculation& c, const engine::EntryTable& table,
                          const engine::CategoryFilter& filter, GreetingField field,
                          engine::WorkingTable& temp, MailingCategories* categories = nullptr);

// From typed lines: each trimmed line split into address and display name; with checkValidity
// an address that valid refuses goes to rejects (appended below what is there) instead.
bool calculateManual(RecipientCalculation& c, const QStringList& lines, bool checkValidity,
                     const std::function<bool(const QString&)>& valid, engine::WorkingTable& temp,
                     QStringList& rejects);

// The count label after a calculation: the count and " Unique Recipients".
QString uniqueRecipientsLabel(qint64 count);

}  // namespace mv
