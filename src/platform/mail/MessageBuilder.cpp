#include "platform/mail/MessageBuilder.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <cstring>

#include "platform/text/CaseFold.h"
#include "platform/mail/Gmime.h"
#include "platform/mail/MailError.h"

namespace mv::mail {

struct BuiltMessage::Impl {
    gm::Ptr<GMimeMessage> message;
};

namespace {

// Where a folder copy keeps an envelope sender other than its From address.
constexpr char kReturnPath[] = "Return-Path";

QByteArray utf8(const QString& s) {
    return s.toUtf8();
}

// Header texts (subject, display names) never carry line breaks or other controls, so that no
// text can add a header of its own.
QByteArray headerText(const QString& s) {
    QString t = s;
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
    return t.toUtf8();
}

// A header value as base64 encoded words of UTF-8, each under 76 characters and on a line of its
// own, never splitting a character: " =?UTF-8?B?...?=\n =?UTF-8?B?...?=\n".
QByteArray encodedWords(const QByteArray& utf8) {
    QByteArray out;
    qsizetype i = 0;
    while (i < utf8.size()) {
        qsizetype end = qMin<qsizetype>(i + 45, utf8.size());
        while (end < utf8.size() && end > i + 1 && (uchar(utf8.at(end)) & 0xC0) == 0x80) --end;
        out += " =?UTF-8?B?" + utf8.mid(i, end - i).toBase64() + "?=\n";
        i = end;
    }
    return out;
}

void addAddresses(GMimeMessage* msg, GMimeAddressType type, const QList<Mailbox>& boxes) {
    // Gathered in a list of their own and appended once: the message re-encodes its header on
    // every change, which would make 500 Bcc recipients cost 500 encodings.
    gm::Ptr<InternetAddressList> gathered(internet_address_list_new());
    for (const Mailbox& m : boxes) {
        if (!isPlainAddress(m.address))
            throw MailError(QStringLiteral("\"%1\" is not an e-mail address").arg(m.address));
        gm::Ptr<InternetAddress> ia(
            internet_address_mailbox_new(headerText(m.name).constData(), utf8(m.address).constData()));
        internet_address_set_charset(ia.get(), "utf-8");
        internet_address_list_add(gathered.get(), ia.get());
    }
    if (!boxes.isEmpty())
        internet_address_list_append(g_mime_message_get_addresses(msg, type), gathered.get());
}

gm::Ptr<GMimeStream> memStream(const QByteArray& data) {
    return gm::Ptr<GMimeStream>(g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size())));
}

void setUtf8Param(GMimeParamList* params, const char* name) {
    if (!params) return;
    if (GMimeParam* p = g_mime_param_list_get_parameter(params, name)) g_mime_param_set_charset(p, "UTF-8");
}

gm::Ptr<GMimePart> textPart(const QString& body) {
    QString text = body;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    gm::Ptr<GMimePart> part(GMIME_PART(g_mime_text_part_new_with_subtype("plain")));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
    gm::Ptr<GMimeStream> stream = memStream(text.toUtf8());
    gm::Ptr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    // Text that is not plain short-lined ASCII travels quoted-printable (never base64, which a
    // reader's filters and the list's own request scan cannot read as text).
    GMimeContentEncoding encoding =
        g_mime_part_get_best_content_encoding(part.get(), GMIME_ENCODING_CONSTRAINT_7BIT);
    if (encoding != GMIME_CONTENT_ENCODING_7BIT) encoding = GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    g_mime_part_set_content_encoding(part.get(), encoding);
    return part;
}

