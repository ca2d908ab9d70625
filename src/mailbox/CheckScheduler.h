#pragma once
// When the mailbox is checked: on the operator's command, once shortly after start-up, and every
// AutoScanDelayedTime minutes while no dialog of the program is open. A check runs the
// request folder pass, then the members' messages pass (or one combined pass when both are the
// same folder); the timer is off while it runs, so checks never overlap.
#include <functional>

#include "mailbox/RequestScan.h"

namespace mv {

struct Settings;
class Timer;

class CheckScheduler {
public:
    struct Hooks {
        // True when no dialog of the program is open (nor a run of its own under way), whether
        // or not one of its windows has the desktop's focus.
        std::function<bool()> noDialogOpen;
        // ProcessFolder: one scan pass with its two switches.
        std::function<void(const ScanPass&)> processFolder;
    };
    CheckScheduler(const Settings& settings, Timer& timer1, Hooks hooks);

    // btngetoutlookClick: one check, then CommenceTimer.
    void btngetoutlookClick();
    // Arms the timer for the next periodic check when AutoScanDelayed is on; otherwise leaves
    // it as it is (a running timer still fires once more).
    void CommenceTimer();
    // The end of the main window's first showing: the start-up check soon, or CommenceTimer.
    void startup();
    // Timer1Timer: a check when no dialog is open, else one more full interval.
    void Timer1Timer();
    // A message came to the request folder (the IDLE watch of an IMAP store): with periodic
    // checks on, a check a few seconds from now, so that arrivals close together make one check.
    // One that comes during a check brings the next check forward in the same way.
    void mailArrived();
    static constexpr qint64 kArrivalDelayMs = 3000;

    // The passes of one check: the combined pass when members send to the request folder
    // itself, else the request folder pass and then, if members may still send (the first
    // pass's failure question can switch it off), the members' messages pass.
    static void runPasses(const Settings& settings, const std::function<void(const ScanPass&)>& processFolder);

private:
    const Settings& settings_;
    Timer& timer_;
    Hooks hooks_;
    bool checking_ = false;
    bool arrivedMeanwhile_ = false;
};

}  // namespace mv
