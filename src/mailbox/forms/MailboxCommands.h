#pragma once
// The mailbox's commands in the main window: "Manually Enter Entries" (menu and button).
#include <QObject>

#include "app/forms/MainWindowCommands.h"
#include "processing/ProcessingContext.h"

namespace mv {

class MailboxCommands : public QObject, public MainWindowCommands {
    Q_OBJECT
public:
    MailboxCommands(ProcessingContext& ctx, MainWindowSlots& window);

    // The manual entry dialog, modal, inside the processing bracket.
    void btnAddMoreClick();

private:
    ProcessingContext& ctx_;
    MainWindowSlots& window_;
};

}  // namespace mv
