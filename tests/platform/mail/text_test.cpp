// Text decoding, HTML to text, vCards and the small codecs of the mail layer.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "platform/mail/maildir/Maildir.h"
#include "platform/mail/TextDecode.h"
#include "platform/mail/VCard.h"

using namespace mv::mail;

// The cases cover mislabelled and unlabelled input. An empty label, a us-ascii label on UTF-8
// bytes and a utf-8 label on bytes that are not valid UTF-8 all still come out as the intended
// text. An unknown label still passes plain ASCII through.
TEST(MailText, DecodesCharsetsWithoutLosingOrInventingCharacters) {
    struct Case {
        QByteArray bytes;
        QByteArray charset;
        QString expected;
    } cases[] = {
        // Latin-1 labels carry windows-1252 in practice: 0x80 is the euro sign, not a C1 control.
        {"5 \x80 \x93q\x94", "iso-8859-1", QStringLiteral("5 € “q”")},
        {"5 \x80", "", QStringLiteral("5 €")},
        {"caf\xc3\xa9", "", QStringLiteral("café")},  // unlabelled UTF-8 stays UTF-8
        {"caf\xc3\xa9", "us-ascii", QStringLiteral("café")},
        {"caf\xe9", "utf-8", QStringLiteral("café")},  // invalid UTF-8 read as windows-1252
        {"\xf0\xd2\xc9", "koi8-r", QStringLiteral("При")},
        {"\xa4", "iso-8859-15", QStringLiteral("€")},
        {"a\x81z", "windows-1252", QStringLiteral("a\uFFFDz")},  // an unassigned byte is marked
        {"ok", "x-no-such-charset", QStringLiteral("ok")},
        // Past a run of ASCII longer than a machine word, the rest is still checked.
        {"0123456789abcdef caf\xc3\xa9", "utf-8", QStringLiteral("0123456789abcdef café")},
        {"0123456789abcdef caf\xe9", "utf-8", QStringLiteral("0123456789abcdef café")},
    };
    // The cases have no names, so the hex dump and the label in the failure message are what
    // identify the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(decodeText(c.bytes, c.charset), c.expected)
            << c.bytes.toHex().constData() << " " << c.charset.constData();
    // fixC1 turns a C1 code point that has a windows-1252 character, such as 0x80, into that
    // character. It marks one without, such as 0x9D, with U+FFFD, as decoding does for the a\x81z
    // case.
    EXPECT_EQ(fixC1(QString(QChar(0x80)) + QChar(0x9D)), QStringLiteral("€\uFFFD"));
    // Each pair is input and expected output. A lone LF and a lone CR each become CRLF, an
    // existing CRLF stays one break, and a null string stays null. Case three reads as CR, CRLF,
    // LF, CR, so it gives four CRLFs.
    const QStringList crlf[] = {
        {QStringLiteral("a\nb\r\nc\rd"), QStringLiteral("a\r\nb\r\nc\r\nd")},
        {QStringLiteral("\na\n\nb\n"), QStringLiteral("\r\na\r\n\r\nb\r\n")},
        {QStringLiteral("\r\r\n\n\r"), QStringLiteral("\r\n\r\n\r\n\r\n")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb")},
        {QStringLiteral("no break"), QStringLiteral("no break")},
        {QString(), QString()},
    };
    for (const QStringList& c : crlf) EXPECT_EQ(toCrLf(c[0]), c[1]) << c[0].toStdString();
    // Lines split at every kind of break, each break ending a line, as a split at the pattern
    // of the three breaks gives them.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    // The CRLF inputs are reused to check textLines against QString::split on the same three
    // breaks. So CRLF counts as one break, and a trailing break yields a final empty line.
    for (const QStringList& c : crlf)
        EXPECT_EQ(textLines(c[0]), c[0].split(breaks)) << c[0].toStdString();
    // A line ending in CRLF gives two items: the text, then an empty string after the break.
    const QStringList two = {QStringLiteral("subscribe news"), QString()};
    EXPECT_EQ(textLines(QStringLiteral("subscribe news\r\n")), two);
    // Empty input yields one empty line, never an empty list, just as split does.
    EXPECT_EQ(textLines(QString()), QStringList{QString()});
}

// htmlToText drops the head, styles, scripts, comments and tags, even with a '>' inside a quoted
// attribute. It keeps pre whitespace, unknown entities and a bare '<'. Paragraphs, breaks and
// table rows become lines, cells are joined by spaces and list items are prefixed by '- '.
// Whitespace outside pre collapses to single spaces and is trimmed.
TEST(MailText, HtmlBecomesReadableText) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"a<br>b<br><br>c", "a\nb\n\nc"},
        {"x &amp; y &lt;z&gt; &euro;&#8364;&#x41;&nbsp;!", "x & y <z> €€A !"},
        {"<head><title>T</title><style>p{}</style></head><body>shown</body>", "shown"},
        {"<script>if (a<b) x='<p>no</p>';</script>yes", "yes"},
        {"<!-- <p>hidden</p> -->seen", "seen"},
        {"  many    spaces\n\n and lines  ", "many spaces and lines"},
        {"<pre>  a   b\n  c</pre>", "  a   b\n  c"},
        {"<ul><li>one</li><li>two</li></ul>", "- one\n- two"},
        {"<a href=\"x>y\">link</a> text", "link text"},
        {"1 < 2 and a &unknown; b", "1 < 2 and a &unknown; b"},
        {"&#0;&#xD800;&#99999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#150;", "\xE2\x80\x93"},  // a C1 reference means the windows-1252 dash
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
        {"unclosed <b", "unclosed"},
        // A head that is never closed ends where the body's content starts.
        {"<html><head><title>T</title><meta charset=utf-8><body>Subscribe me</body>", "Subscribe me"},
        {"<head><style>p{}</style><p>Shown</p>", "Shown"},
        {"<head><meta name=x>unsubscribe", "unsubscribe"},
        {"<head>\n  <link rel=x>\n</head>text", "text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

// The input mixes CRLF and LF cards, a folded FN line, an escaped comma, a quoted-printable N
// value and a card with no END line.
TEST(MailText, VCardsGiveNamesAndEveryAddress) {
    const QString text = QStringLiteral(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Grace Hopper\r\nEMAIL;TYPE=work:grace@example.mil\r\n"
        "item1.EMAIL;TYPE=home:grace@home.example\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\nN:Doe;John;Q.;Dr.;Jr.\nEMAIL:mailto:john@example.com\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Fol\n ded\nNOTE:a\\, b\nEND:VCARD\n"
        "BEGIN:VCARD\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\nEMAIL:j@example.de\n"
        "BEGIN:VCARD\nEMAIL:only@example.org\nEND:VCARD\n");
    const QList<Contact> cards = parseVCards(text);
    // There are five cards although the fourth has no END:VCARD; the next BEGIN starts the fifth.
    ASSERT_EQ(cards.size(), 5);
    EXPECT_EQ(cards[0].displayName, QStringLiteral("Grace Hopper"));
    // Every EMAIL of the card, including the item1-grouped one, is joined by ';' in the order
    // given.
    EXPECT_EQ(cards[0].email1Address(), QStringLiteral("grace@example.mil;grace@home.example"));
    // A structured N of family;given;middle;prefix;suffix is assembled as prefix, given, middle,
    // family, suffix.
    EXPECT_EQ(cards[1].displayName, QStringLiteral("Dr. John Q. Doe Jr."));
    EXPECT_EQ(cards[1].email1Address(), QStringLiteral("john@example.com"));
    // The continuation line, without its leading space, joins FN. The card has a NOTE but no
    // EMAIL, so its list is empty.
    EXPECT_EQ(cards[2].displayName, QStringLiteral("Folded"));
    EXPECT_TRUE(cards[2].emails.isEmpty());
    // The N value is decoded from quoted-printable ISO-8859-1 and put given name first.
    EXPECT_EQ(cards[3].displayName, QStringLiteral("Jürgen Müller"));  // unterminated card still counts
    // A card with neither FN nor N falls back to its address as display name.
    EXPECT_EQ(cards[4].displayName, QStringLiteral("only@example.org"));
}

// uniqueOf drops only the ':2,' info part and keeps ',S=' fields.
TEST(MailText, MaildirNamesAndModifiedUtf7) {
    using namespace maildir;
    EXPECT_EQ(uniqueOf(QStringLiteral("123.M4P5.host,S=99:2,FS")), QStringLiteral("123.M4P5.host,S=99"));
    EXPECT_EQ(flagsOf(QStringLiteral("123.host:2,FS")), QStringLiteral("FS"));
    EXPECT_EQ(flagsOf(QStringLiteral("123.host")), QString());
    // withFlags replaces the old flags with the new set in sorted order, so TSF gives FST, and the
    // T already present is not doubled.
    EXPECT_EQ(withFlags(QStringLiteral("1.h,S=5,W=6:2,T"), QStringLiteral("TSF")),
              QStringLiteral("1.h,S=5,W=6:2,FST"));
    // A ';2,' separator is kept as it stands, and a name with no info part gets ':2,' appended.
    EXPECT_EQ(withFlags(QStringLiteral("1.h;2,"), QStringLiteral("S")), QStringLiteral("1.h;2,S"));
    EXPECT_EQ(withFlags(QStringLiteral("no-info"), QStringLiteral("S")), QStringLiteral("no-info:2,S"));

    // Each pair is checked both ways. Non-ASCII runs are encoded between '&' and '-', and a
    // literal '&' becomes '&-'.
    const struct {
        const char* decoded;
        const char* encoded;
    } names[] = {{"Grüße", "Gr&APwA3w-e"}, {"A&B", "A&-B"}, {"日本語", "&ZeVnLIqe-"}, {"plain", "plain"}};
    for (const auto& n : names) {
        EXPECT_EQ(encodeModifiedUtf7(QString::fromUtf8(n.decoded)), QLatin1String(n.encoded));
        EXPECT_EQ(decodeModifiedUtf7(QLatin1String(n.encoded)), QString::fromUtf8(n.decoded));
    }
    // A truncated encoded run comes back unchanged rather than partly decoded or dropped.
    EXPECT_EQ(decodeModifiedUtf7(QStringLiteral("bad&AP")), QStringLiteral("bad&AP"));  // shown as it stands
    EXPECT_EQ(decodeModifiedUtf7(QStringLiteral("&APwA3w-")), QStringLiteral("üß"));
}
