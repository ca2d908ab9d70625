/*
 * Turns the bytes of socket reads into whole IMAP responses in two stages. ResponseParser::feed
 * appends bytes to one buffer. ResponseParser::next scans that buffer line by line and steps over
 * each announced literal without copying it, until a line ends with no literal. It then hands the
 * whole response to a Reader, a single-pass cursor that builds the Response and its nested Values.
 * The offsets start_, segment_ and scan_ are shared between feed and next, and feed shifts them
 * whenever it compacts the buffer. Folder names are converted by the maildir modified UTF-7
 * functions.
 */
#include "platform/mail/imap/ImapResponse.h"

#include <cstring>

#include "platform/mail/maildir/Maildir.h"

namespace mv::mail::imap {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits as a number; -1 when empty, not all digits or too long to be a count.
qint64 digits(const char* p, qsizetype n) {
    // Capping at 18 digits keeps v * 10 + 9 within qint64, so a long run of digits is refused as
    // -1 instead of overflowing.
    if (n <= 0 || n > 18) return -1;
    qint64 v = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!isDigit(p[i])) return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// The size of the literal announced at the end of the line p[begin, end) ("{12}", "{12+}",
// "~{12}"); -1 when the line does not end with one.
qint64 literalAtEnd(const char* p, qsizetype begin, qsizetype end) {
    // Walks back from the final '}' over an optional '+' and the digits to a '{'. For "{12}", last
    // is at '2', i stops on '{' and the result is 12. More than 18 digits gives -2, so the caller
    // refuses the line rather than taking it as a line with no literal.
    if (end <= begin || p[end - 1] != '}') return -1;
    qsizetype i = end - 2;
    if (i >= begin && p[i] == '+') --i;
    const qsizetype last = i;
    while (i >= begin && isDigit(p[i])) --i;
    if (i < begin || p[i] != '{' || i == last) return -1;
    return last - i <= 18 ? digits(p + i + 1, last - i) : qint64(-2);
}

class Reader {
public:
    Reader(const QByteArray& bytes, const ParseLimits& limits)
        : p_(bytes.constData()), size_(bytes.size()), limits_(limits) {
        // end_ stops before the final CR LF, so atEnd() and rest() exclude it, while literal() may
        // still read up to size_.
        end_ = size_;
        if (end_ > 0 && p_[end_ - 1] == '\n') --end_;
        if (end_ > 0 && p_[end_ - 1] == '\r') --end_;
    }

    Response response() {
        Response r;
        if (peek() == '+') {
            r.kind = Response::Kind::Continuation;
            ++pos_;
            if (peek() == ' ') ++pos_;
            r.text = rest();
            return r;
        }
        if (peek() == '*') {
            ++pos_;
            space();
            QByteArray word = atom(false);
            // "* 4 EXISTS" gives number 4 and name EXISTS; "* OK ..." has no number, so the first
            // word is the name.
            if (digits(word.constData(), word.size()) >= 0) {
                r.number = digits(word.constData(), word.size());
                space();
                word = atom(false);
            }
            r.name = word.toUpper();
            // Status names carry an optional [code] and free text; any other name is followed by
            // data items, read until the line ends.
            if (r.isStatus()) {
                status(r);
            } else {
                while (skipSpaces()) r.data.push_back(value(0, false));
            }
            return r;
        }
        r.kind = Response::Kind::Tagged;
        r.tag = atom(false);
        if (r.tag.startsWith('+')) fail("a tag that starts with +");
        space();
        r.name = atom(false).toUpper();
        status(r);
        return r;
    }

    // Items up to the end (a response code's arguments).
    std::vector<Value> items() {
        std::vector<Value> out;
        while (skipSpaces()) out.push_back(value(0, true));
        return out;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw ParseError(std::string("IMAP response not understood: ") + what + " at byte " +
                         std::to_string(pos_));
    }
    char peek() const { return pos_ < end_ ? p_[pos_] : '\0'; }
    bool atEnd() const { return pos_ >= end_; }
    void space() {
        if (peek() != ' ') fail("a space expected");
        ++pos_;
    }
    // Skips spaces; false at the end of the response.
    bool skipSpaces() {
        while (peek() == ' ') ++pos_;
        return !atEnd();
    }
    QByteArray rest() {
        const QByteArray out(p_ + pos_, end_ - pos_);
        pos_ = end_;
        return out;
    }

    // Control characters, space, DEL, parentheses, '{' and '"' end an atom. Inside a response code
    // ']' ends it too, so "UIDNEXT 4]" stops before the bracket.
    static bool atomChar(char c, bool inCode) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return false;
        if (c == '(' || c == ')' || c == '{' || c == '"') return false;
        return !(inCode && c == ']');
    }

