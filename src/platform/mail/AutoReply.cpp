#include "platform/mail/AutoReply.h"

#include <QCryptographicHash>
#include <QList>
#include <QPair>
#include <QUrl>

#include "platform/mail/Message.h"

namespace mv::mail {

namespace {

// The unfolded header fields of the message's header block, names lower-cased.
QList<QPair<QByteArray, QByteArray>> headerFields(const QByteArray& raw) {
    QList<QPair<QByteArray, QByteArray>> fields;
    qsizetype pos = 0;
    while (pos < raw.size()) {
        qsizetype eol = raw.indexOf('\n', pos);
        if (eol < 0) eol = raw.size();
        QByteArray line = raw.mid(pos, eol - pos);
        if (line.endsWith('\r')) line.chop(1);
        pos = eol + 1;
        if (line.isEmpty()) break;  // the end of the header block
        if ((line.startsWith(' ') || line.startsWith('\t')) && !fields.isEmpty()) {
            fields.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        fields.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return fields;
}

// The value without RFC 5322 comments, trimmed and lower-cased.
QByteArray keyword(const QByteArray& value) {
    QByteArray out;
    int depth = 0;
    for (char c : value) {
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (depth == 0) out += c;
    }
    return out.trimmed().toLower();
}

bool isDaemonAddress(const QString& address) {
    const QString local = address.section(QLatin1Char('@'), 0, 0).toLower();
    return local == QLatin1String("mailer-daemon") || local == QLatin1String("postmaster");
}

// One label of a List-Id (a dot-atom without dots): lower-case ASCII letters and digits, every
// other run of characters one hyphen, and letters of other scripts in their IDNA (xn--) form. A
// text that leaves nothing usable gets a label made from its digest, so that it still names one
// list.
QString labelOf(const QString& text) {
    constexpr qsizetype kMaxLabel = 63;
    QString label;
    bool otherScript = false;
    for (const QChar c : text.normalized(QString::NormalizationForm_C).toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            label += c;
        } else if (c.unicode() >= 0x80 && c.isLetterOrNumber()) {
            label += c;
            otherScript = true;
        } else if (!label.isEmpty() && !label.endsWith(QLatin1Char('-'))) {
            label += QLatin1Char('-');
        }
    }
    if (label.endsWith(QLatin1Char('-'))) label.chop(1);
    if (otherScript) {
        label = QString::fromLatin1(QUrl::toAce(label));
        if (label.size() > kMaxLabel) label.clear();  // cut short, it would no longer decode
    }
    if (label.size() > kMaxLabel) {
        label.truncate(kMaxLabel);
        while (label.endsWith(QLatin1Char('-'))) label.chop(1);
    }
    if (label.isEmpty())
        label = QLatin1Char('x') +
                QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    return label;
}

// A display phrase: left as it stands when its words are plain, quoted when it holds ASCII
// specials; a phrase in another script has its specials made blanks instead, since the encoded
// words that carry it may not stand inside quotes.
QString phraseOf(const QString& text) {
    static const QString specials = QStringLiteral("()<>[]:;@\\,.\"=?");
    QString t = text;
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    t = t.simplified();
    bool ascii = true, plain = true;
    for (const QChar c : std::as_const(t)) {
        if (c.unicode() >= 0x80) ascii = false;
        else if (specials.contains(c)) plain = false;
    }
    if (plain) return t;
    if (ascii) {
        QString quoted = t;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    for (QChar& c : t)
        if (specials.contains(c)) c = QLatin1Char(' ');
    return t.simplified();
}

}  // namespace

QString listIdValue(const QString& category, const Mailbox& list) {
    const qsizetype at = list.address.lastIndexOf(QLatin1Char('@'));
    QStringList parts;
    if (!category.trimmed().isEmpty()) parts << labelOf(category.trimmed());
    parts << labelOf(at < 0 ? list.address : list.address.left(at));
    const QString domain = at < 0 ? QString() : list.address.mid(at + 1);
    for (const QString& d : domain.split(QLatin1Char('.'), Qt::SkipEmptyParts)) parts << labelOf(d);
    if (at < 0 || domain.trimmed().isEmpty()) parts << QStringLiteral("localhost");
    const QString phrase = phraseOf(category.trimmed().isEmpty() ? list.name : category);
    const QString id = QLatin1Char('<') + parts.join(QLatin1Char('.')) + QLatin1Char('>');
    return phrase.isEmpty() ? id : phrase + QLatin1Char(' ') + id;
}

namespace {

QList<QPair<QByteArray, QString>> listHeaders(const QString& category, const Mailbox& list,
                                              const QString& precedence) {
    return {{QByteArrayLiteral("List-Id"), listIdValue(category, list)},
            {QByteArrayLiteral("Precedence"), precedence}};
}

}  // namespace

QList<QPair<QByteArray, QString>> listCopyHeaders(const QString& category, const Mailbox& list) {
    return listHeaders(category, list, QStringLiteral("list"));
}

QList<QPair<QByteArray, QString>> bulkMailHeaders(const QString& category, const Mailbox& list) {
    return listHeaders(category, list, QStringLiteral("bulk"));
}

QString automaticMessageReason(const QByteArray& raw) {
    for (const auto& [name, value] : headerFields(raw)) {
        if (name == "auto-submitted") {
            const QByteArray v = keyword(value);
            if (!v.isEmpty() && v != "no") return QStringLiteral("Auto-Submitted: ") + QString::fromLatin1(v);
        } else if (name == "precedence") {
            const QByteArray v = keyword(value);
            if (v == "bulk" || v == "junk" || v == "list") return QStringLiteral("Precedence: ") + QString::fromLatin1(v);
        } else if (name == "return-path") {
            if (keyword(value) == "<>") return QStringLiteral("empty return path");
        } else if (name == "from" || name == "sender") {
            for (const Mailbox& m : parseAddressList(QString::fromUtf8(value)))
                if (isDaemonAddress(m.address)) return QStringLiteral("sent by ") + m.address;
        }
    }
    return {};
}

}  // namespace mv::mail
