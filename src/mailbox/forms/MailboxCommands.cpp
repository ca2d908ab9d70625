#include "mailbox/forms/MailboxCommands.h"

#include <QAction>
#include <QPushButton>

#include "mailbox/forms/addmore.h"

namespace mv {

MailboxCommands::MailboxCommands(ProcessingContext& ctx, MainWindowSlots& window)
    : QObject(window.mainWindow), ctx_(ctx), window_(window) {
    connect(window.btnManual, &QPushButton::clicked, this, &MailboxCommands::btnAddMoreClick);
    connect(window.mkManual, &QAction::triggered, this, &MailboxCommands::btnAddMoreClick);
    window.btnManual->setEnabled(true);
    window.mkManual->setEnabled(true);
}

void MailboxCommands::btnAddMoreClick() {
    FormPreparation bracket(ctx_.preparation);
    TdlgEnterMore dlg(ctx_, window_.mainWindow);
    dlg.exec();
}

}  // namespace mv
