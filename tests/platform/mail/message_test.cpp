// Received messages parsed from the fixture files: texts, names, dates, attachments, and files
// that are not messages at all.
#include <gtest/gtest.h>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/Message.h"
#include "platform/mail/MessageBuilder.h"

using namespace mv::mail;
namespace mt = mv::test::mail;

TEST(MailMessage, FixturesGiveSubjectBodySenderAndDate) {
    struct Case {
        const char* file;
        QString subject;
        QString bodyStart;
        QString sender;  // display name as the mail client shows it
        QString sent;    // UTC, ISO; empty: no readable Date
    } cases[] = {
        {"plain.eml", QStringLiteral("SUBSCRIBE ann@example.org news"),
         QStringLiteral("SUBSCRIBE ann@example.org news\r\nThanks!"), QStringLiteral("Ann Example"),
         QStringLiteral("2024-01-02T09:30:00Z")},
        {"qp-latin1.eml", QStringLiteral("Preis € und “Zitat”"),
         QStringLiteral(
             "Grüße aus München, Preis 5 €, “Zitat”.\r\nZweite Zeile mit einer sehr langen Zeile die "
             "umgebrochen wird und weiter geht hier."),
         QStringLiteral("Jürgen Müller"), QStringLiteral("2024-01-03T09:00:00Z")},
        {"multipart.eml", QStringLiteral("Mixed with alternative"), QStringLiteral("Plain text wins – café"),
         QStringLiteral("Dave"), QStringLiteral("2024-01-04T16:00:00Z")},
        {"html-only.eml", QStringLiteral("HTML only"),
         QStringLiteral(
             "First paragraph & more\r\nSecond\r\nline € € A\r\n- one\r\n- two\r\n  kept   spaces\r\n  here"),
         QStringLiteral("Eve"), QStringLiteral("2024-01-05T12:00:00Z")},
        {"attachments.eml", QStringLiteral("With attachments"), QStringLiteral("See the files."),
         QStringLiteral("Frank"), QStringLiteral("2024-01-06T13:00:00Z")},
        {"rfc2047.eml", QStringLiteral("Grüße aus Köln"), QStringLiteral("Привет"),
         QStringLiteral("Иван Петров"), QStringLiteral("2024-01-07T14:00:00Z")},
        {"broken-headers.eml", QStringLiteral("Café ohne Kodierung"),
         QStringLiteral("Body with no charset: naïve"), QStringLiteral("François"), QString()},
        {"broken-multipart.eml", QStringLiteral("truncated"), QStringLiteral("partial text without end"),
         QStringLiteral("x@example.com"), QString()},
        {"bounce.eml", QStringLiteral("Undelivered Mail Returned to Sender"),
         QStringLiteral("I'm sorry to have to inform you"), QStringLiteral("Mail Delivery System"),
         QStringLiteral("2024-01-08T15:00:00Z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const MessageSummary s = parseMessage(mt::data(QLatin1String(c.file)));
        EXPECT_TRUE(s.parsed);
        EXPECT_EQ(s.subject, c.subject);
        EXPECT_TRUE(s.body.startsWith(c.bodyStart)) << s.body.toStdString();
        EXPECT_FALSE(s.body.contains(QLatin1String("HTML loses")));
        ASSERT_FALSE(s.from.isEmpty());
        EXPECT_EQ(s.from.first().displayName(), c.sender);
        EXPECT_EQ(s.sent.isValid() ? s.sent.toUTC().toString(Qt::ISODate) : QString(), c.sent);
        for (QChar ch : s.subject + s.body) EXPECT_FALSE(ch.unicode() >= 0x80 && ch.unicode() < 0xA0);
    }
}

TEST(MailMessage, AddressHeadersAreDecodedAndKeptApart) {
    const MessageSummary plain = parseMessage(mt::data(QStringLiteral("plain.eml")));
    ASSERT_EQ(plain.to.size(), 2);
    EXPECT_EQ(plain.to[0], (Mailbox{QStringLiteral("List"), QStringLiteral("list@example.net")}));
    EXPECT_EQ(plain.to[1].displayName(), QStringLiteral("bob@example.net"));
    ASSERT_EQ(plain.cc.size(), 1);
    EXPECT_EQ(plain.cc[0].name, QStringLiteral("Carol C."));
    EXPECT_TRUE(plain.replyTo.isEmpty());
    EXPECT_EQ(plain.messageId, QStringLiteral("plain-1@example.org"));

    const MessageSummary qp = parseMessage(mt::data(QStringLiteral("qp-latin1.eml")));
    ASSERT_EQ(qp.replyTo.size(), 1);
    EXPECT_EQ(qp.replyTo[0].address, QStringLiteral("verwaltung@example.de"));

    const MessageSummary names = parseMessage(mt::data(QStringLiteral("rfc2047.eml")));
    ASSERT_EQ(names.to.size(), 2);
    EXPECT_EQ(names.to[0].name, QStringLiteral("Zöe"));
    EXPECT_EQ(names.to[1].name, QStringLiteral("René"));
    EXPECT_EQ(names.from[0].address, QStringLiteral("ivan@example.ru"));
}

// Encoded words can carry any character. Decoded, a line break or a tab in a header would start
// a new line in the request read from it, in the log and in a record written to a file: every
// header text comes out on one line, while the body keeps its lines.
TEST(MailMessage, DecodedHeaderTextsKeepToOneLine) {
    const QByteArray raw =
        "From: =?UTF-8?Q?Ann=0D=0AExample?= <ann@example.org>\r\n"
        "To: =?UTF-8?Q?List=09Owner?= <list@example.net>,\r\n"
        " =?UTF-8?Q?Bob=E2=80=A8Roe?= <bob@example.net>\r\n"
        "Cc: =?ISO-8859-1?Q?Carol=85=0B=7F?= <carol@example.net>\r\n"
        "Reply-To: =?UTF-8?B?RGF2ZQ1EZWU=?= <dave@example.net>\r\n"
        "Subject: =?UTF-8?Q?subscribe_news=0D=0ABcc:_victim2@example.com?=\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nline one\r\n\tline two\r\n"
        "--b\r\nContent-Type: text/plain\r\n"
        "Content-Disposition: attachment; filename=\"=?UTF-8?Q?a=0Ab.txt?=\"\r\n\r\nx\r\n--b--\r\n";
    const MessageSummary s = parseMessage(raw);
    EXPECT_EQ(s.subject, QStringLiteral("subscribe news  Bcc: victim2@example.com"));
    ASSERT_EQ(s.from.size(), 1);
    EXPECT_EQ(s.from[0].name, QStringLiteral("Ann  Example"));
    ASSERT_EQ(s.to.size(), 2);
    EXPECT_EQ(s.to[0].name, QStringLiteral("List Owner"));
    EXPECT_EQ(s.to[1].name, QStringLiteral("Bob Roe"));
    ASSERT_EQ(s.cc.size(), 1);
    EXPECT_EQ(s.cc[0].name, QStringLiteral("Carol…"));  // windows-1252 0x85, then blanks trimmed
    ASSERT_EQ(s.replyTo.size(), 1);
    EXPECT_EQ(s.replyTo[0].name, QStringLiteral("Dave Dee"));
    EXPECT_EQ(s.body, QStringLiteral("line one\r\n\tline two"));
    const QList<AttachmentData> parts = extractAttachments(raw);
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].fileName, QStringLiteral("a b.txt"));
}

