#pragma once
// Splitting a line into words at one delimiter, the way requests and delimited files are read:
// each piece is trimmed of blanks and control characters, then loses one leading and one
// trailing double quote; empty pieces are kept, so two delimiters in a row give an empty word.
#include <QChar>
#include <QStringList>
#include <QStringView>

namespace mv {

// An empty line, or a line that is exactly one delimiter, has no words.
QStringList splitWords(QStringView line, QChar delimiter);

}  // namespace mv
