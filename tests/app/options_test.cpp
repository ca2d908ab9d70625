// The options and advanced settings dialogs, headless: boxes come from the scripted prompter, the
// list editor and the advanced dialog are driven as nested modal dialogs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "records/TextFile.h"
#include "app/forms/advanced.h"
#include "app/forms/edtentry.h"
#include "app/forms/options.h"
#include "gui/Desktop.h"
#include "platform/ui/QtUi.h"
#include "support/Modal.h"
#include "support/TestEnv.h"

using namespace mv;
using test::TestEnv;
using ui::Answer;

namespace {

// Bundles the App's settings, rule lists, UI, mail layer and two callbacks that run Loadentries
// and SaveEntries, leaving the last member default-built. Both lambdas capture the App by
// reference, so the App must outlive the context and every dialog built from it.
OptionsContext contextOf(App& app) {
    return {app.settings, app.lists, app.ui, app.mail, [&app] { app.Loadentries(); }, [&app] { app.SaveEntries(); }, {}};
}

// The dialog of a run whose list files and settings were loaded from the test's folders.
struct Options {
    // The comma expression runs Loadentries before contextOf and the dialog's constructor, so the
    // dialog starts from the list files in the test's folders. This relies on app being declared
    // before dlg. show() makes the later isVisible checks tell whether OK or Cancel closed the
    // dialog.
    explicit Options(TestEnv& env) : app(env.app()), dlg((app.Loadentries(), contextOf(app))) { dlg.show(); }
    ~Options() { dlg.hide(); }
    App& app;
    Tdlgoptions dlg;
};

// The settings file that the tests read back byte for byte to see what OK wrote or left alone.
QString lmFile(const TestEnv& env) { return env.configFolder() + "HKEY_LOCAL_MACHINE.ini"; }

// What a new run finds in the folders: the list files and values loaded by a fresh App.
struct Restarted {
    // A second App on the same context and scripted UI. It reads the settings file from the config
    // folder and then the list files, so the checks that follow see only what reached the disk,
    // not what the first App still holds in memory.
    explicit Restarted(TestEnv& env) : app(env.context(), env.scripted.ui()) {
        loadDatabaseValues(env.configFolder(), app.settings);
        app.Loadentries();
    }
    App app;
};

// Builds the cur/new/tmp layout of a Maildir-style folder, which the folder-list test below
// expects to find as a mail folder.
void makeFolder(const QString& dir) {
    for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(dir + "/" + sub);
}

}  // namespace

// Checks the title, the ten page names in order, the tabs on the west side at 100x35, the first
// page selected, OK as the default button, and that Help records one help context for each page it
// is pressed on.
TEST(OptionsDialog, TenPagesWithTabsOnTheLeftAndHelpByPage) {
    TestEnv env;
    Options o(env);
    Tdlgoptions& d = o.dlg;
    EXPECT_EQ(d.windowTitle(), "Options");
    QStringList pages;
    // Collects the tab captions in index order so the whole sequence is compared at once.
    for (int i = 0; i < d.pcOptions->count(); ++i) pages << d.pcOptions->tabText(i);
    EXPECT_EQ(pages, QStringList({"General", "Scanning", "List Categories", "Sending Mail", "Acknowledge", "User Sending",
                                  "Delivery Failure", "Exceptions", "Synonyms", "Signature"}));
    EXPECT_EQ(d.pcOptions->tabPosition(), QTabWidget::West);
    EXPECT_EQ(d.pcOptions->tabBar()->tabRect(0).size(), QSize(100, 35));
    EXPECT_EQ(d.pcOptions->currentIndex(), 0);
    EXPECT_TRUE(d.btnOK->isDefault());
    // Each click records the context of the current page, so pages 0, 8 and 9 give the three
    // contexts in click order.
    for (int page : {0, 8, 9}) {
        d.pcOptions->setCurrentIndex(page);
        d.btnHelp->click();
    }
    EXPECT_EQ(env.scripted.helpContexts(), QList<int>({26, 34, 35}));
}