// The fields nothing reads are left out before a message is parsed; the fuzz target checks on
// its corpus that this changes nothing GMime reads. Here: what goes and what stays.
TEST(MailMessage, FieldsNothingReadsAreLeftOutBeforeParsing) {
    const struct {
        QByteArray raw;
        QByteArray used;
    } cases[] = {
        {"Received: from a\r\n\tby b; Mon, 1 Jan 2024\r\nFrom: a@b\r\nDKIM-Signature: v=1;\r\n  b=xyz\r\n"
         "SUBJECT: hi\r\nMIME-Version: 1.0\r\ncontent-type: text/plain\r\nX-Spam: no\r\n\r\nX-Body: 1\r\n",
         "From: a@b\r\nSUBJECT: hi\r\ncontent-type: text/plain\r\n\r\nX-Body: 1\r\n"},
        {"To: a@b\nReply-To: c@d\nCc: e@f\nDate: x\nMessage-ID: <i>\nContent-Disposition: inline\n\nbody",
         "To: a@b\nReply-To: c@d\nCc: e@f\nDate: x\nMessage-ID: <i>\nContent-Disposition: inline\n\nbody"},
        {"Subject: s\nX-Last: 1", "Subject: s\n"},
        // Anything that is not plainly a field ends the work, with the field before it kept.
        {"X-A: 1\nno field here\nX-B: 2\n\nbody", "X-A: 1\nno field here\nX-B: 2\n\nbody"},
        {"X-A: 1\nSubject: s\nX-B: 2\n \t\nX-C: 3\n\n", "Subject: s\nX-B: 2\n \t\nX-C: 3\n\n"},
        {"X-A: 1\nX-B : 2\nX-C: 3\n\n", "X-A: 1\nX-B : 2\nX-C: 3\n\n"},
        {"X-Z: 0\nSubject: s\nX-A: 1\nX-B: 2\x01\n\n", "Subject: s\nX-A: 1\nX-B: 2\x01\n\n"},
        // A header block with no field left would be no message at all.
        {"X-Only: 1\n", "X-Only: 1\n"},
        {"X-A: 1\nX-B: 2\n\nbody", "X-A: 1\nX-B: 2\n\nbody"},
    };
    for (const auto& c : cases) EXPECT_EQ(withUsedHeaders(c.raw), c.used) << c.raw.constData();
}

