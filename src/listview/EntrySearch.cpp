/*
 * Turns the Find Record rows into field conditions and tests entries against them.
 * findFieldChoices and findField map the row captions to entry fields, and findConditions collects
 * the ticked rows. EntryMatcher folds each condition's text once when it is built, so matches only
 * has to fold the entry's values. matches takes ASCII shortcuts where comparing plain ASCII while
 * ignoring case gives the same answer as folding.
 */
#include "listview/EntrySearch.h"

#include "platform/text/CaseFold.h"

namespace mv {

using engine::Field;

QStringList findFieldChoices(int row) {
    // Row 0 offers "Full Name" and "First Name" where the other rows offer "Name" and
    // "Salutation"; findField maps both pairs to the same two fields.
    if (row == 0)
        return {QStringLiteral("E-mail"), QStringLiteral("Category"), QStringLiteral("Full Name"),
                QStringLiteral("First Name"), QStringLiteral("Comments")};
    return {QStringLiteral("E-mail"), QStringLiteral("Category"), QStringLiteral("Name"),
            QStringLiteral("Salutation"), QStringLiteral("Comments")};
}

Field findField(const QString& choice) {
    if (choice == QLatin1String("Category")) return Field::Category;
    if (choice == QLatin1String("Full Name") || choice == QLatin1String("Name")) return Field::Name;
    if (choice == QLatin1String("First Name") || choice == QLatin1String("Salutation"))
        return Field::Salutation;
    if (choice == QLatin1String("Comments")) return Field::Comments;
    // "E-mail" and any caption not matched above fall through to the address field.
    return Field::Item;
}

std::optional<std::vector<engine::FieldMatch>> findConditions(const std::vector<FindRow>& rows) {
    std::vector<engine::FieldMatch> out;
    bool anyText = false;
    for (const FindRow& r : rows) {
        if (!r.ticked) continue;
        // A ticked row with an empty text still adds a condition, but the search happens only when
        // some ticked row has a text; with none ticked, or only empty texts ticked, the result is
        // nullopt.
        anyText = anyText || !r.text.isEmpty();
        out.push_back({findField(r.choice), r.text});
    }
    if (!anyText) return std::nullopt;
    return out;
}

QString fieldText(const engine::Entry& e, Field f) {
    switch (f) {
        case Field::Index:
            return QString::number(e.Index);
        case Field::Item:
            return e.Item;
        case Field::Category:
            return e.Category;
        case Field::Bounces:
            return QString::number(e.Bounces);
        case Field::Comments:
            return e.Comments;
        case Field::Name:
            return e.Name;
        case Field::Salutation:
            return e.Salutation;
        case Field::SendRights:
            return e.SendRights ? QStringLiteral("1") : QStringLiteral("0");
    }
    // Reached only for a value outside the enumerators listed; it gives an empty text.
    return {};
}

EntryMatcher::EntryMatcher(const std::vector<engine::FieldMatch>& conditions, bool caseInsensitive,
                           bool partial)
    : caseInsensitive_(caseInsensitive), partial_(partial) {
    for (const engine::FieldMatch& m : conditions) {
        // The text is folded once here so that matches folds only the entry side; the ascii flag
        // is taken from the unfolded text.
        const QString t = caseInsensitive ? foldCase(m.text) : m.text;
        conditions_.push_back({m.field, t, isAscii(m.text)});
    }
}

namespace {

const QString* stringField(const engine::Entry& e, Field f) {
    switch (f) {
        case Field::Item:
            return &e.Item;
        case Field::Category:
            return &e.Category;
        case Field::Comments:
            return &e.Comments;
        case Field::Name:
            return &e.Name;
        case Field::Salutation:
            return &e.Salutation;
        default:
            return nullptr;
    }
}

}  // namespace

bool EntryMatcher::matches(const engine::Entry& e) const {
    for (const Condition& c : conditions_) {
        // The five text fields are compared in place by reference; the number and flag fields are
        // first turned into their decimal text by fieldText.
        const QString* field = stringField(e, c.field);
        const QString number = field ? QString() : fieldText(e, c.field);
        const QString& v = field ? *field : number;
        const qsizetype n = c.text.size();
        bool ok;
        // Case-sensitive tests compare directly. Case-insensitive, an ASCII text against a value
        // whose first n characters are ASCII compares only that prefix without folding: text "ab",
        // value "ABc", partial gives "AB" against "ab", a match. An all-ASCII value shorter than
        // the text fails a prefix test, and a whole-value test needs equal length.
        if (!caseInsensitive_) {
            ok = partial_ ? v.startsWith(c.text) : v == c.text;
        } else if (c.ascii && partial_ && v.size() >= n && isAscii(QStringView(v).left(n))) {
            // An ASCII start folds to itself, whatever follows it.
            ok = QStringView(v).left(n).compare(c.text, Qt::CaseInsensitive) == 0;
        } else if (c.ascii && isAscii(v)) {
            // All ASCII: a shorter value cannot start with the text (folding keeps its length).
            ok = !partial_ && v.size() == n && v.compare(c.text, Qt::CaseInsensitive) == 0;
        } else {
            // Anything else, such as a non-ASCII text or a value with a non-ASCII start, folds the
            // whole value and compares it with the already folded text.
            const QString fv = foldCase(v);
            ok = partial_ ? fv.startsWith(c.text) : fv == c.text;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace mv