// The newcomer's round: a change on every page and in every list, OK, a restart finds it all.
TEST(OptionsDialog, EveryPageChangedSurvivesOkAndARestart) {
    TestEnv env;
    Options o(env);
    Tdlgoptions& d = o.dlg;
    // Stops the folder timer so no folder fill runs while the pages are being changed. The timer
    // itself is covered by FolderListsAreFilledOnceAndRootFailuresReportEr.
    d.tmrFolders->stop();
    // General
    d.cbLoadAllRecords->setChecked(false);
    d.cbNewBackupFileName->setChecked(true);
    d.cbLogLimit->setChecked(true);
    d.seLogLimit->setValue(250);
    d.cbGuessSalutation->setChecked(false);
    d.cbAllowFromAddress->setChecked(false);
    d.cbUpdateComments->setChecked(false);
    // The test flips whatever state the box starts in, so it does not depend on the default. The
    // restart check then expects DBExclusive to be the opposite of the stored shared flag.
    const bool shared = !d.cbShared->isChecked();
    d.cbShared->setChecked(shared);
    // Scanning
    d.cbMailingListGroup->setEditText("Requests");
    d.cbAutoScanStartUp->setChecked(true);
    d.cbAutoScanDelayed->setChecked(true);
    d.seAutoScanDelayedTime->setValue(90);
    d.rbScanFirstLines->setChecked(true);
    d.rbMarkAsRead->setChecked(true);
    // List Categories
    d.rbSingleCategory->setChecked(true);
    d.cbDefaultCategory->setEditText("news");
    d.rbChangeCategory->setChecked(true);
    d.cbAlternativeCategory->setEditText("other");
    // Sending Mail
    d.rbSendMultiple->setChecked(true);
    d.seSendCount->setValue(40);
    d.cbStagger->setChecked(true);
    d.seStaggerDelay->setValue(3);
    d.edtDefaultToAddress->setText("list@example.org");
    d.cbAcknowledge->setChecked(true);
    // Acknowledge
    d.cbSendAcknowledgement->setChecked(true);
    d.edtAckSubject->setText("Your request");
    d.memAckHeader->setPlainText("Hello,\nyour request:");
    d.memAckFooter->setPlainText("Bye");
    // User Sending
    d.cbUserSending->setChecked(true);
    d.cbUserSendingFolder->setEditText("Members");
    d.rbForwardAll->setChecked(true);
    d.rbForwardByEmail->setChecked(true);
    d.cbCheckUser->setChecked(true);
    d.cbDefaultNoUserSend->setChecked(false);
    // Delivery Failure
    d.cbFailedMail->setChecked(true);
    d.cbBounceMax->setChecked(true);
    d.seBounceMax->setValue(4);
    // Signature
    d.memSignature->setPlainText("--\nThe list");
    d.rbSignatureAfter->setChecked(true);

    // One line in every list, through its editor.
    struct Edit {
        QPushButton* button;
        QString typed;
    };
    const std::vector<Edit> edits = {
        {d.btnEditCategories, "news\nother"}, {d.btnEditFailed, "Bounced"},     {d.btnEditExcept, "spam"},
        {d.btnEditNever, "Bad@Example.org"},  {d.btnEditAddstr, "enrol"},       {d.btnEditRemstr, "leave"},
    };
    // Restricting categories enables btnEditCategories, which the ASSERT in the loop requires for
    // the first edit.
    d.rbRestrictCategories->setChecked(true);
    for (const Edit& e : edits) {
        ASSERT_TRUE(e.button->isEnabled()) << e.button->objectName().toStdString();
        // The editor runs as a nested modal dialog, so click() does not return until it closes.
        // The handler is therefore registered before each click, and it appends the text and
        // presses OK from inside the modal loop.
        test::onModal<Tdlgeditentries>([&](Tdlgeditentries* ed) {
            ed->memEntries->appendPlainText(e.typed);
            ed->btnOK->click();
        });
        e.button->click();
    }
    // Unchecking the exceptions box disables its editor button. The "spam" line typed earlier is
    // still saved, as the restart check on l.except shows.
    d.cbExcept->setChecked(false);
    EXPECT_FALSE(d.btnEditExcept->isEnabled());
    // OK closes the dialog. Because database settings were changed above, it also shows the
    // restart notice.
    d.btnOK->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(env.scripted.shown(
        "The changes to the database settings you have made will not take effect until you restart the application!"));

    Restarted r(env);
    const Settings& s = r.app.settings;
    // Each value below is read back from disk by the fresh App, not from the dialog's App.
    EXPECT_FALSE(s.LoadAllRecords);
    EXPECT_TRUE(s.newbackupfilename);
    EXPECT_EQ(s.logLimit(), 250);
    EXPECT_FALSE(s.GuessSalutation || s.allowfromaddressasentry || s.UpdateCommentsWhenEntryExists);
    EXPECT_EQ(s.DBExclusive, !shared);
    EXPECT_EQ(s.MailingListGroup, "Requests");
    EXPECT_TRUE(s.AutoScanStartUp && s.AutoScanDelayed);
    EXPECT_EQ(s.AutoScanDelayedTime, 90);
    // Radio buttons map to flags as follows: rbScanFirstLines clears ScanAllEmailLines,
    // rbMarkAsRead sets ProcessAsUnread, rbSingleCategory clears MultipleCategorySupport,
    // rbChangeCategory clears WrongCategoryIsError, rbForwardByEmail stores the string "Email",
    // and rbSignatureAfter clears AddSignaturePrior.
    EXPECT_FALSE(s.ScanAllEmailLines);
    EXPECT_TRUE(s.ProcessAsUnread);
    EXPECT_FALSE(s.MultipleCategorySupport);
    EXPECT_TRUE(s.RestrictCategories);
    EXPECT_FALSE(s.WrongCategoryIsError);
    EXPECT_EQ(s.defaultcategory, "news");
    EXPECT_EQ(s.AlternativeCategory, "other");
    EXPECT_EQ(s.SendCount, 40);
    EXPECT_EQ(s.StaggerDelay, 3);
    EXPECT_EQ(s.DefaultToAddress, "list@example.org");
    EXPECT_TRUE(s.Acknowledge && s.SendAcknowledgement);
    EXPECT_EQ(s.AcknowledgementSubject, "Your request");
    EXPECT_TRUE(s.UserSending && s.ForwardAll && s.CheckUser);
    EXPECT_EQ(s.UserSendingFolder, "Members");
    EXPECT_EQ(s.ForwardToWhom, "Email");
    EXPECT_FALSE(s.DefaultNoUserSend);
    EXPECT_TRUE(s.FailedMail);
    EXPECT_EQ(s.bounceThreshold(), 4);
    EXPECT_FALSE(s.Except);
    EXPECT_FALSE(s.AddSignaturePrior);
    const RuleLists& l = r.app.lists;
    EXPECT_EQ(l.cats.items(), QStringList({"news", "other"}));
    EXPECT_TRUE(l.failed.items().contains("Bounced"));
    EXPECT_TRUE(l.except.items().contains("spam"));
    EXPECT_TRUE(l.never.items().contains("bad@example.org"));
    EXPECT_TRUE(l.addstr.items().contains("ENROL"));
    EXPECT_TRUE(l.remstr.items().contains("LEAVE"));
    // The multi-line memos are stored one line per entry: "Hello,\nyour request:" becomes two
    // entries.
    EXPECT_EQ(l.ackHeader, QStringList({"Hello,", "your request:"}));
    EXPECT_EQ(l.ackFooter, QStringList({"Bye"}));
    EXPECT_EQ(l.signature, QStringList({"--", "The list"}));
    // The category edit refreshed both category boxes' lists.
    EXPECT_EQ(d.cbDefaultCategory->count(), 2);
    EXPECT_EQ(d.cbAlternativeCategory->itemText(1), "other");
}

