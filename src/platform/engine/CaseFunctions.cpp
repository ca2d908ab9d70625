/*
 * Implements the two SQL functions the header describes: each first tries a byte-by-byte path for
 * plain ASCII input and otherwise converts to QString and uses Qt's full Unicode case folding.
 * registerCaseFunctions attaches them to one connection, so it has to run on every connection
 * before any SQL names them.
 */
#include "platform/engine/CaseFunctions.h"

#include <QString>

namespace mv::engine {

namespace {

QString argText(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    // A NULL value has no text pointer and gives a null QString.
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // ASCII text folds to its lower case, byte for byte: no conversion for the common address.
    const auto* p = reinterpret_cast<const unsigned char*>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    char buffer[256];
    if (p && n <= int(sizeof buffer)) {
        bool ascii = true;
        for (int i = 0; i < n && ascii; ++i) {
            const unsigned char c = p[i];
            ascii = c < 0x80;
            buffer[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (ascii) {
            sqlite3_result_text(ctx, buffer, n, SQLITE_TRANSIENT);
            return;
        }
    }
    const QByteArray folded = argText(argv[0]).toCaseFolded().toUtf8();
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

void prefixFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // An ASCII prefix: compared byte by byte, the text's ASCII letters folded to lower case; a
    // non-ASCII byte within the prefix's length needs the full folding below.
    const auto* t = reinterpret_cast<const unsigned char*>(sqlite3_value_text(argv[0]));
    const auto* f = reinterpret_cast<const unsigned char*>(sqlite3_value_text(argv[1]));
    const int tn = sqlite3_value_bytes(argv[0]), fn = sqlite3_value_bytes(argv[1]);
    if (t && f) {
        bool ascii = true;
        int i = 0;
        for (; i < fn && ascii; ++i) ascii = f[i] < 0x80;
        if (ascii) {
            // A text shorter than the prefix cannot match: the loop does not run and 0 is
            // returned. Letters of the second argument are not lowered, so an uppercase "Bob"
            // there never matches.
            bool match = tn >= fn;
            for (i = 0; i < fn && match && ascii; ++i) {
                const unsigned char c = t[i];
                ascii = c < 0x80;
                match = (c >= 'A' && c <= 'Z' ? c + 32 : c) == f[i];
            }
            if (ascii) {
                sqlite3_result_int(ctx, match ? 1 : 0);
                return;
            }
        }
    }
    sqlite3_result_int(ctx, argText(argv[0]).toCaseFolded().startsWith(argText(argv[1])) ? 1 : 0);
}

}  // namespace

void registerCaseFunctions(sqlite3* db) {
    // DETERMINISTIC lets SQLite use them where equal input must give equal output, such as index
    // expressions; INNOCUOUS lets triggers and views call them.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "mv_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "mv_prefix", 2, flags, nullptr, prefixFunction, nullptr, nullptr, nullptr);
}

}  // namespace mv::engine
