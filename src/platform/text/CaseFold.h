#pragma once
// "Without regard to letter case", the one way the program compares addresses and categories:
// Unicode case folding, so that "Über" and "über" are the same category.
#include <QString>
#include <QStringView>

namespace mv {

inline QString foldCase(QStringView s) { return s.toString().toCaseFolded(); }

inline bool sameText(QStringView a, QStringView b) {
    if (a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0) return true;
    return a.toString().toCaseFolded() == b.toString().toCaseFolded();
}

inline bool startsWithNoCase(QStringView s, QStringView prefix) {
    return s.toString().toCaseFolded().startsWith(prefix.toString().toCaseFolded());
}

inline bool containsNoCase(QStringView s, QStringView part) {
    return s.toString().toCaseFolded().contains(part.toString().toCaseFolded());
}

// Ordering without regard to letter case (for the sorted lists); ties keep a stable order.
inline int compareNoCase(QStringView a, QStringView b) {
    const int c = a.toString().toCaseFolded().compare(b.toString().toCaseFolded());
    return c;
}

inline bool isAscii(QStringView s) {
    for (QChar c : s)
        if (c.unicode() > 127) return false;
    return true;
}

}  // namespace mv