// Each case gives the folder for user sending, the forwarding choice and the expected refusal
// text. An empty folder is refused. A folder equal to the default mailing-list group
// "MVMailingList" is refused only with forward-all. A case-differing name is accepted because the
// comparison is case-sensitive.
TEST(OptionsDialog, UserSendingFolderIsCheckedAndTheRestWrittenAllTheSame) {
    struct Case {
        QString folder;
        bool forwardAll;
        QString refusal;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"", false, "You have set the option to allow users to send messages to your list, but have not specified which "
                    "folder to scan!"},
        {"MVMailingList", true,
         "You have set the option to forward all user messages in the folder 'MVMailingList'.  However this is the same "
         "folder that you have selected to scan for Subscribe/Unsuscribe messages.  This would cause all "
         "Subscribe/Unsubscribe messages to be forwarded to your mailing list.  Please select a new folder!"},
        {"mvmailinglist", true, ""},  // letter case counts
        {"MVMailingList", false, ""},
    };
    for (const Case& c : cases) {
        // A fresh environment per case keeps one case's written settings out of the next.
        TestEnv env;
        Options o(env);
        Tdlgoptions& d = o.dlg;
        d.tmrFolders->stop();
        d.cbUserSending->setChecked(true);
        d.cbUserSendingFolder->setEditText(c.folder);
        (c.forwardAll ? d.rbForwardAll : d.rbForwardTagged)->setChecked(true);
        d.edtDefaultToAddress->setText("to@example.org");
        d.btnOK->click();
        // A refusal keeps the dialog open and shows exactly one message. An accepted OK shows
        // none.
        EXPECT_EQ(d.isVisible(), !c.refusal.isEmpty()) << c.folder.toStdString();
        EXPECT_EQ(env.scripted.texts(), c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
        if (!c.refusal.isEmpty()) {
            // A refusal switches to the User Sending page and uses an information icon.
            EXPECT_EQ(d.pcOptions->currentIndex(), Tdlgoptions::UserSending);
            ASSERT_FALSE(env.scripted.boxes().empty());
            EXPECT_EQ(env.scripted.boxes().front().icon, ui::Icon::Information);
        }
        // Even when refused, the other values are written: the restarted App sees the address
        // typed in this case.
        EXPECT_EQ(Restarted(env).app.settings.DefaultToAddress, "to@example.org");
    }
}

