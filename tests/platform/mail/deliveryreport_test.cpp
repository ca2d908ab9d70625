// Returned-mail notices and automatic messages: what may bounce and what may be answered.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QRegularExpression>

#include "platform/mail/AutoReply.h"
#include "platform/mail/DeliveryReport.h"
#include "platform/mail/Verp.h"

namespace mv::mail {
namespace {

// Turns every LF into CRLF so that each case is checked with both line ends. A text that already
// had CRLF would get a doubled CR, and none here does.
QByteArray crlf(const char* text) {
    QByteArray b(text);
    b.replace("\n", "\r\n");
    return b;
}

// A delivery-status report with four recipient groups: failed with both recipient fields, delayed,
// failed with only a bracketed Original-Recipient and a mixed-case action, and failed with 5.7.1.
// The text part and the returned copy mention other addresses that must not be counted.
const char* kReport = R"(From: Mail Delivery System <MAILER-DAEMON@mx.example.org>
To: lists@example.org
Subject: Undelivered Mail Returned to Sender
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status; boundary="B1"

--B1
Content-Type: text/plain

Your message to <gone@example.com> could not be delivered.

--B1
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.org

Final-Recipient: rfc822; gone@mailbox.example.net
Original-Recipient: rfc822;gone@example.com
Action: failed
Status: 5.1.1

Final-Recipient: rfc822; later@example.com
Action: delayed
Status: 4.4.1

Original-Recipient: rfc822; <orig@example.com>
Action: Failed
Status: 5.2.2 (mailbox full)

Final-Recipient: rfc822; strict@example.com
Action: failed
Status: 5.7.1

--B1
Content-Type: message/rfc822

From: lists@example.org
To: gone@example.com
Subject: hello

body with other@example.com
--B1--
)";

// The failed list is the two original addresses in report order, and the delayed one is left out.
// The 5.7.1 recipient goes to blamedOnSender instead of failed, and both line-end forms give the
// same result.
TEST(DeliveryReport, FailedRecipientsOnlyNeitherDelayedNorSenderSide) {
    for (const QByteArray& raw : {QByteArray(kReport), crlf(kReport)}) {
        const DeliveryReport r = readDeliveryReport(raw);
        ASSERT_TRUE(r.isReport);
        EXPECT_EQ(r.failed(), (QStringList{QStringLiteral("gone@example.com"), QStringLiteral("orig@example.com")}));
        EXPECT_EQ(r.blamedOnSender(), QStringList{QStringLiteral("strict@example.com")});
    }
}

// The address counted is the one the list wrote to (Original-Recipient) rather than the one a
// forwarding of the member's took the message to (Final-Recipient); either is read with or
// without its address type, and one of another type is no mail address.
TEST(DeliveryReport, TheRecipientCountedIsTheOriginalOne) {
    // Each row gives the recipient fields and the address expected as failed; an empty text means
    // no address at all.
    const struct {
        const char* fields;
        const char* failed;
    } cases[] = {
        {"Final-Recipient: rfc822; member@forward.example.net\nOriginal-Recipient: rfc822;gone@example.com\n",
         "gone@example.com"},
        {"Original-Recipient: RFC822; <gone@example.com>\nFinal-Recipient: rfc822;x@forward.example.net\n",
         "gone@example.com"},
        {"Final-Recipient: rfc822;gone@example.com\nOriginal-Recipient: rfc822;\n", "gone@example.com"},
        {"Final-Recipient: rfc822;gone@example.com\nOriginal-Recipient: x400; /C=US/S=Gone/\n", "gone@example.com"},
        {"Final-Recipient: utf-8; gone@example.com\n", "gone@example.com"},
        {"Final-Recipient: gone@example.com\n", "gone@example.com"},
        {"Final-Recipient: x400; /C=US/S=Gone/\n", ""},
    };
    // Rows three and four show the fall-back: an empty Original-Recipient, or one of type x400,
    // leaves Final-Recipient to count. The last row has only an x400 recipient, so nothing is
    // failed.
    for (const auto& c : cases) {
        // Each row's fields go into one delivery-status group with Action failed and Status 5.1.1,
        // so only the recipient fields vary.
        const QByteArray raw = QByteArray("Content-Type: multipart/report; report-type=delivery-status; boundary=b\n\n"
                                          "--b\nContent-Type: message/delivery-status\n\nReporting-MTA: dns; mx\n\n") +
                               c.fields + "Action: failed\nStatus: 5.1.1\n--b--\n";
        const QStringList failed = readDeliveryReport(raw).failed();
        // An empty expected text stands for an empty list.
        EXPECT_EQ(failed, *c.failed ? QStringList{QString::fromLatin1(c.failed)} : QStringList()) << c.fields;
    }
}

// What servers write for the action and the status: near-misses of "failed" count, a missing
// action is read from the status, and an SMTP reply stands for its class; delays and successes
// never count.
TEST(DeliveryReport, ActionsAndStatusesAsServersWriteThem) {
    // Each row gives the action and status lines, plus the comma-joined failed and blamed lists
    // expected.
    const struct {
        const char* fields;
        const char* failed;
        const char* blamed;
    } cases[] = {
        {"Action: failure\nStatus: 5.1.1\n", "gone@example.com", ""},
        {"Action: FAILED (permanent)\nStatus: 5.1.1\n", "gone@example.com", ""},
        {"Action: failed\nStatus: 4.4.7\n", "gone@example.com", ""},
        {"Action: failed\nStatus: 553 mailbox name not allowed\n", "gone@example.com", ""},
        {"Action: failed\nStatus: 550 5.7.1 refused by policy\n", "", "gone@example.com"},
        {"Action: failed\n", "gone@example.com", ""},
        {"Status: 5.1.1\n", "gone@example.com", ""},
        {"Status: 4.4.1\n", "", ""},
        {"Action: delayed\nStatus: 5.0.0\n", "", ""},
        {"Action: delivered\nStatus: 2.0.0\n", "", ""},
        {"Action: relayed\nStatus: 2.0.0\n", "", ""},
        {"Action: expanded\nStatus: 2.0.0\n", "", ""},
    };
    // Action failed decides even with a 4.4.7 status, and a bare SMTP reply such as 553 counts as
    // failed. A 550 followed by 5.7.1 is read by that enhanced code and blamed on the sender. With
    // no action a 5.x status counts and a 4.x one does not, while delayed, delivered, relayed and
    // expanded never count.
    for (const auto& c : cases) {
        // This report has no report-type parameter, yet isReport is expected true, so the
        // delivery-status part alone makes it a report.
        const QByteArray raw = QByteArray("Content-Type: multipart/report; boundary=b\n\n--b\n"
                                          "Content-Type: message/delivery-status\n\nReporting-MTA: dns; mx\n\n"
                                          "Final-Recipient: rfc822; gone@example.com\n") +
                               c.fields + "--b--\n";
        const DeliveryReport r = readDeliveryReport(raw);
        EXPECT_TRUE(r.isReport) << c.fields;
        EXPECT_EQ(r.failed().join(QLatin1Char(',')).toStdString(), c.failed) << c.fields;
        EXPECT_EQ(r.blamedOnSender().join(QLatin1Char(',')).toStdString(), c.blamed) << c.fields;
    }
}

// None of these is a report: empty input, bytes that are no message, an ordinary mail, and a
// disposition-notification report. The last gives isReport false even with a delivery-status part
// and a failed action inside.
TEST(DeliveryReport, OtherMessagesAreNoReports) {
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("garbage\x01\x02"),
        QByteArray("Subject: hi\n\nsubscribe\n"),
        // A report of another kind.
        QByteArray("Content-Type: multipart/report; report-type=disposition-notification; boundary=b\n\n"
                   "--b\nContent-Type: message/delivery-status\n\nFinal-Recipient: rfc822; x@y.com\nAction: failed\n--b--\n"),
    };
    for (const QByteArray& raw : cases) EXPECT_FALSE(readDeliveryReport(raw).isReport);
}