    // An atom; a section in brackets ("BODY[HEADER.FIELDS (FROM)]<0>") is part of it, spaces and
    // parentheses included.
    QByteArray atom(bool inCode) {
        const qsizetype begin = pos_;
        while (!atEnd()) {
            const char c = p_[pos_];
            // A '[' jumps to the next ']', so "BODY[HEADER.FIELDS (FROM)]<0>" is one atom even
            // with its space and parentheses.
            if (c == '[' && !inCode) {
                const void* close = std::memchr(p_ + pos_, ']', size_t(end_ - pos_));
                if (!close) fail("a section without ]");
                const qsizetype at = static_cast<const char*>(close) - p_;
                if (std::memchr(p_ + pos_, '\n', size_t(at - pos_))) fail("a line end inside a section");
                pos_ = at + 1;
            } else if (atomChar(c, inCode)) {
                ++pos_;
            } else {
                break;
            }
        }
        if (pos_ == begin) fail("an atom expected");
        return QByteArray(p_ + begin, pos_ - begin);
    }

    QByteArray quoted() {
        ++pos_;
        QByteArray out;
        for (;;) {
            if (atEnd()) fail("a quoted string without its end");
            char c = p_[pos_++];
            if (c == '"') return out;
            if (c == '\\') {
                if (atEnd()) fail("a quoted string without its end");
                c = p_[pos_++];
            }
            if (c == '\r' || c == '\n') fail("a line end inside a quoted string");
            out += c;
        }
    }

    // Reads an optional '~', then '{', digits, an optional '+' and '}', then an optional CR and a
    // required LF. The n bytes must end before end_, because the response's own final line end
    // follows them.
    QByteArray literal() {
        if (peek() == '~') ++pos_;
        ++pos_;  // {
        const qsizetype begin = pos_;
        while (isDigit(peek())) ++pos_;
        const qint64 n = digits(p_ + begin, pos_ - begin);
        if (peek() == '+') ++pos_;
        if (n < 0 || peek() != '}') fail("a literal without a size");
        if (n > limits_.maxLiteral) fail("a literal over the size limit");
        ++pos_;
        if (pos_ < size_ && p_[pos_] == '\r') ++pos_;
        if (pos_ >= size_ || p_[pos_] != '\n') fail("a literal not followed by a line end");
        ++pos_;
        // The response's final line end comes after the data.
        if (n > end_ - pos_) fail("a literal cut short");
        const QByteArray out(p_ + pos_, qsizetype(n));
        pos_ += qsizetype(n);
        return out;
    }

    Value value(int depth, bool inCode) {
        Value v;
        const char c = peek();
        if (c == '(') {
            if (depth >= limits_.maxDepth) fail("lists nested too deep");
            ++pos_;
            v.kind = Value::Kind::List;
            for (;;) {
                if (!skipSpaces()) fail("a list without )");
                if (peek() == ')') break;
                v.items.push_back(value(depth + 1, inCode));
            }
            ++pos_;
        } else if (c == '"') {
            v.kind = Value::Kind::String;
            v.text = quoted();
        } else if (c == '{' || (c == '~' && pos_ + 1 < end_ && p_[pos_ + 1] == '{')) {
            v.kind = Value::Kind::String;
            v.text = literal();
        } else {
            v.text = atom(inCode);
            // NIL, in any letter case, becomes a Nil value with empty text, so it differs from the
            // quoted string "NIL".
            v.kind = v.is("NIL") ? Value::Kind::Nil : Value::Kind::Atom;
            if (v.isNil()) v.text.clear();
        }
        return v;
    }

    // "[CODE args] text" of a status response.
    void status(Response& r) {
        if (!skipSpaces()) return;
        if (peek() == '[') {
            ++pos_;
            r.code = atom(true).toUpper();
            const qsizetype begin = pos_;
            bool inQuote = false;
            for (; !atEnd(); ++pos_) {
                const char c = p_[pos_];
                if (c == '\r' || c == '\n') fail("a line end inside a response code");
                if (inQuote && c == '\\') {
                    ++pos_;
                } else if (c == '"') {
                    inQuote = !inQuote;
                } else if (c == ']' && !inQuote) {
                    break;
                }
            }
            if (atEnd()) fail("a response code without ]");
            r.codeText = QByteArray(p_ + begin, pos_ - begin).trimmed();
            ++pos_;
            try {
                // The arguments are read by a second Reader over codeText in code mode, so ']'
                // ends atoms there.
                r.codeArgs = Reader(r.codeText, limits_).items();
            } catch (const ParseError&) {
                r.codeArgs.clear();  // a code of free text; its text is kept
            }
            skipSpaces();
        }
        r.text = rest();
    }