// The confirmation of subscriptions: off with 7 days and the default texts at first; the days
// box refuses fewer than one day like the dialog's other checks (the rest is written all the
// same, the stored days stay); the texts reach their files and the next run.
TEST(OptionsDialog, ConfirmedSubscriptionsTakeTheirDaysAndTexts) {
    // The inner block destroys the dialog before the files and the next run are checked.
    TestEnv env;
    {
        Options o(env);
        Tdlgoptions& d = o.dlg;
        d.tmrFolders->stop();
        EXPECT_FALSE(d.cbConfirmSubscriptions->isChecked());
        EXPECT_EQ(d.seConfirmDays->value(), 7);
        EXPECT_FALSE(d.seConfirmDays->isEnabled() || d.gbConfirmText->isEnabled());
        EXPECT_EQ(d.edtConfirmSubject->text(), "Please confirm your subscription %TOKEN%");
        EXPECT_TRUE(d.memConfirmText->toPlainText().contains("%TOKEN%"));
        d.cbConfirmSubscriptions->setChecked(true);
        EXPECT_TRUE(d.seConfirmDays->isEnabled() && d.gbConfirmText->isEnabled());
        // Zero days is below the minimum of one day and makes OK refuse.
        d.seConfirmDays->setValue(0);
        d.edtConfirmSubject->setText("Join %CATEGORY%? %TOKEN%");
        d.memConfirmText->setPlainText("Reply to join %CATEGORY% within %DAYS% days.\n%TOKEN%");
        d.edtDefaultToAddress->setText("to@example.org");
        d.btnOK->click();
        EXPECT_TRUE(d.isVisible());
        // The refusal turns to the Acknowledge page, where the confirmation settings live, and
        // leaves the dialog open.
        EXPECT_EQ(d.pcOptions->currentIndex(), Tdlgoptions::Acknowledge);
        EXPECT_EQ(env.scripted.texts(),
                  QStringList{"Unconfirmed subscription requests must be kept for at least 1 day!"});
        ASSERT_FALSE(env.scripted.boxes().empty());
        EXPECT_EQ(env.scripted.boxes().front().icon, ui::Icon::Information);
        {
            // Read from disk while the refused dialog is still open. The checkbox and the address
            // were written, but ConfirmDays keeps its stored 7, not the refused 0.
            const Restarted r(env);
            EXPECT_TRUE(r.app.settings.ConfirmSubscriptions);
            EXPECT_EQ(r.app.settings.ConfirmDays, 7);
            EXPECT_EQ(r.app.settings.DefaultToAddress, "to@example.org");
        }
        // With three days the check passes, and this second OK closes the dialog.
        d.seConfirmDays->setValue(3);
        d.btnOK->click();
        EXPECT_FALSE(d.isVisible());
    }
    // The files are written with CRLF after every line, including the last. The memo's "\n"
    // becomes "\r\n", and "%TOKEN%" gets a trailing "\r\n".
    EXPECT_EQ(TestEnv::readFile(env.programFolder() + "ConfirmSubject.txt"), "Join %CATEGORY%? %TOKEN%\r\n");
    EXPECT_EQ(TestEnv::readFile(env.programFolder() + "ConfirmText.txt"),
              "Reply to join %CATEGORY% within %DAYS% days.\r\n%TOKEN%\r\n");
    Restarted r(env);
    EXPECT_TRUE(r.app.settings.ConfirmSubscriptions);
    EXPECT_EQ(r.app.settings.ConfirmDays, 3);
    EXPECT_EQ(r.app.lists.confirmSubject, QStringList{"Join %CATEGORY%? %TOKEN%"});
    // A dialog built from the restarted App shows the stored values. The memo joins the stored
    // lines with "\n".
    Tdlgoptions shown(contextOf(r.app));
    EXPECT_TRUE(shown.cbConfirmSubscriptions->isChecked());
    EXPECT_EQ(shown.seConfirmDays->value(), 3);
    EXPECT_EQ(shown.memConfirmText->toPlainText(), "Reply to join %CATEGORY% within %DAYS% days.\n%TOKEN%");
}

