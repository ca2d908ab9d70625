#include "platform/mail/DeliveryReport.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "platform/mail/FailureNotice.h"
#include "platform/mail/Gmime.h"
#include "platform/mail/TextDecode.h"
#include "platform/mail/Verp.h"

namespace mv::mail {

namespace {

constexpr int kMaxDepth = 64;

// Whether a multipart is a delivery report. Some servers leave report-type out, or write it in
// capitals; a report of another kind (a read receipt) is none.
enum class ReportKind { None, Delivery, Other };

ReportKind reportKind(GMimeContentType* ct) {
    if (!ct || !g_mime_content_type_is_type(ct, "multipart", "report")) return ReportKind::None;
    const char* type = g_mime_content_type_get_parameter(ct, "report-type");
    if (!type || !*type) return ReportKind::Delivery;
    return g_ascii_strcasecmp(type, "delivery-status") == 0 ? ReportKind::Delivery : ReportKind::Other;
}

bool isStatusType(GMimeContentType* ct) {
    return ct && (g_mime_content_type_is_type(ct, "message", "delivery-status") ||
                  g_mime_content_type_is_type(ct, "message", "global-delivery-status"));
}

// The delivery-status part. The notice's own parts are searched first; a returned or forwarded
// message (message/rfc822) only when they hold none, so that a notice someone forwarded as an
// attachment is still read, while the copy a report returns is never read as its report.
GMimeObject* findStatusPart(GMimeObject* obj, bool intoMessages, int depth) {
    if (!obj || depth > kMaxDepth) return nullptr;
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (GMIME_IS_MULTIPART(obj)) {
        if (reportKind(ct) == ReportKind::Other) return nullptr;
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int count = g_mime_multipart_get_count(mp);
        for (int i = 0; i < count; ++i)
            if (GMimeObject* found =
                    findStatusPart(g_mime_multipart_get_part(mp, i), intoMessages, depth + 1))
                return found;
        return nullptr;
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        if (!intoMessages) return nullptr;
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (!inner) return nullptr;
        GMimeObject* top = g_mime_message_get_mime_part(inner);
        if (GMimeObject* found = findStatusPart(top, false, depth + 1)) return found;
        return findStatusPart(top, true, depth + 1);
    }
    if (GMIME_IS_PART(obj) && isStatusType(ct)) return obj;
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
    // A comment or a name after the address ("gone@example.com (Gone User)").
    if (v.contains(QLatin1Char(' ')) || v.contains(QLatin1Char('<'))) {
        const QStringList found = addressesIn(v);
        if (!found.isEmpty()) return found.first();
    }
    return v;
}

// The action as the standard names it. Servers write near-misses ("failure", "Failed;",
// "delivery failed"); an action none of the five names is read from the status class.
QString actionOf(const QString& value, const QString& status) {
    const QString v = value.trimmed().toLower();
    static const struct {
        const char* word;
        const char* action;
    } words[] = {{"fail", "failed"},   {"undeliver", "failed"}, {"bounce", "failed"},
                 {"reject", "failed"}, {"delay", "delayed"},    {"defer", "delayed"},
                 {"relay", "relayed"}, {"expand", "expanded"},  {"deliver", "delivered"}};
    for (const auto& w : words)
        if (v.contains(QLatin1String(w.word))) return QString::fromLatin1(w.action);
    if (status.startsWith(QLatin1Char('5'))) return QStringLiteral("failed");
    if (status.startsWith(QLatin1Char('4'))) return QStringLiteral("delayed");
    return v.section(QLatin1Char(' '), 0, 0);
}

// The status code: "5.1.1", also when a server wrote the SMTP reply instead ("553 5.1.1 ...",
// "550 mailbox unavailable": then its class only, "5.0.0").
QString statusOf(const QString& value) {
    static const QRegularExpression enhanced(QStringLiteral("\\b([245])\\.(\\d{1,3})\\.(\\d{1,3})\\b"));
    static const QRegularExpression reply(QStringLiteral("^\\s*([245])\\d\\d\\b"));
    if (const QRegularExpressionMatch m = enhanced.match(value); m.hasMatch()) return m.captured(0);
    if (const QRegularExpressionMatch m = reply.match(value); m.hasMatch())
        return m.captured(1) + QStringLiteral(".0.0");
    return value.section(QLatin1Char(' '), 0, 0);
}

// The per-recipient field groups of a delivery-status body: blocks of header-like fields
// separated by blank lines. The per-message group (Reporting-MTA and the like) names no recipient
// and no action; it is skipped by what it holds rather than by its place, since some servers
// leave it out. A server that leaves out the blank lines between recipients still starts each
// with its recipient fields.
QList<DeliveryStatus> parseStatusFields(const QByteArray& body) {
    QList<DeliveryStatus> out;
    const QString text = QString::fromUtf8(body);
    const QStringList lines = textLines(text);
    QList<QList<QPair<QString, QString>>> blocks(1);
    const auto has = [](const QList<QPair<QString, QString>>& block, QLatin1String name) {
        for (const auto& field : block)
            if (field.first == name) return true;
        return false;
    };
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            if (!blocks.last().isEmpty()) blocks.emplaceBack();
            continue;
        }
        if ((line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) &&
            !blocks.last().isEmpty()) {
            blocks.last().last().second += QLatin1Char(' ') + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        const QString name = line.left(colon).trimmed().toLower();
        if ((name == QLatin1String("final-recipient") || name == QLatin1String("original-recipient")) &&
            (has(blocks.last(), QLatin1String(name.toLatin1())) ||
             has(blocks.last(), QLatin1String("action"))))
            blocks.emplaceBack();
        blocks.last().append({name, line.mid(colon + 1).trimmed()});
    }
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        DeliveryStatus s;
        QString finalRecipient, action;
        bool recipientField = false;
        for (const auto& [name, value] : std::as_const(blocks.at(b))) {
            if (name == QLatin1String("original-recipient"))
                s.recipient = addressOf(value), recipientField = true;
            else if (name == QLatin1String("final-recipient"))
                finalRecipient = addressOf(value), recipientField = true;
            else if (name == QLatin1String("action"))
                action = value;
            else if (name == QLatin1String("status"))
                s.status = statusOf(value);
        }
        // The original recipient is the address the list wrote to; the final one may be where a
        // forwarding of the member's sent it on, which the list never knew.
        if (s.recipient.isEmpty()) s.recipient = finalRecipient;
        if (!recipientField && action.isEmpty()) continue;
        // A recipient group without an action (some servers leave it out) failed when its status
        // says so, and when there is no status either: a report is sent for failures.
        s.action = actionOf(action, s.status);
        if (action.isEmpty() && s.status.isEmpty()) s.action = QStringLiteral("failed");
        out.append(s);
    }
    return out;
}