// Each row gives a notice's body lines and how many leading lines reportPartLines keeps.
TEST(DeliveryReport, PlainTextNoticesEndTheirReportAtTheReturnedCopy) {
    const struct {
        QStringList body;
        qsizetype kept;
    } cases[] = {
        {{"Hi. This is the qmail-send program.", "<gone@example.com>:", "no mailbox",
          "--- Below this line is a copy of the message.", "From: lists@example.org"},
         3},
        {{"This message was created automatically by mail delivery software.", "  gone@example.com",
          "------ This is a copy of the message, including all the headers. ------", "To: a@b.com"},
         2},
        {{"Delivery failed for x@example.com", "", "Received: from a", "From: lists@example.org", "x"}, 2},
        {{"nothing to cut", "a@b.com"}, 2},
    };
    // Rows one and two are cut at the separator line before the returned copy. Row three is cut at
    // the first header line after a blank line, keeping the blank, and row four has nothing to cut
    // and keeps both lines.
    for (const auto& c : cases) EXPECT_EQ(reportPartLines(c.body), c.body.mid(0, c.kept)) << c.body.first().toStdString();
}

// An empty reason means an ordinary message. A reason names the header in its usual case with the
// first word of the value in lower case, so auto-replied (vacation) gives Auto-Submitted:
// auto-replied, or it says what made the sender automatic. A folded value on the next line is
// read, while Auto-Submitted no and Precedence first-class give nothing.
TEST(AutoReply, AutomaticMessagesAreNamedWithTheirReason) {
    const struct {
        const char* headers;
        const char* reason;
    } cases[] = {
        {"From: joe@example.com\nSubject: subscribe\n", ""},
        {"Auto-Submitted: no\nFrom: joe@example.com\n", ""},
        {"Auto-Submitted: auto-replied (vacation)\nFrom: joe@example.com\n", "Auto-Submitted: auto-replied"},
        {"AUTO-SUBMITTED:\n  auto-generated\nFrom: joe@example.com\n", "Auto-Submitted: auto-generated"},
        {"Precedence: bulk\n", "Precedence: bulk"},
        {"Precedence: List\n", "Precedence: list"},
        {"Precedence: first-class\n", ""},
        {"Return-Path: <>\n", "empty return path"},
        {"Return-Path: <joe@example.com>\n", ""},
        {"From: Mail Delivery System <MAILER-DAEMON@mx.example.org>\n", "sent by MAILER-DAEMON@mx.example.org"},
        {"From: postmaster@example.org\n", "sent by postmaster@example.org"},
        // Only the header block counts.
        {"From: joe@example.com\n\nPrecedence: bulk\n", ""},
    };
    for (const auto& c : cases) {
        // Each header block gets a blank line and a body appended, so the last row's Precedence
        // line sits in the body and must not count. The second call repeats the check with CRLF.
        EXPECT_EQ(automaticMessageReason(QByteArray(c.headers) + "\nbody\n"), QString::fromUtf8(c.reason)) << c.headers;
        EXPECT_EQ(automaticMessageReason(crlf(c.headers) + "\r\nbody\r\n"), QString::fromUtf8(c.reason)) << c.headers;
    }
}

