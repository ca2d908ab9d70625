// libFuzzer target: malformed bytes through the mail layer's own parsing around GMime: the
// message walk (text, names, dates), attachments and vCards of a message, HTML to text, charset
// decoding, vCard text, Maildir file names and modified UTF-7 folder names.
#include <cstddef>
#include <cstdint>

#include "platform/mail/Maildir.h"
#include "platform/mail/Message.h"
#include "platform/mail/TextDecode.h"
#include "platform/mail/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv::mail;
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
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