// Nobody touched the confirmation texts: an OK writes no files for them.
TEST(OptionsDialog, UntouchedConfirmationTextsLeaveNoFiles) {
    // Pressing OK with nothing changed writes the acknowledgement header file but no confirmation
    // files, which are written only once their texts are edited.
    TestEnv env;
    Options o(env);
    o.dlg.tmrFolders->stop();
    o.dlg.btnOK->click();
    EXPECT_TRUE(QFile::exists(env.programFolder() + "AckHeader.txt"));
    EXPECT_FALSE(QFile::exists(env.programFolder() + "ConfirmSubject.txt"));
    EXPECT_FALSE(QFile::exists(env.programFolder() + "ConfirmText.txt"));
}

TEST(OptionsDialog, CategoryChoicesAndTheRestartMessage) {
    TestEnv env;
    Options o(env);
    Tdlgoptions& d = o.dlg;
    d.tmrFolders->stop();
    // The category editor button is enabled by the restrict choice even while the category list is
    // empty.
    d.rbRestrictCategories->setChecked(true);  // with an empty category list
    EXPECT_TRUE(d.btnEditCategories->isEnabled());
    // The alternative category box is disabled with the wrong-category-is-error choice and enabled
    // with change-category.
    d.rbWrongCategoryIsError->setChecked(true);
    EXPECT_FALSE(d.cbAlternativeCategory->isEnabled());
    d.rbChangeCategory->setChecked(true);
    EXPECT_TRUE(d.cbAlternativeCategory->isEnabled());
    // Empty default and alternative categories are stored as "Default".
    d.cbDefaultCategory->setEditText("");
    d.cbAlternativeCategory->setEditText("");
    // Changing strict change detection triggers the restart notice on OK.
    d.cbStrictChangeDetection->setChecked(true);
    d.btnOK->click();
    EXPECT_TRUE(env.scripted.shown(
        "The changes to the database settings you have made will not take effect until you restart the application!"));
    Restarted restarted(env);
    const Settings& s = restarted.app.settings;
    // With the category list still empty, the restriction is not stored, and on showing again the
    // dialog selects all categories with the editor button disabled.
    EXPECT_FALSE(s.RestrictCategories);
    EXPECT_TRUE(s.StrictChangeDetection);
    EXPECT_EQ(s.defaultcategory, "Default");
    EXPECT_EQ(s.AlternativeCategory, "Default");
    d.show();
    EXPECT_TRUE(d.rbAllCategories->isChecked());
    EXPECT_FALSE(d.btnEditCategories->isEnabled());
    // Nothing of the two database boxes changed: no message.
    env.scripted.clear();
    d.btnOK->click();
    EXPECT_TRUE(env.scripted.texts().isEmpty()) << env.scripted.texts().join("|").toStdString();
}

TEST(OptionsDialog, CancelReloadsAndTheCloseBoxKeepsOnlyTheLiveValues) {
    TestEnv env;
    {
        // The first OK writes every file, so the settings file's bytes are known before the live
        // changes below.
        Options o(env);
        o.dlg.tmrFolders->stop();
        o.dlg.btnOK->click();  // every file and value stored
    }
    const QByteArray stored = TestEnv::readFile(lmFile(env));
    Options o(env);
    Tdlgoptions& d = o.dlg;
    d.tmrFolders->stop();
    // The editor replaces the addstr list with a single JOIN. The App's list changes at once,
    // before any OK.
    test::onModal<Tdlgeditentries>([](Tdlgeditentries* ed) {
        ed->memEntries->setPlainText("JOIN");
        ed->btnOK->click();
    });
    d.btnEditAddstr->click();
    EXPECT_EQ(o.app.lists.addstr.items(), QStringList{"JOIN"});
    d.cbAcknowledge->setChecked(true);
    // Cancel restores the list to the stored three entries and leaves Acknowledge at its stored
    // false.
    d.btnCancel->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(o.app.lists.addstr.items(), QStringList({"ADD", "JOIN", "SUBSCRIBE"}));
    EXPECT_FALSE(o.app.settings.Acknowledge);

    // The close box: the live options keep the change, the ones OK takes over do not, nothing
    // is written.
    d.show();
    // These three changes split the options. Acknowledge applies as soon as it is ticked, while
    // the sending mode and the group are taken only by OK. So after closing, the App keeps
    // Acknowledge, SendCount stays 500, the group stays "MVMailingList" and the settings file is
    // unchanged.
    d.cbAcknowledge->setChecked(true);
    d.rbSendSeparate->setChecked(true);
    d.cbMailingListGroup->setEditText("Elsewhere");
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(o.app.settings.Acknowledge);
    EXPECT_EQ(o.app.settings.SendCount, 500);
    EXPECT_EQ(o.app.settings.MailingListGroup, "MVMailingList");
    EXPECT_EQ(TestEnv::readFile(lmFile(env)), stored);
    // Showing the dialog again refreshes the OK-taken controls from the settings; the live
    // Acknowledge stays ticked.
    d.show();
    EXPECT_TRUE(d.rbSendMultiple->isChecked());
    EXPECT_EQ(d.cbMailingListGroup->currentText(), "MVMailingList");
    EXPECT_TRUE(d.cbAcknowledge->isChecked());
    // Escape is Cancel.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(o.app.settings.Acknowledge);
}