// A List-Id holds a valid dot-atom whatever the category is called, and a phrase that reads as
// the category.
TEST(AutoReply, ListIdsAreValidForAnyCategory) {
    // The list mailbox whose display name and address feed the phrase and label of every List-Id.
    const Mailbox list{QStringLiteral("Example Lists"), QStringLiteral("lists@example.org")};
    // The phrase is the trimmed category, quoted with backslash escapes when it holds dots,
    // parentheses, quotes or backslashes. The label lower-cases the category, turns runs of other
    // characters into one hyphen, writes non-ASCII in IDNA form and goes before the list address
    // with its @ turned into a dot. With no category the display name is the phrase and no label
    // is added.
    const struct {
        QString category;
        const char* value;
    } cases[] = {
        {QStringLiteral("news"), "news <news.lists.example.org>"},
        {QStringLiteral(" Sport & Games "), "Sport & Games <sport-games.lists.example.org>"},
        {QStringLiteral("a.b (old)"), "\"a.b (old)\" <a-b-old.lists.example.org>"},
        {QStringLiteral("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\" <say-hi.lists.example.org>"},
        {QStringLiteral("Caf\u00e9"), "Caf\u00e9 <xn--caf-dma.lists.example.org>"},
        {QString(), "Example Lists <lists.example.org>"},
    };
    for (const auto& c : cases) EXPECT_EQ(listIdValue(c.category, list), QString::fromUtf8(c.value)) << c.value;
    // Nothing usable: a label of its own all the same, one per category.
    const QString a = listIdValue(QStringLiteral("--"), list), b = listIdValue(QStringLiteral("++"), list);
    // A category with no letters or digits gets x and twelve hex digits as its label, and two such
    // categories get different labels.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-- <x[0-9a-f]{12}\\.lists\\.example\\.org>$")).match(a).hasMatch())
        << a.toStdString();
    EXPECT_NE(a.section(QLatin1Char(' '), 1), b.section(QLatin1Char(' '), 1));
    // A dot and capitals in the list address's local part give list-owner, and a non-ASCII domain
    // is written in IDNA form.
    EXPECT_EQ(listIdValue(QStringLiteral("news"), Mailbox{QString(), QStringLiteral("List.Owner@B\u00fccher.example")}),
              QStringLiteral("news <news.list-owner.xn--bcher-kva.example>"));
}

}  // namespace
}  // namespace mv::mail

