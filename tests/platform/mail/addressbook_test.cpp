// The address book and the recipient choice of TEmail, headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/mail/AddressBookDialog.h"
#include "MailTestSupport.h"
#include "platform/mail/SimpleMapi.h"
#include "support/TestEnv.h"

using namespace mv::mail;
namespace mt = mv::test::mail;

namespace {

// Acts on the next modal dialog once it is shown.
template <class Dialog, class Fn>
void whenShown(Fn fn) {
    // A zero-delay timer fires once the event loop runs again, which is inside the dialog's
    // exec(), so the callback finds the dialog as the active modal widget; the ASSERT_NE only
    // leaves the lambda, not the test.
    QTimer::singleShot(0, [fn] {
        auto* dlg = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        fn(dlg);
    });
}

// Finds the button box by its object name "buttons" and clicks the given standard button in it.
void press(QDialog* dlg, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(which),
                      Qt::LeftButton);
}

// Gives each test a fresh program folder with one vCard file: Grace Hopper has two addresses and
// two contacts are both named Twin, which the ambiguity test relies on.
struct World {
    mv::test::TestEnv env;
    World() {
        QDir().mkpath(env.programFolder() + QStringLiteral("Mail/Contacts"));
        mv::test::TestEnv::writeFile(
            env.programFolder() + QStringLiteral("Mail/Contacts/c.vcf"),
            "BEGIN:VCARD\nFN:Grace Hopper\nEMAIL:grace@example.mil\nEMAIL:g@home.example\nEND:VCARD\n"
            "BEGIN:VCARD\nFN:Ada\nEMAIL:ada@example.org\nEND:VCARD\n"
            "BEGIN:VCARD\nFN:Twin\nEMAIL:one@example.org\nEND:VCARD\n"
            "BEGIN:VCARD\nFN:Twin\nEMAIL:two@example.org\nEND:VCARD\n");
    }
};

}  // namespace

TEST(MailAddressBook, ListsContactsAndFillsToCcAndBcc) {
    World w;
    mt::MailRun run(w.env.programFolder());
    TEmail email(run);
    installMailDialogs(email, nullptr);
    email.Recipient = {QStringLiteral("kept@example.org")};

    whenShown<AddressBookDialog>([](AddressBookDialog* dlg) {
        QStringList shown;
        for (int i = 0; i < dlg->lbContacts->count(); ++i) shown << dlg->lbContacts->item(i)->text();
        // One entry per address, not per contact, so Grace Hopper appears twice and each Twin
        // once.
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Ada <ada@example.org>"),
                                      QStringLiteral("Grace Hopper <g@home.example>"),
                                      QStringLiteral("Grace Hopper <grace@example.mil>"),
                                      QStringLiteral("Twin <one@example.org>"),
                                      QStringLiteral("Twin <two@example.org>")}));
        // The recipient set before the dialog opened starts in the To list.
        EXPECT_EQ(dlg->lbTo->count(), 1);
        dlg->lbContacts->setCurrentRow(0);
        QTest::mouseClick(dlg->btnCC, Qt::LeftButton);
        dlg->lbContacts->setCurrentRow(2);
        QTest::mouseClick(dlg->btnBCC, Qt::LeftButton);
        dlg->lbTo->setCurrentRow(0);
        QTest::keyClick(dlg->lbTo, Qt::Key_Delete);
        press(dlg, QDialogButtonBox::Ok);
    });
    // Address() blocks in the dialog until the timer's callback presses OK.
    ASSERT_EQ(email.Address(), mapi::SUCCESS_SUCCESS);
    EXPECT_TRUE(email.Recipient.isEmpty());
    EXPECT_EQ(email.CC, QStringList{QStringLiteral("Ada <ada@example.org>")});
    EXPECT_EQ(email.BCC, QStringList{QStringLiteral("Grace Hopper <grace@example.mil>")});

    // Cancel leaves the lists as they were.
    whenShown<AddressBookDialog>([](AddressBookDialog* dlg) {
        dlg->lbContacts->setCurrentRow(1);
        QTest::mouseClick(dlg->btnTo, Qt::LeftButton);
        press(dlg, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(email.Address(), mapi::MAPI_USER_ABORT);
    EXPECT_TRUE(email.Recipient.isEmpty());

    // What the address book writes resolves to that contact's address when sent.
    email.Recipient = email.BCC;
    email.BCC.clear();
    email.CC.clear();
    ASSERT_EQ(email.SendMail(), mapi::SUCCESS_SUCCESS);
    const QString outbox = w.env.programFolder() + QStringLiteral("Mail/Outbox/new/");
    const QStringList files = QDir(outbox).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(parseMessage(mv::test::TestEnv::readFile(outbox + files[0])).to.first(),
              (Mailbox{QStringLiteral("Grace Hopper"), QStringLiteral("grace@example.mil")}));
}

TEST(MailAddressBook, AmbiguousNamesAreChosenInADialog) {
    World w;
    mt::MailRun run(w.env.programFolder());
    TEmail email(run);
    installMailDialogs(email, nullptr);
    // Both Twin contacts match "twin", so the chooser offers two candidates; row 1 and OK give
    // back the name.
    whenShown<RecipientChooser>([](RecipientChooser* dlg) {
        ASSERT_EQ(dlg->lbCandidates->count(), 2);
        dlg->lbCandidates->setCurrentRow(1);
        press(dlg, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(email.ResolveName(QStringLiteral("twin")), QStringLiteral("Twin"));
    whenShown<RecipientChooser>([](RecipientChooser* dlg) {
        EXPECT_EQ(dlg->lbCandidates->count(), 5);  // unknown: every contact's address
        press(dlg, QDialogButtonBox::Cancel);
    });
    // Cancelling the chooser resolves to an empty string.
    EXPECT_EQ(email.ResolveName(QStringLiteral("Nobody")), QString());
}
