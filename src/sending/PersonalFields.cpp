/*
 * Finds and fills the brace fields of a mailing's text. nextField scans for the next well-formed
 * {Name} or {Name|fallback}, and valueOf maps a name, ignoring letter case, to one of the four
 * PersonalValues strings. Both public functions walk the text field by field, each search starting
 * at the end of the previous field. unknownPersonalField asks valueOf with empty values only to
 * learn whether a name is known. fillPersonalFields copies the text between known fields and puts
 * each value or fallback in its place, leaving unknown fields as written.
 */
#include "sending/PersonalFields.h"

#include <QStringList>

namespace mv {

namespace {

// One field of a text: where it stands, its name and its fallback.
struct Field {
    qsizetype start = 0, end = 0;  // [start, end) covers the braces
    QString name, fallback;
};

// A name starts with an ASCII letter and goes on with ASCII letters, digits or underscores:
// "{x_1}" is a name, "{_x}" and "{1x}" are not.
bool nameChar(QChar c, bool first) {
    const char16_t u = c.unicode();
    const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    return first ? letter : letter || (u >= '0' && u <= '9') || u == '_';
}

// The next field at or after from; nullopt when there is none.
std::optional<Field> nextField(const QString& text, qsizetype from) {
    for (qsizetype open = text.indexOf(QLatin1Char('{'), from); open >= 0;
         open = text.indexOf(QLatin1Char('{'), open + 1)) {
        qsizetype i = open + 1;
        while (i < text.size() && nameChar(text.at(i), i == open + 1)) ++i;
        // With no name after the brace, or with the text ending inside the name, this brace opens
        // no field, and the search moves on to the next '{' after it.
        if (i == open + 1 || i >= text.size()) continue;
        Field f;
        f.start = open;
        f.name = text.mid(open + 1, i - open - 1);
        if (text.at(i) == QLatin1Char('|')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0) continue;
            f.fallback = text.mid(i + 1, close - i - 1);
            // A fallback holding a brace or a line break makes the whole candidate no field, so in
            // "{FirstName|a{b}" the outer brace is skipped and "{b}" is found next.
            if (f.fallback.contains(QLatin1Char('{')) || f.fallback.contains(QLatin1Char('\n')) ||
                f.fallback.contains(QLatin1Char('\r')))
                continue;
            f.end = close + 1;
            return f;
        }
        if (text.at(i) != QLatin1Char('}')) continue;
        f.end = i + 1;
        return f;
    }
    return std::nullopt;
}

const QString* valueOf(const QString& name, const PersonalValues& v) {
    if (name.compare(QLatin1String("FirstName"), Qt::CaseInsensitive) == 0) return &v.firstName;
    if (name.compare(QLatin1String("FullName"), Qt::CaseInsensitive) == 0) return &v.fullName;
    if (name.compare(QLatin1String("Email"), Qt::CaseInsensitive) == 0) return &v.email;
    if (name.compare(QLatin1String("Category"), Qt::CaseInsensitive) == 0) return &v.category;
    return nullptr;
}

}  // namespace

std::optional<QString> unknownPersonalField(const QString& text) {
    const PersonalValues none;
    for (std::optional<Field> f = nextField(text, 0); f; f = nextField(text, f->end))
        if (!valueOf(f->name, none)) return text.mid(f->start, f->end - f->start);
    return std::nullopt;
}

QString fillPersonalFields(const QString& text, const PersonalValues& values) {
    QString out;
    qsizetype done = 0;
    for (std::optional<Field> f = nextField(text, 0); f; f = nextField(text, f->end)) {
        const QString* v = valueOf(f->name, values);
        if (!v) continue;
        out += QStringView(text).mid(done, f->start - done);
        out += v->isEmpty() ? f->fallback : *v;
        done = f->end;
    }
    // When no known field was replaced, the text is returned as it is instead of being rebuilt.
    if (done == 0) return text;
    out += QStringView(text).mid(done);
    return out;
}

QString firstNameOf(const QString& salutation, const QString& fullName) {
    const QString first = salutation.trimmed();
    if (!first.isEmpty()) return first;
    return fullName.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

}  // namespace mv
