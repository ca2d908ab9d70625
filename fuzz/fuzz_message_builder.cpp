// The outgoing-message builder fed hostile values: line breaks, NUL, controls, very long texts,
// bytes that are not UTF-8, lone surrogates and encoded-word lookalikes, in the subject, the
// display names, the addresses, the text and the attachment's name and type.
//
// The property: no value can add a header or break the message. The built message (as sent, and
// as kept in a folder with Bcc) must have exactly the expected headers, each once, no header
// line over 998 characters, a MIME structure of one text part plus the attachments, and every
// recipient back as it went in.
//
// Input: a first byte of switches, then fields each given as one length byte and that many
// bytes. How a field's bytes become text, and how often it is repeated (long values), are
// chosen by the switches and by the field's own first byte.
#include <gmime/gmime.h>

#include <QSet>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mail/MailError.h"
#include "platform/mail/Message.h"
#include "platform/mail/MessageBuilder.h"

namespace {

using namespace mv::mail;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool more() const { return p_ < end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    QByteArray field() {
        // The length byte first: as one expression the order of the two reads is the compiler's.
        const size_t want = byte();
        const size_t n = qMin<size_t>(want, size_t(end_ - p_));
        QByteArray out(reinterpret_cast<const char*>(p_), qsizetype(n));
        p_ += n;
        return out;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Bytes to text in one of several hostile ways; the top bits of the first byte repeat the value
// (up to 2,000 characters and more, beyond any header line limit).
QString text(const QByteArray& bytes, uint8_t how) {
    QString s;
    switch (how % 4) {
    case 0: s = QString::fromUtf8(bytes); break;        // invalid sequences become U+FFFD
    case 1: s = QString::fromLatin1(bytes); break;      // every byte a character, C1 controls too
    case 2:                                             // raw UTF-16: lone surrogates, U+2028...
        s = QString(bytes.size() / 2, Qt::Uninitialized);
        std::memcpy(s.data(), bytes.constData(), size_t(s.size()) * 2);
        break;
    default: s = QString::fromLocal8Bit(bytes); break;
    }
    const int repeat = (how >> 2) & 3;
    if (repeat == 1) s = s.repeated(8);
    if (repeat == 2) s = s.repeated(80);
    if (repeat == 3) s += QString(1200, QLatin1Char('x'));
    return s;
}

// A header block's field names (lower case), unfolded; a line that is neither a field nor a
// continuation is returned as "!" so that it fails the check.
QList<QByteArray> headerNames(const QByteArray& message, bool& longLine) {
    QList<QByteArray> names;
    longLine = false;
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype eol = message.indexOf('\n', pos);
        if (eol < 0) eol = message.size();
        QByteArray line = message.mid(pos, eol - pos);
        pos = eol + 1;
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() > 998) longLine = true;
        if (line.isEmpty()) break;
        if (line.at(0) == ' ' || line.at(0) == '\t') continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            names.append("!");
            continue;
        }
        names.append(line.left(colon).trimmed().toLower());
    }
    return names;
}

// A broken property names its line before the abort that reports the input.
#define require(ok)                                                                   \
    do {                                                                              \
        if (!(ok)) {                                                                  \
            std::fprintf(stderr, "fuzz_message_builder: %s (line %d)\n", #ok, __LINE__); \
            std::abort();                                                             \
        }                                                                             \
    } while (false)

QStringList addresses(InternetAddressList* list) {
    QStringList out;
    const int n = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(ia))
            out.append(QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))));
        else
            out.append(QStringLiteral("!group"));
    }
    return out;
}

// The addresses read back are those sent. A domain that is not ASCII travels in its ASCII form
// (IDNA: "xn--", or plain letters where the mapping gives them, "º" becoming "o"; letter case
// mapped too), so only the local part is compared then.
bool sameAddresses(const QStringList& read, const QList<Mailbox>& sent) {
    if (read.size() != sent.size()) return false;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const QString& address = sent[i].address;
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
        const QString domain = address.mid(at + 1);
        bool idn = domain.startsWith(QLatin1String("xn--")) || domain.contains(QLatin1String(".xn--"));
        for (QChar c : domain)
            if (c.unicode() > 0x7F) idn = true;
        if (idn ? read[i].left(read[i].lastIndexOf(QLatin1Char('@')) + 1) != address.left(at + 1)
                : read[i] != address)
            return false;
    }
    return true;
}