// A MIME token (RFC 2045): printable ASCII without blanks and tspecials.
bool isMimeToken(const QByteArray& t) {
    if (t.isEmpty() || t.size() > 127) return false;
    for (char c : t)
        if (c <= 0x20 || c >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", c)) return false;
    return true;
}

gm::Ptr<GMimePart> attachmentPart(const AttachmentData& a) {
    // The type may come from a received message: anything but type/subtype of two tokens (a line
    // break would start a header of its own in the part) is sent as plain bytes.
    const qsizetype slash = a.mimeType.indexOf('/');
    QByteArray major = slash > 0 ? a.mimeType.left(slash) : QByteArray();
    QByteArray minor = slash > 0 ? a.mimeType.mid(slash + 1) : QByteArray();
    if (!isMimeToken(major) || !isMimeToken(minor)) {
        major = QByteArrayLiteral("application");
        minor = QByteArrayLiteral("octet-stream");
    }
    gm::Ptr<GMimePart> part(g_mime_part_new_with_type(major.constData(), minor.constData()));
    gm::Ptr<GMimeStream> stream = memStream(a.data);
    gm::Ptr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    // Base64 always, so that no newline conversion ever touches the attached bytes.
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_part_set_filename(part.get(), headerText(a.fileName).constData());
    GMimeObject* obj = GMIME_OBJECT(part.get());
    if (GMimeContentDisposition* d = g_mime_object_get_content_disposition(obj))
        setUtf8Param(g_mime_content_disposition_get_parameters(d), "filename");
    if (GMimeContentType* ct = g_mime_object_get_content_type(obj))
        setUtf8Param(g_mime_content_type_get_parameters(ct), "name");
    return part;
}

}  // namespace

bool isPlainAddress(const QString& text) {
    // One "@" between a local part and a domain, and none of the characters that would make the
    // address read differently once written in a header (a second "@" reads as a route, a quote
    // or a backslash as quoting, brackets as a domain literal, a colon as a group).
    // No longer than SMTP carries (a 256-character path with its brackets), which also keeps
    // every header line that holds it under the 998-character limit.
    if (text.size() > 254) return false;
    // A lone surrogate has no UTF-8 form: written, it would become another address.
    if (!text.isValidUtf16()) return false;
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == text.size() - 1 || text.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    for (QChar c : text)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F ||
            QStringView(u"<>,;()\"\\[]:").contains(c))
            return false;
    // Dots only between the words of either part: a header reader cannot take "a.@b" or
    // "a..b@c" apart, and the mailbox would be lost from the header written.
    auto dotted = [](const QString& part) {
        return !part.startsWith(QLatin1Char('.')) && !part.endsWith(QLatin1Char('.')) &&
               !part.contains(QLatin1String(".."));
    };
    const QString domain = text.mid(at + 1);
    if (!dotted(text.left(at)) || !dotted(domain)) return false;
    if (isAscii(domain)) return true;
    // A domain that is not ASCII is written in its ASCII form, and the mapping drops some
    // characters (a soft hyphen, joiners): a domain made of those alone would go out as "a@".
    const QString ascii = QString::fromLatin1(QUrl::toAce(domain));
    return !ascii.isEmpty() && dotted(ascii);
}

