#pragma once
// What the processing rules work with: the entry table, the settings and rule lists in force,
// the activity log and error list, the operator's interfaces, the progress window, the
// acknowledgement sender and the program's context (folders, clock). The composition root makes
// one and hands it to insertentry, processbounce, Importfile and every part that adds or removes
// addresses (manual entry, imports, the error list, the coming mailbox scan).
#include <QString>
#include <functional>

#include "records/FormPreparation.h"
#include "records/ProgramContext.h"
#include "records/RuleLists.h"
#include "records/Settings.h"
#include "platform/engine/EntryTable.h"
#include "platform/ui/ShowProgress.h"
#include "platform/ui/Ui.h"
#include "processing/ActivityLog.h"

namespace mv {

struct ProcessingContext {
    const ProgramContext& program;
    Settings& settings;
    RuleLists& lists;
    engine::EntryTable& table;
    ActivityLog& log;
    ErrorList& errors;
    ui::Ui ui;
    ui::ShowProgress& progress;
    // newformpreparation around runs that walk the entry table.
    Preparation& preparation;
    // Sends an acknowledgement text to an address; empty: none leaves (runs without mail).
    std::function<void(const QString& address, const QString& text)> sendAcknowledgement;

    // AddToLog with the LogLimit in force.
    void AddToLog(const QString& line) { log.AddToLog(line, settings.logLimit()); }
    void AddToErrorsList(bool add, const QString& address, const QString& category) {
        errors.AddToErrorsList(add, address, category);
    }
    void showprogress(bool show, qint64 position, const QString& message, qint64 total) {
        progress(show, position, message, total);
    }
};

}  // namespace mv
