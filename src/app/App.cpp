/*
 * Builds one run's parts and wires two callbacks: acknowledgements go out through the mail layer,
 * and the mail layer asks for the counts file of whichever entry table is open. Loading and saving
 * the settings hand off to the store functions, and the log and the error list are each read and
 * written under their own error handling.
 */
#include "app/App.h"

#include <QFileInfo>

#include "records/TextFile.h"
#include "processing/Acknowledgement.h"
#include "platform/mail/transport/SendCounts.h"

namespace mv {

App::App(ProgramContext c, ui::Ui u)
    : ctx(std::move(c)),
      ui(u),
      showprogress(ui.progress, ctx.clock),
      data(ctx, settings, ui),
      processing{ctx, settings, lists, data.tblML, log, errors, ui, showprogress, preparation, {}} {
    // The lambda keeps this, which stays valid because App cannot be copied.
    processing.sendAcknowledgement = [this](const QString& address, const QString& text) {
        SendAcknowledgement(processing, mail, address, text);
    };
    // The accounts' counts live beside the open entry table: every program on it shares them.
    mail.setSendCountsFile([this] { return sendCountsFile(); });
}

// Asked for at each use, so the path follows whichever database is open at that moment.
QString App::sendCountsFile() const {
    if (!data.tblML.isOpen()) return QString();
    QString folder = data.tblML.folder();
    // A list on a server keeps the counts in its database.
    if (engine::EntryTable::isServer(folder)) return folder;
    // Adds a trailing slash so that the counts file lands inside the folder.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return mail::SendCounts::fileIn(folder);
}

void App::Loadentries() {
    SettingsHooks hooks{view.loadAllRecords, view.allowEditing};
    mv::Loadentries(ctx.configFolder, settings, lists, ctx.programFolder, ui.prompter, hooks,
                    view.updateCategoryListBoxes);
}

void App::SaveEntries() {
    mv::SaveEntries(ctx.configFolder, settings, lists, ctx.programFolder, ui.prompter);
}

void App::loadLogAndErrors() {
    const QString errorsFile = ctx.file(QStringLiteral("errors.txt"));
    const QString logFile = ctx.file(QStringLiteral("log.txt"));
    try {
        if (QFileInfo::exists(errorsFile)) errors.loadFrom(errorsFile);
    } catch (const FileError& e) {
        ui.prompter.error(e.message());
    }
    try {
        if (QFileInfo::exists(logFile)) log.loadFrom(logFile);
    } catch (const FileError& e) {
        ui.prompter.error(e.message());
    }
}

QString App::saveLogAndErrors() {
    QString failure;
    try {
        log.saveTo(ctx.file(QStringLiteral("log.txt")));
    } catch (const FileError& e) {
        failure = e.message();
    }
    // Runs even if the log failed; only the first failure's message is returned.
    try {
        errors.saveTo(ctx.file(QStringLiteral("errors.txt")));
    } catch (const FileError& e) {
        if (failure.isEmpty()) failure = e.message();
    }
    return failure;
}

}  // namespace mv
