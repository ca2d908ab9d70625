#pragma once
// The data module: the database folder, the entry table tblML, the working table tblTemp, the
// recent databases list, and the opening of a database with its questions.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/engine/EntryTable.h"
#include "platform/engine/WorkingTable.h"

namespace mv {

class App;

class TdmML {
public:
    explicit TdmML(App& app);

    engine::EntryTable tblML;
    engine::WorkingTable tblTemp;

    // True once a database has been opened (false again at the start of each opening attempt that
    // gets past the creation question).
    bool databaseLoaded = false;
    // The recent databases, most recent first, at most 10 after an addition.
    QStringList recent;

    // Hooks of the windows: the folder dialog (returns the folder, empty on Cancel) and the
    // rebuilding of the "Recent Databases.." submenu.
    std::function<QString()> chooseFolder;
    std::function<void()> recentChanged;

    // Start-up: recent.txt, the database values, OpenDatabase(DBPath), and the folder dialog when
    // no database could be opened.
    void dmMLCreate();
    void OpenDatabase(const QString& path);
    bool PromptToLoadDB();
    static bool databaseexistsindirectory(const QString& folder);
    void AddPathToRecent(const QString& path);
    void UpdateRecentList();
    void CreateTemporaryTables();
    void DestroyTemporaryTables();
    // Shutdown: DBPath to the registry and recent.txt, failures ignored.
    void shutdown();

private:
    App& app_;
};

}  // namespace mv
