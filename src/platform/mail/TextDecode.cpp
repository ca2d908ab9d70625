#include "platform/mail/TextDecode.h"

#include "platform/mail/Gmime.h"

#include <QHash>
#include <cstring>
#include <string>

namespace mv::mail {

namespace {

// windows-1252 meanings of 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QByteArray normalizedCharset(const QByteArray& charset) {
    QByteArray c = charset.trimmed().toLower();
    if (c.size() >= 2 && c.startsWith('"') && c.endsWith('"')) c = c.mid(1, c.size() - 2);
    return c;
}

bool isLatin1Label(const QByteArray& c) {
    return c.isEmpty() || c == "us-ascii" || c == "ascii" || c == "iso-8859-1" || c == "iso8859-1" ||
           c == "latin1" || c == "latin-1" || c == "l1" || c == "iso_8859-1" || c == "windows-1252" ||
           c == "cp1252" || c == "x-unknown" || c == "unknown-8bit" || c == "x-user-defined" ||
           c == "ansi_x3.4-1968";
}

bool validUtf8(const QByteArray& bytes) {
    // Most text is ASCII: eight bytes at a time up to the first byte that is not (or is NUL,
    // which GLib does not count as valid either), and GLib's check from there on.
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        constexpr quint64 kLow = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        if ((w & kHigh) || ((w - kLow) & ~w & kHigh)) break;
    }
    return g_utf8_validate(p + i, n - i, nullptr);
}

}  // namespace

QString fromWindows1252(const QByteArray& bytes) {
    // Latin-1 gives every byte its own code point; only 0x80..0x9F differ.
    return fixC1(QString::fromLatin1(bytes));
}

QString fixC1(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u >= 0x80 && u < 0xA0) {
            const char16_t m = kCp1252High[u - 0x80];
            text[i] = QChar(m ? m : char16_t(0xFFFD));
        }
    }
    return text;
}

QString headerText(QString text) {
    text = fixC1(std::move(text));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029) text[i] = QLatin1Char(' ');
    }
    return text;
}

QString decodeText(const QByteArray& bytes, const QByteArray& charsetIn) {
    const QByteArray c = normalizedCharset(charsetIn);
    if (c == "utf-8" || c == "utf8")
        return validUtf8(bytes) ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
    if (isLatin1Label(c)) {
        // Unlabelled 8-bit text is often UTF-8 after all; a valid UTF-8 run of non-ASCII bytes
        // practically never arises from windows-1252 text.
        if (c.isEmpty() || c == "us-ascii" || c == "ascii" || c == "x-unknown" || c == "unknown-8bit")
            if (validUtf8(bytes)) return QString::fromUtf8(bytes);
        return fromWindows1252(bytes);
    }
    gsize written = 0;
    GError* error = nullptr;
    gm::ensureInit();
    const char* iconvName = g_mime_charset_iconv_name(c.constData());
    gchar* out = g_convert_with_fallback(bytes.constData(), bytes.size(), "UTF-8", iconvName, "\xEF\xBF\xBD",
                                         nullptr, &written, &error);
    if (out) {
        QString text = fixC1(QString::fromUtf8(out, qsizetype(written)));
        g_free(out);
        return text;
    }
    if (error) g_error_free(error);
    // Unknown charset or bytes it does not allow: keep what is valid, mark the rest.
    if (validUtf8(bytes)) return QString::fromUtf8(bytes);
    gchar* valid = g_utf8_make_valid(bytes.constData(), bytes.size());
    QString text = fixC1(QString::fromUtf8(valid));
    g_free(valid);
    return text;
}

