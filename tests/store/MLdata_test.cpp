/*
 * Tests the mailing-list data module reached through the App held by each fixture's TestEnv. They
 * cover first-start creation, opening by the different spellings of DBPath, the recent-folder
 * list, Retry-driven layout upgrades, sharing conflicts, folder creation after questions, and the
 * temporary working table. Each test scripts the expected message-box texts and answers on
 * env.scripted before calling the code. It then checks the boxes shown, the open table's folder
 * and mode, settings.DBPath and the recent list. Loops that need a clean world for each case build
 * a local TestEnv inside the loop, so tables and scripted answers do not carry over between cases.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "records/SettingsStore.h"
#include "store/Folders.h"
#include "store/MLdata.h"
#include "store/StoreFixtures.h"
#include "support/TestEnv.h"

using namespace mv;
using mv::test::TestEnv;
using ui::Answer;

namespace {

// These texts are compared whole with the shown box texts, so any change of wording in the code
// under test must be copied here exactly. kAsk20 has two spaces after its blank line where kAsk11
// has none.
const QString kCannotLoad = QStringLiteral(
    "An error was encountered trying to load your DB file.  If you are upgrading from an earlier version of "
    "Mailvane, "
    "please click 'Retry' to attempt to upgrade this table");
const QString kShared = QStringLiteral(
    "Cannot open your mailing list database, another user has the table open already.  If you want to be "
    "able to "
    "share your database, check the Database Sharing setting in Options on all your copies of Mailvane.");
const QString kAsk11 = QStringLiteral(
    "You are about to upgrade your table to 1.1 Format.\r\n\r\nThis could cause all of the contents of your "
    "mailing "
    "list database to be lost.  Are you sure you want to continue?\r\n\r\nIf you have not backed up your "
    "database "
    "then click 'No'!");
const QString kAsk20 = QStringLiteral(
    "You are about to upgrade your table to 2.0 Format.\r\n\r\n  This could cause all of the contents of "
    "your "
    "mailing list database to be lost.  Are you sure you want to continue?\r\n\r\nIf you have not backed up "
    "your "
    "database then click 'No'!");
const QString kWait = QStringLiteral(
    "This process may take several minutes on a large database, during which you will see nothing in the "
    "taskbar.  "
    "Please wait until you are advised that the process is complete!  Do not run Mailvane again!");

// Sets only Item and Category; every other field keeps the Entry default.
engine::Entry entry(const QString& item, const QString& category = QString()) {
    engine::Entry e;
    e.Item = item;
    e.Category = category;
    return e;
}

// The folder is inserted exactly as passed, so callers pass the form with a trailing separator, as
// the question shows it.
QString createQuestion(const QString& folder) {
    return QStringLiteral("A database cannot be located in the directory, ") + folder +
           QStringLiteral(". Do you want to create a database here?");
}

// Each test runs in its own temporary world.
class Store : public ::testing::Test {
protected:
    // Owns the temporary folders and the App; a new one is built for every test.
    TestEnv env;
    // Taken when the fixture is built, before the test body runs, so a test can check that opening
    // left the working folder alone.
    QString cwd_ = QDir::currentPath();

    App& app() { return env.app(); }
    TdmML& dm() { return env.app().data; }
    // Returns the folder with its trailing separator, the same form that tblML.folder() and the
    // recent list report, so results can be compared directly.
    QString makeDb(const QString& name) {
        const QString f = env.root() + name + "/";
        QDir().mkpath(f);
        TdmML::CreateEntryTable(f);
        return f;
    }
};

}  // namespace

// The folder dialog is replaced by a counting lambda that returns an empty choice; dialogs staying
// 0 proves that answering Yes creates the table without reaching the dialog. DBPath stays empty
// because the program folder is where the table was made.
TEST_F(Store, FirstStartCreatesTheTableInTheProgramFolderAfterTheQuestion) {
    int dialogs = 0;
    dm().chooseFolder = [&] {
        ++dialogs;
        return QString();
    };
    env.scripted.expect(createQuestion(env.programFolder()), Answer::Yes);
    dm().dmMLCreate();
    EXPECT_TRUE(dm().databaseLoaded);
    EXPECT_TRUE(dm().tblML.isOpen());
    EXPECT_EQ(dm().tblML.folder(), env.programFolder());
    EXPECT_TRUE(QFile::exists(env.programFolder() + "mailist.dat"));
    EXPECT_EQ(app().settings.DBPath, "");
    EXPECT_EQ(dm().recent, QStringList{env.programFolder()});
    EXPECT_EQ(dialogs, 0);
    // Opening never changes the working folder.
    EXPECT_EQ(QDir::currentPath(), cwd_);
    EXPECT_EQ(env.scripted.boxes().at(0).icon, ui::Icon::Information);
}

// Only the opening words of the question are scripted. Answering No reaches the folder dialog
// once, and its empty choice leaves nothing open and no file created.
TEST_F(Store, FirstStartWithoutATableOpensTheFolderDialogWhenCreationIsRefused) {
    int dialogs = 0;
    dm().chooseFolder = [&] {
        ++dialogs;
        return QString();
    };
    env.scripted.expect("A database cannot be located", Answer::No);
    dm().dmMLCreate();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(dm().databaseLoaded);
    EXPECT_FALSE(dm().tblML.isOpen());
    EXPECT_FALSE(QFile::exists(env.programFolder() + "mailist.dat"));
}

TEST_F(Store, StartUpReadsTheDatabaseValuesAndTheRecentList) {
    const QString a = makeDb("a"), b = makeDb("b");
    // The list file holds b then a, each ended by CRLF. DBPath is saved to the config folder and
    // then cleared in memory, so dmMLCreate can only find b by reading the config back.
    TestEnv::writeFile(env.programFolder() + "recent.txt", (b + "\r\n" + a + "\r\n").toUtf8());
    app().settings.DBPath = b;
    saveDBPath(env.configFolder(), app().settings);
    app().settings.DBPath.clear();
    int menus = 0;
    dm().recentChanged = [&] { ++menus; };
    dm().dmMLCreate();
    EXPECT_TRUE(dm().databaseLoaded);
    EXPECT_EQ(dm().tblML.folder(), b);
    EXPECT_EQ(dm().recent, (QStringList{b, a}));
    EXPECT_TRUE(dm().recentMenuEnabled());
    // The recent menu is told of changes at least twice: once when the list is loaded and again
    // when b is opened.
    EXPECT_GE(menus, 2);
    // The registry's DBExclusive is missing: on by default.
    EXPECT_EQ(dm().tblML.mode(), engine::OpenMode::Exclusive);

    // Shutdown writes DBPath and the list.
    dm().OpenDatabase(a.chopped(1));
    // Opening a without its separator moves it to the front, so shutdown writes a then b, each
    // ended by CRLF. DBPath is saved exactly as typed, without the separator.
    dm().shutdown();
    EXPECT_EQ(TestEnv::readFile(env.programFolder() + "recent.txt"), (a + "\r\n" + b + "\r\n").toUtf8());
    Settings read;
    loadDatabaseValues(env.configFolder(), read);
    EXPECT_EQ(read.DBPath, a.chopped(1));
}

TEST_F(Store, ProgramFolderSpellingsOfDBPath) {
    TdmML::CreateEntryTable(env.programFolder());
    // Each spelling opens the program folder, and DBPath keeps the spelling as given. The recent
    // list still holds that folder only once, and no box is shown.
    for (const QString path : {"", "%", "%/", "%\\", "/"}) {
        SCOPED_TRACE(path.toStdString());
        dm().OpenDatabase(path);
        EXPECT_TRUE(dm().databaseLoaded);
        EXPECT_EQ(dm().tblML.folder(), env.programFolder());
        EXPECT_EQ(app().settings.DBPath, path);
    }
    EXPECT_EQ(dm().recent, QStringList{env.programFolder()});
    EXPECT_TRUE(env.scripted.boxes().empty());
}

TEST_F(Store, RecentListKeepsTenFoldersMostRecentFirst) {
    QStringList dbs;
    for (int i = 0; i < 11; ++i) dbs << makeDb(QStringLiteral("d%1").arg(i));
    dm().OpenDatabase(dbs[0]);
    // With a single entry the recent menu stays disabled; the startup test shows it enabled with
    // two.
    EXPECT_FALSE(dm().recentMenuEnabled());
    dm().OpenDatabase(dbs[1]);
    // Reopening d0 by the separator-less spelling moves the existing entry to the front instead of
    // adding a second one, giving [d0, d1].
    dm().OpenDatabase(dbs[0].chopped(1));  // the same folder without its separator
    EXPECT_EQ(dm().recent, (QStringList{dbs[0], dbs[1]}));
    EXPECT_EQ(app().settings.DBPath, dbs[0].chopped(1));
    // Adding d2..d10 in front gives [d10..d2, d0, d1], which is 11 entries. The cap of 10 drops
    // the last one, d1, so d0 becomes the back.
    for (int i = 2; i < 11; ++i) dm().OpenDatabase(dbs[i]);
    EXPECT_EQ(dm().recent.size(), 10);
    EXPECT_EQ(dm().recent.front(), dbs[10]);
    EXPECT_EQ(dm().recent.back(), dbs[0]);
    EXPECT_FALSE(dm().recent.contains(dbs[1]));
    // Folder names on Linux differ by letter case.
    const QString upper = makeDb("D0");
    dm().OpenDatabase(dbs[0]);
    dm().OpenDatabase(upper);
    EXPECT_TRUE(dm().recent.contains(dbs[0]));
    EXPECT_EQ(dm().recent.front(), upper);
}

TEST_F(Store, RefusedOrFailedCreationLeavesTheOpenDatabaseOpen) {
    const QString a = makeDb("a");
    dm().OpenDatabase(a);
    ASSERT_TRUE(dm().databaseLoaded);
    QDir().mkpath(env.root() + "empty");
    env.scripted.expect("A database cannot be located in the directory, " + env.root() + "empty/",
                        Answer::No);
    // Refusing creation in an existing empty folder shows one question and changes nothing.
    dm().OpenDatabase(env.root() + "empty");
    TestEnv::writeFile(env.root() + "plainfile", "x");
    env.scripted.expect("A database cannot be located", Answer::Yes);
    // Here Yes is answered, but a folder under a plain file cannot be made. The failure still
    // leaves a open with DBPath and the recent list unchanged.
    dm().OpenDatabase(env.root() + "plainfile/db");
    EXPECT_EQ(env.scripted.boxes().size(), 2u);
    EXPECT_TRUE(dm().databaseLoaded);
    EXPECT_TRUE(dm().tblML.isOpen());
    EXPECT_EQ(dm().tblML.folder(), a);
    EXPECT_EQ(app().settings.DBPath, a);
    EXPECT_EQ(dm().recent, QStringList{a});
    EXPECT_FALSE(QFile::exists(env.root() + "empty/mailist.dat"));
}

TEST_F(Store, RetryUpgradesOlderLayoutsAndOpens) {
    struct Case {
        int layout;
        QString firstOutcome;
    };
    // Both old layouts go through the same chain: Retry, the 1.1 question, wait, an outcome, the
    // 2.0 question, wait, success. A layout-11 table is already at 1.1, so its first outcome
    // reports the step as not completed before the 2.0 upgrade still runs.
    for (const Case& c :
         {Case{10, "Table Upgraded to v1.1!"}, Case{11, "Upgrade to v1.1 was not completed!"}}) {
        SCOPED_TRACE(c.layout);
        // A fresh environment per case, so the table, answers and boxes of one layout cannot
        // affect the next.
        TestEnv local;
        App& a = local.app();
        a.settings.DBExclusive = true;
        test::makeOldTable(local.dbFolder(), c.layout,
                           {{"one@x.org", "news", 2, "c1"}, {"Two@x.org", "", 0, ""}}, 32159);
        local.scripted.expect(kCannotLoad, Answer::Retry);
        local.scripted.expect(kAsk11, Answer::Yes);
        local.scripted.expect(kAsk20, Answer::Yes);
        a.data.OpenDatabase(local.dbFolder());
        EXPECT_EQ(local.scripted.texts(), (QStringList{kCannotLoad, kAsk11, kWait, c.firstOutcome, kAsk20,
                                                       kWait, "Table Upgraded!"}));
        // Only the first box offers Retry; the upgrade questions use the Warning icon.
        EXPECT_EQ(local.scripted.boxes().at(0).buttons, ui::Buttons::OKRetry);
        EXPECT_EQ(local.scripted.boxes().at(1).icon, ui::Icon::Warning);
        // Every busy indication started during the upgrades has ended.
        EXPECT_EQ(local.scripted.busyDepth(), 0);
        ASSERT_TRUE(a.data.databaseLoaded);
        EXPECT_EQ(a.data.tblML.recordCount(), 2);
        // The item is looked up with a different letter case than it was stored with, and the
        // upgraded rows keep their Category and Bounces values.
        const auto one = a.data.tblML.locateItem("ONE@x.org");
        ASSERT_TRUE(one);
        EXPECT_EQ(one->Category, "news");
        EXPECT_EQ(one->Bounces, 2);
        EXPECT_TRUE(one->SendRights);
        EXPECT_TRUE(QFile::exists(local.dbFolder() + "mailist-1.1.bak"));
        EXPECT_EQ(a.data.recent, QStringList{local.dbFolder()});
        // Closed before local is destroyed, since the table lives in local's folders.
        a.data.tblML.close();
    }
}

// Files that no upgrade can help: the Retry ends with a message, the file stays as it was, and
// no table is open.
TEST_F(Store, RetryThatCannotHelpEndsWithAMessageAndKeepsTheFile) {
    struct Case {
        const char* name;
        std::function<void(const QString& db, const QString& file)> make;
        std::vector<std::pair<QString, Answer>> answers;
        QStringList texts;
    };
    const QString kUpgradeError = "Error upgrading your table!";
    const std::vector<Case> cases = {
        {"text file",
         [](const QString&, const QString& f) { TestEnv::writeFile(f, "not a table\n"); },
         {{kCannotLoad, Answer::Retry}},
         {kCannotLoad, kUpgradeError}},
        {"truncated",
         [](const QString& db, const QString& f) {
             TdmML::CreateEntryTable(db);
             {
                 engine::EntryTable t;
                 t.open(db, engine::OpenMode::Exclusive);
                 engine::WriteGroup g(t);
                 for (int i = 0; i < 2000; ++i) t.append(entry(QStringLiteral("u%1@x.org").arg(i), "news"));
                 g.commit();
             }
             // The table is first filled with 2000 rows, so halving the file's size cuts it inside
             // stored data.
             QFile(f).resize(QFile(f).size() / 2);
         },
         {{kCannotLoad, Answer::Retry}},
         {kCannotLoad, kUpgradeError}},
        {"no table",
         [](const QString&, const QString& f) { test::execSql(f, "CREATE TABLE other (x)"); },
         {{kCannotLoad, Answer::Retry}},
         {kCannotLoad, kUpgradeError}},
        {"layout 1.0 without Comments",
         [](const QString& db, const QString&) {
             test::makeOldTable(db, 10, {{"a@x.org", "c", 0, ""}}, 0, false);
         },
         {{kCannotLoad, Answer::Retry}},
         {kCannotLoad, kUpgradeError}},
        {"unknown layout",
         [](const QString& db, const QString& f) {
             TdmML::CreateEntryTable(db);
             // The table is current, but SQLite's user_version is set to a layout number the
             // upgrade does not handle.
             test::execSql(f, "PRAGMA user_version = 30");
         },
         {{kCannotLoad, Answer::Retry}},
         {kCannotLoad, kUpgradeError}},
        {"both upgrades refused",
         [](const QString& db, const QString&) {
             // Refusing both questions ends with the load error again, answered OK, and no table
             // open.
             test::makeOldTable(db, 10, {{"a@x.org", "c", 0, ""}});
         },
         {{kCannotLoad, Answer::Retry},
          {kAsk11, Answer::No},
          {kAsk20, Answer::No},
          {kCannotLoad, Answer::OK}},
         {kCannotLoad, kAsk11, kAsk20, kCannotLoad}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv local;
        App& a = local.app();
        const QString file = local.dbFolder() + "mailist.dat";
        c.make(local.dbFolder(), file);
        const QByteArray bytes = TestEnv::readFile(file);
        for (const auto& [text, answer] : c.answers) local.scripted.expect(text, answer);
        a.data.OpenDatabase(local.dbFolder());
        EXPECT_EQ(local.scripted.texts(), c.texts);
        EXPECT_FALSE(a.data.databaseLoaded);
        EXPECT_FALSE(a.data.tblML.isOpen());
        // A single answer means the Retry failed at once, and the file must be byte-for-byte what
        // it was before. Otherwise the file was touched, but its layout still reads as 1.0 and its
        // row survives.
        if (c.answers.size() == 1) {
            EXPECT_EQ(TestEnv::readFile(file), bytes);
        } else {
            // The engine's file upgrade has brought the file to the current format; the table
            // itself is left as it was.
            EXPECT_EQ(engine::EntryTable::layoutOf(local.dbFolder()), engine::kLayout10);
            EXPECT_EQ(test::querySql(file, "SELECT Item FROM mailist"), QStringList{"a@x.org"});
        }
        EXPECT_TRUE(a.data.recent.isEmpty());
    }
}

TEST_F(Store, AnotherCopyHoldingTheTableGivesTheSharingWarning) {
    const QString a = makeDb("a"), b = makeDb("b");
    // b is open first to show what a sharing failure does to it.
    dm().OpenDatabase(b);
    engine::EntryTable holder;
    // holder stands in for another copy holding a exclusively.
    holder.open(a, engine::OpenMode::Exclusive);
    app().settings.DBExclusive = true;
    dm().OpenDatabase(a);
    EXPECT_EQ(env.scripted.texts(), QStringList{kShared});
    EXPECT_EQ(env.scripted.boxes().at(0).icon, ui::Icon::Warning);
    // Unlike a refused creation, the sharing failure leaves no table open at all, yet DBPath and
    // the recent list still name b.
    EXPECT_FALSE(dm().databaseLoaded);
    EXPECT_FALSE(dm().tblML.isOpen());
    EXPECT_EQ(app().settings.DBPath, b);
    EXPECT_EQ(dm().recent, QStringList{b});
}

TEST_F(Store, SettingsOfTheOpening) {
    const QString a = makeDb("a");
    app().settings.DBExclusive = false;
    app().settings.StrictChangeDetection = true;
    dm().OpenDatabase(a);
    // DBExclusive false opens in shared mode, and StrictChangeDetection is passed on to the table.
    EXPECT_EQ(dm().tblML.mode(), engine::OpenMode::Shared);
    EXPECT_TRUE(dm().tblML.strictChangeDetection());
    EXPECT_EQ(dm().DBMLDirectory, a);
    // A relative path is taken from the current folder of the call.
    QDir::setCurrent(env.root());
    dm().OpenDatabase("a");
    EXPECT_EQ(dm().tblML.folder(), a);
    EXPECT_EQ(app().settings.DBPath, "a");
}

TEST_F(Store, ReopeningARecentDatabase) {
    const QString a = makeDb("a"), b = makeDb("b");
    dm().OpenDatabase(a);
    dm().OpenDatabase(b);
    QFile::remove(a + "mailist.dat");
    // A recent folder whose file was removed and an empty path both return false, each showing the
    // same message once, and b stays open.
    EXPECT_FALSE(dm().ReopenRecent(a));
    EXPECT_FALSE(dm().ReopenRecent(""));
    EXPECT_EQ(
        env.scripted.texts(),
        QStringList(2, "Mailvane cannot locate this database.  Please use File|Open Database to load it."));
    EXPECT_EQ(dm().tblML.folder(), b);
    EXPECT_TRUE(dm().databaseLoaded);
    makeDb("a");
    // After the file is made again the reopen succeeds and moves a to the front.
    EXPECT_TRUE(dm().ReopenRecent(a));
    EXPECT_EQ(dm().tblML.folder(), a);
    EXPECT_EQ(dm().recent, (QStringList{a, b}));
    EXPECT_TRUE(TdmML::databaseexistsindirectory(a));
    // The existence check expects the trailing separator; the same folder without it is not found.
    EXPECT_FALSE(TdmML::databaseexistsindirectory(a.chopped(1)));
}

TEST_F(Store, CreateFolderWithQuestion) {
    const QString q = " does not exist.  Would you like to create it?";
    const QString r = env.root();
    // Fewer than 4 characters: never created, nothing asked.
    EXPECT_FALSE(createFolderWithQuestion("/zq", true, env.scripted));
    EXPECT_FALSE(createFolderWithQuestion("/", false, env.scripted));
    // Cancel.
    env.scripted.expect("The directory, " + r + "x/y" + q, Answer::Cancel);
    EXPECT_FALSE(createFolderWithQuestion(r + "x/y", true, env.scripted));
    EXPECT_FALSE(QFile::exists(r + "x"));
    // Two missing levels after OK.
    env.scripted.expect("The directory, " + r + "x/y" + q, Answer::OK);
    // OK creates both missing levels, x and x/y, in one call; this second box offers OK and
    // Cancel.
    EXPECT_TRUE(createFolderWithQuestion(r + "x/y", true, env.scripted));
    EXPECT_TRUE(folderExists(r + "x/y"));
    EXPECT_EQ(env.scripted.boxes().at(1).buttons, ui::Buttons::OKCancel);
    // A level that cannot be made: the levels made by the call are removed again.
    const QString tooLong = r + "new/" + QString(300, 'n') + "/z";
    // With false no question is asked. The 300-character level fails, and the level "new" that the
    // call made is removed again; the error names the path with a trailing separator.
    EXPECT_FALSE(createFolderWithQuestion(tooLong, false, env.scripted));
    EXPECT_FALSE(QFile::exists(r + "new"));
    EXPECT_EQ(env.scripted.texts().last(),
              "An error was encountered whilst trying to create the directory, " + tooLong + "/");
    TestEnv::writeFile(r + "plainfile", "x");
    EXPECT_FALSE(createFolderWithQuestion(r + "plainfile/sub", false, env.scripted));
    // An empty path stays empty instead of becoming a bare separator.
    EXPECT_EQ(addTrailingSeparator(""), "");
    EXPECT_EQ(addTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(addTrailingSeparator("/a"), "/a/");
}

TEST_F(Store, ChosenFolderIsCreatedAfterBothQuestionsAndOpened) {
    const QString path = env.root() + "one/two";
    env.scripted.expect("The directory, " + path + " does not exist.", Answer::OK);
    env.scripted.expect(createQuestion(path + "/"), Answer::Yes);
    // Two questions come in order: create the folder, then create the database in it. The table
    // folder gains a separator while DBPath keeps the chosen spelling.
    EXPECT_TRUE(dm().OpenChosenFolder(path));
    EXPECT_TRUE(dm().databaseLoaded);
    EXPECT_EQ(dm().tblML.folder(), path + "/");
    EXPECT_EQ(app().settings.DBPath, path);
    env.scripted.expect("The directory, ", Answer::Cancel);
    // Cancelling the folder question returns false and leaves the earlier table open.
    EXPECT_FALSE(dm().OpenChosenFolder(env.root() + "three"));
    EXPECT_EQ(dm().tblML.folder(), path + "/");
}

TEST_F(Store, WorkingTableLivesBetweenCreateAndDestroy) {
    dm().CreateTemporaryTables();
    ASSERT_TRUE(dm().tblTemp.exists());
    dm().tblTemp.append("a@x.org", "A");
    // The second item differs from the first only by letter case, and the table rejects it with
    // EngineError.
    EXPECT_THROW(dm().tblTemp.append("A@X.org", ""), engine::EngineError);
    dm().DestroyTemporaryTables();
    EXPECT_FALSE(dm().tblTemp.exists());
    // A second destroy with no table left is allowed and shows no box.
    dm().DestroyTemporaryTables();
    EXPECT_TRUE(env.scripted.boxes().empty());
}
