#include "platform/mail/Message.h"

#include "platform/mail/Gmime.h"
#include "platform/mail/TextDecode.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace mv::mail {

namespace {

constexpr int kMaxDepth = 64;

// A header's text as GMime decoded it (encoded words, raw 8-bit bytes), on one line.
QString decodedHeader(const char* utf8) {
    return headerText(gm::fromUtf8(utf8));
}

QByteArray withoutMboxLine(const QByteArray& raw) {
    // Some tools keep the mbox separator line at the top of a Maildir file.
    if (raw.startsWith("From ")) {
        const qsizetype eol = raw.indexOf('\n');
        return eol < 0 ? QByteArray() : raw.mid(eol + 1);
    }
    return raw;
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A header field name this file reads: the summary's fields and the Content- fields, which the
// message's own part is read from.
bool usedField(QByteArrayView name) {
    static constexpr const char* kFields[] = {"from", "reply-to", "to",        "cc",
                                              "subject", "date",     "message-id"};
    if (name.size() > 8 && qstrnicmp(name.data(), 8, "content-", 8) == 0) return true;
    for (const char* field : kFields)
        if (qstrnicmp(name.data(), name.size(), field, -1) == 0) return true;
    return false;
}

using Range = std::pair<qsizetype, qsizetype>;  // [first, second) of a message's bytes

// The fields withUsedHeaders leaves out, in order; none when raw stays as it is.
std::vector<Range> unusedFields(QByteArrayView raw) {
    const char* p = raw.data();
    const qsizetype n = raw.size();
    std::vector<Range> unused;
    qsizetype field = -1;  // where the field being read starts
    bool fieldUsed = true;
    bool keptOne = false;  // a header block with no field left is no message to GMime
    // A field's end is known when the next one starts: only then does it go. Anything that is
    // not plainly a field, or a continuation line that is blank or holds a control character,
    // ends the work, with the field it belongs to kept.
    const auto endField = [&](qsizetype at) {
        if (field >= 0 && !fieldUsed) unused.emplace_back(field, at);
        field = -1;
    };
    qsizetype pos = 0;
    bool stopped = true;
    while (pos < n) {
        const char* nl = static_cast<const char*>(std::memchr(p + pos, '\n', size_t(n - pos)));
        const qsizetype next = nl ? nl - p + 1 : n;
        qsizetype length = next - pos;  // without the line break
        if (length > 0 && p[pos + length - 1] == '\n') --length;
        if (length > 0 && p[pos + length - 1] == '\r') --length;
        if (length == 0) {  // the end of the header block
            endField(pos);
            stopped = false;
            break;
        }
        const QByteArrayView line(p + pos, length);
        if (std::any_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x20 && c != '\t'; }))
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (field < 0 || line.trimmed().isEmpty()) break;
        } else {
            qsizetype colon = 0;
            while (colon < length && (isAsciiAlnum(line[colon]) || line[colon] == '-')) ++colon;
            if (colon == 0 || colon == length || line[colon] != ':') break;
            endField(pos);
            field = pos;
            fieldUsed = usedField(line.first(colon));
            keptOne = keptOne || fieldUsed;
        }
        pos = next;
    }
    if (pos >= n) {
        endField(n);
        stopped = false;
    }
    if (!(keptOne || stopped)) unused.clear();
    return unused;
}

// Calls take(bytes, length) for each piece of raw between the ranges left out.
template <class Take>
void keptPieces(QByteArrayView raw, const std::vector<Range>& unused, Take&& take) {
    qsizetype from = 0;
    for (const Range& r : unused) {
        take(raw.data() + from, r.first - from);
        from = r.second;
    }
    take(raw.data() + from, raw.size() - from);
}

gm::Ptr<GMimeMessage> construct(const QByteArray& rawIn) {
    gm::ensureInit();
    const QByteArray raw = withoutMboxLine(rawIn);
    if (raw.isEmpty()) return nullptr;
    // GMime reads from a copy of the bytes: the fields nothing reads are left out as it is made.
    const std::vector<Range> unused = unusedFields(raw);
    gm::Ptr<GMimeStream> stream;
    if (unused.empty()) {
        stream.reset(g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    } else {
        GByteArray* bytes = g_byte_array_sized_new(guint(raw.size()));
        keptPieces(raw, unused, [&](const char* p, qsizetype n) {
            g_byte_array_append(bytes, reinterpret_cast<const guint8*>(p), guint(n));
        });
        stream.reset(g_mime_stream_mem_new_with_byte_array(bytes));  // the stream owns the bytes
    }
    gm::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return gm::Ptr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), gm::parserOptions()));
}

