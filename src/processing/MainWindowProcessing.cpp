// The main window's commands of this subsystem.
#include <QAction>

#include "app/OLMLmain.h"
#include "processing/errors.h"
#include "processing/logunit.h"

namespace mv {

void Tfrmmain::setupProcessing() {
    // The log and error dialogs live as long as the main window.
    auto* dlglog = new Tdlglog(app, this);
    auto* dlgerrors = new Tdlgerrors(app, this);
    connect(mkDisplayLog, &QAction::triggered, this, [dlglog] { dlglog->execLog(); });
    connect(mkDisplayErrors, &QAction::triggered, this, [this, dlgerrors] {
        // Reprocessing changes the entry table: the view's filter is lifted meanwhile.
        FormPreparation bracket(app);
        dlgerrors->execErrors();
    });
    mkDisplayLog->setEnabled(true);
    mkDisplayErrors->setEnabled(true);
}

}  // namespace mv
