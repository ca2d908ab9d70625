// libFuzzer target: malformed bytes through the mail layer's own parsing around GMime: the
// message walk (text, names, dates), attachments and vCards of a message, HTML to text, charset
// decoding, vCard text, Maildir file names and modified UTF-7 folder names. The header fields
// left out before GMime parses a message must change nothing GMime reads from it: a difference
// stops the run like a crash.
#include <cstddef>
#include <cstdint>

#include "platform/mail/Gmime.h"
#include "platform/mail/maildir/Maildir.h"
#include "platform/mail/Message.h"
#include "platform/mail/TextDecode.h"
#include "platform/mail/VCard.h"

namespace {

using namespace mv::mail;

void describePart(GMimeObject* obj, int depth, QByteArray& d) {
    if (!obj || depth > 64) return;
    const char* charset = g_mime_object_get_content_type_parameter(obj, "charset");
    gm::GString type(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(obj)));
    d += QByteArray(type.get()) + ' ' + QByteArray(charset ? charset : "-") + '\n';
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        for (int i = 0; i < g_mime_multipart_get_count(mp); ++i)
            describePart(g_mime_multipart_get_part(mp, i), depth + 1, d);
    } else if (GMIME_IS_PART(obj)) {
        const char* name = g_mime_part_get_filename(GMIME_PART(obj));
        d += QByteArray(g_mime_part_is_attachment(GMIME_PART(obj)) ? "attachment " : "inline ") +
             QByteArray(name ? name : "-") + '\n' + gm::decodedContent(GMIME_PART(obj)) + '\n';
    }
}

// What GMime reads from the bytes: the fields the summary takes and the parts.
QByteArray describe(const QByteArray& raw) {
    gm::ensureInit();
    gm::Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
    gm::Ptr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    gm::Ptr<GMimeMessage> msg(g_mime_parser_construct_message(parser.get(), gm::parserOptions()));
    if (!msg) return "no message";
    QByteArray d;
    for (const char* text : {g_mime_message_get_subject(msg.get()), g_mime_message_get_message_id(msg.get())})
        d += QByteArray(text ? text : "-") + '\n';
    GDateTime* date = g_mime_message_get_date(msg.get());
    d += QByteArray::number(date ? g_date_time_to_unix(date) : -1) + '\n';
    for (GMimeAddressType type : {GMIME_ADDRESS_TYPE_FROM, GMIME_ADDRESS_TYPE_REPLY_TO, GMIME_ADDRESS_TYPE_TO,
                                  GMIME_ADDRESS_TYPE_CC}) {
        gm::GString list(
            internet_address_list_to_string(g_mime_message_get_addresses(msg.get(), type), nullptr, FALSE));
        d += QByteArray(list ? list.get() : "-") + '\n';
    }
    describePart(g_mime_message_get_mime_part(msg.get()), 0, d);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray used = withUsedHeaders(raw);
    if (used.size() != raw.size() && describe(used) != describe(raw)) __builtin_trap();
    const MessageSummary s = parseMessage(raw);
    (void)s.body.size();
    (void)extractAttachments(raw);
    (void)extractVCards(raw);
    (void)dateFromHeaders(raw);

    const QString text = QString::fromUtf8(raw);
    (void)htmlToText(text);
    (void)parseVCards(text);
    (void)parseAddressList(text.left(4096));
    const QByteArray charset = raw.left(raw.isEmpty() ? 0 : qsizetype(uint8_t(raw.at(0)) % 16));
    (void)decodeText(raw, charset);
    (void)decodeText(raw, QByteArrayLiteral("iso-8859-2"));

    const QString name = text.left(256);
    (void)maildir::withFlags(name, maildir::flagsOf(name) + QLatin1Char('S'));
    (void)maildir::uniqueOf(name);
    (void)maildir::timeFromUnique(name);
    const QString decoded = maildir::decodeModifiedUtf7(name);
    (void)maildir::encodeModifiedUtf7(decoded);
    return 0;
}