void check(const OutgoingMessage& m, const BuiltMessage& built, bool crlf, bool withBcc) {
    const QByteArray bytes =
        built.bytes(crlf ? BuiltMessage::Newlines::CrLf : BuiltMessage::Newlines::Lf, withBcc);
    if (std::getenv("FUZZ_DUMP")) std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    bool longLine = false;
    const QList<QByteArray> names = headerNames(bytes, longLine);
    require(!longLine);
    QSet<QByteArray> seen;
    for (const QByteArray& n : names) {
        require(!seen.contains(n));  // every header once
        seen.insert(n);
    }
    QSet<QByteArray> expected = {"from", "subject", "date", "message-id", "mime-version", "content-type"};
    if (!m.to.isEmpty()) expected.insert("to");
    if (!m.cc.isEmpty()) expected.insert("cc");
    if (withBcc && !m.bcc.isEmpty()) expected.insert("bcc");
    if (m.readReceipt) expected.insert("disposition-notification-to");
    QSet<QByteArray> got = seen;
    got.remove("content-transfer-encoding");
    require(got == expected);

    // Our own reading of it (which also sets GMime up): a message with the same recipients.
    const MessageSummary s = parseMessage(bytes);
    require(s.parsed);
    require(s.to.size() == m.to.size() && s.cc.size() == m.cc.size());

    // GMime reads it back as the same message.
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    require(msg != nullptr);
    require(sameAddresses(addresses(g_mime_message_get_to(msg)), m.to));
    require(sameAddresses(addresses(g_mime_message_get_cc(msg)), m.cc));
    require(sameAddresses(addresses(g_mime_message_get_bcc(msg)), withBcc ? m.bcc : QList<Mailbox>()));
    require(sameAddresses(addresses(g_mime_message_get_from(msg)), {m.from}));
    GMimeObject* top = g_mime_message_get_mime_part(msg);
    if (m.attachments.isEmpty()) {
        require(top && GMIME_IS_PART(top));
    } else {
        require(top && GMIME_IS_MULTIPART(top));
        GMimeMultipart* mp = GMIME_MULTIPART(top);
        require(g_mime_multipart_get_count(mp) == 1 + int(m.attachments.size()));
        for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) {
            GMimeObject* part = g_mime_multipart_get_part(mp, i);
            require(GMIME_IS_PART(part));
            GMimeHeaderList* headers = g_mime_object_get_header_list(part);
            for (int h = 0; h < g_mime_header_list_get_count(headers); ++h) {
                const char* name = g_mime_header_get_name(g_mime_header_list_get_header_at(headers, h));
                require(g_ascii_strncasecmp(name, "Content-", 8) == 0);
            }
        }
    }
    g_object_unref(msg);
    g_object_unref(parser);
    g_object_unref(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t switches = in.byte();
    OutgoingMessage m;
    auto value = [&] {
        const QByteArray bytes = in.field();
        return text(bytes, bytes.isEmpty() ? switches : uint8_t(bytes.at(0)));
    };
    auto mailbox = [&] {
        Mailbox b;
        b.name = value();
        b.address = (switches & 0x40) ? value() : QStringLiteral("member@example.org");
        return b;
    };
    m.from = Mailbox{value(), QStringLiteral("list@example.org")};
    if (switches & 0x80) m.from.address = value();
    m.subject = value();
    m.body = value();
    m.readReceipt = switches & 1;
    const int to = (switches >> 1) & 3, cc = (switches >> 3) & 1, bcc = (switches >> 4) & 1;
    for (int i = 0; i < to; ++i) m.to.append(mailbox());
    for (int i = 0; i < cc; ++i) m.cc.append(mailbox());
    for (int i = 0; i < bcc; ++i) m.bcc.append(mailbox());
    if (switches & 0x20) {
        AttachmentData a;
        a.fileName = value();
        a.mimeType = in.field();
        a.data = in.field();
        m.attachments.append(a);
    }
    try {
        const BuiltMessage built(m);
        check(m, built, true, false);
        check(m, built, false, true);
    } catch (const MailError&) {
        // An address that is not one is refused: that is the builder's answer, not a fault.
    }
    return 0;
}
