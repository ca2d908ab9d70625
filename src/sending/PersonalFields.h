#pragma once
// Personal fields of a mailing with one message per recipient: {FirstName}, {FullName}, {Email}
// and {Category} in the subject or the text are replaced by the recipient's own, and
// {FirstName|friend} gives a fallback for a recipient without one. Any other {Name} or
// {Name|...} is an unknown field, which stops the mailing before anything is sent. A brace that
// does not open such a field ("{ }", "{a b}", a lone "{") stays as it is.
#include <QString>
#include <optional>

namespace mv {

struct PersonalValues {
    QString firstName, fullName, email, category;
};

// The first unknown field of the text ("{Nmae}"), if any.
std::optional<QString> unknownPersonalField(const QString& text);
// The text with each field replaced by the value, or its fallback when the value is empty.
QString fillPersonalFields(const QString& text, const PersonalValues& values);
// What {FirstName} is for an entry: its first-name field, else the first word of its full name.
QString firstNameOf(const QString& salutation, const QString& fullName);

}  // namespace mv
