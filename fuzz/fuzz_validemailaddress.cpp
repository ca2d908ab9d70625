// validemailaddress on any text, with an except.txt list from the same input. The first line is
// the address, the other lines the except.txt patterns. Besides never crashing, the one-pass
// pattern matcher must agree with a plain search for each pattern.
#include <cstdint>
#include <cstdlib>

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "records/TextFile.h"
#include "processing/AddressRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv;
    QStringList lines = splitLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (lines.isEmpty()) lines << QString();
    const QString address = lines.takeFirst();
    Settings settings;
    const RuleList none(true, {});
    const RuleList except(true, lines);

    const bool plainRules = validemailaddress(settings, none, address, true);
    bool expected = plainRules;
    const QString lower = address.toLower();
    for (const QString& p : lines)
        if (!p.isEmpty() && lower.contains(p)) expected = false;
    if (validemailaddress(settings, except, address, true) != expected) std::abort();
    // The patterns and the "mial" rule only ever refuse more.
    if (plainRules && !validemailaddress(settings, none, address, false)) std::abort();
    settings.Except = false;
    if (!validemailaddress(settings, except, address, true)) std::abort();
    return 0;
}