TEST(OptionsDialog, FolderListsAreFilledOnceAndRootFailuresReportEr) {
    TestEnv env;
    // A mail root with two subfolders for the fill to list.
    makeFolder(env.programFolder() + "Mail");
    makeFolder(env.programFolder() + "Mail/Requests");
    makeFolder(env.programFolder() + "Mail/Members");
    Options o(env);
    Tdlgoptions& d = o.dlg;
    // Set after the dialog was built, so the fill started by the page switch fails.
    o.app.settings.RootFolder = "No Such Store";
    // Turning to the Scanning page arms the 100 ms timer. The test stops it and calls the handler
    // directly so the fill runs synchronously.
    d.pcOptions->setCurrentIndex(Tdlgoptions::Scanning);
    ASSERT_TRUE(d.tmrFolders->isActive());
    EXPECT_EQ(d.tmrFolders->interval(), 100);
    d.tmrFolders->stop();
    d.tmrFoldersTimer();
    // A failed fill shows one box with the text "Er" and leaves the list empty, while the typed
    // group name stays.
    EXPECT_EQ(env.scripted.texts(), QStringList{"Er"});
    EXPECT_EQ(d.cbMailingListGroup->count(), 0);
    EXPECT_EQ(d.cbMailingListGroup->currentText(), "MVMailingList");  // still typed into

    // With the root cleared, leaving and re-entering a folder page re-arms the timer, because the
    // failed fill counts as not yet done.
    o.app.settings.RootFolder = "";
    d.pcOptions->setCurrentIndex(Tdlgoptions::General);
    d.pcOptions->setCurrentIndex(Tdlgoptions::UserSending);  // tried again
    ASSERT_TRUE(d.tmrFolders->isActive());
    d.tmrFolders->stop();
    d.tmrFoldersTimer();
    QStringList names;
    for (int i = 0; i < d.cbUserSendingFolder->count(); ++i) names << d.cbUserSendingFolder->itemText(i);
    // The folders directly under the root in the mail layer's order (the default store has an Inbox).
    EXPECT_EQ(names, QStringList({"Inbox", "Members", "Requests"}));
    EXPECT_EQ(d.cbMailingListGroup->count(), 3);
    EXPECT_EQ(d.cbMailingListGroup->currentText(), "MVMailingList");
    // Any busy indication opened for the fill is closed again.
    EXPECT_EQ(env.scripted.busyDepth(), 0);
    d.pcOptions->setCurrentIndex(Tdlgoptions::Scanning);
    // After a successful fill, a page switch no longer arms the timer.
    EXPECT_FALSE(d.tmrFolders->isActive());  // filled once
}

TEST(OptionsDialog, SignaturePasteAndLoad) {
    TestEnv env;
    Options o(env);
    Tdlgoptions& d = o.dlg;
    // Pasting from an empty clipboard shows a message. With text, the paste inserts at the cursor,
    // which is moved to the end first so the text is appended.
    d.memSignature->setPlainText("Regards");
    d.btnPaste->click();
    EXPECT_EQ(env.scripted.texts(), QStringList{"Clipboard does not contain text!"});
    env.scripted.clipboard = ", the team";
    d.memSignature->moveCursor(QTextCursor::End);
    d.btnPaste->click();
    EXPECT_EQ(d.memSignature->toPlainText(), "Regards, the team");
    env.scripted.clear();
    // Loading a missing file shows "Load Error" and leaves the memo as it was. Loading sig.txt
    // replaces the memo, and OK saves it as two lines.
    env.scripted.expectFile(env.root() + "missing.txt");
    d.btnLoad->click();
    EXPECT_EQ(env.scripted.texts(), QStringList{"Load Error"});
    EXPECT_EQ(d.memSignature->toPlainText(), "Regards, the team");
    TestEnv::writeFile(env.root() + "sig.txt", "Jo\r\nThe list\r\n");
    env.scripted.expectFile(env.root() + "sig.txt");
    d.btnLoad->click();
    d.btnOK->click();
    EXPECT_EQ(Restarted(env).app.lists.signature, QStringList({"Jo", "The list"}));
}

