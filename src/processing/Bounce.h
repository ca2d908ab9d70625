#pragma once
// Bounce handling: one bounce counted against an address, and the reset of all counts.
#include <QString>

namespace mv {

class App;

// "Reset Bounce Count for all Entries": every entry's Bounces becomes 0 (one statement, with the
// view's filter lifted); a failure shows "Error resetting bounce counts!".
void ResetBounceCountforallEntries(App& app);

}  // namespace mv
