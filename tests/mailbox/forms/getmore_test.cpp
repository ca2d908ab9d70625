// The harvesting dialog, offscreen: the folder tree and folder kinds, the field choices, a harvest
// applied to the list, the contacts command from the main window, and the close question.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "gui/Desktop.h"
#include "mailbox/forms/getmore.h"
#include "platform/ui/QtUi.h"
#include "support/Modal.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

// The exact text of the dialog's question, which scripted.expect matches to supply the answer,
// shared by the close tests and the contacts command test.
const QString kCloseQuestion =
    QStringLiteral("You still have entries that you have not processed.  Are you sure you want to close?");

class HarvestDialog : public ::testing::Test {
protected:
    void SetUp() override {
        app = &env.appWithTable();
        app->settings.Except = true;
        const QString mail = env.programFolder() + QStringLiteral("Mail/");
        write(mail + QStringLiteral("Archive/new/1.M1P1.test"),
              "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\n"
              "see <dave@example.com>\r\n");
        write(mail + QStringLiteral("Archive/new/3.M3P1.test"),
              "From: ANN@example.com\r\nDate: Sun, 01 Jan 2023 10:00:00 +0000\r\n\r\n\r\n");
        write(mail + QStringLiteral("Archive/Old/new/2.M2P1.test"), "From: old@example.com\r\n\r\n\r\n");
        write(mail + QStringLiteral("Contacts/all.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Grace\r\nEMAIL:grace@example.mil\r\nEMAIL:g@home.example\r\nEND:VCARD\r\n");
        // Holds only an empty .contacts file, yet the tree shows it as "Zeta*", marked like the
        // folder holding cards.
        write(mail + QStringLiteral("Zeta/.contacts"), "");
    }
    // A file, its folder made first (a message's folder as a Maildir).
    static void write(const QString& path, const QByteArray& bytes) {
        // Only a file whose parent folder is "new" gets cur, new and tmp beside it, making a
        // Maildir; the card and .contacts files just get their own folder path.
        QDir dir = QFileInfo(path).dir();
        if (dir.dirName() == QLatin1String("new")) {
            dir.cdUp();
            for (const char* sub : {"cur", "new", "tmp"}) dir.mkpath(QLatin1String(sub));
        }
        QDir().mkpath(QFileInfo(path).path());
        test::TestEnv::writeFile(path, bytes);
    }
    QStringList items() const {
        QStringList out;
        app->data.tblML.forEach({}, [&](const engine::Entry& e) {
            out << e.Item + QLatin1Char('/') + e.Category + QLatin1Char('/') + QString::number(e.Bounces);
            return true;
        });
        return out;
    }
    // Searches the whole tree for an exact match and returns the first; QList::value(0) gives
    // nullptr when nothing matches, and contacts folders must be looked up with their "*".
    static QTreeWidgetItem* node(TdlgGetMore& dlg, const QString& text) {
        const QList<QTreeWidgetItem*> found = dlg.trvFolders->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.value(0);
    }
    test::TestEnv env;
    App* app = nullptr;
};

TEST_F(HarvestDialog, TreeFolderKindsAndFieldChoices) {
    app->settings.defaultcategory = QStringLiteral("Members");
    app->lists.cats.setItems({QStringLiteral("Sales"), QStringLiteral("News")});
    TdlgGetMore dlg(app->processing, app->mail);
    dlg.show();
    // Shown, the dialog is still loading: busy depth 1 and Timer1 at 125 ms; the test calls
    // OpenBtnClick itself instead of waiting for the tick, and afterwards the title is set, busy
    // depth is back to 0 and the timer has stopped.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("LOADING..."));
    EXPECT_EQ(env.scripted.busyDepth(), 1);
    EXPECT_TRUE(dlg.Timer1->isActive());
    EXPECT_EQ(dlg.Timer1->interval(), 125);
    dlg.OpenBtnClick();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Scan Outlook Folders for E-mail Addresses"));
    EXPECT_EQ(env.scripted.busyDepth(), 0);
    EXPECT_FALSE(dlg.Timer1->isActive());
    EXPECT_EQ(dlg.edtcategory->currentText(), QStringLiteral("Members"));
    EXPECT_EQ(dlg.edtremovecat->count(), 2);

    // Sorted by name at every level, contacts folders marked.
    QStringList top;
    for (int i = 0; i < dlg.trvFolders->topLevelItemCount(); ++i) top << dlg.trvFolders->topLevelItem(i)->text(0);
    // "Archive" sorts before "Contacts*" and "Zeta*", and "Old" appears one level down under
    // Archive.
    EXPECT_EQ(top, (QStringList{QStringLiteral("Archive"), QStringLiteral("Contacts*"), QStringLiteral("Zeta*")}));
    ASSERT_TRUE(node(dlg, QStringLiteral("Old")));
    EXPECT_EQ(node(dlg, QStringLiteral("Old"))->parent(), node(dlg, QStringLiteral("Archive")));

    // Selecting a contacts folder switches to contacts mode: the address box is renamed, forced on
    // and disabled, and the recipient and body boxes are hidden.
    dlg.trvFolders->setCurrentItem(node(dlg, QStringLiteral("Contacts*")));
    EXPECT_TRUE(dlg.rdbcontacts->isChecked());
    EXPECT_EQ(dlg.chkfrom->text(), QStringLiteral("Contact E-mail Address"));
    EXPECT_TRUE(dlg.chkfrom->isChecked());
    EXPECT_FALSE(dlg.chkfrom->isEnabled());
    EXPECT_FALSE(dlg.CHKRECIPIENTS->isVisible() || dlg.chkbody->isVisible());
    EXPECT_TRUE(dlg.btnScan->isEnabled());

    dlg.trvFolders->setCurrentItem(node(dlg, QStringLiteral("Old")));
    EXPECT_TRUE(dlg.rdbmessages->isChecked());
    EXPECT_EQ(dlg.chkfrom->text(), QStringLiteral("From Address"));
    EXPECT_TRUE(dlg.chkfrom->isEnabled());
    EXPECT_TRUE(dlg.CHKRECIPIENTS->isVisible() && dlg.chkbody->isVisible());
    // ">>" only while some field is chosen.
    dlg.chkfrom->click();
    EXPECT_FALSE(dlg.btnScan->isEnabled());
    dlg.chkbody->click();
    EXPECT_TRUE(dlg.btnScan->isEnabled());

    dlg.btnHelp->click();
    // The help button records a single help request, context 22.
    EXPECT_EQ(env.scripted.helpContexts(), QList<int>{22});
    dlg.hide();
}

TEST_F(HarvestDialog, HarvestsTheSelectedFolderAndProcessesTheList) {
    TdlgGetMore dlg(app->processing, app->mail);
    dlg.OpenBtnClick();
    dlg.btnScan->click();  // nothing selected: nothing happens
    EXPECT_TRUE(dlg.memretrieved->toPlainText().isEmpty());

    dlg.trvFolders->setCurrentItem(node(dlg, QStringLiteral("Archive")));
    dlg.CHKRECIPIENTS->click();
    dlg.chkbody->click();
    dlg.btnScan->click();
    EXPECT_EQ(dlg.memretrieved->toPlainText(),
              QStringLiteral("ann@example.com\nbob@example.com\ndave@example.com"));
    EXPECT_TRUE(env.scripted.progressMessages().contains(QStringLiteral("Scanning Entries from Archive")));
    // After the scan the progress display is closed and the busy depth is back to zero.
    EXPECT_FALSE(env.scripted.isOpen());
    EXPECT_EQ(env.scripted.busyDepth(), 0);

    // The operator edits the list, then adds it to a category.
    dlg.memretrieved->setPlainText(dlg.memretrieved->toPlainText() + QStringLiteral("\n\nextra@example.com"));
    dlg.edtcategory->setCurrentText(QStringLiteral("Sales"));
    dlg.btnProcessAll->click();
    EXPECT_EQ(items(), (QStringList{QStringLiteral("ann@example.com/Sales/0"), QStringLiteral("bob@example.com/Sales/0"),
                                    QStringLiteral("dave@example.com/Sales/0"),
                                    QStringLiteral("extra@example.com/Sales/0")}));
    EXPECT_TRUE(dlg.memretrieved->toPlainText().isEmpty());
    ASSERT_FALSE(app->log.lines().isEmpty());
    EXPECT_TRUE(app->log.lines().last().contains(QStringLiteral("[Retrieval of e-mail addresses from folders at ")));

    // A double click harvests the node; undeliverable counts a bounce and asks no category.
    dlg.edtcategory->setCurrentText(QStringLiteral("a,b"));
    dlg.rdbbounce->click();
    Q_EMIT dlg.trvFolders->itemDoubleClicked(node(dlg, QStringLiteral("Old")), 0);
    dlg.memretrieved->setPlainText(QStringLiteral("ann@example.com"));
    dlg.btnProcessAll->click();
    EXPECT_TRUE(items().contains(QStringLiteral("ann@example.com/Sales/1")));

    // Removal from every category.
    dlg.memretrieved->setPlainText(QStringLiteral("bob@example.com\ndave@example.com"));
    dlg.rdbremove->click();
    // The removal choice left from before removes bob and dave from every category.
    dlg.btnProcessAll->click();
    EXPECT_EQ(items(), (QStringList{QStringLiteral("ann@example.com/Sales/1"),
                                    QStringLiteral("extra@example.com/Sales/0")}));
}

TEST_F(HarvestDialog, ContactsCommandHarvestsTheFirstContactsFolderAtOnce) {
    ui::QtUi qtui(env.programFolder() + QStringLiteral("help/mailvane.html"));
    Desktop desktop(*app, qtui);
    Tfrmmain& w = desktop.window;
    ASSERT_TRUE(w.mkScanContacts->isEnabled());
    ASSERT_TRUE(w.mkScanFolders->isEnabled());
    QString seen;
    // When the dialog opens modally, a 300 ms single shot on it records the box, the contacts
    // folder field and the title, then closes it; the box is not empty, so the Yes answer to the
    // question is set first.
    test::onModal<TdlgGetMore>([&](TdlgGetMore* dlg) {
        QTimer::singleShot(300, dlg, [&, dlg] {
            seen = dlg->memretrieved->toPlainText() + QLatin1Char('|') + dlg->edtContactsFolder->text() +
                   QLatin1Char('|') + dlg->windowTitle();
            env.scripted.expect(kCloseQuestion, ui::Answer::Yes);
            dlg->btnClose->click();
        });
    });
    w.mkScanContacts->trigger();
    // Both addresses of the one card are harvested at once from "Contacts", which comes before
    // "Zeta*" in the tree.
    EXPECT_EQ(seen, QStringLiteral("g@home.example\ngrace@example.mil|Contacts|Scan Outlook Folders for E-mail Addresses"));
    EXPECT_TRUE(env.scripted.scriptDone());
    // After the command the preparation bracket is closed again.
    EXPECT_EQ(app->preparation.depth(), 0);

    // Without a top-level contacts folder the command warns and harvests nothing.
    QDir(env.programFolder() + QStringLiteral("Mail/Contacts")).removeRecursively();
    QDir(env.programFolder() + QStringLiteral("Mail/Zeta")).removeRecursively();
    test::onModal<TdlgGetMore>([&](TdlgGetMore* dlg) {
        QTimer::singleShot(300, dlg, [&, dlg] {
            seen = dlg->memretrieved->toPlainText();
            dlg->btnClose->click();
        });
    });
    w.mkScanContacts->trigger();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Your Contacts folder could not be found")));
}

TEST_F(HarvestDialog, CloseQuestion) {
    TdlgGetMore dlg(app->processing, app->mail);
    dlg.show();
    dlg.memretrieved->setPlainText(QStringLiteral("12345"));  // five characters: no question
    dlg.btnClose->click();
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    dlg.memretrieved->setPlainText(QStringLiteral("a@b.com"));
    env.scripted.expect(kCloseQuestion, ui::Answer::No);
    dlg.btnClose->click();
    EXPECT_TRUE(dlg.isVisible());
    env.scripted.expect(kCloseQuestion, ui::Answer::Yes);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
}

}  // namespace
}  // namespace mv
