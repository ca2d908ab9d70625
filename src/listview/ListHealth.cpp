/*
 * Builds a day-by-day and week-by-week history of category sizes from today's sizes and a daily
 * tally of additions and removals. make gathers the categories while ignoring case, fixes the
 * first day to cover, spreads each tally day's net change into a per-day table and into week
 * totals, then walks back from today's known sizes to work out each earlier day's sizes. read
 * fetches the tally, the current sizes and the tally start from the table, letting the table's own
 * today take precedence. sizesOn clamps any day into the covered range.
 */
#include "listview/ListHealth.h"

#include <algorithm>

#include "platform/engine/EntryTable.h"

namespace mv {

namespace {

// The position of a category in the list, letter case of ASCII ignored as the tally's NOCASE.
qsizetype indexOf(const QStringList& categories, const QString& c) {
    // This is a linear search in which the first match wins, so "News" and "news" share one slot.
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (categories.at(i).compare(c, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

}  // namespace

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday (3) moves back 2 days.
QDate mondayOf(QDate day) { return day.addDays(1 - day.dayOfWeek()); }

QString categoryLabel(const QString& category) {
    return category.isEmpty() ? QStringLiteral("(no category)") : category;
}

const std::vector<qint64>& HealthHistory::sizesOn(QDate day) const {
    static const std::vector<qint64> none;
    // An empty history returns a static empty vector, since a reference must still point at
    // something.
    if (daySizes.empty()) return none;
    // Days before first give the first day's sizes, and days after the last covered day give that
    // day's sizes.
    const qint64 i = std::clamp(first.daysTo(day), qint64(0), qint64(daySizes.size()) - 1);
    return daySizes[size_t(i)];
}

qint64 HealthHistory::totalOn(QDate day) const {
    qint64 total = 0;
    for (qint64 n : sizesOn(day)) total += n;
    return total;
}

HealthHistory HealthHistory::make(const std::vector<engine::TallyDay>& tally,
                                  const std::vector<engine::CategorySize>& sizesToday, QDate tallyStart, QDate today,
                                  int weeks) {
    HealthHistory h;
    h.today = today;
    for (const engine::CategorySize& s : sizesToday)
        if (indexOf(h.categories, s.category) < 0) h.categories << s.category;
    for (const engine::TallyDay& t : tally)
        if (indexOf(h.categories, t.category) < 0) h.categories << t.category;
    // Sorting here, before any vector is sized, keeps every category index below consistent with
    // this list.
    std::sort(h.categories.begin(), h.categories.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const qsizetype n = h.categories.size();

    // With weeks = 3, the history starts on the Monday two weeks before this week's Monday; with
    // weeks <= 0, it starts at tallyStart.
    QDate first = weeks > 0 ? mondayOf(today).addDays(-7 * qint64(weeks - 1)) : tallyStart;
    // The start never falls before tallyStart, and it falls back to today when neither date is
    // valid.
    if (!first.isValid() || (tallyStart.isValid() && first < tallyStart)) first = tallyStart.isValid() ? tallyStart : today;
    if (first > today) first = today;
    h.first = first;

    // Net change of each category on each day after first (by day index), and the week counts.
    const qint64 days = first.daysTo(today) + 1;
    std::vector<std::vector<qint64>> net(size_t(days), std::vector<qint64>(size_t(n), 0));
    std::vector<qint64> current(size_t(n), 0);
    // Sizes whose categories differ only in case are added into one slot.
    for (const engine::CategorySize& s : sizesToday) current[size_t(indexOf(h.categories, s.category))] += s.entries;
    // One zeroed week is created for each Monday from first's week through today's week.
    for (qint64 w = 0; mondayOf(first).addDays(7 * w) <= today; ++w)
        h.weeks.push_back({mondayOf(first).addDays(7 * w), 0, 0, 0, 0, {}});
    for (const engine::TallyDay& t : tally) {
        // Tally days after today are skipped, and days before first count toward neither the daily
        // net nor the weeks.
        if (t.day > today) continue;
        const size_t c = size_t(indexOf(h.categories, t.category));
        if (t.day >= first) {
            net[size_t(first.daysTo(t.day))][c] += t.added - t.removed;
            // The week slot is the number of days between the two Mondays divided by 7.
            HealthWeek& w = h.weeks[size_t(mondayOf(first).daysTo(mondayOf(t.day)) / 7)];
            w.added += t.added;
            w.removed += t.removed;
            w.removedByBounce += t.removedByBounce;
            w.bouncesCounted += t.bouncesCounted;
        }
    }
    // Backwards from today: the size at the end of day d is the size at the end of d+1 less
    // d+1's net change.
    h.daySizes.assign(size_t(days), {});
    h.daySizes[size_t(days - 1)] = current;
    // Example: a category has 10 entries today and today's net is +3, so it had 7 at the end of
    // yesterday.
    for (qint64 d = days - 2; d >= 0; --d) {
        std::vector<qint64> s = h.daySizes[size_t(d + 1)];
        for (qsizetype c = 0; c < n; ++c) s[size_t(c)] -= net[size_t(d + 1)][size_t(c)];
        h.daySizes[size_t(d)] = std::move(s);
    }
    // Each week shows the sizes at the end of its Sunday, or at today for the current week.
    for (HealthWeek& w : h.weeks) w.sizes = h.sizesOn(std::min(w.monday.addDays(6), today));
    return h;
}

HealthHistory HealthHistory::read(const engine::EntryTable& table, QDate today, int weeks) {
    // The day the table counts changes on is today.
    if (const engine::DailyTally* tally = table.tally()) today = tally->today();
    return make(engine::tallyDays(table, {}, today), engine::categorySizes(table), engine::tallyStart(table), today,
                weeks);
}

}  // namespace mv
