#include "platform/mail/AutoReply.h"

#include <QList>
#include <QPair>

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

}  // namespace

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
