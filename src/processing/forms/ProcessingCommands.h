#pragma once
// The processing's commands in the main window: "Display Log.." and "Display Errors..". The log
// and error-list dialogs live as long as the main window.
#include <QObject>

#include "records/MainWindowCommands.h"
#include "processing/ProcessingContext.h"

namespace mv {

class Tdlglog;
class Tdlgerrors;

class ProcessingCommands : public QObject, public MainWindowCommands {
    Q_OBJECT
public:
    ProcessingCommands(ProcessingContext& ctx, MainWindowSlots& window);

    Tdlglog* dlglog;
    Tdlgerrors* dlgerrors;
};

}  // namespace mv