TEST(MailMessage, FilesThatAreNotMessagesGiveEmptyItems) {
    for (const char* file : {"empty.eml", "garbage.eml"}) {
        const MessageSummary s = parseMessage(mt::data(QLatin1String(file)));
        EXPECT_TRUE(s.subject.isEmpty()) << file;
        EXPECT_FALSE(s.sent.isValid()) << file;
    }
    // Text without headers: no subject; whatever GMime makes of it, nothing crashes.
    const MessageSummary noHeaders = parseMessage(mt::data(QStringLiteral("no-headers.eml")));
    EXPECT_TRUE(noHeaders.subject.isEmpty());
    EXPECT_TRUE(noHeaders.from.isEmpty());
}

TEST(MailMessage, AttachmentsComeOutByteForByte) {
    const QList<AttachmentData> parts = extractAttachments(mt::data(QStringLiteral("attachments.eml")));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].fileName, QStringLiteral("data.bin"));
    EXPECT_EQ(parts[0].mimeType, QByteArray("application/octet-stream"));
    EXPECT_EQ(parts[0].data, mt::data(QStringLiteral("attachments-data.bin")));
    EXPECT_EQ(parts[1].fileName, QStringLiteral("übersicht.png"));  // RFC 2231 name
    EXPECT_EQ(parts[1].data, QByteArray("\x89PNG\r\n\x1a\nfake"));

    // The text alternatives of the body are the body; a text file marked as attachment is not.
    const QList<AttachmentData> mixed = extractAttachments(mt::data(QStringLiteral("multipart.eml")));
    ASSERT_EQ(mixed.size(), 1);
    EXPECT_EQ(mixed[0].fileName, QStringLiteral("notes.txt"));

    // An attached message travels whole.
    const QList<AttachmentData> bounce = extractAttachments(mt::data(QStringLiteral("bounce.eml")));
    ASSERT_EQ(bounce.size(), 2);
    EXPECT_TRUE(bounce[1].data.contains("Subject: newsletter"));
}

