/*
 * Works the error dialog's rules on an ErrorList. parseErrorLine reads the words of a stored line.
 * deleteErrorLines rebuilds the list without the chosen rows in one pass. reprocessErrorLine takes
 * a line out, runs it through insertentry, and puts it back only when insertentry throws.
 */
#include "processing/ErrorLines.h"

#include <algorithm>

#include "processing/AddressRules.h"
#include "processing/InsertEntry.h"
#include "processing/ProcessingContext.h"

namespace mv {

ReprocessRequest parseErrorLine(const QString& line) {
    QStringList words;
    for (const QString& w : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w.compare(QLatin1String("ME"), Qt::CaseInsensitive) == 0 ||
            w.compare(QLatin1String("RE:"), Qt::CaseInsensitive) == 0)
            continue;
        words << w;
    }
    ReprocessRequest r;
    r.add = words.isEmpty() || words.at(0).compare(QLatin1String("ADD"), Qt::CaseInsensitive) == 0;
    if (words.size() > 1) r.address = words.at(1);
    if (words.size() > 2) r.category = words.at(2);
    return r;
}

int deleteErrorLines(ErrorList& errors, std::vector<int> rows) {
    // Sorting and removing duplicates let a single forward pass match the rows in order. A row
    // number past the end is never reached.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList kept;
    const QStringList& lines = errors.lines();
    int next = -1;
    size_t r = 0;
    int removed = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (r < rows.size() && rows[r] == i) {
            ++r;
            ++removed;
            next = i + 1 - removed;  // where the following line now stands
            continue;
        }
        kept << lines.at(i);
    }
    if (removed == 0) return -1;
    errors.setLines(kept);
    if (kept.isEmpty()) return -1;
    // When the last line was removed, next equals kept.size(), so the min picks the new last line.
    return std::min(next, int(kept.size()) - 1);
}

int reprocessErrorLine(ProcessingContext& ctx, int row, const ReprocessRequest& request, bool ignoreRules) {
    int select = -1;
    QString removed;
    const bool haveRow = row >= 0 && row < ctx.errors.size();
    if (haveRow) {
        removed = ctx.errors.lines().at(row);
        ctx.errors.removeAt(row);
        // The selection is worked out right after the removal, before insertentry may append a
        // fresh line at the end.
        if (ctx.errors.size() > 0) select = std::min(row, ctx.errors.size() - 1);
    }
    try {
        insertentry(ctx, request.add, request.address, request.category, QString(), QString(),
                    QStringLiteral("Reprocessing of entry at ") + getdatetimestring(ctx.program), 0, ignoreRules,
                    false);
    } catch (...) {
        // The request was not run (the table could not be read): the line goes back where it
        // stood rather than being lost.
        if (haveRow) {
            QStringList lines = ctx.errors.lines();
            // The position is clamped to the list's current size before the line is put back.
            lines.insert(std::min(row, int(lines.size())), removed);
            ctx.errors.setLines(lines);
        }
        throw;
    }
    return select;
}

}  // namespace mv