bool isType(GMimeObject* obj, const char* type, const char* subtype) {
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

// The first leaf of the given text subtype that is not an attachment, depth first. Attached
// messages are not entered: their text is not this message's text.
GMimeObject* findText(GMimeObject* obj, const char* subtype, int depth) {
    if (!obj || depth > kMaxDepth) return nullptr;
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int count = g_mime_multipart_get_count(mp);
        for (int i = 0; i < count; ++i)
            if (GMimeObject* found = findText(g_mime_multipart_get_part(mp, i), subtype, depth + 1))
                return found;
        return nullptr;
    }
    if (GMIME_IS_PART(obj) && isType(obj, "text", subtype) && !g_mime_part_is_attachment(GMIME_PART(obj)))
        return obj;
    return nullptr;
}

QString partText(GMimeObject* obj) {
    const char* charset = g_mime_object_get_content_type_parameter(obj, "charset");
    return decodeText(gm::decodedContent(GMIME_PART(obj)), QByteArray(charset ? charset : ""));
}

// The body part: first plain text, else first HTML.
GMimeObject* bodyPart(GMimeMessage* msg, bool* html) {
    GMimeObject* top = g_mime_message_get_mime_part(msg);
    *html = false;
    if (GMimeObject* plain = findText(top, "plain", 0)) return plain;
    GMimeObject* h = findText(top, "html", 0);
    *html = h != nullptr;
    return h;
}

void collect(InternetAddressList* list, QList<Mailbox>& out, int depth) {
    if (!list || depth > 4) return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            collect(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out, depth + 1);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            Mailbox m;
            m.name = decodedHeader(internet_address_get_name(ia)).trimmed();
            m.address =
                decodedHeader(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))).trimmed();
            if (!m.address.isEmpty() || !m.name.isEmpty()) out.append(m);
        }
    }
}

QDateTime toQDateTime(GDateTime* dt) {
    if (!dt) return {};
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(dt));
}

template <class Fn>
void forEachLeaf(GMimeObject* obj, int depth, Fn&& fn) {
    if (!obj || depth > kMaxDepth) return;
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int count = g_mime_multipart_get_count(mp);
        for (int i = 0; i < count; ++i) forEachLeaf(g_mime_multipart_get_part(mp, i), depth + 1, fn);
        return;
    }
    fn(obj);
}

QByteArray mimeTypeOf(GMimeObject* obj) {
    GMimeContentType* ct = g_mime_object_get_content_type(obj);
    if (!ct) return QByteArrayLiteral("application/octet-stream");
    gm::GString s(g_mime_content_type_get_mime_type(ct));
    return s ? QByteArray(s.get()).toLower() : QByteArrayLiteral("application/octet-stream");
}

}  // namespace

MessageSummary parseMessage(const QByteArray& raw) {
    MessageSummary s;
    gm::Ptr<GMimeMessage> msg = construct(raw);
    if (!msg) return s;
    s.parsed = true;
    s.subject = decodedHeader(g_mime_message_get_subject(msg.get()));
    s.messageId = decodedHeader(g_mime_message_get_message_id(msg.get()));
    s.sent = toQDateTime(g_mime_message_get_date(msg.get()));
    collect(g_mime_message_get_from(msg.get()), s.from, 0);
    collect(g_mime_message_get_reply_to(msg.get()), s.replyTo, 0);
    collect(g_mime_message_get_to(msg.get()), s.to, 0);
    collect(g_mime_message_get_cc(msg.get()), s.cc, 0);
    bool html = false;
    if (GMimeObject* part = bodyPart(msg.get(), &html)) {
        const QString text = partText(part);
        s.body = toCrLf(html ? htmlToText(text) : text);
    }
    return s;
}

