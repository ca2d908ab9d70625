#include "listview/CategoryFilter.h"

namespace mv {

QStringList categoryFilterPieces(const QString& text) {
    if (!text.contains(QLatin1Char(','))) return {text.trimmed()};
    QStringList pieces;
    for (const QString& p : text.split(QLatin1Char(','))) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) pieces << t;
    }
    return pieces;
}

QString BuildCategoryFilter(const QString& text, bool include) {
    const QString cmp = include ? QStringLiteral("=") : QStringLiteral("<>");
    const QString join = include ? QStringLiteral("OR") : QStringLiteral("AND");
    if (!text.contains(QLatin1Char(',')))
        return QStringLiteral("Category ") + cmp + QStringLiteral(" '") + text.trimmed() +
               QStringLiteral("*'");
    QString expr;
    for (const QString& piece : categoryFilterPieces(text)) {
        if (!expr.isEmpty()) expr += QLatin1Char(' ') + join + QLatin1Char(' ');
        expr += QStringLiteral("(Category ") + cmp + QStringLiteral(" '") + piece + QStringLiteral("*')");
    }
    return expr;
}

engine::CategoryFilter SetFilter(bool include, const QString& includeText, const QString& excludeText,
                                 bool exclude) {
    engine::CategoryFilter f;
    if (include && !includeText.isEmpty()) {
        f.mode = engine::CategoryFilter::Mode::Include;
        f.prefixes = categoryFilterPieces(includeText);
    } else if (exclude && !excludeText.isEmpty()) {
        f.mode = engine::CategoryFilter::Mode::Exclude;
        f.prefixes = categoryFilterPieces(excludeText);
    }
    // Only commas and blanks: an empty expression, which filters nothing.
    if (f.prefixes.isEmpty()) f.mode = engine::CategoryFilter::Mode::None;
    return f;
}

QString countLabelText(qint64 count, bool displayed) {
    QString s = QStringLiteral("  ") + QString::number(count) + QStringLiteral(" Records");
    if (displayed) s += QStringLiteral(" Displayed");
    return s;
}

}  // namespace mv