// A return path carries its recipient there and back; what it cannot carry plainly, or what the
// list's address did not make, gives nothing.
TEST(Verp, ReturnPathsCarryTheRecipient) {
    using mv::mail::verpAddress;
    using mv::mail::verpRecipient;
    // The list address that every return path below is built on and read back against.
    const QString list = QStringLiteral("lists@example.org");
    struct Case {
        const char* recipient;
        const char* path;  // "" when not carried
    };
    // A return path is the list's local part, a plus, the recipient's local part, an equals sign
    // and the recipient's domain, all at the list's domain. A quoted local part, a missing @, an
    // equals sign in the domain and an over-long recipient each give an empty text.
    for (const Case& c : {Case{"ann@example.com", "lists+ann=example.com@example.org"},
                          Case{"a.b+tag@sub.example.net", "lists+a.b+tag=sub.example.net@example.org"},
                          Case{"x=y@example.com", "lists+x=y=example.com@example.org"},
                          Case{"\"two words\"@example.com", ""}, Case{"no-at-sign", ""},
                          Case{"a@b=c.example", ""},
                          Case{"a-very-long-local-part-that-goes-on-and-on@a-long-domain.example.com", ""}}) {
        SCOPED_TRACE(c.recipient);
        const QString path = verpAddress(list, QString::fromUtf8(c.recipient));
        EXPECT_EQ(path, QString::fromUtf8(c.path));
        if (!path.isEmpty()) EXPECT_EQ(verpRecipient(list, path), QString::fromUtf8(c.recipient));
    }
    // The list's parts match regardless of case, and the recipient comes back in the case the path
    // carries.
    EXPECT_EQ(verpRecipient(list, QStringLiteral("LISTS+Ann=Example.COM@EXAMPLE.org")),
              QStringLiteral("Ann@Example.COM"));
    // None of these reads: the bare list address, nothing after the plus, no equals sign, an empty
    // domain, another local part, another domain, and a local part that only begins with the
    // list's.
    for (const char* other : {"lists@example.org", "lists+@example.org", "lists+ann@example.org",
                              "lists+ann=@example.org", "other+ann=example.com@example.org",
                              "lists+ann=example.com@example.net", "listsx+ann=example.com@example.org"})
        EXPECT_FALSE(verpRecipient(list, QString::fromUtf8(other)).has_value()) << other;
}
