/*
 * Opens the mailing list database at start-up and on request, and keeps the list of recent
 * databases. dmMLCreate loads recent.txt and the saved database values, then calls OpenDatabase.
 * OpenDatabase repeats openOnce for as long as an attempt returns Failed and the operator answers
 * Retry. Each attempt turns the path into a server location or a folder ending in a separator,
 * looks for the table, asks before creating one, then closes tblML and opens the new one. A
 * successful attempt puts the resolved location first in recent and stores the path as given in
 * DBPath; shutdown writes both back.
 */
#include "store/MLdata.h"

#include <QDir>
#include <QFileInfo>

#include "records/SettingsStore.h"
#include "records/TextFile.h"
#include "store/Folders.h"

namespace mv {

namespace {

// Name of the recent list's file; ctx_.file resolves it both when it is read in dmMLCreate and
// when it is written in shutdown.
const QString kRecentFile = QStringLiteral("recent.txt");

// Shown by OpenDatabase after an attempt returns Failed; Retry runs the file upgrade and both
// format upgrades, then tries again.
const QString kCannotLoad = QStringLiteral(
    "An error was encountered trying to load your DB file.  If you are upgrading from an earlier version of "
    "Mailvane, "
    "please click 'Retry' to attempt to upgrade this table");
// Shown when the table open fails with kAccessDenied, for example when another copy holds the
// table exclusively.
const QString kShared = QStringLiteral(
    "Cannot open your mailing list database, another user has the table open already.  If you want to be "
    "able to share "
    "your database, check the Database Sharing setting in Options on all your copies of Mailvane.");
const QString kUpgradeFailed = QStringLiteral("Error upgrading your table!");
// Shown by openOnce before anything is looked up; the attempt ends with DBPath, recent and the
// open table unchanged.
const QString kPasswordInLocation = QStringLiteral(
    "The database location holds a password. Passwords are not kept in Mailvane's settings: remove it from the "
    "location and keep it in ~/.pgpass (or the file PGPASSFILE names), as PostgreSQL's programs do.");
// Asked by UpgradeTo11; any answer but yes skips that upgrade.
const QString kAsk11 = QStringLiteral(
    "You are about to upgrade your table to 1.1 Format.\r\n\r\nThis could cause all of the contents of your "
    "mailing list "
    "database to be lost.  Are you sure you want to continue?\r\n\r\nIf you have not backed up your database "
    "then click "
    "'No'!");
const QString kAsk20 = QStringLiteral(
    "You are about to upgrade your table to 2.0 Format.\r\n\r\n  This could cause all of the contents of "
    "your mailing "
    "list database to be lost.  Are you sure you want to continue?\r\n\r\nIf you have not backed up your "
    "database then "
    "click 'No'!");
// Shown by both upgrades after their question is answered yes, before the busy cursor appears.
const QString kPleaseWait = QStringLiteral(
    "This process may take several minutes on a large database, during which you will see nothing in the "
    "taskbar.  "
    "Please wait until you are advised that the process is complete!  Do not run Mailvane again!");

// Empty or "%" (with or without a separator) means the program folder; so does a lone
// separator, the current drive's root where the setting was first kept.
bool meansProgramFolder(const QString& p) {
    // The comparisons are exact and use the path as given, before a separator is added: "%" and
    // "\\" match, but "%%" or "./" do not.
    return p.isEmpty() || p == QLatin1String("%") || p == QLatin1String("%/") || p == QLatin1String("%\\") ||
           p == QLatin1String("/") || p == QLatin1String("\\");
}

}  // namespace

TdmML::TdmML(const ProgramContext& ctx, Settings& settings, ui::Ui ui)
    : ctx_(ctx), settings_(settings), ui_(ui) {}

void TdmML::dmMLCreate() {
    // 1. The recent databases; failures are ignored.
    try {
        const QString file = ctx_.file(kRecentFile);
        if (QFileInfo::exists(file)) recent = readLines(file);
    } catch (const std::exception&) {
    }
    // Runs even when recent.txt is missing; it does nothing while recentChanged is unset.
    UpdateRecentList();
    // 2. The database values (failures leave them as they are).
    loadDatabaseValues(ctx_.configFolder, settings_);
    // 3. and 4.
    OpenDatabase(settings_.DBPath);
    // Covers every outcome that leaves nothing loaded: a declined creation question, a warning, or
    // an OK after a failed open.
    if (!databaseLoaded) PromptToLoadDB();
}

// Returns Failed only when the table open throws something other than kAccessDenied or
// kConnectionFailed. Every other outcome returns Done, including a refusal, a warning or success,
// and that ends OpenDatabase's loop; databaseLoaded tells success apart.
TdmML::Attempt TdmML::openOnce(const QString& path) {
    ui::Prompter& prompter = ui_.prompter;
    const bool server = engine::EntryTable::isServer(path);
    // A server location is used unchanged. A folder gets a trailing separator because
    // databaseexistsindirectory appends the file name directly to it.
    QString f = server ? path : addTrailingSeparator(path);
    if (server) {
        // A server's location is kept in the settings and the recent list: no secret may be in it.
        if (engine::EntryTable::carriesPassword(path)) {
            prompter.warning(kPasswordInLocation);
            return Attempt::Done;
        }
    } else if (meansProgramFolder(path)) {
        f = ctx_.programFolder;
    } else if (QDir::isRelativePath(f)) {
        // A relative folder means the one below the folder the program was started in; the
        // program never changes its working folder, so it means the same thing all run long.
        f = addTrailingSeparator(QDir::current().absoluteFilePath(f));
    }
    bool present = false;
    try {
        // Only the server check is expected to throw EngineError here; it is caught before any
        // state changes.
        present = server ? engine::EntryTable::exists(f) : databaseexistsindirectory(f);
    } catch (const engine::EngineError& e) {
        // A server that cannot be reached or refuses the login: its reason, and nothing changes.
        prompter.warning(e.message());
        return Attempt::Done;
    }
    if (!present) {
        // Answering no returns with databaseLoaded and DBMLDirectory as they were, so a table that
        // is already open stays open.
        if (!prompter.yes(ui::Icon::Information,
                          QStringLiteral("A database cannot be located in the directory, ") +
                              engine::EntryTable::displayName(f) +
                              QStringLiteral(". Do you want to create a database here?")))
            return Attempt::Done;
        try {
            CreateEntryTable(f);
        } catch (const std::exception&) {
            // A creation failure returns Done, so OpenDatabase does not offer the upgrades for it.
            return Attempt::Done;
        }
    }
    // From here on the previous table is closed and DBMLDirectory names the new folder even if the
    // open fails. That is what lets the Retry upgrades in OpenDatabase work on this folder.
    databaseLoaded = false;
    tblML.close();
    DBMLDirectory = f;
    tblML.setStrictChangeDetection(settings_.StrictChangeDetection);
    try {
        // DBExclusive chooses the open mode. Shared mode is what lets several copies use one
        // table.
        tblML.open(f, settings_.DBExclusive ? engine::OpenMode::Exclusive : engine::OpenMode::Shared);
    } catch (const engine::EngineError& e) {
        if (e.code() == engine::kAccessDenied) {
            prompter.warning(kShared);
            return Attempt::Done;
        }
        if (e.code() == engine::kConnectionFailed) {
            prompter.warning(e.message());
            return Attempt::Done;
        }
        // Any other engine error, or any other exception, gives Failed and so leads to the Retry
        // question.
        return Attempt::Failed;
    } catch (const std::exception&) {
        return Attempt::Failed;
    }
    // recent gets the resolved location and DBPath keeps the path as given. With a relative
    // "lists" and a starting folder of /opt/mv, recent gets "/opt/mv/lists/" while DBPath stays
    // "lists".
    AddPathToRecent(f);
    settings_.DBPath = path;
    databaseLoaded = true;
    return Attempt::Done;
}

// Every Retry runs upgradeFile and then both upgrades on DBMLDirectory before the next attempt
// with the same path. The upgrades catch their own EngineError, so only exceptions they pass on,
// or any exception from upgradeFile, reach the kUpgradeFailed message.
void TdmML::OpenDatabase(const QString& path) {
    ui::Prompter& prompter = ui_.prompter;
    while (openOnce(path) == Attempt::Failed) {
        if (prompter.ask(ui::Icon::Warning, kCannotLoad, ui::Buttons::OKRetry) != ui::Answer::Retry) return;
        try {
            engine::EntryTable::upgradeFile(DBMLDirectory);
            UpgradeTo11();
            UpgradeTo20();
        } catch (const std::exception&) {
            prompter.information(kUpgradeFailed);
            return;
        }
    }
}

bool TdmML::PromptToLoadDB() {
    // Returns false without showing a dialog when the hook is unset, and false on Cancel. A true
    // result says only that OpenDatabase ran, not that it succeeded.
    if (!chooseFolder) return false;
    const QString folder = chooseFolder();
    if (folder.isEmpty()) return false;
    OpenDatabase(folder);
    return true;
}

bool TdmML::OpenChosenFolder(const QString& folder) {
    // An empty folder, or a false from acceptChosenFolder, returns false without opening anything.
    if (folder.isEmpty() || !acceptChosenFolder(folder, ui_.prompter)) return false;
    OpenDatabase(folder);
    return true;
}

bool TdmML::databaseexistsindirectory(const QString& folder) {
    // The folder must already end with its separator: "/data/list" would test
    // "/data/listmailist.dat". isFile is false for a directory of that name.
    return !folder.isEmpty() && QFileInfo(folder + QStringLiteral("mailist.dat")).isFile();
}

// Removes any copy of the path first, then drops the last entry if more than 9 remain, then puts
// the path first. Ten entries plus a new path gives 9 after the drop and 10 after the prepend. If
// the path was already among the ten, its removal leaves 9, nothing is dropped, and the result is
// 10 again.
void TdmML::AddPathToRecent(const QString& path) {
    if (path.isEmpty()) return;
    try {
        // Folder names on Linux differ by letter case, so two paths are the same folder only when
        // they are equal.
        recent.removeAll(path);
        if (recent.size() > 9) recent.removeLast();
        recent.prepend(path);
        UpdateRecentList();
    } catch (const std::exception&) {
    }
}

void TdmML::UpdateRecentList() {
    try {
        // Exceptions from the menu hook are swallowed, so rebuilding the menu cannot interrupt an
        // opening.
        if (recentChanged) recentChanged();
    } catch (const std::exception&) {
    }
}

// The existence check runs before the empty test, and databaseexistsindirectory is false for an
// empty hint. Returns false when the database is not found or the server check throws. Returns
// true once OpenDatabase has run, even if it failed or threw.
bool TdmML::ReopenRecent(const QString& hint) {
    try {
        bool present = false;
        try {
            present = engine::EntryTable::isServer(hint) ? engine::EntryTable::exists(hint)
                                                         : databaseexistsindirectory(hint);
        } catch (const engine::EngineError& e) {
            ui_.prompter.warning(e.message());
            return false;
        }
        if (hint.isEmpty() || !present) {
            ui_.prompter.information(QStringLiteral(
                "Mailvane cannot locate this database.  Please use File|Open Database to load it."));
            return false;
        }
        // The hint goes back through openOnce, so DBPath becomes the hint on success.
        OpenDatabase(hint);
    } catch (const std::exception&) {
        ui_.prompter.information(QStringLiteral("Error opening your database"));
    }
    return true;
}

void TdmML::CreateEntryTable(const QString& folder) {
    engine::EntryTable::create(folder);
}

void TdmML::UpgradeTo11() {
    ui::Prompter& prompter = ui_.prompter;
    if (!prompter.yes(ui::Icon::Warning, kAsk11)) return;
    prompter.information(kPleaseWait);
    // busy lives until the function returns, so the busy cursor covers the upgrade and its final
    // message.
    ui::BusyCursor busy(ui_.cursor);
    try {
        // tblML is closed for the upgrade and stays closed afterwards; in OpenDatabase the next
        // openOnce opens it again. Only EngineError is caught here, and anything else reaches
        // OpenDatabase's kUpgradeFailed.
        tblML.close();
        engine::EntryTable::upgradeTo11(DBMLDirectory);
        prompter.information(QStringLiteral("Table Upgraded to v1.1!"));
    } catch (const engine::EngineError&) {
        prompter.information(QStringLiteral("Upgrade to v1.1 was not completed!"));
    }
}

// The same steps as UpgradeTo11 for the 2.0 format; OpenDatabase runs it after the 1.1 upgrade.
void TdmML::UpgradeTo20() {
    ui::Prompter& prompter = ui_.prompter;
    if (!prompter.yes(ui::Icon::Warning, kAsk20)) return;
    prompter.information(kPleaseWait);
    ui::BusyCursor busy(ui_.cursor);
    try {
        tblML.close();
        engine::EntryTable::upgradeTo20(DBMLDirectory);
        prompter.information(QStringLiteral("Table Upgraded!"));
    } catch (const engine::EngineError&) {
        prompter.information(QStringLiteral("Upgrade to v2.0 was not completed!"));
    }
}

void TdmML::CreateTemporaryTables() {
    try {
        tblTemp.create();
    } catch (const std::exception&) {
        // A creation failure gets a warning, whereas DestroyTemporaryTables ignores its failures.
        ui_.prompter.warning(QStringLiteral("An error was encountered creating your temporary tables!"));
    }
}

void TdmML::DestroyTemporaryTables() {
    try {
        tblTemp.destroy();
    } catch (const std::exception&) {
    }
}

void TdmML::shutdown() {
    // DBPath is saved before the recent list. recent is cleared afterwards even when writing it
    // failed.
    saveDBPath(ctx_.configFolder, settings_);
    try {
        writeLines(ctx_.file(kRecentFile), recent);
    } catch (const std::exception&) {
    }
    recent.clear();
}

}  // namespace mv
