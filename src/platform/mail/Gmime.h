#pragma once
// GMime for the mail layer: one process-wide initialisation and owning pointers for the objects
// GMime hands over ("transfer full": *_new*, construct_message). Borrowed results of getters are
// never wrapped. Kept out of headers that callers include, so GLib's "signals" member never meets Qt.
#include <gmime/gmime.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace mv::mail::gm {

// Calls g_mime_init once per process (and g_mime_shutdown at exit).
void ensureInit();

struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Ptr = std::unique_ptr<T, Unref>;

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* p) const {
        if (p) g_mime_format_options_free(p);
    }
};
using FormatOptions = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

struct ParserOptionsFree {
    void operator()(GMimeParserOptions* p) const {
        if (p) g_mime_parser_options_free(p);
    }
};
using ParserOptions = std::unique_ptr<GMimeParserOptions, ParserOptionsFree>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

inline QString fromUtf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// The part's bytes with the transfer encoding removed (charset untouched).
QByteArray decodedContent(GMimePart* part);

// Parser options that decode raw 8-bit headers as UTF-8, else windows-1252.
GMimeParserOptions* parserOptions();

}  // namespace mv::mail::gm
