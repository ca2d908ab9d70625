// The IMAP response parser on any bytes from a server. The first byte sets the size of the reads
// the rest arrives in (0: all at once). However the bytes are cut, the parser gives the same
// responses and stops with ParseError at the same response; it never reads outside the bytes
// and never holds more than the limits allow. Folder names from the responses go through the
// modified UTF-7 decoder, and every decoded name encodes and decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mail/imap/ImapResponse.h"

using namespace mv::mail::imap;

namespace {

const ParseLimits kLimits{1 << 16, 1 << 12, 32};

struct Outcome {
    std::vector<Response> responses;
    bool refused = false;
};

Outcome parse(const QByteArray& bytes, qsizetype piece) {
    Outcome out;
    ResponseParser parser(kLimits);
    for (qsizetype at = 0; at < bytes.size() && !out.refused; at += piece) {
        parser.feed(bytes.constData() + at, qMin(piece, bytes.size() - at));
        try {
            while (std::optional<Response> r = parser.next()) out.responses.push_back(std::move(*r));
        } catch (const ParseError&) {
            out.refused = true;
        }
        if (!out.refused && parser.pending() > kLimits.maxLiteral + kLimits.maxText + piece) std::abort();
    }
    return out;
}

void checkName(const QByteArray& wire) {
    const QString name = folderFromWire(wire);
    if (folderFromWire(folderToWire(name)) != name) std::abort();
}

void visit(const Value& v) {
    if (v.kind == Value::Kind::String || v.kind == Value::Kind::Atom) checkName(v.text);
    for (const Value& item : v.items) visit(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const Outcome whole = parse(bytes, qMax<qsizetype>(1, bytes.size()));
    const Outcome pieces = parse(bytes, data[0] == 0 ? qMax<qsizetype>(1, bytes.size()) : data[0]);
    if (whole.refused != pieces.refused || whole.responses != pieces.responses) std::abort();
    for (const Response& r : whole.responses) {
        (void)r.answer();
        for (const Value& v : r.data) visit(v);
        for (const Value& v : r.codeArgs) visit(v);
    }
    return 0;
}
