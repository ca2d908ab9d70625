#pragma once
// The data module: the database folder, the entry table tblML, the working table tblTemp, the
// recent databases list, and the opening of a database with its questions and upgrades.
#include <QString>
#include <QStringList>
#include <functional>

#include "records/ProgramContext.h"
#include "records/Settings.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/WorkingTable.h"
#include "platform/ui/Ui.h"

namespace mv {

class TdmML {
public:
    // ctx: the program and config folders (recent.txt, the database values); settings: DBPath,
    // DBExclusive and StrictChangeDetection are read and DBPath is set by each opening; ui: the
    // questions and the busy cursor of the openings and upgrades.
    TdmML(const ProgramContext& ctx, Settings& settings, ui::Ui ui);
    TdmML(const TdmML&) = delete;
    TdmML& operator=(const TdmML&) = delete;

    engine::EntryTable tblML;
    engine::WorkingTable tblTemp;

    // True once a database has been opened (false again at the start of each opening attempt that
    // gets past the creation question).
    bool databaseLoaded = false;
    // The recent databases, most recent first, at most 10 after an addition.
    QStringList recent;
    // The database folder (DBML's directory): the folder of the last opening attempt that got
    // past the creation question, with its trailing separator. The upgrades work on it.
    QString DBMLDirectory;

    // Hooks of the windows: the folder dialog (returns the folder, empty on Cancel) and the
    // rebuilding of the "Recent Databases.." submenu.
    std::function<QString()> chooseFolder;
    std::function<void()> recentChanged;

    // Start-up: recent.txt, the database values, OpenDatabase(DBPath), and the folder dialog when
    // no database could be opened.
    void dmMLCreate();
    // Opens the database in the folder, creating the table after a question or offering the
    // upgrades when it cannot be opened. Reports its own failures; databaseLoaded tells the result.
    void OpenDatabase(const QString& path);
    // The folder dialog, then OpenDatabase with the folder chosen; true when it was called.
    bool PromptToLoadDB();
    // A folder chosen by the operator (the folder dialog's OK, mailvane-cli --db): a missing
    // folder is created after the question, then OpenDatabase. True when OpenDatabase was called.
    bool OpenChosenFolder(const QString& folder);
    // True when mailist.dat exists in the folder (which ends with its separator).
    static bool databaseexistsindirectory(const QString& folder);
    void AddPathToRecent(const QString& path);
    void UpdateRecentList();
    // The "Recent Databases.." submenu is enabled only with more than one item (the first is the
    // database that is open).
    bool recentMenuEnabled() const { return recent.size() > 1; }
    // mkreopenonclick's work for the item whose hint is hint. True when the caption is to be
    // updated afterwards.
    bool ReopenRecent(const QString& hint);

    // The entry table in the folder (which must exist), unless it is there already. Throws
    // engine::EngineError.
    static void CreateEntryTable(const QString& folder);
    // The 1.1 and 2.0 upgrades of the table in DBMLDirectory, each after its question; they
    // report their own outcome.
    void UpgradeTo11();
    void UpgradeTo20();

    void CreateTemporaryTables();
    void DestroyTemporaryTables();
    // Shutdown steps 3 and 4: DBPath to the registry, the recent list to recent.txt; failures
    // ignored.
    void shutdown();

private:
    enum class Attempt { Done, Failed };
    Attempt openOnce(const QString& path);
    const ProgramContext& ctx_;
    Settings& settings_;
    ui::Ui ui_;
};

}  // namespace mv
