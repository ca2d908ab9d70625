#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/forms/OLMLmain.h"
#include "gui/Desktop.h"
#include "platform/ui/QtUi.h"
#include "store/forms/OpenDB.h"
#include "support/TestEnv.h"

using namespace mv;
using mv::test::TestEnv;
using ui::Answer;

namespace {

struct Dialog {
    explicit Dialog(TdlgOpenDB& d)
        : dlg(d),
          edit(d.findChild<QLineEdit*>("edtDirectory")),
          tree(d.findChild<QTreeView*>("ShellTree1")),
          ok(d.findChild<QPushButton*>("btnOK")),
          cancel(d.findChild<QPushButton*>("btnCancel")) {}
    TdlgOpenDB& dlg;
    QLineEdit* edit;
    QTreeView* tree;
    QPushButton* ok;
    QPushButton* cancel;
};

// Runs act on the folder dialog once it is the active modal window.
void whenDialogShows(const std::function<void(Dialog&)>& act) {
    auto* timer = new QTimer;
    auto* deadline = new QElapsedTimer;
    deadline->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (auto* d = qobject_cast<TdlgOpenDB*>(QApplication::activeModalWidget())) {
            timer->stop();
            Dialog parts(*d);
            act(parts);
        } else if (deadline->elapsed() > 4000) {
            timer->stop();
            ADD_FAILURE() << "the folder dialog did not show";
        } else {
            return;
        }
        timer->deleteLater();
        delete deadline;
    });
    timer->start(20);
}

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QTest::qWait(20);
    return done();
}

class FolderDialog : public ::testing::Test {
protected:
    TestEnv env;
};

}  // namespace

TEST_F(FolderDialog, FollowsTheTreeShowsFoldersOnlyAndEnablesOK) {
    QDir().mkpath(env.dbFolder() + "sub");
    TestEnv::writeFile(env.dbFolder() + "file.txt", "x");
    TdlgOpenDB dlg(env.scripted, env.dbFolder());
    Dialog d(dlg);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Create/Open Mailing List Database");
    EXPECT_EQ(
        dlg.findChild<QLabel*>("Label1")->text(),
        "Please select the directory where you would like to load or create a mailing list database (If the "
        "directory contains a database, it will be loaded.  Otherwise you will be prompted to create one):");
    EXPECT_EQ(dlg.findChild<QLabel*>("Label2")->text(), "Directory:");
    EXPECT_EQ(d.ok->text(), "OK");
    EXPECT_EQ(d.cancel->text(), "Cancel");
    // The first selection is the folder given; the edit shows its path.
    EXPECT_EQ(d.edit->text(), env.dbFolder().chopped(1));
    EXPECT_TRUE(d.ok->isEnabled());

    d.edit->clear();
    EXPECT_FALSE(d.ok->isEnabled());
    QTest::keyClicks(d.edit, "/");
    EXPECT_TRUE(d.ok->isEnabled());

    // Selecting a folder in the tree puts its path in the edit.
    auto* model = qobject_cast<QFileSystemModel*>(d.tree->model());
    ASSERT_TRUE(model);
    const QModelIndex db = model->index(env.dbFolder().chopped(1));
    ASSERT_TRUE(waitFor([&] {
        if (model->canFetchMore(db)) model->fetchMore(db);
        return model->rowCount(db) >= 1;
    }));
    QTest::qWait(200);
    ASSERT_EQ(model->rowCount(db), 1);  // "sub"; the file is not listed
    d.tree->setCurrentIndex(model->index(0, 0, db));
    EXPECT_EQ(d.edit->text(), env.dbFolder() + "sub");
}