QList<AttachmentData> extractAttachments(const QByteArray& raw) {
    QList<AttachmentData> out;
    gm::Ptr<GMimeMessage> msg = construct(raw);
    if (!msg) return out;
    bool html = false;
    GMimeObject* body = bodyPart(msg.get(), &html);
    int unnamed = 0;
    forEachLeaf(g_mime_message_get_mime_part(msg.get()), 0, [&](GMimeObject* obj) {
        if (obj == body) return;
        AttachmentData a;
        a.mimeType = mimeTypeOf(obj);
        if (GMIME_IS_MESSAGE_PART(obj)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            if (!inner) return;
            gm::Ptr<GMimeStream> mem(g_mime_stream_mem_new());
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem.get());
            GByteArray* ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
            a.data = QByteArray(reinterpret_cast<const char*>(ba->data), qsizetype(ba->len));
            a.fileName = QStringLiteral("message%1.eml").arg(++unnamed);
            out.append(a);
            return;
        }
        if (!GMIME_IS_PART(obj)) return;
        GMimePart* part = GMIME_PART(obj);
        // Text alternatives of the body are the body, not attachments.
        if (!g_mime_part_is_attachment(part) && (isType(obj, "text", "plain") || isType(obj, "text", "html")))
            return;
        a.fileName = decodedHeader(g_mime_part_get_filename(part));
        if (a.fileName.isEmpty()) a.fileName = QStringLiteral("attachment%1").arg(++unnamed);
        a.data = gm::decodedContent(part);
        out.append(a);
    });
    return out;
}

QStringList extractVCards(const QByteArray& raw) {
    QStringList cards;
    gm::Ptr<GMimeMessage> msg = construct(raw);
    if (!msg) return cards;
    forEachLeaf(g_mime_message_get_mime_part(msg.get()), 0, [&](GMimeObject* obj) {
        if (GMIME_IS_PART(obj) && (isType(obj, "text", "vcard") || isType(obj, "text", "x-vcard") ||
                                   isType(obj, "text", "directory")))
            cards.append(partText(obj));
    });
    if (cards.isEmpty()) {
        bool html = false;
        if (GMimeObject* part = bodyPart(msg.get(), &html)) {
            const QString text = partText(part);
            if (text.trimmed().startsWith(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive))
                cards.append(text);
        }
    }
    return cards;
}

QByteArray withUsedHeaders(const QByteArray& raw) {
    const std::vector<Range> unused = unusedFields(raw);
    if (unused.empty()) return raw;
    QByteArray out;
    out.reserve(raw.size());
    keptPieces(raw, unused, [&](const char* p, qsizetype n) { out.append(p, n); });
    return out;
}

QList<Mailbox> parseAddressList(const QString& text) {
    gm::ensureInit();
    QList<Mailbox> out;
    const QByteArray utf8 = text.toUtf8();
    gm::Ptr<InternetAddressList> list(internet_address_list_parse(gm::parserOptions(), utf8.constData()));
    collect(list.get(), out, 0);
    return out;
}

QDateTime dateFromHeaders(const QByteArray& block) {
    gm::ensureInit();
    // Find "Date:" at the start of a header line, then unfold its continuation lines.
    qsizetype pos = 0;
    while (pos < block.size()) {
        qsizetype eol = block.indexOf('\n', pos);
        if (eol < 0) eol = block.size();
        const qsizetype len = eol - pos;
        if (len == 0 || (len == 1 && block.at(pos) == '\r')) break;  // end of the header block
        if (len >= 5 && qstrnicmp(block.constData() + pos, "date:", 5) == 0) {
            QByteArray value = block.mid(pos + 5, len - 5);
            qsizetype next = eol + 1;
            while (next < block.size() && (block.at(next) == ' ' || block.at(next) == '\t')) {
                qsizetype e = block.indexOf('\n', next);
                if (e < 0) e = block.size();
                value += ' ' + block.mid(next, e - next);
                next = e + 1;
            }
            value = value.replace('\r', ' ').trimmed();
            GDateTime* dt = g_mime_utils_header_decode_date(value.constData());
            if (!dt) return {};
            // In UTC: the listing wants the seconds, and a local time costs a look-up each way.
            const QDateTime result = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(dt), Qt::UTC);
            g_date_time_unref(dt);
            return result;
        }
        pos = eol + 1;
    }
    return {};
}

}  // namespace mv::mail
