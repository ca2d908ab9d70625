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

QByteArray decodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    Ptr<GMimeStream> mem(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, mem.get()) < 0) return {};
    GByteArray* ba = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return ba ? QByteArray(reinterpret_cast<const char*>(ba->data), qsizetype(ba->len)) : QByteArray();
}

}  // namespace mv::mail::gm
