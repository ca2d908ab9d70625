/*
 * Mailbox checks are driven by one Timer whose timeout the constructor routes to Timer1Timer,
 * which either runs a check through btngetoutlookClick or restarts the same wait. The interval set
 * on the timer tells which wait is pending: 250 ms after start-up, kArrivalDelayMs after an
 * arrival, or the periodic minutes. checking_ and arrivedMeanwhile_ hold back an arrival met
 * during a check until the check ends.
 */
#include "mailbox/CheckScheduler.h"

#include "records/Settings.h"
#include "platform/Timer.h"

namespace mv {

namespace {
constexpr qint64 kStartupDelayMs = 250;
constexpr qint64 kMinuteMs = 60'000;
}  // namespace

CheckScheduler::CheckScheduler(const Settings& settings, Timer& timer1, Hooks hooks)
    : settings_(settings), timer_(timer1), hooks_(std::move(hooks)) {
    timer_.onTimeout = [this] { Timer1Timer(); };
}

void CheckScheduler::runPasses(const Settings& s, const std::function<void(const ScanPass&)>& processFolder) {
    // Folder names are compared exactly here, letter case included.
    if (s.UserSending && s.MailingListGroup == s.UserSendingFolder) {
        processFolder({true, true});
        return;
    }
    processFolder({true, false});
    if (s.UserSending) processFolder({false, true});
}

void CheckScheduler::btngetoutlookClick() {
    timer_.stop();
    checking_ = true;
    arrivedMeanwhile_ = false;
    try {
        runPasses(settings_, hooks_.processFolder);
    } catch (...) {
        checking_ = false;
        throw;
    }
    checking_ = false;
    CommenceTimer();
    // This comes after CommenceTimer, so the short arrival wait replaces the periodic one.
    if (arrivedMeanwhile_) mailArrived();
}

void CheckScheduler::mailArrived() {
    if (!settings_.AutoScanDelayed) return;
    if (checking_) {
        arrivedMeanwhile_ = true;
        return;
    }
    // The first arrival sets the time; later ones before it join that check.
    if (timer_.isActive() && timer_.interval() == kArrivalDelayMs) return;
    timer_.setInterval(kArrivalDelayMs);
    timer_.start();
}

void CheckScheduler::CommenceTimer() {
    if (!settings_.AutoScanDelayed) return;
    // A stored interval below a minute would check without pause.
    timer_.setInterval(qint64(qMax(1, settings_.AutoScanDelayedTime)) * kMinuteMs);
    timer_.start();
}

void CheckScheduler::startup() {
    if (settings_.AutoScanStartUp) {
        timer_.setInterval(kStartupDelayMs);
        timer_.start();
    } else {
        CommenceTimer();
    }
}

void CheckScheduler::Timer1Timer() {
    if (hooks_.noDialogOpen && hooks_.noDialogOpen()) {
        btngetoutlookClick();
    } else {
        // Stopping and starting restarts whichever wait is set, from zero.
        timer_.stop();
        timer_.start();
    }
}

}  // namespace mv