std::optional<Mailbox> singleMailbox(const QString& text) {
    const QString t = text.trimmed();
    const QList<Mailbox> boxes = parseAddressList(t);
    if (boxes.size() != 1 || !isPlainAddress(boxes.first().address)) return std::nullopt;
    // The parser reads past what it cannot use and drops it ("a@b@c" and "Name <a@b@c>" both
    // give "a@b", "<@route:a@b>" gives "a@b"): the mail would go to someone the text does not
    // name. The address written (between the angle brackets, or outside the comments) must be the
    // one found; the parser gives a domain in ASCII form back decoded, so domains compare by
    // that form.
    QString written = t;
    if (const qsizetype open = t.lastIndexOf(QLatin1Char('<')); open >= 0) {
        written = t.mid(open + 1);
        if (const qsizetype close = written.indexOf(QLatin1Char('>')); close >= 0) written.truncate(close);
    } else if (t.contains(QLatin1Char('('))) {
        // Only then: a list's every recipient comes through here on each message.
        static const QRegularExpression comment(QStringLiteral("\\([^()]*\\)"));
        written.remove(comment);
    }
    written = written.trimmed();
    const QString& found = boxes.first().address;
    if (written == found) return boxes.first();
    const qsizetype wa = written.lastIndexOf(QLatin1Char('@')), fa = found.lastIndexOf(QLatin1Char('@'));
    if (wa <= 0 || written.left(wa) != found.left(fa)) return std::nullopt;
    const QByteArray writtenDomain = QUrl::toAce(written.mid(wa + 1)),
                     foundDomain = QUrl::toAce(found.mid(fa + 1));
    if (writtenDomain.isEmpty() || writtenDomain.compare(foundDomain, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return boxes.first();
}

BuiltMessage::BuiltMessage(const OutgoingMessage& m) : d_(std::make_unique<Impl>()) {
    gm::ensureInit();
    if (!isPlainAddress(m.from.address))
        throw MailError(
            QStringLiteral("The sender address \"%1\" of the mail profile is not an e-mail address")
                .arg(m.from.address));
    d_->message.reset(g_mime_message_new(TRUE));
    GMimeMessage* msg = d_->message.get();
    addAddresses(msg, GMIME_ADDRESS_TYPE_FROM, {m.from});
    addAddresses(msg, GMIME_ADDRESS_TYPE_TO, m.to);
    addAddresses(msg, GMIME_ADDRESS_TYPE_CC, m.cc);
    addAddresses(msg, GMIME_ADDRESS_TYPE_BCC, m.bcc);
    const QByteArray subject = headerText(m.subject);
    g_mime_message_set_subject(msg, subject.constData(), "utf-8");
    if (subject.contains("=?")) {
        // GMime folds a text holding encoded-word lookalikes into lines that do not start with a
        // blank, which ends the header early; such a subject is written as encoded words of ours.
        GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
        if (GMimeHeader* h = g_mime_header_list_get_header(headers, "Subject"))
            g_mime_header_set_raw_value(h, encodedWords(subject).constData());
    }
    GDateTime* date = m.date.isValid() ? g_date_time_new_from_unix_local(m.date.toSecsSinceEpoch())
                                       : g_date_time_new_now_local();
    g_mime_message_set_date(msg, date);
    g_date_time_unref(date);
    const QByteArray domain = utf8(m.from.address.mid(m.from.address.lastIndexOf(QLatin1Char('@')) + 1));
    gm::GString id(g_mime_utils_generate_message_id(domain.constData()));
    g_mime_message_set_message_id(msg, id.get());
    messageId_ = QString::fromUtf8(id.get());
    if (m.readReceipt) {
        InternetAddressList* from = g_mime_message_get_from(msg);
        gm::GString value(internet_address_list_to_string(from, nullptr, TRUE));
        g_mime_object_set_header(GMIME_OBJECT(msg), "Disposition-Notification-To", value.get(), "utf-8");
    }

    for (const auto& [name, value] : m.extraHeaders) {
        QString clean = value;
        clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
        const QByteArray v = clean.toUtf8();
        g_mime_object_set_header(GMIME_OBJECT(msg), name.constData(), v.constData(), "utf-8");
    }

    gm::Ptr<GMimePart> text = textPart(m.body);
    if (m.attachments.isEmpty()) {
        g_mime_message_set_mime_part(msg, GMIME_OBJECT(text.get()));
    } else {
        gm::Ptr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
        for (const AttachmentData& a : m.attachments) {
            gm::Ptr<GMimePart> part = attachmentPart(a);
            g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
        }
        g_mime_message_set_mime_part(msg, GMIME_OBJECT(mixed.get()));
    }

    envelopeFrom_ = m.from.address;
    if (!m.envelopeFrom.isEmpty() && m.envelopeFrom != m.from.address) {
        if (!isPlainAddress(m.envelopeFrom))
            throw MailError(
                QStringLiteral("The return path \"%1\" is not an e-mail address").arg(m.envelopeFrom));
        envelopeFrom_ = m.envelopeFrom;
        const QByteArray path = "<" + utf8(envelopeFrom_) + ">";
        g_mime_object_set_header(GMIME_OBJECT(msg), kReturnPath, path.constData(), nullptr);
    }
    QSet<QString> seen;
    for (const QList<Mailbox>* list : {&m.to, &m.cc, &m.bcc})
        for (const Mailbox& b : *list) {
            const QString key = foldCase(b.address);
            if (seen.contains(key)) continue;
            seen.insert(key);
            recipients_.append(b.address);
        }
}

BuiltMessage::BuiltMessage() : d_(std::make_unique<Impl>()) {}

BuiltMessage::~BuiltMessage() = default;

namespace {

// The addresses of a header's list, groups opened, in order.
void mailboxesOf(InternetAddressList* list, QStringList& out, int depth = 0) {
    if (!list || depth > 8) return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia))
            mailboxesOf(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out, depth + 1);
        else if (INTERNET_ADDRESS_IS_MAILBOX(ia))
            out << QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)))
                       .trimmed();
    }
}

}  // namespace

