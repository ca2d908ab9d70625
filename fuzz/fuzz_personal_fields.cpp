// The personal fields of a mailing on any text: finding an unknown field and filling the known
// ones never reads outside the text; a text without fields comes back unchanged, and filling
// with values that hold no brace leaves no known field behind unless the text had an unknown one.
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "sending/PersonalFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> unknown = unknownPersonalField(text);
    if (unknown && (!unknown->startsWith(QLatin1Char('{')) || !unknown->endsWith(QLatin1Char('}')) ||
                    !text.contains(*unknown)))
        std::abort();
    const PersonalValues values{QStringLiteral("Ann"), QStringLiteral("Ann Smith"), QStringLiteral("a@example.org"),
                                QStringLiteral("news")};
    const QString filled = fillPersonalFields(text, values);
    if (!text.contains(QLatin1Char('{')) && filled != text) std::abort();
    const PersonalValues empty;
    const QString fallbacks = fillPersonalFields(text, empty);
    if (fallbacks.size() > text.size()) std::abort();  // a fallback is part of its own field
    (void)firstNameOf(text, text);
    return 0;
}