QStringList textLines(const QString& text) {
    QStringList lines;
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && p[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

QString toCrLf(const QString& text) {
    // Every message read has its body go through here. Text with LF alone (as Maildir files hold
    // it) is copied a line at a time, each line break found by Qt's vectorised search.
    const QStringView view(text);
    if (!view.contains(u'\r')) {
        if (!view.contains(u'\n')) return text;
        const char16_t* in = view.utf16();
        std::u16string out;
        out.reserve(size_t(view.size() + view.size() / 16 + 16));
        qsizetype from = 0;
        for (qsizetype lf; (lf = view.indexOf(u'\n', from)) >= 0; from = lf + 1) {
            out.append(in + from, size_t(lf - from));
            out.append(u"\r\n", 2);
        }
        out.append(in + from, size_t(view.size() - from));
        return QString::fromUtf16(out.data(), qsizetype(out.size()));
    }
    // Otherwise the breaks to complete are counted first (none: the text as it is), and the text
    // is written once into a string of its final size.
    const qsizetype n = text.size();
    const auto* in = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype added = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (in[i] == u'\n' && (i == 0 || in[i - 1] != u'\r')) ++added;
        if (in[i] == u'\r' && (i + 1 == n || in[i + 1] != u'\n')) ++added;
    }
    if (added == 0) return text;
    QString out(n + added, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ch = in[i];
        if (ch == u'\r' || ch == u'\n') {
            *o++ = u'\r';
            *o++ = u'\n';
            if (ch == u'\r' && i + 1 < n && in[i + 1] == u'\n') ++i;
        } else {
            *o++ = ch;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// HTML to text

namespace {

const QHash<QString, char16_t>& namedEntities() {
    static const QHash<QString, char16_t> table = [] {
        QHash<QString, char16_t> t;
        const struct {
            const char* name;
            char16_t code;
        } entries[] = {
            {"amp", '&'},       {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
            {"apos", '\''},     {"nbsp", 0xA0},     {"iexcl", 0xA1},   {"cent", 0xA2},
            {"pound", 0xA3},    {"curren", 0xA4},   {"yen", 0xA5},     {"brvbar", 0xA6},
            {"sect", 0xA7},     {"uml", 0xA8},      {"copy", 0xA9},    {"ordf", 0xAA},
            {"laquo", 0xAB},    {"not", 0xAC},      {"shy", 0xAD},     {"reg", 0xAE},
            {"macr", 0xAF},     {"deg", 0xB0},      {"plusmn", 0xB1},  {"sup2", 0xB2},
            {"sup3", 0xB3},     {"acute", 0xB4},    {"micro", 0xB5},   {"para", 0xB6},
            {"middot", 0xB7},   {"cedil", 0xB8},    {"sup1", 0xB9},    {"ordm", 0xBA},
            {"raquo", 0xBB},    {"frac14", 0xBC},   {"frac12", 0xBD},  {"frac34", 0xBE},
            {"iquest", 0xBF},   {"Agrave", 0xC0},   {"Aacute", 0xC1},  {"Acirc", 0xC2},
            {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},   {"AElig", 0xC6},
            {"Ccedil", 0xC7},   {"Egrave", 0xC8},   {"Eacute", 0xC9},  {"Ecirc", 0xCA},
            {"Euml", 0xCB},     {"Igrave", 0xCC},   {"Iacute", 0xCD},  {"Icirc", 0xCE},
            {"Iuml", 0xCF},     {"ETH", 0xD0},      {"Ntilde", 0xD1},  {"Ograve", 0xD2},
            {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Otilde", 0xD5},  {"Ouml", 0xD6},
            {"times", 0xD7},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},  {"Uacute", 0xDA},
            {"Ucirc", 0xDB},    {"Uuml", 0xDC},     {"Yacute", 0xDD},  {"THORN", 0xDE},
            {"szlig", 0xDF},    {"agrave", 0xE0},   {"aacute", 0xE1},  {"acirc", 0xE2},
            {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},   {"aelig", 0xE6},
            {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},  {"ecirc", 0xEA},
            {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},  {"icirc", 0xEE},
            {"iuml", 0xEF},     {"eth", 0xF0},      {"ntilde", 0xF1},  {"ograve", 0xF2},
            {"oacute", 0xF3},   {"ocirc", 0xF4},    {"otilde", 0xF5},  {"ouml", 0xF6},
            {"divide", 0xF7},   {"oslash", 0xF8},   {"ugrave", 0xF9},  {"uacute", 0xFA},
            {"ucirc", 0xFB},    {"uuml", 0xFC},     {"yacute", 0xFD},  {"thorn", 0xFE},
            {"yuml", 0xFF},     {"OElig", 0x152},   {"oelig", 0x153},  {"Scaron", 0x160},
            {"scaron", 0x161},  {"Yuml", 0x178},    {"fnof", 0x192},   {"circ", 0x2C6},
            {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},  {"thinsp", 0x2009},
            {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},   {"rlm", 0x200F},
            {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018}, {"rsquo", 0x2019},
            {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"bdquo", 0x201E},
            {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},  {"hellip", 0x2026},
            {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033}, {"lsaquo", 0x2039},
            {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122}, {"larr", 0x2190},
            {"uarr", 0x2191},   {"rarr", 0x2192},   {"darr", 0x2193},  {"harr", 0x2194},
            {"minus", 0x2212},  {"le", 0x2264},     {"ge", 0x2265},    {"ne", 0x2260},
            {"infin", 0x221E},  {"alpha", 0x3B1},   {"beta", 0x3B2},   {"gamma", 0x3B3},
            {"delta", 0x3B4},   {"pi", 0x3C0},      {"mu", 0x3BC},     {"Omega", 0x3A9},
            {"omega", 0x3C9},
        };
        for (const auto& e : entries) t.insert(QString::fromLatin1(e.name), e.code);
        return t;
    }();
    return table;
}

// Elements whose start or end begins a new line.
bool isBlock(const QString& tag) {
    static const QStringList blocks = {
        QStringLiteral("p"),          QStringLiteral("div"),    QStringLiteral("br"),
        QStringLiteral("tr"),         QStringLiteral("li"),     QStringLiteral("ul"),
        QStringLiteral("ol"),         QStringLiteral("table"),  QStringLiteral("h1"),
        QStringLiteral("h2"),         QStringLiteral("h3"),     QStringLiteral("h4"),
        QStringLiteral("h5"),         QStringLiteral("h6"),     QStringLiteral("pre"),
        QStringLiteral("blockquote"), QStringLiteral("hr"),     QStringLiteral("dl"),
        QStringLiteral("dt"),         QStringLiteral("dd"),     QStringLiteral("title"),
        QStringLiteral("address"),    QStringLiteral("center"), QStringLiteral("section"),
        QStringLiteral("article"),    QStringLiteral("header"), QStringLiteral("footer"),
        QStringLiteral("form"),       QStringLiteral("body"),   QStringLiteral("html"),
        QStringLiteral("fieldset"),   QStringLiteral("nav")};
    return blocks.contains(tag);
}

// Elements that may stand in a document's head; any other element ends it.
bool isHeadElement(const QString& tag) {
    static const QStringList head = {QStringLiteral("meta"),     QStringLiteral("link"),
                                     QStringLiteral("base"),     QStringLiteral("title"),
                                     QStringLiteral("style"),    QStringLiteral("script"),
                                     QStringLiteral("noscript"), QStringLiteral("template")};
    return head.contains(tag);
}

// Appends a code point (surrogates and NUL never reach the text).
void appendCodePoint(QString& out, uint cp) {
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        out += QChar(0xFFFD);
        return;
    }
    if (cp >= 0x80 && cp < 0xA0) {  // browsers read these as windows-1252
        out += fixC1(QString(QChar(char16_t(cp))));
        return;
    }
    const char32_t c = cp;
    out += QString::fromUcs4(&c, 1);
}

// Decodes a character reference starting at html[i] == '&'; advances i past it.
void decodeReference(const QString& html, qsizetype& i, QString& out) {
    const qsizetype n = html.size();
    qsizetype j = i + 1;
    if (j < n && html.at(j) == QLatin1Char('#')) {
        ++j;
        bool hex = false;
        if (j < n && (html.at(j) == QLatin1Char('x') || html.at(j) == QLatin1Char('X'))) {
            hex = true;
            ++j;
        }
        const qsizetype start = j;
        while (j < n && j - start < 8 &&
               (hex ? isxdigit(html.at(j).toLatin1()) && html.at(j).unicode() < 128 : html.at(j).isDigit()))
            ++j;
        if (j == start) {
            out += QLatin1Char('&');
            ++i;
            return;
        }
        bool ok = false;
        const uint cp = html.mid(start, j - start).toUInt(&ok, hex ? 16 : 10);
        appendCodePoint(out, ok ? cp : 0xFFFD);
        if (j < n && html.at(j) == QLatin1Char(';')) ++j;
        i = j;
        return;
    }
    const qsizetype start = j;
    while (j < n && j - start < 10 && html.at(j).unicode() < 128 && html.at(j).isLetterOrNumber()) ++j;
    const auto& table = namedEntities();
    // Longest known name first, so that "&notit;" reads as "&not" followed by "it;".
    for (qsizetype len = j - start; len > 0; --len) {
        const auto it = table.constFind(html.mid(start, len));
        if (it != table.constEnd()) {
            out += QChar(it.value());
            i = start + len;
            if (i < n && html.at(i) == QLatin1Char(';')) ++i;
            return;
        }
    }
    out += QLatin1Char('&');
    ++i;
}

class HtmlTextWriter {
public:
    void text(const QString& s, bool pre) {
        const auto* p = reinterpret_cast<const char16_t*>(s.constData());
        const qsizetype n = s.size();
        // Written in place: at most every character and the blank pending before them.
        const size_t len = out_.size();
        out_.resize(len + size_t(n) + 1);
        char16_t* o = out_.data() + len;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t ch = p[i];
            if (pre) {
                if (ch == u'\r') continue;
                if (ch == u'\n') {
                    *o++ = u'\n';
                    atLineStart_ = true;
                    pendingSpace_ = false;
                    continue;
                }
            } else if (ch != 0xA0 && QChar::isSpace(ch)) {
                if (!atLineStart_) pendingSpace_ = true;
                continue;
            }
            if (pendingSpace_) *o++ = u' ';
            pendingSpace_ = false;
            *o++ = ch == 0xA0 ? u' ' : ch;
            atLineStart_ = false;
        }
        out_.resize(size_t(o - out_.data()));
    }
    // A line break; forced breaks (<br>, <pre> lines) may leave empty lines, block breaks do not
    // stack up more than one empty line.
    // A line break: <br> and the lines of <pre> always give one; the edges of block elements
    // only end a line that has text, so that nested blocks never stack up empty lines.
    void newline(bool forced) {
        pendingSpace_ = false;
        if (!forced && atLineStart_) return;
        out_ += u'\n';
        atLineStart_ = true;
    }
    QString result() const {
        size_t end = out_.size();
        while (end > 0 && out_[end - 1] == u'\n') --end;
        return QString::fromUtf16(out_.data(), qsizetype(end));
    }

private:
    // A standard string: text() writes into it in place, and a character appended by
    // newline() costs a few instructions, not a call.
    std::u16string out_;
    bool atLineStart_ = true;
    bool pendingSpace_ = false;
};

}  // namespace

QString htmlToText(const QString& html) {
    HtmlTextWriter w;
    const qsizetype n = html.size();
    qsizetype i = 0;
    int preDepth = 0;
    // The head holds no text of the message. It ends at </head>, at <body>, at any element that
    // does not belong in a head, or at text that is not blank, so that a message whose head is
    // never closed still shows its text.
    bool inHead = false;
    QString run;
    QString tag;
    auto flushRun = [&] {
        if (inHead) {
            for (QChar c : run)
                if (!c.isSpace()) inHead = false;
            if (inHead) run.clear();
        }
        if (!run.isEmpty()) w.text(run, preDepth > 0);
        run.resize(0);  // keeps its capacity for the next run
    };
    while (i < n) {
        const QChar ch = html.at(i);
        if (ch == QLatin1Char('&')) {
            decodeReference(html, i, run);
            continue;
        }
        if (ch != QLatin1Char('<')) {
            // Text up to the next tag or character reference, in one piece.
            qsizetype end = i + 1;
            while (end < n && html.at(end) != QLatin1Char('<') && html.at(end) != QLatin1Char('&')) ++end;
            run.append(QStringView(html).mid(i, end - i));
            i = end;
            continue;
        }
        // Comments, declarations and processing instructions.
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            flushRun();
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        if (i + 1 < n && (html.at(i + 1) == QLatin1Char('!') || html.at(i + 1) == QLatin1Char('?'))) {
            flushRun();
            const qsizetype end = html.indexOf(QLatin1Char('>'), i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // A tag: "<" name or "</" name; anything else is text.
        qsizetype j = i + 1;
        const bool closing = j < n && html.at(j) == QLatin1Char('/');
        if (closing) ++j;
        const qsizetype nameStart = j;
        while (j < n && html.at(j).unicode() < 128 && (html.at(j).isLetterOrNumber())) ++j;
        if (j == nameStart) {
            run += ch;
            ++i;
            continue;
        }
        // The name in lower case (ASCII letters and digits only), in a string kept from tag to tag.
        tag.resize(j - nameStart);
        char16_t* name = reinterpret_cast<char16_t*>(tag.data());
        for (qsizetype k = 0; k < tag.size(); ++k) {
            const char16_t c = html.at(nameStart + k).unicode();
            name[k] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        }
        // Skip to the end of the tag, honouring quoted attribute values.
        QChar quote;
        while (j < n) {
            const QChar c = html.at(j);
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
            ++j;
        }
        i = j < n ? j + 1 : n;
        flushRun();
        if (tag == QLatin1String("head")) {
            inHead = !closing;
            continue;
        }
        if (inHead && !isHeadElement(tag)) inHead = false;
        if (!closing && (tag == QLatin1String("script") || tag == QLatin1String("style") ||
                         tag == QLatin1String("title"))) {
            // Their content is not text of the message.
            const QString endTag = QStringLiteral("</") + tag;
            const qsizetype end = html.indexOf(endTag, i, Qt::CaseInsensitive);
            if (end < 0) {
                i = n;
            } else {
                const qsizetype close = html.indexOf(QLatin1Char('>'), end);
                i = close < 0 ? n : close + 1;
            }
            continue;
        }
        if (tag == QLatin1String("pre")) preDepth = qMax(0, preDepth + (closing ? -1 : 1));
        if (tag == QLatin1String("br")) {
            w.newline(true);
        } else if (tag == QLatin1String("td") || tag == QLatin1String("th")) {
            if (closing) w.text(QStringLiteral(" "), false);
        } else if (isBlock(tag)) {
            w.newline(false);
            if (!closing && tag == QLatin1String("li")) w.text(QStringLiteral("- "), true);
        }
    }
    flushRun();
    return w.result();
}

}  // namespace mv::mail
