/*
 * Cuts one line at a delimiter into words, each trimmed by trimText and stripped of one
 * surrounding quote.
 */
#include "processing/WordSplit.h"

#include "processing/AddressRules.h"

namespace mv {

QStringList splitWords(QStringView line, QChar delimiter) {
    QStringList words;
    // Without this, splitting "," would give two empty words.
    if (line.isEmpty() || (line.size() == 1 && line.at(0) == delimiter)) return words;
    for (QStringView piece : line.split(delimiter)) {
        QString word = trimText(piece);
        // A lone quote piece ends as an empty word.
        if (word.startsWith(QLatin1Char('"'))) word.remove(0, 1);
        if (word.endsWith(QLatin1Char('"'))) word.chop(1);
        words.append(word);
    }
    return words;
}

}  // namespace mv
