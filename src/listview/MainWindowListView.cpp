// The main window's commands of this subsystem.
#include "app/OLMLmain.h"

namespace mv {

void Tfrmmain::setupListView() {}

}  // namespace mv

namespace mv {

void Tfrmmain::startupListView() {}
void Tfrmmain::shutdownListView() {}

}  // namespace mv
