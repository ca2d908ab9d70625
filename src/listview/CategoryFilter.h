#pragma once
// The list view's category filter: the text expression the operator's choice stands for, and the
// same meaning in the structured form the entry table runs as a parameterised query. Also used
// by the bulk-mail dialog, which applies its own category choice the same way.
#include <QString>
#include <QStringList>

#include "platform/engine/EntryTable.h"

namespace mv {

// The categories of a filter box: with no comma, the trimmed text as one piece (even when
// empty); otherwise the pieces between commas, trimmed, without the empty ones.
QStringList categoryFilterPieces(const QString& text);

// The filter expression for one or more categories: Category = 'news*' with include, and for
// several pieces (Category = 'a*') OR (Category = 'b*'); without include "<>" joined by AND.
// Empty when the text holds only commas and blanks.
QString BuildCategoryFilter(const QString& text, bool include);

// The filter in force for a choice: the include text when include is chosen and the text is not
// empty, else the exclude text when exclude is chosen and not empty, else none. Categories are
// compared as case-insensitive prefixes taken literally (quotes, %, _ and \ are plain letters).
engine::CategoryFilter SetFilter(bool include, const QString& includeText, const QString& excludeText,
                                 bool exclude);

// The count label: two spaces, the count, " Records", and " Displayed" while a filter is chosen.
QString countLabelText(qint64 count, bool displayed);

}  // namespace mv
