#pragma once
// The composition root: builds the parts of one run (settings record, rule lists, activity log
// and error list, data module, address cache, the processing context) and wires them. The
// desktop program and mailvane-cli each make one; every other part receives only the few
// collaborators it uses, never the whole App.
#include <QString>
#include <functional>

#include "records/FormPreparation.h"
#include "records/ProgramContext.h"
#include "records/RuleLists.h"
#include "records/Settings.h"
#include "records/SettingsStore.h"
#include "listview/AddressCache.h"
#include "platform/mail/MailSystem.h"
#include "platform/ui/ShowProgress.h"
#include "platform/ui/Ui.h"
#include "processing/ActivityLog.h"
#include "processing/ProcessingContext.h"
#include "store/MLdata.h"

namespace mv {

class App {
public:
    App(ProgramContext ctx, ui::Ui ui);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    ProgramContext ctx;
    ui::Ui ui;
    Settings settings;
    RuleLists lists;
    ActivityLog log;
    ErrorList errors;
    // newformpreparation; the list view sets its suspend and resume.
    Preparation preparation;
    ui::ShowProgress showprogress;
    TdmML data;
    // The mail layer of the run (stores, message index), dated by the run's clock.
    mail::MailSystem mail{ctx.programFolder, ctx.configFolder, *ctx.clock};
    // The address cache read by the forwarding of members' messages (LoadCacheEntries); made
    // stale by every change of the entry table.
    AddressCache addressCache{data.tblML};
    // What insertentry, processbounce, Importfile and the dialogs that add or remove addresses
    // work with. Its acknowledgement sender is the mail layer's.
    ProcessingContext processing;

    // What loading the settings applies to the list view and the category boxes; the main window
    // sets them, mailvane-cli leaves them empty.
    struct ViewHooks {
        std::function<void(bool)> loadAllRecords;  // SetLoadAllRecords
        std::function<void(bool)> allowEditing;    // in-line editing on or off
        std::function<void()> updateCategoryListBoxes;
    } view;

    // The transport accounts' counts file of the open database (empty: none is open).
    QString sendCountsFile() const;

    void Loadentries();
    void SaveEntries();

    // Start-up step 9 (error list, then log, from their files) and shutdown step 2 (log, then
    // error list). Each file is loaded on its own: one that cannot be read is reported and the
    // other still loads, so that the next save does not replace it with the new lines only.
    // Save failures return the message (empty on success) so that the caller can report them.
    void loadLogAndErrors();
    QString saveLogAndErrors();
};

}  // namespace mv