// Hand-edited files: sound values shown, unknown and hand-written lines kept, lists kept line for
// line, numbers outside a box's range kept unless the operator changes them.
TEST(OptionsDialog, HandEditedFilesSurviveAnOkThatChangesNothing) {
    TestEnv env;
    // The hand-written file has a comment line, a key with a space before '=', values out of range
    // (0, -5, 5000, 10000000), a key given twice, and an address read back through
    // QString::fromLatin1.
    TestEnv::writeFile(lmFile(env),
                       "; kept by hand\r\n[SOFTWARE\\Ombrix\\Mailvane]\r\nSendCount =0\r\nAutoScanDelayedTime=-5\r\n"
                       "BounceMax=5000\r\nLogLimit=10000000\r\nMyOwn=x\r\nMyOwn=y\r\nDefaultToAddress=caf\xe9@example.org\r\n");
    // 100000 lines, then an empty line and a line with an embedded NUL. The explicit length of 12
    // keeps the NUL. That makes 100000 + 1 + 1 = 100002 lines.
    QByteArray big;
    for (int i = 0; i < 100000; ++i) big += "word" + QByteArray::number(i) + "\r\n";
    big += QByteArray("\r\nwith\0nul\r\n", 12);
    TestEnv::writeFile(env.programFolder() + "except.txt", big);
    // Both sides are sorted, so the comparison ignores order but still counts duplicates and the
    // empty line.
    QStringList exceptBefore = readLines(env.programFolder() + "except.txt");
    exceptBefore.sort();
    Options o(env);
    Tdlgoptions& d = o.dlg;
    d.tmrFolders->stop();
    // Out-of-range numbers are shown within the boxes' limits: SendCount 0 shows multiple sending
    // with 500, -5 shows 60, and 5000 shows 999.
    EXPECT_TRUE(d.rbSendMultiple->isChecked());
    EXPECT_EQ(d.seSendCount->value(), 500);
    EXPECT_EQ(d.seAutoScanDelayedTime->value(), 60);
    EXPECT_EQ(d.seBounceMax->value(), 999);
    EXPECT_EQ(d.edtDefaultToAddress->text(), QString::fromLatin1("caf\xe9@example.org"));
    d.btnOK->click();
    // Nothing the restart notice watches changed, so OK shows no message.
    EXPECT_TRUE(env.scripted.texts().isEmpty()) << env.scripted.texts().join("|").toStdString();
    const QByteArray after = TestEnv::readFile(lmFile(env));
    // Each expected substring ends in a bare "\n", so the rewritten file has LF line ends.
    // BounceMax and LogLimit keep their hand-written values because their boxes were not changed.
    // SendCount and AutoScanDelayedTime take the shown values and keep the key's spacing. Of the
    // two MyOwn lines, "MyOwn=y" is kept.
    for (const char* kept : {"; kept by hand\n", "MyOwn=y\n", "BounceMax=5000\n", "LogLimit=10000000\n",
                             "SendCount =500\n", "AutoScanDelayedTime=60\n"})
        EXPECT_TRUE(after.contains(kept)) << kept << " missing in\n" << after.constData();
    QStringList exceptAfter = readLines(env.programFolder() + "except.txt");
    exceptAfter.sort();
    EXPECT_EQ(exceptAfter, exceptBefore);
    EXPECT_EQ(exceptBefore.size(), 100002);
}

TEST(AdvancedSettings, ShowsAndTakesTheRootFolderChoice) {
    // Maps a stored RootFolder to the radio button shown and to the value stored after OK.
    // "<Root>" selects the default; empty or "Personal Folders" select personal and store ""; any
    // other name selects the named root.
    struct Case {
        QString stored;
        const char* shownChoice;
        QString storedAfterOk;
    };
    const std::vector<Case> cases = {
        {"<Root>", "rbRootDefault", "<Root>"},
        {"", "rbRootPersonal", ""},
        {"Personal Folders", "rbRootPersonal", ""},
        {"Archive", "rbRootNamed", "Archive"},
    };
    for (const Case& c : cases) {
        // A standalone Settings and ScriptedUi are enough for this dialog; no App is needed.
        Settings s;
        s.RootFolder = c.stored;
        test::ScriptedUi scripted;
        TdlgAdvancedSettings dlg(s, scripted);
        EXPECT_EQ(dlg.windowTitle(), "Advanced Settings");
        EXPECT_TRUE(dlg.findChild<QRadioButton*>(c.shownChoice)->isChecked()) << c.shownChoice;
        EXPECT_EQ(dlg.edtRootFolder->isEnabled(), c.stored == "Archive");
        EXPECT_EQ(dlg.edtRootFolder->text(), c.stored == "Archive" ? "Archive" : "");
        // Calls the OK handler directly, so no modal loop is involved.
        dlg.btnOKClick();
        EXPECT_EQ(s.RootFolder, c.storedAfterOk);
    }
}

