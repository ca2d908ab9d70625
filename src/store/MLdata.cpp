#include "store/MLdata.h"

#include <QDir>
#include <QFileInfo>

#include "app/App.h"
#include "app/SettingsStore.h"
#include "app/TextFile.h"

namespace mv {

TdmML::TdmML(App& app) : app_(app) {}

void TdmML::dmMLCreate() {
    try {
        const QString path = app_.ctx.file(QStringLiteral("recent.txt"));
        if (QFileInfo::exists(path)) recent = readLines(path);
    } catch (const FileError&) {
    }
    UpdateRecentList();
    loadDatabaseValues(app_.settings);
    OpenDatabase(app_.settings.DBPath);
    if (!databaseLoaded) PromptToLoadDB();
}

// A first, plain opening; the questions, upgrades and folder creation come with the store work.
void TdmML::OpenDatabase(const QString& path) {
    QString f = path;
    if (f.isEmpty() || f == QLatin1String("%") || f == QLatin1String("%/") || f == QLatin1String("/") ||
        f == QLatin1String("%\\") || f == QLatin1String("\\"))
        f = app_.ctx.programFolder;
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    try {
        if (!engine::EntryTable::exists(f)) {
            if (!app_.ui.prompter.yes(ui::Icon::Information,
                                      QStringLiteral("A database cannot be located in the directory, ") + f +
                                          QStringLiteral(". Do you want to create a database here?")))
                return;
            engine::EntryTable::create(f);
        }
        databaseLoaded = false;
        tblML.open(f, app_.settings.DBExclusive ? engine::OpenMode::Exclusive : engine::OpenMode::Shared);
        AddPathToRecent(f);
        app_.settings.DBPath = path;
        databaseLoaded = true;
    } catch (const engine::EngineError& e) {
        app_.ui.prompter.warning(e.message());
    }
}

bool TdmML::PromptToLoadDB() {
    if (!chooseFolder) return false;
    const QString folder = chooseFolder();
    if (folder.isEmpty()) return false;
    OpenDatabase(folder);
    return true;
}

bool TdmML::databaseexistsindirectory(const QString& folder) {
    return QFileInfo::exists(folder + QStringLiteral("mailist.dat"));
}

void TdmML::AddPathToRecent(const QString& path) {
    if (path.isEmpty()) return;
    for (qsizetype i = recent.size() - 1; i >= 0; --i)
        if (recent.at(i).compare(path, Qt::CaseInsensitive) == 0) recent.removeAt(i);
    if (recent.size() > 9) recent.removeLast();
    recent.prepend(path);
    UpdateRecentList();
}

void TdmML::UpdateRecentList() {
    if (recentChanged) recentChanged();
}

void TdmML::CreateTemporaryTables() {
    try {
        tblTemp.create();
    } catch (const engine::EngineError&) {
        app_.ui.prompter.warning(QStringLiteral("An error was encountered creating your temporary tables!"));
    }
}

void TdmML::DestroyTemporaryTables() { tblTemp.destroy(); }

void TdmML::shutdown() {
    saveDBPath(app_.settings);
    try {
        writeLines(app_.ctx.file(QStringLiteral("recent.txt")), recent);
    } catch (const FileError&) {
    }
    recent.clear();
}

}  // namespace mv