TEST_F(FolderDialog, OKOnAMissingFolderCreatesItOrStaysOpen) {
    TdlgOpenDB dlg(env.scripted, env.dbFolder());
    Dialog d(dlg);
    dlg.show();
    const QString path = env.root() + "new/level";
    d.edit->setText(path);
    env.scripted.expect("The directory, " + path + " does not exist.  Would you like to create it?",
                        Answer::Cancel);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(QFile::exists(env.root() + "new"));

    // A path of fewer than 4 characters is never created, and nothing is asked.
    d.edit->setText("/zq");
    QTest::mouseClick(d.ok, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(QFile::exists("/zq"));

    d.edit->setText(path);
    env.scripted.expect("The directory, " + path, Answer::OK);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(dlg.directory(), path);
    EXPECT_EQ(env.scripted.boxes().size(), 2u);
}

TEST_F(FolderDialog, PromptToLoadDBCreatesTwoLevelsAndTheDatabase) {
    App& app = env.app();
    app.data.chooseFolder = [&] { return chooseDatabaseFolder(app.data, app.ctx.programFolder, app.ui.prompter, nullptr); };
    const QString path = env.root() + "one/two";
    whenDialogShows([&](Dialog& d) {
        d.edit->setText(path);
        d.ok->click();
    });
    env.scripted.expect("The directory, " + path + " does not exist.", Answer::OK);
    env.scripted.expect("A database cannot be located in the directory, " + path + "/. Do you want",
                        Answer::Yes);
    EXPECT_TRUE(app.data.PromptToLoadDB());
    EXPECT_TRUE(app.data.databaseLoaded);
    EXPECT_EQ(app.data.tblML.folder(), path + "/");

    whenDialogShows([](Dialog& d) { d.cancel->click(); });
    EXPECT_FALSE(app.data.PromptToLoadDB());
    EXPECT_EQ(app.data.tblML.folder(), path + "/");
}

TEST_F(FolderDialog, MainWindowOpenCommandAndRecentMenu) {
    App& app = env.app();
    ui::QtUi qtui(env.programFolder() + "help/mailvane.html");
    Desktop desktop(app, qtui);
    Tfrmmain& w = desktop.window;
    EXPECT_TRUE(w.mkOpenDB->isEnabled());
    EXPECT_FALSE(w.mkRecent->menuAction()->isEnabled());

    const QString a = env.root() + "a&b/";
    const QString b = env.root() + "b/";
    for (const QString& f : {a, b}) {
        QDir().mkpath(f);
        TdmML::CreateEntryTable(f);
    }
    app.data.OpenDatabase(a);
    ASSERT_EQ(w.mkRecent->actions().size(), 1);
    EXPECT_FALSE(w.mkRecent->menuAction()->isEnabled());
    app.data.OpenDatabase(b);
    QList<QAction*> items = w.mkRecent->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(w.mkRecent->menuAction()->isEnabled());
    EXPECT_EQ(items[0]->statusTip(), b);
    EXPECT_EQ(items[1]->statusTip(), a);
    EXPECT_EQ(items[1]->iconText(), a);  // shown unchanged: no accelerator from the "&"

    // A recent item opens its database and updates the caption.
    items[1]->trigger();
    EXPECT_EQ(app.data.tblML.folder(), a);
    EXPECT_EQ(w.windowTitle(), "Mailvane for Microsoft Outlook  (Database: " + a + ")");
    // An item whose folder holds no table any more: a message, and the caption stays.
    QFile::remove(b + "mailist.dat");
    items = w.mkRecent->actions();
    ASSERT_EQ(items[1]->statusTip(), b);
    items[1]->trigger();
    EXPECT_EQ(env.scripted.texts().last(),
              "Mailvane cannot locate this database.  Please use File|Open Database to load it.");
    EXPECT_EQ(app.data.tblML.folder(), a);
    EXPECT_EQ(w.windowTitle(), "Mailvane for Microsoft Outlook  (Database: " + a + ")");

    // "Create/Open Mailing List DB..": the folder dialog, then the caption.
    const QString c = env.root() + "c";
    QDir().mkpath(c);
    TdmML::CreateEntryTable(c + "/");
    whenDialogShows([&](Dialog& d) {
        d.edit->setText(c);
        d.ok->click();
    });
    w.mkOpenDB->trigger();
    EXPECT_EQ(app.data.tblML.folder(), c + "/");
    EXPECT_EQ(w.windowTitle(), "Mailvane for Microsoft Outlook  (Database: " + c + ")");
    EXPECT_EQ(w.mkRecent->actions().size(), 3);
}