    const char* p_;
    qsizetype size_;
    qsizetype pos_ = 0, end_ = 0;  // end_: before the final line end
    // A reference: the Reader must not outlive the limits it was given.
    const ParseLimits& limits_;
};

}  // namespace

// Only atoms match; a string with the same letters does not.
bool Value::is(const char* word) const {
    return kind == Kind::Atom && text.compare(word, Qt::CaseInsensitive) == 0;
}

qint64 Value::number() const {
    return kind == Kind::Atom ? digits(text.constData(), text.size()) : -1;
}

bool Response::isStatus() const {
    return name == "OK" || name == "NO" || name == "BAD" || name == "BYE" || name == "PREAUTH";
}

// For example "NO [TRYCREATE] No such mailbox". Control characters are removed after decoding, so
// the answer stays on one line, and more than 300 characters are cut to 300 followed by "...".
QString Response::answer() const {
    QByteArray out = name;
    if (!code.isEmpty()) out += " [" + code + (codeText.isEmpty() ? "" : " " + codeText) + "]";
    if (!text.isEmpty()) out += " " + text;
    QString s = QString::fromUtf8(out);
    s.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    if (s.size() > 300) s = s.left(300) + QStringLiteral("...");
    return s;
}

// The stored offsets are positions in buf_, so removing the start_ bytes already handed out must
// shift all three by start_. For example, with 1000 bytes and start_ at 600, 600 bytes go and
// scan_ 900 becomes 300.
void ResponseParser::feed(const char* data, qsizetype size) {
    // What was given already is dropped once it is most of the buffer.
    if (start_ > 0 && start_ >= buf_.size() / 2) {
        buf_.remove(0, start_);
        segment_ -= start_;
        scan_ -= start_;
        start_ = 0;
    }
    buf_.append(data, size);
}

// Example "* 1 FETCH (BODY[] {5}\r\nhello)\r\n": the first line ends in {5}, so literalLeft_ and
// literals_ become 5. The five bytes are stepped over, even across several feeds, and segment_
// moves to ')'. The next line has no literal, so the whole response is parsed.
std::optional<Response> ResponseParser::next() {
    for (;;) {
        if (literalLeft_ > 0) {
            const qint64 take = qMin<qint64>(literalLeft_, buf_.size() - scan_);
            scan_ += qsizetype(take);
            literalLeft_ -= take;
            if (literalLeft_ > 0) return std::nullopt;
            segment_ = scan_;
        }
        const qsizetype nl = buf_.indexOf('\n', scan_);
        if (nl < 0) {
            scan_ = buf_.size();
            // Literal bytes are subtracted, so maxText bounds only the text outside literals,
            // checked even before the line has ended.
            if (scan_ - start_ - literals_ > limits_.maxText) throw ParseError("IMAP response line too long");
            return std::nullopt;
        }
        if (nl + 1 - start_ - literals_ > limits_.maxText) throw ParseError("IMAP response line too long");
        qsizetype lineEnd = nl;
        if (lineEnd > segment_ && buf_.at(lineEnd - 1) == '\r') --lineEnd;
        const qint64 literal = literalAtEnd(buf_.constData(), segment_, lineEnd);
        scan_ = nl + 1;
        // maxLiteral - literals_ bounds all literals of one response together, checked as each
        // size is announced and before any of its bytes arrive.
        if (literal == -2 || literal > limits_.maxLiteral - literals_)
            throw ParseError("IMAP literal over the size limit");
        if (literal > 0) {
            literalLeft_ = literal;
            literals_ += literal;
            continue;
        }
        // A zero-length literal still continues the response on the next line; only the marker's
        // line is left behind.
        if (literal == 0) {
            segment_ = scan_;
            continue;
        }
        // segment_ and literals_ are reset with start_, so the next response is scanned from
        // scratch.
        const QByteArray whole = buf_.mid(start_, scan_ - start_);
        start_ = segment_ = scan_;
        literals_ = 0;
        return parseResponse(whole, limits_);
    }
}

Response parseResponse(const QByteArray& bytes, const ParseLimits& limits) {
    return Reader(bytes, limits).response();
}

// Decoding is left to the maildir helper; the name is first read as UTF-8.
QString folderFromWire(const QByteArray& name) {
    return maildir::decodeModifiedUtf7(QString::fromUtf8(name));
}

QByteArray folderToWire(const QString& name) {
    return maildir::encodeModifiedUtf7(name).toUtf8();
}

}  // namespace mv::mail::imap
