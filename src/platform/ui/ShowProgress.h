#pragma once
// showprogress: the progress window of long runs, throttled so that a run of 100,000 lines is not
// slowed by repainting. The throttle reads the program's clock, so tests move time by hand.
#include <QString>
#include <memory>

#include "platform/Clock.h"
#include "platform/ui/Ui.h"

namespace mv::ui {

class ShowProgress {
public:
    // clock: the program's clock, read at each call (a test may replace it meanwhile).
    ShowProgress(ProgressWindow& window, const std::shared_ptr<const Clock>& clock)
        : window_(window), clock_(clock) {}

    // show true opens or updates the window with the message and the bar at
    // position * 100 / total (position capped at total; a total of 1 shows nothing, a total of 0
    // leaves the bar as it is); show false closes it. Updates reach the window at most every
    // 50 ms, except the last one of a run.
    void operator()(bool show, qint64 position, const QString& message, qint64 total);

private:
    ProgressWindow& window_;
    const std::shared_ptr<const Clock>& clock_;
    qint64 shownAt_ = -1;
};

}  // namespace mv::ui
