#pragma once
// What an IMAP server says, read as it arrives. The parser takes the bytes of any number of socket
// reads and gives one whole response at a time: a tagged status ("A7 OK ..."), an untagged status
// or data ("* OK [UIDVALIDITY 3]", "* 4 EXISTS", "* LIST (\Noselect) "/" Lists") or a
// continuation request ("+ ..."). A literal ({n} and n bytes) may arrive in pieces over many reads;
// a response is given only when every literal in it is complete. Sizes are bounded: a literal
// announced larger than the limit, lists nested too deep or a line that never ends are refused
// with ParseError before anything is allocated for them.
#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace mv::mail::imap {

// One item of a response: an atom (numbers, flags and keywords included), a string (quoted or a
// literal), NIL, or a parenthesised list of items.
struct Value {
    enum class Kind { Atom, String, Nil, List };
    Kind kind = Kind::Nil;
    QByteArray text;           // the atom or the string's bytes
    std::vector<Value> items;  // a list's items

    bool isList() const { return kind == Kind::List; }
    bool isNil() const { return kind == Kind::Nil; }
    // An atom equal to word, without regard to letter case.
    bool is(const char* word) const;
    // An atom of decimal digits as a number; -1 for anything else.
    qint64 number() const;
    bool operator==(const Value&) const = default;
};

struct Response {
    enum class Kind { Tagged, Untagged, Continuation };
    Kind kind = Kind::Untagged;
    QByteArray tag;
    qint64 number = -1;  // the number of "* 12 EXISTS" or "* 3 FETCH (...)"
    // In upper case: OK, NO, BAD, BYE or PREAUTH for a status; else the data's name (EXISTS,
    // FETCH, LIST, SEARCH, CAPABILITY, ...).
    QByteArray name;
    // A status's response code: "[APPENDUID 38505 3955]" gives APPENDUID and the two numbers.
    // codeText is the code's text as sent; codeArgs is empty when that text is not made of items.
    QByteArray code;
    QByteArray codeText;
    std::vector<Value> codeArgs;
    QByteArray text;          // the human-readable text of a status or a continuation
    std::vector<Value> data;  // the items after a data response's name

    bool isStatus() const;
    bool ok() const { return name == "OK"; }
    // The status as the server put it, for messages to the operator ("NO [TRYCREATE] No such
    // mailbox"): control characters dropped, and cut short when long.
    QString answer() const;
    bool operator==(const Response&) const = default;
};

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ParseLimits {
    qint64 maxLiteral = qint64(512) << 20;  // the literals of one response together (message bodies)
    qint64 maxText = qint64(64) << 20;      // the bytes of a response outside its literals
    int maxDepth = 64;                      // parenthesised lists inside one another
};

class ResponseParser {
public:
    explicit ResponseParser(ParseLimits limits = {}) : limits_(limits) {}

    void feed(const char* data, qsizetype size);
    void feed(const QByteArray& bytes) { feed(bytes.constData(), bytes.size()); }
    // The next complete response; nothing while it has not all arrived. Throws ParseError on
    // bytes that are not an IMAP response (the parser cannot go on after that).
    std::optional<Response> next();
    // Bytes received and not yet given as part of a response.
    qsizetype pending() const { return buf_.size() - start_; }

private:
    ParseLimits limits_;
    QByteArray buf_;
    qsizetype start_ = 0;    // where the response being gathered begins
    qsizetype segment_ = 0;  // where its current line begins (after the last literal)
    qsizetype scan_ = 0;     // how far it has been looked at
    qint64 literalLeft_ = 0;
    qint64 literals_ = 0;  // bytes of its literals so far
};

// Parses one complete response (its final line end included).
Response parseResponse(const QByteArray& bytes, const ParseLimits& limits = {});

// Folder names travel in modified UTF-7. A name the server sent that is not valid modified
// UTF-7 is taken as UTF-8.
QString folderFromWire(const QByteArray& name);
QByteArray folderToWire(const QString& name);

}  // namespace mv::mail::imap