bool isSenderSide(const QString& status) {
    return status.startsWith(QLatin1String("5.7"));
}

QString decodedText(GMimePart* part) {
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    return decodeText(gm::decodedContent(part), QByteArray(charset ? charset : ""));
}

// The notice's own text: its text parts outside any returned message, plain text rather than
// HTML where both are there.
void collectText(GMimeObject* obj, int depth, QString& plain, QString& html) {
    if (!obj || depth > kMaxDepth) return;
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        for (int i = 0; i < g_mime_multipart_get_count(mp); ++i)
            collectText(g_mime_multipart_get_part(mp, i), depth + 1, plain, html);
        return;
    }
    if (!GMIME_IS_PART(obj)) return;
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (!ct || g_mime_content_type_is_type(ct, "text", "rfc822-headers")) return;
    if (g_mime_content_type_is_type(ct, "text", "plain"))
        plain += decodedText(GMIME_PART(obj)) + QLatin1Char('\n');
    else if (g_mime_content_type_is_type(ct, "text", "html"))
        html += decodedText(GMIME_PART(obj)) + QLatin1Char('\n');
}

// The header fields of the returned message, where the notice holds it (as a message or as its
// header block).
QString returnedHeaders(GMimeObject* obj, int depth) {
    if (!obj || depth > kMaxDepth) return QString();
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        QString out;
        for (int i = 0; i < g_mime_multipart_get_count(mp); ++i)
            out += returnedHeaders(g_mime_multipart_get_part(mp, i), depth + 1);
        return out;
    }
    if (GMIME_IS_MESSAGE_PART(obj)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (!inner) return QString();
        QString out;
        for (const char* name : {"From", "Sender", "Reply-To", "Return-Path"})
            out += gm::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(inner), name)) + QLatin1Char('\n');
        return out;
    }
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (GMIME_IS_PART(obj) && ct && g_mime_content_type_is_type(ct, "text", "rfc822-headers")) {
        static const QRegularExpression sender(
            QStringLiteral("^(?:From|Sender|Reply-To|Return-Path):(.*)$"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
        QString out;
        auto it = sender.globalMatch(decodedText(GMIME_PART(obj)));
        while (it.hasNext()) out += it.next().captured(1) + QLatin1Char('\n');
        return out;
    }
    return QString();
}

// Every value of the named header fields of the notice itself.
QString headerValues(GMimeObject* obj, std::initializer_list<const char*> names) {
    QString out;
    GMimeHeaderList* list = g_mime_object_get_header_list(obj);
    if (!list) return out;
    const int count = g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const char* name = h ? g_mime_header_get_name(h) : nullptr;
        if (!name) continue;
        for (const char* wanted : names)
            if (g_ascii_strcasecmp(name, wanted) == 0) {
                out += gm::fromUtf8(g_mime_header_get_value(h)) + QLatin1Char('\n');
                break;
            }
    }
    return out;
}