TEST(AdvancedSettings, OkHoldsInMemoryUntilTheOptionsOkAndCancelUndoes) {
    TestEnv env;
    Options o(env);
    Tdlgoptions& d = o.dlg;
    d.tmrFolders->stop();
    // First checks the shown state (four sender methods, index 1, VERP off), then changes every
    // control.
    auto changeAll = [](TdlgAdvancedSettings* a) {
        EXPECT_EQ(a->cbGetSenderMethod->count(), 4);
        EXPECT_EQ(a->cbGetSenderMethod->itemText(3), "Use MAPI to retrieve sender address (may be unstable)");
        EXPECT_EQ(a->cbGetSenderMethod->currentIndex(), 1);
        a->cbGetSenderMethod->setCurrentIndex(2);
        a->cbUseExternalMAPI->setChecked(false);
        a->cbAlwaysResolveAddresses->setChecked(false);
        a->cbReadDeliveryReports->setChecked(true);
        a->cbAddListUnsubscribe->setChecked(true);
        EXPECT_FALSE(a->cbVerpReturnPath->isChecked());
        a->cbVerpReturnPath->setChecked(true);
        a->rbRootNamed->setChecked(true);
        a->edtRootFolder->setText("Archive");
    };
    // A copy compared with operator== after each step.
    const Settings before = o.app.settings;
    // Cancel of the advanced dialog changes nothing.
    test::onModal<TdlgAdvancedSettings>([&](TdlgAdvancedSettings* a) {
        changeAll(a);
        a->btnCancel->click();
    });
    d.btnAdvanced->click();
    EXPECT_EQ(o.app.settings, before);
    // OK: in memory; the options dialog's Cancel undoes it.
    test::onModal<TdlgAdvancedSettings>([&](TdlgAdvancedSettings* a) {
        changeAll(a);
        a->btnOK->click();
    });
    d.btnAdvanced->click();
    EXPECT_EQ(o.app.settings.GetSenderMethod, 2);
    EXPECT_TRUE(o.app.settings.ReadDeliveryReports && o.app.settings.VerpReturnPath);
    EXPECT_FALSE(TestEnv::readFile(lmFile(env)).contains("ReadDeliveryReports=true"));
    EXPECT_FALSE(TestEnv::readFile(lmFile(env)).contains("VerpReturnPath=true"));
    // The options Cancel also restores what the advanced OK changed in memory.
    d.btnCancel->click();
    EXPECT_EQ(o.app.settings, before);
    // OK of both: written, and read by the next run.
    d.show();
    test::onModal<TdlgAdvancedSettings>([&](TdlgAdvancedSettings* a) {
        changeAll(a);
        a->btnOK->click();
    });
    d.btnAdvanced->click();
    // OK in both dialogs writes the advanced values, and the restarted App reads them all,
    // including the named root.
    d.btnOK->click();
    Restarted restarted(env);
    const Settings& s = restarted.app.settings;
    EXPECT_EQ(s.GetSenderMethod, 2);
    EXPECT_FALSE(s.UseExternalMAPI || s.AlwaysResolveAddresses);
    EXPECT_TRUE(s.ReadDeliveryReports && s.AddListUnsubscribe && s.VerpReturnPath);
    EXPECT_EQ(s.RootFolder, "Archive");
    // Shown again as saved.
    test::ScriptedUi scripted;
    // An advanced dialog built from the restarted settings shows VERP ticked.
    TdlgAdvancedSettings shown(restarted.app.settings, scripted);
    EXPECT_TRUE(shown.cbVerpReturnPath->isChecked());
}

// "Options.." in the main window: modal inside the bracket, the periodic check armed afterwards.
TEST(OptionsDialog, MainWindowCommandBracketsTheDialogAndArmsTheCheck) {
    TestEnv env;
    App& app = env.app();
    // A real QtUi and Desktop, so the menu command runs the options dialog modally and the handler
    // drives it from inside.
    ui::QtUi qtui(env.programFolder() + "help/mailvane.html");
    Desktop desktop(app, qtui);
    ASSERT_TRUE(desktop.window.mkOptions->isEnabled());
    int depthInside = -1;
    test::onModal<Tdlgoptions>([&](Tdlgoptions* d) {
        // Records the preparation depth while the dialog is open: 1 inside the command, 0 after it
        // returns.
        depthInside = app.preparation.depth();
        d->cbAutoScanDelayed->setChecked(true);
        d->btnOK->click();
    });
    desktop.window.mkOptions->trigger();
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(app.preparation.depth(), 0);
    EXPECT_TRUE(app.settings.AutoScanDelayed);
    // After OK, with delayed scanning on, the main window's periodic timer is running.
    EXPECT_TRUE(desktop.window.Timer1->isActive());
}
