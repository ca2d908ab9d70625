#include "gui/Desktop.h"

#include <QAction>
#include <QCoreApplication>

#include "records/FormPreparation.h"
#include "app/forms/MailAccounts.h"
#include "app/forms/options.h"
#include "listview/ListView.h"
#include "mailbox/forms/MailboxCommands.h"
#include "platform/ui/QtUi.h"
#include "processing/forms/ProcessingCommands.h"
#include "store/forms/StoreCommands.h"
#include "sending/forms/SendingCommands.h"
#include "transfer/forms/TransferCommands.h"

namespace mv {

void Desktop::setApplicationTitle() { QCoreApplication::setApplicationName(QStringLiteral("Mailvane")); }

Desktop::Desktop(App& a, ui::QtUi& qtui) : app(a), window(a.ctx, a.settings, a.ui, qtui) {
    MainWindowSlots& slots = window.slots();
    store = new StoreCommands(app.data, app.ctx, app.ui.prompter, slots, [this] { window.UpdateCaption(); });
    processing = new ProcessingCommands(app.processing, slots);
    listView = new ListView(app.processing, app.addressCache, slots);
    mailbox = new MailboxCommands(app.processing, app.addressCache, app.mail, slots);
    transfer = new TransferCommands(app.processing, slots);
    sending = new SendingCommands(app.processing, app.data, app.mail, *listView, slots,
                                  [this] { mailbox->CommenceTimer(); });

    // Loading the settings applies the list view's display settings.
    ListView* lv = listView;
    app.view.loadAllRecords = [lv](bool on) { lv->SetLoadAllRecords(on); };
    // The command's tick is set to the opposite of the stored state and the command applied once.
    app.view.allowEditing = [this, lv](bool allow) {
        window.mkAllowEditing->setChecked(!allow);
        lv->mkAllowEditingClick();
    };
    // newformpreparation lifts the list view's filter and stops the grid following the table.
    app.preparation.suspend = [lv] { lv->suspend(); };
    app.preparation.resume = [lv] { lv->resume(); };

    options = new Tdlgoptions(OptionsContext{app.settings, app.lists, app.ui, app.mail, [this] { app.Loadentries(); },
                                             [this] { app.SaveEntries(); },
                                             [lv](bool on) { lv->SetLoadAllRecords(on); }},
                              &window);
    app.view.updateCategoryListBoxes = [this] { options->UpdateCategoryListBoxes(); };
    window.mkOptions->setEnabled(true);
    QObject::connect(window.mkOptions, &QAction::triggered, &window, [this] { mkOptionsClick(); });
    // Every mail operation reads the profile as it starts: a saved change needs nothing more.
    window.mkMailAccounts->setEnabled(true);
    QObject::connect(window.mkMailAccounts, &QAction::triggered, &window, [this] {
        // The accounts' counts are known beside a list in a database folder only.
        const QString counts = app.data.tblML.onServer() ? QString() : app.sendCountsFile();
        showMailAccounts(
            MailAccountsContext{app.ctx.programFolder, app.ctx.configFolder, app.ui, counts, &app.mail.limitClock()},
            &window);
        // The request folder may now be elsewhere.
        mailbox->watchRequestFolder();
    });

    window.onFirstShow = [this] { firstShow(); };
    window.onClose = [this] { close(); };
}

Desktop::~Desktop() {
    app.data.shutdown();
    app.view = {};
    app.preparation.suspend = nullptr;
    app.preparation.resume = nullptr;
}

void Desktop::mkOptionsClick() {
    {
        FormPreparation bracket(app.preparation);
        options->exec();
    }
    mailbox->CommenceTimer();
}

void Desktop::firstShow() {
    // 7. The list files, then the settings (which also apply the list view's display settings).
    app.Loadentries();
    // 8. The list view's layout and filter.
    listView->startup();
    // 9. The caption, then the error list and the log from their files.
    window.UpdateCaption();
    app.loadLogAndErrors();
    // 10. The start-up check soon, or the periodic check's timer.
    mailbox->startup();
}

void Desktop::close() {
    // No check starts while the window closes.
    mailbox->shutdown();
    // 1. The list view's layout.
    listView->shutdown();
    // 2. log.txt, then errors.txt.
    const QString failure = app.saveLogAndErrors();
    if (!failure.isEmpty()) app.ui.prompter.error(failure);
}

}  // namespace mv
