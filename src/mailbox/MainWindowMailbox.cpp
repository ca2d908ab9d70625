// The main window's commands of this subsystem.
#include <QAction>
#include <QPushButton>

#include "app/OLMLmain.h"
#include "mailbox/addmore.h"

namespace mv {

void Tfrmmain::setupMailbox() {
    // "Manually Enter Entries": the manual entry dialog, modal, inside the processing bracket.
    auto btnAddMoreClick = [this] {
        FormPreparation bracket(app);
        TdlgEnterMore dlg(app, this);
        dlg.exec();
    };
    connect(btnManual, &QPushButton::clicked, this, btnAddMoreClick);
    connect(mkManual, &QAction::triggered, this, btnAddMoreClick);
    btnManual->setEnabled(true);
    mkManual->setEnabled(true);
}

}  // namespace mv

namespace mv {

void Tfrmmain::startupScanning() {}

}  // namespace mv
