#pragma once
// The list's health over time, from the daily tally and today's table: the list size of each
// category at the end of every day, and per week (Monday to Sunday) the entries added, removed,
// removed by bounces and the bounces counted, with the sizes at the week's end. The sizes are
// worked back from today's count of each category through the tally's changes, so today's
// figure is always the table's own.
#include <QDate>
#include <QStringList>
#include <vector>

#include "platform/engine/DailyTally.h"

namespace mv {

namespace engine {
class EntryTable;
}

struct HealthWeek {
    QDate monday;
    qint64 added = 0;
    qint64 removed = 0;
    qint64 removedByBounce = 0;
    qint64 bouncesCounted = 0;
    // The size of each category (HealthHistory::categories) at the end of the week's last day
    // shown (today for the current week).
    std::vector<qint64> sizes;
};

struct HealthHistory {
    // The categories with entries today or in the tally, in order (letter case of ASCII ignored).
    QStringList categories;
    // The first day shown: the later of the period's first day and the tally's start.
    QDate first;
    QDate today;
    // One entry per day first..today: the size of each category at the day's end.
    std::vector<std::vector<qint64>> daySizes;
    std::vector<HealthWeek> weeks;

    // Every category's size at the end of the day (clamped to first..today).
    const std::vector<qint64>& sizesOn(QDate day) const;
    qint64 totalOn(QDate day) const;

    // From a tally and today's sizes: the days from the Monday weeks-1 weeks before today's week
    // (weeks 0: from the tally's start) to today, never before the tally's start.
    static HealthHistory make(const std::vector<engine::TallyDay>& tally,
                              const std::vector<engine::CategorySize>& sizesToday, QDate tallyStart, QDate today,
                              int weeks);
    // The same read from an open table; today is the day the table's tally counts on (the given
    // one when it keeps none). Throws EngineError.
    static HealthHistory read(const engine::EntryTable& table, QDate today, int weeks);
};

// The Monday of the day's week.
QDate mondayOf(QDate day);
// How a category is shown ("" as "(no category)").
QString categoryLabel(const QString& category);

}  // namespace mv