std::unique_ptr<BuiltMessage> BuiltMessage::fromFolderCopy(const QByteArray& bytes,
                                                           const QList<QByteArray>& drop) {
    gm::ensureInit();
    gm::Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    gm::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    gm::Ptr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), gm::parserOptions()));
    if (!msg) throw MailError(QStringLiteral("The kept message cannot be read"));
    for (const QByteArray& name : drop)
        g_mime_object_remove_header(GMIME_OBJECT(msg.get()), name.constData());
    std::unique_ptr<BuiltMessage> built(new BuiltMessage());
    QStringList from;
    mailboxesOf(g_mime_message_get_from(msg.get()), from);
    QStringList all;
    for (GMimeAddressType type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC, GMIME_ADDRESS_TYPE_BCC})
        mailboxesOf(g_mime_message_get_addresses(msg.get(), type), all);
    QSet<QString> seen;
    for (const QString& a : all) {
        if (!isPlainAddress(a) || seen.contains(foldCase(a))) continue;
        seen.insert(foldCase(a));
        built->recipients_.append(a);
    }
    if (from.isEmpty() || !isPlainAddress(from.first()) || built->recipients_.isEmpty())
        throw MailError(QStringLiteral("The kept message has no sender or no recipient"));
    built->envelopeFrom_ = from.first();
    if (const char* kept = g_mime_object_get_header(GMIME_OBJECT(msg.get()), kReturnPath)) {
        QString path = QString::fromUtf8(kept).trimmed();
        if (path.startsWith(QLatin1Char('<')) && path.endsWith(QLatin1Char('>')))
            path = path.mid(1, path.size() - 2);
        if (isPlainAddress(path)) built->envelopeFrom_ = path;
    }
    built->messageId_ = gm::fromUtf8(g_mime_message_get_message_id(msg.get()));
    built->d_->message = std::move(msg);
    return built;
}

QString BuiltMessage::subject() const {
    return gm::fromUtf8(g_mime_message_get_subject(d_->message.get()));
}

QByteArray BuiltMessage::bytes(Newlines newlines, bool withBcc) const {
    gm::FormatOptions fo(g_mime_format_options_clone(g_mime_format_options_get_default()));
    g_mime_format_options_set_newline_format(
        fo.get(), newlines == Newlines::CrLf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    if (!withBcc) {
        g_mime_format_options_add_hidden_header(fo.get(), "Bcc");
        // The receiving server writes the envelope's own.
        g_mime_format_options_add_hidden_header(fo.get(), kReturnPath);
    }
    gm::Ptr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(d_->message.get()), fo.get(), mem.get());
    GByteArray* ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return QByteArray(reinterpret_cast<const char*>(ba->data), qsizetype(ba->len));
}

}  // namespace mv::mail
