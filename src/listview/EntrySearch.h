#pragma once
// The rules of "Find Record": the field choices of the three rows, the conditions OK searches
// for, and the match of one entry against them (the same comparison the table's search makes,
// for views whose rows are held in memory).
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/engine/EntryTable.h"

namespace mv {

// The field choices of row 1 and of rows 2 and 3, in their order.
QStringList findFieldChoices(int row);
// The entry field a choice stands for ("E-mail" is Item, "Full Name" and "Name" are Name, ...).
engine::Field findField(const QString& choice);

struct FindRow {
    bool ticked = false;
    QString choice;
    QString text;
};

// The conditions of the ticked rows in order (an empty text of a ticked row searches an empty
// value), or nothing when no ticked row has a text.
std::optional<std::vector<engine::FieldMatch>> findConditions(const std::vector<FindRow>& rows);

// The text a field shows for comparison (numbers in decimal, flags as 1 and 0, as the table
// compares them).
QString fieldText(const engine::Entry& e, engine::Field f);

// Whether an entry satisfies every condition: letter case ignored when caseInsensitive (Unicode
// case folding), as a prefix when partial, else the whole value.
class EntryMatcher {
public:
    EntryMatcher(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive, bool partial);
    bool matches(const engine::Entry& e) const;

private:
    struct Condition {
        engine::Field field;
        QString text;  // folded when case-insensitive
        bool ascii;
    };
    std::vector<Condition> conditions_;
    bool caseInsensitive_;
    bool partial_;
};

}  // namespace mv
