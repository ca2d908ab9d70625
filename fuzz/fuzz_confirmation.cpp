// The confirmation tokens of a message and the fields of the confirmation texts, on any text:
// the input's lines are the message (line 0 its subject) and also the text whose fields are
// filled.
#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

#include "mailbox/Confirmation.h"
#include "records/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines;
    for (const QByteArray& line : bytes.split('\n')) lines << decodeLine(line);
    static const QRegularExpression form(QStringLiteral("^MVC-[0-9a-f]{32}$"));
    const QStringList tokens = confirmationTokens(lines);
    for (const QString& t : tokens) {
        // Every token is well formed, stands in the message and is found once.
        if (!form.match(t).hasMatch() || tokens.count(t) != 1) std::abort();
        bool seen = false;
        for (const QString& line : lines) seen = seen || line.contains(t.mid(4), Qt::CaseInsensitive);
        if (!seen) std::abort();
    }
    engine::Entry e;
    e.Item = lines.value(0);
    e.Category = lines.value(1);
    const QString text = lines.join(QLatin1Char('\n'));
    const QString filled = confirmationFields(text, QStringLiteral("MVC-0"), e, 7);
    // Without fields the text stays as it is.
    if (!text.contains(QLatin1Char('%')) && filled != text) std::abort();
    return 0;
}
