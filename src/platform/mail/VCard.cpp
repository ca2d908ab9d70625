/*
 * Turns vCard text into contacts. unfold first rejoins folded lines. parseLine then splits each
 * line into an upper-case property name, its parameters and its value, decoding quoted-printable
 * values in their charset. parseVCards walks the lines with an in-card flag, collecting FN, N and
 * EMAIL into the current contact, and finish fills in the fallback display name before it stores
 * the contact.
 */
#include "platform/mail/VCard.h"

#include "platform/mail/TextDecode.h"

namespace mv::mail {

namespace {

struct Property {
    QString name;  // upper case, without group
    QStringList params;
    QString value;
};

// Unfolds continuation lines (a line that starts with a blank continues the one before; in
// quoted-printable 2.1 cards a line ending in "=" continues on the next).
QStringList unfold(const QString& text) {
    QStringList lines;
    const QStringList raw = text.split(QLatin1Char('\n'));
    // Each line is a copy, so chopping the CR leaves the split result untouched.
    for (QString line : raw) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (!lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t')))) {
            // Only the single leading blank or tab is dropped; any further blanks belong to the
            // value.
            lines.last() += line.mid(1);
        } else if (!lines.isEmpty() && lines.last().endsWith(QLatin1Char('=')) &&
                   lines.last().contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive)) {
            lines.last().chop(1);
            lines.last() += line;
        } else {
            lines.append(line);
        }
    }
    return lines;
}

QString unescape(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v.at(i) == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v.at(++i);
            // Any escaped character other than n or N stands for itself ("\," gives ","), and a
            // lone backslash at the end is kept.
            out += (n == QLatin1Char('n') || n == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : n;
        } else {
            out += v.at(i);
        }
    }
    return out;
}

QString decodeQuotedPrintable(const QString& v, const QByteArray& charset) {
    const QByteArray in = v.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Only "=" followed by two hex digits is decoded; any other "=" is copied as it stands.
        if (in.at(i) == '=' && i + 2 < in.size() + 0 && isxdigit(uchar(in.at(i + 1))) &&
            isxdigit(uchar(in.at(i + 2)))) {
            out += char(QByteArray(in.constData() + i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in.at(i);
        }
    }
    // With no CHARSET parameter the bytes are read as UTF-8, so "=C3=A9" gives "é".
    return decodeText(out, charset.isEmpty() ? QByteArrayLiteral("utf-8") : charset);
}

Property parseLine(const QString& line) {
    Property p;
    // The name and parameters end at the first ":" outside a quoted parameter value.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    // A line without a colon gives a Property with an empty name, which parseVCards ignores.
    if (colon < 0) return p;
    QStringList head = line.left(colon).split(QLatin1Char(';'));
    QString name = head.takeFirst().trimmed().toUpper();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) name = name.mid(dot + 1);  // "item1.EMAIL"
    p.name = name;
    p.params = head;
    QString value = line.mid(colon + 1);
    QByteArray charset;
    bool qp = false;
    for (const QString& param : head) {
        const QString u = param.trimmed().toUpper();
        if (u == QLatin1String("QUOTED-PRINTABLE") || u == QLatin1String("ENCODING=QUOTED-PRINTABLE"))
            qp = true;
        // The charset name arrives upper-cased, as "UTF-8".
        if (u.startsWith(QLatin1String("CHARSET="))) charset = u.mid(8).toLatin1();
    }
    p.value = qp ? decodeQuotedPrintable(value, charset) : value;
    return p;
}

}  // namespace

QList<Contact> parseVCards(const QString& text) {
    QList<Contact> contacts;
    bool inCard = false;
    Contact current;
    QString structuredName;
    auto finish = [&] {
        if (current.displayName.isEmpty()) current.displayName = structuredName;
        if (current.displayName.isEmpty() && !current.emails.isEmpty())
            current.displayName = current.emails.first();
        contacts.append(current);
        current = Contact();
        structuredName.clear();
    };
    for (const QString& line : unfold(text)) {
        if (line.trimmed().isEmpty()) continue;
        const Property p = parseLine(line);
        if (p.name == QLatin1String("BEGIN") &&
            p.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            // A BEGIN inside an open card closes that card first, so a card missing its END is not
            // merged into the next one.
            if (inCard) finish();
            inCard = true;
            continue;
        }
        // Lines outside a BEGIN/END block are skipped.
        if (!inCard) continue;
        if (p.name == QLatin1String("END")) {
            finish();
            inCard = false;
        } else if (p.name == QLatin1String("FN")) {
            // When a card has several FN lines, the last one wins.
            current.displayName = unescape(p.value).trimmed();
        } else if (p.name == QLatin1String("N")) {
            // Family;Given;Additional;Prefix;Suffix → "Prefix Given Additional Family Suffix"
            QStringList parts;
            QString cur;
            for (qsizetype i = 0; i < p.value.size(); ++i) {
                // An escaped character is kept with its backslash, so "\;" does not split a
                // component; unescape removes the backslash afterwards.
                if (p.value.at(i) == QLatin1Char('\\') && i + 1 < p.value.size()) {
                    cur += p.value.at(i);
                    cur += p.value.at(++i);
                } else if (p.value.at(i) == QLatin1Char(';')) {
                    parts << unescape(cur);
                    cur.clear();
                } else {
                    cur += p.value.at(i);
                }
            }
            parts << unescape(cur);
            while (parts.size() < 5) parts << QString();
            // For example, "Doe;John;;Dr.;" gives parts [Doe, John, "", Dr., ""], reordered as
            // [Dr., John, "", Doe, ""], which gives "Dr. John Doe" once the empty parts are
            // dropped.
            QStringList ordered = {parts[3], parts[1], parts[2], parts[0], parts[4]};
            ordered.removeAll(QString());
            structuredName = ordered.join(QLatin1Char(' ')).simplified();
        } else if (p.name == QLatin1String("EMAIL")) {
            QString v = unescape(p.value).trimmed();
            // A 4.0 card may give the address as a mailto: URI; only the address is kept.
            if (v.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) v = v.mid(7);
            if (!v.isEmpty()) current.emails.append(v);
        }
    }
    // An unterminated last card still counts.
    if (inCard) finish();
    return contacts;
}

}  // namespace mv::mail
