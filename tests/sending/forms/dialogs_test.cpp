// The bulk-mail dialog and the recipient picker, offscreen, with the scripted prompter.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "sending/SendSession.h"
#include "sending/SendingFixture.h"
#include "sending/forms/addrecip.h"
#include "sending/forms/sendmail.h"
#include "support/Modal.h"

namespace mv::test {
namespace {

QStringList texts(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

class SendDialogs : public SendingFixture {
protected:
    // The dialogs as the main window opens them (not yet shown).
    void make(const QString& mainFilter = QString(), bool mainOn = false) {
        dlg.reset();
        picker.reset();
        session.reset();
        session = std::make_unique<SendSession>(SendSessionContext{
            app->ctx, app->settings, app->lists, app->data, env.scripted.ui(), app->mail,
            [this](bool show, qint64 pos, const QString& m, qint64 total) { app->showprogress(show, pos, m, total); },
            {}, [](qint64) {}});
        picker = std::make_unique<TdlgAddRecip>(*session);
        dlg = std::make_unique<TdlgSendMail>(*session, *picker, mainFilter, mainOn);
        session->startToList();
        dlg->show();
    }
    std::unique_ptr<SendSession> session;
    std::unique_ptr<TdlgAddRecip> picker;
    std::unique_ptr<TdlgSendMail> dlg;
};

TEST_F(SendDialogs, OpeningSetsTheSalutationFromTheSettingsAndClosingKeepsIt) {
    const struct {
        int sendCount;
        QString salutation;
        bool enabled, checked;
        QString greeting;
    } cases[] = {
        {500, QStringLiteral("Hi"), false, false, QStringLiteral("Hi")},
        {1, QStringLiteral("Hi"), true, true, QStringLiteral("Hi")},
        {1, QString(), true, false, QStringLiteral("Dear ")},
    };
    for (const auto& tc : cases) {
        app->settings.SendCount = tc.sendCount;
        app->settings.DefaultSalutation = tc.salutation;
        app->settings.DefaultSalutationFieldIsName = true;
        make();
        EXPECT_EQ(dlg->chkAddSalutation->isEnabled(), tc.enabled);
        EXPECT_EQ(dlg->chkAddSalutation->isChecked(), tc.checked);
        EXPECT_EQ(dlg->edtGreeting->text(), tc.greeting);
        EXPECT_EQ(dlg->edtGreeting->isEnabled(), tc.checked);
        EXPECT_EQ(dlg->cmbGreetingField->currentIndex(), 1);
        EXPECT_TRUE(dlg->btnrecalc->isEnabled());
        EXPECT_TRUE(dlg->rdball->isChecked());
        dlg->close();
        EXPECT_EQ(app->settings.DefaultSalutation, tc.checked ? tc.greeting : QString());
    }
}

TEST_F(SendDialogs, TheCountGoesStaleWithEveryChoiceAndCurrentAfterCalculating) {
    addEntries({QStringLiteral("a@x.org|news"), QStringLiteral("A@X.org|news"), QStringLiteral("b@x.org|jobs")});
    app->settings.SendCount = 1;
    make(QStringLiteral("news"), true);
    EXPECT_TRUE(dlg->rdbfilter->isChecked()) << "the main window's include filter is taken over";
    EXPECT_EQ(dlg->edtfilter->text(), QStringLiteral("news"));
    EXPECT_EQ(dlg->lblcount->text(), QStringLiteral("  2 Records"));
    dlg->btnrecalc->click();
    EXPECT_EQ(dlg->lblcount->text(), QStringLiteral("1 Unique Recipients"));
    EXPECT_FALSE(dlg->btnrecalc->isEnabled());
    dlg->chkAddSalutation->click();
    EXPECT_TRUE(dlg->btnrecalc->isEnabled()) << "the names depend on the salutation";
    dlg->btnrecalc->click();
    QTest::keyClicks(dlg->edtnotfilter, QStringLiteral("j"));
    EXPECT_TRUE(dlg->rdbnotfilter->isChecked());
    EXPECT_TRUE(dlg->btnrecalc->isEnabled());

    dlg->rdbManual->click();
    EXPECT_TRUE(dlg->grpManual->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->memrejects->isEnabled());
    dlg->chkvalidity->click();
    EXPECT_TRUE(dlg->memrejects->isEnabled());
    env.scripted.clipboard = QStringLiteral("xavier@example.org\nbad\n");
    dlg->btnPaste->click();
    dlg->btnrecalc->click();
    EXPECT_EQ(dlg->memrejects->toPlainText(), QStringLiteral("bad\n"));
    EXPECT_EQ(dlg->lblcount->text(), QStringLiteral("1 Unique Recipients"));
    env.scripted.clipboard = QString();
    dlg->btnPaste->click();
    EXPECT_EQ(env.scripted.texts(), QStringList{"Clipboard does not contain text!"});
    dlg->rdball->click();
    EXPECT_FALSE(dlg->grpManual->isVisibleTo(dlg.get()));
}

TEST_F(SendDialogs, PickerListsAttachmentsAndTheRunThroughTheButtons) {
    addEntries({QStringLiteral("a@x.org|news"), QStringLiteral("b@x.org|news")});
    app->settings.DefaultToAddress = QStringLiteral("owner@x.org");
    app->settings.UseExternalMAPI = false;
    app->settings.AlwaysResolveAddresses = false;
    make();
    EXPECT_EQ(texts(picker->lbTo), QStringList{"owner@x.org"});
    // Typed: with "@" as typed (sorted in); without, looked up and dropped when unknown.
    picker->Recipient->setText(QStringLiteral("Nobody Known"));
    picker->btnToAdd->click();
    picker->Recipient->setText(QStringLiteral("boss@x.org"));
    picker->btnToAdd->click();
    picker->CC->setText(QStringLiteral("cc@x.org"));
    picker->btnCCAdd->click();
    EXPECT_EQ(texts(picker->lbTo), (QStringList{"boss@x.org", "owner@x.org"}));
    EXPECT_TRUE(picker->Recipient->text().isEmpty());
    EXPECT_EQ(texts(picker->lbCC), QStringList{"cc@x.org"});

    // Removing from an empty attachment list beeps.
    dlg->btnAttachRemove->click();
    EXPECT_EQ(env.scripted.beeps(), 1);
    const QString file = env.root() + QStringLiteral("note.txt");
    TestEnv::writeFile(file, "attached");
    dlg->Attach->setText(file);
    dlg->btnAttachAdd->click();
    EXPECT_EQ(texts(dlg->lbAttach), QStringList{file});
    // Cancel with no run: a beep only.
    dlg->BitBtn1->click();
    EXPECT_EQ(env.scripted.beeps(), 2);
    EXPECT_TRUE(dlg->isVisible());

    dlg->edtMessageSubject->setText(QStringLiteral("Hello"));
    dlg->edtMessageText->setPlainText(QStringLiteral("Text"));
    dlg->btnsendtest->click();
    EXPECT_EQ(texts(dlg->sendlog).last(), QStringLiteral("SEND OK"));
    dlg->btnsendbulk->click();
    EXPECT_FALSE(dlg->isVisible()) << "the dialog closes after the run";
    EXPECT_EQ(env.scripted.texts().last(), QStringLiteral("Your e-mails to 2 recipients have been sent to your Outlook Outbox."));
    const QString outbox = env.programFolder() + QStringLiteral("Mail/Outbox/new");
    EXPECT_EQ(QDir(outbox).entryList(QDir::Files).size(), 2) << "the test message and one batch";
}

}  // namespace
}  // namespace mv::test
