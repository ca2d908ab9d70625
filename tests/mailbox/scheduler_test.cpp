// When checks run: the start-up check, the periodic timer with its no-dialog-open rule, and the
// passes of one check, on a clock the test moves by hand.
#include <gtest/gtest.h>

#include "records/Settings.h"
#include "mailbox/CheckScheduler.h"
#include "platform/Timer.h"

namespace mv {
namespace {

constexpr qint64 kMinute = 60'000;

struct World {
    Settings settings;
    ManualClock clock;
    ManualTimer timer{clock};
    bool noDialog = true;
    std::vector<qint64> checks;  // the clock's minute at the start of each check
    std::vector<ScanPass> passes;
    qint64 checkLength = 0;      // how long a check takes
    std::function<void()> duringCheck;
    CheckScheduler scheduler{settings, timer,
                             {[this] { return noDialog; },
                              [this](const ScanPass& p) {
                                  passes.push_back(p);
                                  if (p.chkScanListChanges) checks.push_back(clock.steadyMs());
                                  if (duringCheck) duringCheck();
                                  clock.advanceMs(checkLength);
                              }}};
};

TEST(CheckScheduler, StartupCheckOnceWithoutThePeriodicTimer) {
    World w;
    w.settings.AutoScanStartUp = true;
    w.settings.AutoScanDelayed = false;
    w.scheduler.startup();
    w.timer.advance(300);
    EXPECT_EQ(w.checks, std::vector<qint64>{250});
    w.timer.advance(10 * 60 * kMinute);
    EXPECT_EQ(w.checks.size(), 1u);
    EXPECT_FALSE(w.timer.isActive());
}

TEST(CheckScheduler, PeriodicChecksCountFromTheEndOfTheLastAndWaitWhileADialogIsOpen) {
    World w;
    w.settings.AutoScanDelayed = true;
    w.settings.AutoScanDelayedTime = 60;
    w.checkLength = 5 * kMinute;
    w.scheduler.startup();
    w.timer.advance(60 * kMinute);
    ASSERT_EQ(w.checks, std::vector<qint64>{60 * kMinute});
    // The next interval starts when the check ends (minute 65).
    w.timer.advance(59 * kMinute);  // now minute 124
    EXPECT_EQ(w.checks.size(), 1u);
    w.timer.advance(1 * kMinute);
    EXPECT_EQ(w.checks.back(), 125 * kMinute);
    // A dialog is open at the next tick (minute 190): the check waits a full interval more.
    w.noDialog = false;
    w.timer.advance(61 * kMinute);  // minute 191
    EXPECT_EQ(w.checks.size(), 2u);
    w.noDialog = true;
    w.timer.advance(59 * kMinute);  // minute 250
    EXPECT_EQ(w.checks.back(), 250 * kMinute);
}

TEST(CheckScheduler, TurningThePeriodicCheckOffLeavesOneMoreCheck) {
    World w;
    w.settings.AutoScanDelayed = true;
    w.settings.AutoScanDelayedTime = 10;
    w.scheduler.CommenceTimer();
    w.settings.AutoScanDelayed = false;  // the options dialog's OK
    w.scheduler.CommenceTimer();         // arming after the dialog closes changes nothing
    w.timer.advance(100 * kMinute);
    EXPECT_EQ(w.checks, std::vector<qint64>{10 * kMinute});
}

TEST(CheckScheduler, ACommandCheckRestartsTheInterval) {
    World w;
    w.settings.AutoScanDelayed = true;
    w.settings.AutoScanDelayedTime = 30;
    w.scheduler.CommenceTimer();
    w.timer.advance(20 * kMinute);
    w.scheduler.btngetoutlookClick();  // from the menu at minute 20
    w.timer.advance(29 * kMinute);
    EXPECT_EQ(w.checks.size(), 1u);
    w.timer.advance(1 * kMinute);
    EXPECT_EQ(w.checks, (std::vector<qint64>{20 * kMinute, 50 * kMinute}));
}

// A message reported by the folder watch brings the check forward to a few seconds later;
// arrivals close together make one check, one during a check makes the next, a dialog puts it
// off, and with periodic checks off the watch changes nothing.
TEST(CheckScheduler, ArrivalsBringTheCheckForward) {
    constexpr qint64 delay = CheckScheduler::kArrivalDelayMs;
    World w;
    w.settings.AutoScanDelayed = true;
    w.settings.AutoScanDelayedTime = 60;
    w.scheduler.CommenceTimer();
    w.timer.advance(10 * kMinute);
    w.scheduler.mailArrived();
    w.timer.advance(1000);
    w.scheduler.mailArrived();
    w.timer.advance(delay);
    EXPECT_EQ(w.checks, std::vector<qint64>{10 * kMinute + delay});
    // The period counts again from that check.
    w.timer.advance(60 * kMinute);
    EXPECT_EQ(w.checks.back(), 70 * kMinute + delay);

    // One during a check: another check once it ends.
    w.duringCheck = [&] {
        w.duringCheck = nullptr;
        w.scheduler.mailArrived();
    };
    w.checkLength = kMinute;
    const qint64 clicked = w.clock.steadyMs();
    w.scheduler.btngetoutlookClick();  // ends a minute later
    w.timer.advance(delay);
    EXPECT_EQ(w.checks.size(), 4u);
    EXPECT_EQ(w.checks.back(), clicked + kMinute + delay);

    // A dialog open: the check waits for it to close.
    w.checkLength = 0;
    w.noDialog = false;
    w.scheduler.mailArrived();
    w.timer.advance(5 * kMinute);
    EXPECT_EQ(w.checks.size(), 4u);
    w.noDialog = true;
    w.timer.advance(delay);
    EXPECT_EQ(w.checks.size(), 5u);

    World off;
    off.settings.AutoScanDelayed = false;
    off.scheduler.mailArrived();
    off.timer.advance(10 * kMinute);
    EXPECT_TRUE(off.checks.empty());
    EXPECT_FALSE(off.timer.isActive());
}

TEST(CheckScheduler, PassesOfACheck) {
    Settings s;
    s.MailingListGroup = QStringLiteral("Requests");
    s.UserSendingFolder = QStringLiteral("Requests");
    bool switchOff = false;
    auto kinds = [&] {
        std::vector<std::pair<bool, bool>> out;
        CheckScheduler::runPasses(s, [&](const ScanPass& p) {
            out.push_back({p.chkScanListChanges, p.chkScanUserEmails});
            // A failure question of the first pass switches members' sending off.
            if (switchOff) s.UserSending = false;
        });
        return out;
    };
    using V = std::vector<std::pair<bool, bool>>;
    s.UserSending = false;
    EXPECT_EQ(kinds(), (V{{true, false}}));
    s.UserSending = true;
    EXPECT_EQ(kinds(), (V{{true, true}}));
    s.UserSendingFolder = QStringLiteral("requests");  // letter case makes another folder
    EXPECT_EQ(kinds(), (V{{true, false}, {false, true}}));
    switchOff = true;
    EXPECT_EQ(kinds(), (V{{true, false}}));
}

}  // namespace
}  // namespace mv
