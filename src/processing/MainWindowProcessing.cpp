// The main window's commands of this subsystem.
#include "app/OLMLmain.h"

namespace mv {

void Tfrmmain::setupProcessing() {}

}  // namespace mv