// The addresses of the lines, leaving out lines that are header fields (a quoted header block,
// "Sender Address:", "Message-ID:"), each once.
QStringList addressesOutsideFields(const QStringList& lines) {
    static const QRegularExpression field(QStringLiteral("^\\s*[A-Za-z][A-Za-z -]{0,30}:\\s"));
    QStringList out;
    for (const QString& line : lines) {
        if (field.match(line).hasMatch()) continue;
        for (const QString& a : addressesIn(line))
            if (!out.contains(a, Qt::CaseInsensitive)) out.append(a);
    }
    return out;
}

// Where a notice comes from a mail system rather than a person: its sender, its empty return
// path, its subject or its report form says so.
bool fromMailSystem(GMimeObject* top, GMimeObject* message, const QString& subject) {
    const QString from = headerValues(message, {"From"});
    for (const QString& a : addressesIn(from))
        if (isMailSystemAddress(a)) return true;
    static const QRegularExpression systemName(
        QStringLiteral("mail delivery|delivery (?:sub)?system|mail administrator|system administrator|"
                       "postmaster|mailer|microsoft outlook|mail system|mail server|post office"),
        QRegularExpression::CaseInsensitiveOption);
    if (systemName.match(from).hasMatch()) return true;
    if (headerValues(message, {"Return-Path"}).trimmed() == QLatin1String("<>")) return true;
    if (isFailureNoticeSubject(subject)) return true;
    return reportKind(g_mime_object_get_content_type(top)) == ReportKind::Delivery;
}

// Whether an automatic message is an answer of a person's responder (absent, on holiday) rather
// than a mail system's notice.
bool isAbsenceNotice(GMimeObject* message, const QString& subject) {
    // Some mail systems mark their notices as auto-replied too.
    const QStringList from = addressesIn(headerValues(message, {"From"}));
    const bool system = std::any_of(from.cbegin(), from.cend(), isMailSystemAddress);
    const QString autoSubmitted = headerValues(message, {"Auto-Submitted"}).trimmed().toLower();
    if (autoSubmitted.startsWith(QLatin1String("auto-replied")) && !system) return true;
    static const QRegularExpression absent(
        QStringLiteral(
            "out of (?:the )?office|automatic reply|auto(?:matic)?[- ]?(?:reply|response)|vacation|"
            "abwesen|absence|absent|assente|ausente|afwezig|^auto:"),
        QRegularExpression::CaseInsensitiveOption);
    return absent.match(subject).hasMatch();
}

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

