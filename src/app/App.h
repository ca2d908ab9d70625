#pragma once
// The program's state for one run, shared by the main window and mailvane-cli: the program
// context, the settings record, the rule lists, the data module, the activity log and error
// list, and the operator-facing interfaces. The main window (Tfrmmain) holds one App and
// delegates every rule to it and to the subsystems that take it.
#include <QString>
#include <functional>

#include "app/ProgramContext.h"
#include "app/RuleLists.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "listview/AddressCache.h"
#include "platform/ui/Ui.h"
#include "processing/ActivityLog.h"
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
    TdmML data;
    // The address cache read by the forwarding of members' messages (LoadCacheEntries); made
    // stale by every change of the entry table.
    AddressCache addressCache{data.tblML};

    // What the list view and the options dialog do when settings or lists change; the main
    // window sets them, mailvane-cli leaves them empty.
    struct ViewHooks {
        std::function<void(bool)> loadAllRecords;    // SetLoadAllRecords
        std::function<void(bool)> allowEditing;      // in-line editing on or off
        std::function<void()> updateCategoryListBoxes;
        std::function<void()> suspend;               // newformpreparation(true), outermost
        std::function<void()> resume;                // newformpreparation(false), outermost
    } view;

    // The acknowledgement sender used by insertentry (set by the mail layer).
    std::function<void(const QString& address, const QString& text)> sendAcknowledgement;

    void Loadentries();
    void SaveEntries();

    // The bracket around dialogs and runs over the entry table: the outermost true lifts the
    // list view's filter and stops the grid following the table; the matching false resumes
    // both. Counted.
    void newformpreparation(bool starting);
    int preparationDepth() const { return preparationDepth_; }

    // The progress window of long runs: show true opens or updates it with the message and the
    // bar at position * 100 / total (position capped at total; a total of 1 shows nothing, a
    // total of 0 leaves the bar as it is); show false closes it. Updates of a long run reach the
    // window at most every 50 ms, so that a run of 100,000 lines is not slowed by repainting.
    void showprogress(bool show, qint64 position, const QString& message, qint64 total);

    // AddToLog with the LogLimit in force.
    void AddToLog(const QString& line) { log.AddToLog(line, settings.logLimit()); }
    void AddToErrorsList(bool add, const QString& address, const QString& category) {
        errors.AddToErrorsList(add, address, category);
    }

    // Start-up step 9 (error list, then log, from their files) and shutdown step 2 (log, then
    // error list). Each file is loaded on its own: one that cannot be read is reported and the
    // other still loads, so that the next save does not replace it with the new lines only.
    // Save failures return the message (empty on success) so that the caller can report them.
    void loadLogAndErrors();
    QString saveLogAndErrors();

private:
    int preparationDepth_ = 0;
    qint64 progressShownAt_ = -1;
};

// Scoped newformpreparation(true) ... newformpreparation(false).
class FormPreparation {
public:
    explicit FormPreparation(App& app) : app_(app) { app_.newformpreparation(true); }
    ~FormPreparation() { app_.newformpreparation(false); }
    FormPreparation(const FormPreparation&) = delete;
    FormPreparation& operator=(const FormPreparation&) = delete;

private:
    App& app_;
};

}  // namespace mv
