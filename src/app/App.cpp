#include "app/App.h"

#include <QDateTime>
#include <QFileInfo>

#include "app/TextFile.h"
#include "processing/Acknowledgement.h"

namespace mv {

App::App(ProgramContext c, ui::Ui u) : ctx(std::move(c)), ui(u), data(*this) {
    sendAcknowledgement = [this](const QString& address, const QString& text) { SendAcknowledgement(*this, address, text); };
}

void App::Loadentries() {
    SettingsHooks hooks{view.loadAllRecords, view.allowEditing};
    mv::Loadentries(ctx.configFolder, settings, lists, ctx.programFolder, ui.prompter, hooks, view.updateCategoryListBoxes);
}

void App::SaveEntries() { mv::SaveEntries(ctx.configFolder, settings, lists, ctx.programFolder, ctx.executableFolder, ui.prompter); }

void App::newformpreparation(bool starting) {
    if (starting) {
        if (preparationDepth_++ == 0 && view.suspend) view.suspend();
    } else if (preparationDepth_ > 0) {
        if (--preparationDepth_ == 0 && view.resume) view.resume();
    }
}

void App::showprogress(bool show, qint64 position, const QString& message, qint64 total) {
    if (!show) {
        ui.progress.close();
        progressShownAt_ = -1;
        return;
    }
    if (total == 1) return;
    const qint64 now = ctx.clock->steadyMs();
    const bool last = total > 0 && position >= total;
    if (ui.progress.isOpen() && progressShownAt_ >= 0 && now - progressShownAt_ < 50 && !last) return;
    progressShownAt_ = now;
    if (position > total) position = total;
    int percent = -1;
    if (total != 0) percent = int(qBound(qint64(0), position * 100 / total, qint64(100)));
    ui.progress.show(message, percent);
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
    try {
        errors.saveTo(ctx.file(QStringLiteral("errors.txt")));
    } catch (const FileError& e) {
        if (failure.isEmpty()) failure = e.message();
    }
    return failure;
}

}  // namespace mv
