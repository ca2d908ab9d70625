#include "platform/mail/DeliveryReport.h"

#include <QRegularExpression>

#include "platform/mail/Gmime.h"

namespace mv::mail {

namespace {

constexpr int kMaxDepth = 64;

GMimeObject* findStatusPart(GMimeObject* obj, bool inReport, int depth) {
    if (!obj || depth > kMaxDepth) return nullptr;
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (GMIME_IS_MULTIPART(obj)) {
        bool report = false;
        if (ct && g_mime_content_type_is_type(ct, "multipart", "report")) {
            const char* type = g_mime_content_type_get_parameter(ct, "report-type");
            report = type && g_ascii_strcasecmp(type, "delivery-status") == 0;
        }
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int count = g_mime_multipart_get_count(mp);
        for (int i = 0; i < count; ++i)
            if (GMimeObject* found = findStatusPart(g_mime_multipart_get_part(mp, i), report, depth + 1))
                return found;
        return nullptr;
    }
    if (inReport && GMIME_IS_PART(obj) && ct &&
        (g_mime_content_type_is_type(ct, "message", "delivery-status") ||
         g_mime_content_type_is_type(ct, "message", "global-delivery-status")))
        return obj;
    return nullptr;
}

// The address of a recipient field: "rfc822; a@b" -> "a@b", also without the angle brackets some
// servers add, and a value without an address type taken as it stands. An address of another type
// (an X.400 one, say) is no mail address: empty.
QString addressOf(const QString& value) {
    static const QRegularExpression typed(QStringLiteral("^\\s*([A-Za-z0-9-]+)\\s*;(.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QString v = value;
    const QRegularExpressionMatch m = typed.match(v);
    if (m.hasMatch()) {
        const QString type = m.captured(1);
        if (type.compare(QLatin1String("rfc822"), Qt::CaseInsensitive) != 0 &&
            type.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
            return QString();
        v = m.captured(2);
    }
    v = v.trimmed();
    if (v.startsWith(QLatin1Char('<')) && v.endsWith(QLatin1Char('>'))) v = v.mid(1, v.size() - 2).trimmed();
    return v;
}

// The per-recipient field groups of a delivery-status body: blocks of header-like fields
// separated by blank lines. The per-message group (Reporting-MTA and the like) names no recipient
// and no action; it is skipped by what it holds rather than by its place, since some servers
// leave it out.
QList<DeliveryStatus> parseStatusFields(const QByteArray& body) {
    QList<DeliveryStatus> out;
    const QString text = QString::fromUtf8(body);
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    QList<QList<QPair<QString, QString>>> blocks(1);
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            if (!blocks.last().isEmpty()) blocks.emplaceBack();
            continue;
        }
        if ((line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) && !blocks.last().isEmpty()) {
            blocks.last().last().second += QLatin1Char(' ') + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        blocks.last().append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        DeliveryStatus s;
        QString finalRecipient;
        for (const auto& [name, value] : std::as_const(blocks.at(b))) {
            if (name == QLatin1String("original-recipient")) s.recipient = addressOf(value);
            else if (name == QLatin1String("final-recipient")) finalRecipient = addressOf(value);
            else if (name == QLatin1String("action")) s.action = value.section(QLatin1Char(' '), 0, 0).toLower();
            else if (name == QLatin1String("status")) s.status = value.section(QLatin1Char(' '), 0, 0);
        }
        // The original recipient is the address the list wrote to; the final one may be where a
        // forwarding of the member's sent it on, which the list never knew.
        if (s.recipient.isEmpty()) s.recipient = finalRecipient;
        if (!s.recipient.isEmpty() || !s.action.isEmpty()) out.append(s);
    }
    return out;
}

bool isSenderSide(const QString& status) { return status.startsWith(QLatin1String("5.7")); }

}  // namespace

QStringList DeliveryReport::failed() const {
    QStringList out;
    for (const DeliveryStatus& s : recipients)
        if (s.action == QLatin1String("failed") && !isSenderSide(s.status) && !s.recipient.isEmpty())
            out.append(s.recipient);
    return out;
}

QStringList DeliveryReport::blamedOnSender() const {
    QStringList out;
    for (const DeliveryStatus& s : recipients)
        if (s.action == QLatin1String("failed") && isSenderSide(s.status) && !s.recipient.isEmpty())
            out.append(s.recipient);
    return out;
}

DeliveryReport readDeliveryReport(const QByteArray& raw) {
    DeliveryReport report;
    if (raw.isEmpty()) return report;
    gm::ensureInit();
    gm::Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
    gm::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    gm::Ptr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), gm::parserOptions()));
    if (!msg) return report;
    GMimeObject* part = findStatusPart(g_mime_message_get_mime_part(msg.get()), false, 0);
    if (!part) return report;
    report.isReport = true;
    report.recipients = parseStatusFields(gm::decodedContent(GMIME_PART(part)));
    return report;
}

QStringList reportPartLines(const QStringList& bodyLines) {
    // The lines with which the common servers open the copy of the returned message.
    static const QRegularExpression marker(
        QStringLiteral("^\\s*(-+\\s*)?("
                       "below this line is a copy of the message"                // qmail
                       "|this is a copy of the message"                          // Exim
                       "|the original message was received"                      // sendmail
                       "|original message follows"                                // various
                       "|undelivered message headers"                            // Postfix (text)
                       "|original message headers"                                // Exchange
                       "|----- ?original message ?-----"                        //
                       "|-+ ?forwarded message"                                   //
                       ")"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression header(QStringLiteral("^(Received|Return-Path|From|Message-ID|Date|To|Subject):\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (qsizetype i = 0; i < bodyLines.size(); ++i) {
        if (marker.match(bodyLines.at(i)).hasMatch()) return bodyLines.mid(0, i);
        // A quoted header block after a blank line: two header lines in a row.
        if (i > 0 && bodyLines.at(i - 1).trimmed().isEmpty() && i + 1 < bodyLines.size() &&
            header.match(bodyLines.at(i)).hasMatch() && header.match(bodyLines.at(i + 1)).hasMatch())
            return bodyLines.mid(0, i);
    }
    return bodyLines;
}

}  // namespace mv::mail
