#include "mailbox/CheckScheduler.h"

#include "app/Settings.h"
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

std::vector<ScanPass> CheckScheduler::passes(const Settings& s) {
    // Folder names are compared exactly here, letter case included.
    if (s.UserSending && s.MailingListGroup == s.UserSendingFolder) return {{true, true}};
    std::vector<ScanPass> out{{true, false}};
    if (s.UserSending) out.push_back({false, true});
    return out;
}

void CheckScheduler::btngetoutlookClick() {
    timer_.stop();
    // The members' pass is decided after the first: its failure question may switch it off.
    const bool combined = settings_.UserSending && settings_.MailingListGroup == settings_.UserSendingFolder;
    if (combined) {
        hooks_.processFolder({true, true});
    } else {
        hooks_.processFolder({true, false});
        if (settings_.UserSending) hooks_.processFolder({false, true});
    }
    CommenceTimer();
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
    if (hooks_.isActiveWindow && hooks_.isActiveWindow()) {
        btngetoutlookClick();
    } else {
        timer_.stop();
        timer_.start();
    }
}

}  // namespace mv
