#pragma once
// The transfer's commands in the main window: "Import Mailing List Entries..", "Export Mailing
// List Entries.." and "Save Back Up File..", each inside the processing bracket, so that the view's
// filter is lifted meanwhile: every entry is exported and an import sees the whole table.
#include <QObject>

#include "records/MainWindowCommands.h"
#include "processing/ProcessingContext.h"

namespace mv {

class TransferCommands : public QObject, public MainWindowCommands {
    Q_OBJECT
public:
    TransferCommands(ProcessingContext& ctx, MainWindowSlots& window);

    void mkImportClick();
    void mkExportClick();
    void SaveBackUpFile1Click();

private:
    ProcessingContext& ctx_;
    MainWindowSlots& window_;
};

}  // namespace mv
