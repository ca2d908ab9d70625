// The main window's commands of this subsystem.
#include "app/OLMLmain.h"

namespace mv {

void Tfrmmain::setupStore() {}

}  // namespace mv