TEST(MailMessage, DateIsReadFromTheHeaderBlockAlone) {
    EXPECT_EQ(
        dateFromHeaders("Subject: x\r\nDate: Tue, 02 Jan\r\n 2024 09:30:00 +0000\r\n\r\nDate: no").toUTC(),
        QDateTime(QDate(2024, 1, 2), QTime(9, 30), Qt::UTC));
    EXPECT_FALSE(dateFromHeaders("Subject: x\n\nDate: Tue, 02 Jan 2024 09:30:00 +0000\n").isValid());
    EXPECT_FALSE(dateFromHeaders("Date: garbage\n\n").isValid());
    EXPECT_FALSE(dateFromHeaders("").isValid());
}

TEST(MailMessage, ExtraHeaderValuesCannotAddHeaders) {
    OutgoingMessage m;
    m.from = {QStringLiteral("Lists"), QStringLiteral("lists@example.org")};
    m.to = {{QString(), QStringLiteral("ann@example.org")}};
    m.subject = QStringLiteral("hi");
    m.body = QStringLiteral("text");
    m.extraHeaders = {{"Auto-Submitted", QStringLiteral("auto-replied")},
                      {"List-Unsubscribe", QStringLiteral("<mailto:l@example.org>\r\nBcc: evil@example.net\nX-Evil: 1")}};
    const BuiltMessage built(m);
    const QByteArray bytes = built.bytes(BuiltMessage::Newlines::CrLf, true);
    const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n"));
    EXPECT_TRUE(head.contains("Auto-Submitted: auto-replied"));
    EXPECT_FALSE(head.contains("\r\nBcc:"));
    EXPECT_FALSE(head.contains("\r\nX-Evil:"));
    EXPECT_EQ(built.recipients(), QStringList{QStringLiteral("ann@example.org")});
}

// An address a header reader could not take apart, or one that cannot be written as it is, is
// refused instead of written: the message would go out without that mailbox in its header, or
// with another. The same address with its dots between words
// is written and read back.
TEST(MailMessage, AddressesThatWouldNotReadBackAreRefused) {
    // A lone surrogate has no UTF-8 form and would be written as another address.
    const QStringList bads{QStringLiteral("ann.@example.org"), QStringLiteral(".ann@example.org"),
                           QStringLiteral("a..nn@example.org"), QStringLiteral("ann@example..org"),
                           QStringLiteral("ann") + QChar(0xD800) + QStringLiteral("@example.org"),
                           // domains that the mapping to ASCII leaves empty or ending in a dot
                           QStringLiteral("ann@") + QChar(0x00AD),
                           QStringLiteral("ann@example.") + QChar(0x00AD)};
    for (const QString& bad : bads) {
        OutgoingMessage m;
        m.from = {QStringLiteral("Lists"), QStringLiteral("lists@example.org")};
        m.to = {{QString(), bad}};
        EXPECT_THROW(BuiltMessage{m}, MailError) << bad.toStdString();
        m.to = {{QString(), QStringLiteral("ann@example.org")}};
        m.from.address = bad;
        EXPECT_THROW(BuiltMessage{m}, MailError) << bad.toStdString();
    }
    OutgoingMessage m;
    m.from = {QStringLiteral("Lists"), QStringLiteral("lists@example.org")};
    m.to = {{QString(), QStringLiteral("a.n.n@example.org")}};
    const MessageSummary s = parseMessage(BuiltMessage(m).bytes(BuiltMessage::Newlines::CrLf, false));
    ASSERT_EQ(s.to.size(), 1);
    EXPECT_EQ(s.to.first().address, QStringLiteral("a.n.n@example.org"));
    // A domain that is not ASCII but has an ASCII form is still written.
    m.to = {{QString(), QStringLiteral("ann@b") + QChar(0xFC) + QStringLiteral("cher.example")}};
    EXPECT_NO_THROW(BuiltMessage{m});
}
