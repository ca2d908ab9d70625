// The main window's commands of this subsystem.
#include "app/OLMLmain.h"

namespace mv {

void Tfrmmain::setupMailbox() {}

}  // namespace mv

namespace mv {

void Tfrmmain::startupScanning() {}

}  // namespace mv
