/*
 * Turns progress reports into window updates, dropping any that come within 50 ms of the last
 * shown one unless it is the run's final report.
 */
#include "platform/ui/ShowProgress.h"

#include <QtGlobal>

namespace mv::ui {

void ShowProgress::operator()(bool show, qint64 position, const QString& message, qint64 total) {
    if (!show) {
        window_.close();
        shownAt_ = -1;
        return;
    }
    if (total == 1) return;
    const qint64 now = clock_->steadyMs();
    const bool last = total > 0 && position >= total;
    // Opened at 1000 ms, a report of 40 of 100 at 1030 ms is dropped, but 100 of 100 still shows.
    if (window_.isOpen() && shownAt_ >= 0 && now - shownAt_ < 50 && !last) return;
    shownAt_ = now;
    if (position > total) position = total;
    int percent = -1;
    if (total != 0) percent = int(qBound(qint64(0), position * 100 / total, qint64(100)));
    window_.showCount(message, percent, position, total);
}

}  // namespace mv::ui