DeliveryReport readDeliveryReport(const QByteArray& raw, const QString& listAddress) {
    DeliveryReport report;
    if (raw.isEmpty()) return report;
    gm::ensureInit();
    gm::Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
    gm::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    gm::Ptr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), gm::parserOptions()));
    if (!msg) return report;
    GMimeObject* message = GMIME_OBJECT(msg.get());
    GMimeObject* top = g_mime_message_get_mime_part(msg.get());
    const QString subject = headerText(gm::fromUtf8(g_mime_message_get_subject(msg.get())));
    bool notice = false;
    bool delay = false;
    GMimeObject* part = findStatusPart(top, false, 0);
    if (!part) part = findStatusPart(top, true, 0);
    if (part) {
        notice = true;
        report.recipients = parseStatusFields(gm::decodedContent(GMIME_PART(part)));
    } else if (fromMailSystem(top, message, subject)) {
        QString plain, html;
        collectText(top, 0, plain, html);
        if (plain.trimmed().isEmpty()) plain = htmlToText(html);
        const QStringList lines =
            reportPartLines(textLines(plain));
        const FailureNoticeText text = readFailureNoticeText(subject, lines);
        delay = text.kind == FailureNoticeText::Kind::Delay;
        notice = text.kind != FailureNoticeText::Kind::Unknown;
        QStringList failed = text.failed;
        if (text.kind == FailureNoticeText::Kind::Unknown) {
            // The failed recipients some servers name in a header field of their own; else, for a
            // notice in no form known here, the addresses of its text that are not those of
            // header fields quoted from the returned message.
            failed = addressesIn(headerValues(message, {"X-Failed-Recipients"}));
            if (failed.isEmpty() && isFailureNoticeSubject(subject)) failed = addressesOutsideFields(lines);
            notice = !failed.isEmpty();
        }
        for (const QString& a : std::as_const(failed))
            report.recipients.append({a, QStringLiteral("failed"), QString()});
    }

    // Never counted: the list's own addresses (its return paths too), a mail system's, the
    // notice's sender and whoever sent the returned message.
    QSet<QString> excluded;
    for (const QString& a :
         addressesIn(headerValues(message, {"From", "Reply-To", "Sender"}) + returnedHeaders(top, 0)))
        excluded.insert(a.toLower());
    const QString list = listAddress.trimmed().toLower();
    const auto keep = [&](const DeliveryStatus& s) {
        const QString a = s.recipient.toLower();
        if (a.isEmpty()) return true;  // an X.400 recipient, say: counted as nothing
        if (excluded.contains(a) || isMailSystemAddress(a)) return false;
        return list.isEmpty() || (a != list && !verpRecipient(list, a));
    };
    report.recipients.removeIf([&](const DeliveryStatus& s) { return !keep(s); });

    // Sent to a return path that carries its recipient: the notice is about that recipient, and
    // its text only tells whether delivery failed.
    if (!list.isEmpty()) {
        for (const QString& to : addressesIn(headerValues(
                 message, {"Delivered-To", "X-Original-To", "Envelope-To", "X-Envelope-To", "To"}))) {
            const std::optional<QString> recipient = verpRecipient(list, to);
            if (!recipient) continue;
            QString action = QStringLiteral("failed"), status;
            if (part) {
                const QList<DeliveryStatus> all = report.recipients;
                const auto failedOne = std::find_if(all.cbegin(), all.cend(), [](const DeliveryStatus& s) {
                    return s.action == QLatin1String("failed");
                });
                if (failedOne != all.cend())
                    status = failedOne->status;
                else if (!all.isEmpty())
                    action = all.first().action;
            } else if (delay) {
                action = QStringLiteral("delayed");
            } else if (!notice &&
                       (isAbsenceNotice(message, subject) || !fromMailSystem(top, message, subject))) {
                break;
            }
            notice = true;
            report.recipients = {{*recipient, action, status}};
            // A return path that names the list itself, or a mail system, names no member.
            report.recipients.removeIf([&](const DeliveryStatus& s) { return !keep(s); });
            break;
        }
    }
    report.isReport = notice;
    return report;
}

bool sentToReturnPath(const QByteArray& raw, const QString& listAddress) {
    if (listAddress.trimmed().isEmpty()) return false;
    static const QRegularExpression field(
        QStringLiteral("^(?:To|Delivered-To|X-Original-To|Envelope-To|X-Envelope-To):(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    qsizetype pos = 0;
    bool inField = false;
    QString values;
    while (pos < raw.size()) {
        qsizetype eol = raw.indexOf('\n', pos);
        if (eol < 0) eol = raw.size();
        QString line = QString::fromLatin1(raw.mid(pos, eol - pos));
        pos = eol + 1;
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) break;  // the end of the header block
        if (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) {
            if (inField) values += line + QLatin1Char('\n');
            continue;
        }
        const QRegularExpressionMatch m = field.match(line);
        inField = m.hasMatch();
        if (inField) values += m.captured(1) + QLatin1Char('\n');
    }
    for (const QString& to : addressesIn(values))
        if (verpRecipient(listAddress, to)) return true;
    return false;
}

QStringList reportPartLines(const QStringList& bodyLines) {
    // The lines with which the common servers open the copy of the returned message.
    static const QRegularExpression marker(
        QStringLiteral("^\\s*(-+\\s*)?("
                       "below this line is a copy of the message"  // qmail
                       "|this is a copy of the message"            // Exim
                       "|-+ ?(?:unsent|original) message follows"  // sendmail
                       "|-+ ?message header follows"               //
                       "|original message follows"                 // various
                       "|undelivered message headers"              // Postfix (text)
                       "|original message headers"                 // Exchange
                       "|----- ?original message ?-----"           //
                       "|-+ ?forwarded message"                    //
                       ")"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression header(
        QStringLiteral("^(Received|Return-Path|From|Message-ID|Date|To|Subject|Delivered-To|Reply-To|Sender|"
                       "MIME-Version|"
                       "Content-Type|DKIM-Signature|Authentication-Results|X-[A-Za-z0-9-]+):\\s"),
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
