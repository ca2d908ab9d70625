/*
 * Creates the log and error dialogs once, with the main window as their parent. It connects
 * Display Log and Display Errors to them and enables both actions.
 */
#include "processing/forms/ProcessingCommands.h"

#include <QAction>

#include "processing/forms/errors.h"
#include "processing/forms/logunit.h"

namespace mv {

ProcessingCommands::ProcessingCommands(ProcessingContext& ctx, MainWindowSlots& window)
    : QObject(window.mainWindow) {
    dlglog = new Tdlglog(ctx.log, ctx.ui, window.mainWindow);
    dlgerrors = new Tdlgerrors(ctx, window.mainWindow);
    connect(window.mkDisplayLog, &QAction::triggered, this, [this] { dlglog->execLog(); });
    // The context is captured by pointer, so it must outlive these actions. The bracket spans the
    // whole modal error dialog, including any reprocessing.
    connect(window.mkDisplayErrors, &QAction::triggered, this, [this, pc = &ctx] {
        // Reprocessing changes the entry table: the view's filter is lifted meanwhile.
        FormPreparation bracket(pc->preparation);
        dlgerrors->execErrors();
    });
    window.mkDisplayLog->setEnabled(true);
    window.mkDisplayErrors->setEnabled(true);
}

}  // namespace mv
