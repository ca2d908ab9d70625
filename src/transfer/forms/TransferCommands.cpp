/*
 * Wires the main window's import, export and backup actions to their handlers and enables all
 * three. Each handler holds a FormPreparation bracket for all of its work, which for import and
 * export lasts until the modal dialog's exec returns.
 */
#include "transfer/forms/TransferCommands.h"

#include <QAction>

#include "transfer/ExportList.h"
#include "transfer/forms/export.h"
#include "transfer/forms/import.h"

namespace mv {

TransferCommands::TransferCommands(ProcessingContext& ctx, MainWindowSlots& window)
    : QObject(window.mainWindow), ctx_(ctx), window_(window) {
    connect(window.mkImport, &QAction::triggered, this, &TransferCommands::mkImportClick);
    connect(window.mkExport, &QAction::triggered, this, &TransferCommands::mkExportClick);
    connect(window.SaveBackUpFile1, &QAction::triggered, this, &TransferCommands::SaveBackUpFile1Click);
    for (QAction* a : {window.mkImport, window.mkExport, window.SaveBackUpFile1}) a->setEnabled(true);
}

void TransferCommands::mkImportClick() {
    FormPreparation bracket(ctx_.preparation);
    TdlgImport dlg(ctx_, window_.mainWindow);
    dlg.exec();
}

void TransferCommands::mkExportClick() {
    FormPreparation bracket(ctx_.preparation);
    TdlgExport dlg(ctx_, window_.mainWindow);
    dlg.exec();
}

void TransferCommands::SaveBackUpFile1Click() {
    FormPreparation bracket(ctx_.preparation);
    SaveBackUpFile(ctx_);
}

}  // namespace mv
