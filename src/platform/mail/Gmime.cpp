#include "platform/mail/Gmime.h"

#include <mutex>

namespace mv::mail::gm {

namespace {

struct Runtime {
    Runtime() {
        g_mime_init();
        options = g_mime_parser_options_new();
        static const char* fallback[] = {"utf-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(options, fallback);
        g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    }
    ~Runtime() {
        g_mime_parser_options_free(options);
        g_mime_shutdown();
    }
    GMimeParserOptions* options = nullptr;
};

Runtime& runtime() {
    static Runtime r;
    return r;
}

}  // namespace

void ensureInit() {
    (void)runtime();
}

GMimeParserOptions* parserOptions() {
    return runtime().options;
}

namespace {

// The bytes of a stream from its start; false when it cannot be read.
bool readWhole(GMimeStream* stream, QByteArray& out) {
    if (!stream || g_mime_stream_reset(stream) < 0) return false;
    // Into place: the length the stream gives, then more room as long as it goes on.
    out.resize(qMax<qsizetype>(qsizetype(g_mime_stream_length(stream)), 0) + 1);
    qsizetype done = 0;
    ssize_t n;
    while ((n = g_mime_stream_read(stream, out.data() + done, size_t(out.size() - done))) > 0) {
        done += n;
        if (done == out.size()) out.resize(done * 2);
    }
    out.truncate(done);
    g_mime_stream_reset(stream);
    return n == 0;
}

}  // namespace

QByteArray decodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    switch (g_mime_data_wrapper_get_encoding(content)) {
        case GMIME_CONTENT_ENCODING_DEFAULT:
        case GMIME_CONTENT_ENCODING_7BIT:
        case GMIME_CONTENT_ENCODING_8BIT:
        case GMIME_CONTENT_ENCODING_BINARY: {
            // Nothing to undo: the bytes are taken as they stand, without the filter stream and
            // the memory stream of a copy through GMime (most text parts, for every message read).
            QByteArray out;
            if (readWhole(g_mime_data_wrapper_get_stream(content), out)) return out;
            break;
        }
        default:
            break;
    }
    Ptr<GMimeStream> mem(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, mem.get()) < 0) return {};
    GByteArray* ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return ba ? QByteArray(reinterpret_cast<const char*>(ba->data), qsizetype(ba->len)) : QByteArray();
}

}  // namespace mv::mail::gm
