// The bulk-mail dialog and the recipient picker, offscreen, with the scripted prompter.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <optional>

#include "platform/Clock.h"
#include "platform/mail/AddressBookDialog.h"
#include "platform/mail/MailTestSupport.h"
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
            [this](bool show, qint64 pos, const QString& m, qint64 total) {
                if (show && pos == 0 && total == 0) waitTexts << m;
                app->showprogress(show, pos, m, total);
            },
            {}, [this](qint64 ms) { sleep(ms); }, runClock});
        picker = std::make_unique<TdlgAddRecip>(*session);
        dlg = std::make_unique<TdlgSendMail>(*session, *picker, mainFilter, mainOn);
        session->startToList();
        dlg->show();
    }
    std::unique_ptr<SendSession> session;
    std::unique_ptr<TdlgAddRecip> picker;
    std::unique_ptr<TdlgSendMail> dlg;
    // What the run's waits do, the clock they are measured on (null: the program's) and what
    // they said.
    std::function<void(qint64)> sleep = [](qint64) {};
    const Clock* runClock = nullptr;
    QStringList waitTexts;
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
    // Typed: with "@" as typed (sorted in); without, looked up, and dropped when unknown and the
    // choice among the contacts is cancelled.
    picker->Recipient->setText(QStringLiteral("Nobody Known"));
    onModal<mv::mail::RecipientChooser>([](mv::mail::RecipientChooser* chooser) { chooser->reject(); });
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

TEST_F(SendDialogs, AManualListOfAHundredThousandLinesHalfInvalid) {
    QByteArray list;
    QStringList invalid;
    for (int i = 1; i <= 50000; ++i) {
        list += QStringLiteral("m%1@example.org\nm%1.example.org\n").arg(i).toUtf8();
        invalid << QStringLiteral("m%1.example.org").arg(i);
    }
    const QString path = env.root() + QStringLiteral("list.txt");
    TestEnv::writeFile(path, list);
    make();
    dlg->rdbManual->click();
    env.scripted.expectFile(path);
    dlg->btnLoad->click();
    ASSERT_EQ(dlg->memCustom->blockCount(), 100000);

    const struct {
        bool ignoreInvalid;
        qint64 recipients;
    } cases[] = {{true, 50000}, {false, 100000}};
    for (const auto& tc : cases) {
        if (dlg->chkvalidity->isChecked() != tc.ignoreInvalid) dlg->chkvalidity->click();
        dlg->btnrecalc->click();
        EXPECT_EQ(dlg->lblcount->text(), QStringLiteral("%1 Unique Recipients").arg(tc.recipients));
        EXPECT_FALSE(dlg->btnrecalc->isEnabled());
        EXPECT_EQ(dlg->memrejects->isEnabled(), tc.ignoreInvalid);
        // The rejects of the first calculation stay; the second adds none.
        EXPECT_TRUE(dlg->memrejects->toPlainText() == invalid.join(QLatin1Char('\n')));
        const QStringList rows = temp();
        ASSERT_EQ(rows.size(), tc.recipients);
        EXPECT_EQ(rows.filter(QStringLiteral("@")).size(), 50000);
        EXPECT_TRUE(rows.contains(QStringLiteral("m50000@example.org|")));
        EXPECT_EQ(rows.contains(QStringLiteral("m1.example.org|")), !tc.ignoreInvalid);
        dlg->rdbManual->click();  // stale again for the next case
    }
    EXPECT_TRUE(env.scripted.texts().isEmpty());
}

TEST_F(SendDialogs, AddressBookButtonsFillThePickersListsSortedOrLeaveThemOnCancel) {
    QDir().mkpath(env.programFolder() + QStringLiteral("Mail/Contacts"));
    TestEnv::writeFile(env.programFolder() + QStringLiteral("Mail/Contacts/c.vcf"),
                       "BEGIN:VCARD\nFN:Zoe\nEMAIL:zoe@example.org\nEND:VCARD\n"
                       "BEGIN:VCARD\nFN:Ada\nEMAIL:ada@example.org\nEND:VCARD\n"
                       "BEGIN:VCARD\nFN:Max\nEMAIL:max@example.org\nEND:VCARD\n");
    const auto pick = [](mv::mail::AddressBookDialog* book, int row, QPushButton* into) {
        book->lbContacts->setCurrentRow(row);
        QTest::mouseClick(into, Qt::LeftButton);
    };
    const auto press = [](QDialog* d, QDialogButtonBox::StandardButton which) {
        QTest::mouseClick(d->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(which), Qt::LeftButton);
    };

    // Without UseExternalMAPI the buttons do nothing (no dialog shows).
    app->settings.UseExternalMAPI = false;
    make();
    picker->ToButton->click();
    dlg->BCCButton->click();
    EXPECT_TRUE(texts(picker->lbTo).isEmpty());

    app->settings.UseExternalMAPI = true;
    make();
    // Contacts are listed by name: Ada 0, Max 1, Zoe 2. Zoe then Ada into To, Max into CC.
    onModal<mv::mail::AddressBookDialog>([&](mv::mail::AddressBookDialog* book) {
        pick(book, 2, book->btnTo);
        pick(book, 0, book->btnTo);
        pick(book, 1, book->btnCC);
        press(book, QDialogButtonBox::Ok);
    });
    picker->ToButton->click();
    EXPECT_EQ(texts(picker->lbTo), (QStringList{"Ada <ada@example.org>", "Zoe <zoe@example.org>"}));
    EXPECT_EQ(texts(picker->lbCC), QStringList{"Max <max@example.org>"});

    onModal<mv::mail::AddressBookDialog>([&](mv::mail::AddressBookDialog* book) {
        EXPECT_EQ(book->lbCC->count(), 1) << "the dialog starts with the picker's lists";
        pick(book, 1, book->btnTo);
        press(book, QDialogButtonBox::Cancel);
    });
    picker->CCButton->click();
    EXPECT_EQ(texts(picker->lbTo).size(), 2) << "a cancel changes nothing";

    // The blind-copy button fills only the batch list.
    onModal<mv::mail::AddressBookDialog>([&](mv::mail::AddressBookDialog* book) {
        EXPECT_EQ(book->lbTo->count(), 0);
        pick(book, 1, book->btnBCC);
        pick(book, 2, book->btnTo);
        press(book, QDialogButtonBox::Ok);
    });
    dlg->BCCButton->click();
    EXPECT_EQ(texts(dlg->lbBCC), QStringList{"Max <max@example.org>"});
    EXPECT_EQ(texts(picker->lbTo).size(), 2);

    // What the picker holds reaches the message: the test message goes to those contacts.
    dlg->lbBCC->clear();
    session->bulk.lbBCC.clear();
    dlg->edtMessageSubject->setText(QStringLiteral("Hello"));
    dlg->btnsendtest->click();
    const QString outbox = env.programFolder() + QStringLiteral("Mail/Outbox/new/");
    const QStringList files = QDir(outbox).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray raw = TestEnv::readFile(outbox + files[0]);
    EXPECT_TRUE(raw.contains("To: Ada <ada@example.org>, Zoe <zoe@example.org>")) << raw.left(600).toStdString();
    EXPECT_TRUE(raw.contains("Cc: Max <max@example.org>"));
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

// With mail accounts that have limits, the dialog shows the last mailing and each account's use
// of its windows before a run; personal fields are ticked in the dialog and fill each message.
TEST_F(SendDialogs, TheAccountsUseShowsBeforeARunAndPersonalFieldsFillEachMessage) {
    TestEnv::writeFile(env.configFolder() + QStringLiteral("MailProfile.ini"),
                       "[Transport]\nProgram=/bin/true\nMaxPerDay=2\n[Transport 2]\nProgram=/bin/cat -u\n");
    make();
    EXPECT_TRUE(dlg->lblsendstatus->isVisible());
    EXPECT_EQ(dlg->lblsendstatus->text(),
              QStringLiteral("No mailing is recorded\n"
                             "Account [Transport] /bin/true: 0 this minute, 0 this hour, 0 of 2 today\n"
                             "Account [Transport 2] /bin/cat: 0 this minute, 0 this hour, 0 today"));
    dlg->close();

    // Without a transport nothing is shown, and the messages stay in the Outbox.
    QFile::remove(env.configFolder() + QStringLiteral("MailProfile.ini"));
    addEntries({QStringLiteral("a@x.org|news|Ann Smith|"), QStringLiteral("b@x.org|news||")});
    app->settings.SendCount = 1;
    app->settings.UseExternalMAPI = false;
    app->settings.AlwaysResolveAddresses = false;
    make();
    EXPECT_FALSE(dlg->lblsendstatus->isVisible());
    EXPECT_FALSE(dlg->chkPersonalFields->isChecked());
    dlg->chkPersonalFields->click();
    dlg->edtMessageSubject->setText(QStringLiteral("For {FirstName|you}"));
    dlg->edtMessageText->setPlainText(QStringLiteral("Text"));
    dlg->btnsendbulk->click();
    EXPECT_FALSE(dlg->isVisible());
    QByteArray all;
    const QString outbox = env.programFolder() + QStringLiteral("Mail/Outbox/new/");
    for (const QString& f : QDir(outbox).entryList(QDir::Files)) all += TestEnv::readFile(outbox + f);
    EXPECT_TRUE(all.contains("Subject: For Ann\r\n") || all.contains("Subject: For Ann\n"));
    EXPECT_TRUE(all.contains("Subject: For you\r\n") || all.contains("Subject: For you\n"));
}

}  // namespace
}  // namespace mv::test

namespace mv::test {
namespace {

namespace mt = mv::test::mail;

// A mailing larger than the accounts' day, from the dialog, one message per recipient: 2,000
// recipients over two accounts limited to 100 and 1,000 a day. The first day takes exactly what
// the limits allow, account by account; the run then waits, its clock moving with the wait, until
// the day's window opens and sends the rest, every recipient once; the dialog then tells the
// record and each account's use of its windows.
TEST_F(SendDialogs, AMailingBeyondTheAccountsDayWaitsForTheWindowAndSendsEveryRecipientOnce) {
    mt::SmtpSink a, b;
    ASSERT_TRUE(a.started() && b.started());
    TestEnv::writeFile(env.configFolder() + QStringLiteral("MailProfile.ini"),
                       QStringLiteral("[Identity]\nAddress=list@example.org\n"
                                      "[Transport]\nURL=smtp://127.0.0.1:%1\nTLS=none\nMaxPerDay=100\n"
                                      "[Transport 2]\nURL=smtp://127.0.0.1:%2\nTLS=none\nMaxPerDay=1000\n")
                           .arg(a.port())
                           .arg(b.port())
                           .toUtf8());
    constexpr int kRecipients = 2000;
    QStringList lines;
    for (int i = 1; i <= kRecipients; ++i) lines << QStringLiteral("m%1@example.org|news").arg(i);
    addEntries(lines);
    app->settings.SendCount = 1;
    app->settings.UseExternalMAPI = false;
    app->settings.AlwaysResolveAddresses = false;
    ManualClock clock;
    app->mail.setLimitClock(&clock);
    runClock = &clock;
    // The run's waits pass a minute at a time, as a sleep that oversleeps would: the run has to
    // find by its clock that the window has opened, and a day's wait takes moments.
    constexpr qint64 kGrainMs = 60 * 1000, kDayMs = 24 * 3600 * 1000;
    qint64 waited = 0;
    std::optional<std::pair<qsizetype, qsizetype>> beforeTheWait;  // what each sink had then
    sleep = [&](qint64 ms) {
        if (!beforeTheWait) beforeTheWait = {a.received().size(), b.received().size()};
        waited += qMax(ms, kGrainMs);
        clock.advanceMs(qMax(ms, kGrainMs));
    };
    const QString accountA = QStringLiteral("[Transport] smtp://127.0.0.1:%1").arg(a.port());
    const QString accountB = QStringLiteral("[Transport 2] smtp://127.0.0.1:%1").arg(b.port());

    make();
    EXPECT_EQ(dlg->lblsendstatus->text(),
              QStringLiteral("No mailing is recorded\nAccount %1: 0 this minute, 0 this hour, 0 of 100 today\n"
                             "Account %2: 0 this minute, 0 this hour, 0 of 1000 today")
                  .arg(accountA, accountB));
    dlg->edtMessageSubject->setText(QStringLiteral("News"));
    dlg->edtMessageText->setPlainText(QStringLiteral("Hello"));
    dlg->btnsendbulk->click();
    EXPECT_FALSE(dlg->isVisible()) << env.scripted.texts().join('\n').toStdString();
    app->mail.setLimitClock(nullptr);

    ASSERT_TRUE(beforeTheWait.has_value()) << "the run never waited";
    EXPECT_EQ(*beforeTheWait, (std::pair<qsizetype, qsizetype>{100, 1000}));
    // Until the first message of the day has left its window, and no grain longer.
    EXPECT_GE(waited, kDayMs + 1);
    EXPECT_LT(waited, kDayMs + 1 + kGrainMs);
    ASSERT_EQ(waitTexts.size(), 1);
    EXPECT_TRUE(waitTexts.first().startsWith(QStringLiteral("Every mail account is at its limit; the next message "
                                                            "leaves at ")) &&
                waitTexts.first().endsWith(QStringLiteral(" through ") + accountA))
        << waitTexts.first().toStdString();
    QStringList got;
    QList<qsizetype> messages;
    for (const mt::SmtpSink* sink : {&a, &b}) {
        const QList<mt::Received> received = sink->received();
        messages << received.size();
        for (const mt::Received& m : received) got += m.rcptTos;
    }
    EXPECT_EQ(messages, (QList<qsizetype>{200, kRecipients - 200}));
    got.sort();
    got.removeDuplicates();
    EXPECT_EQ(got.size(), kRecipients) << "every recipient once";

    // The second day's messages left at the moment the run went on (its clock stood still while
    // it sent): the first account is full until a day after that.
    app->mail.setLimitClock(&clock);
    make();
    EXPECT_EQ(dlg->lblsendstatus->text(),
              QStringLiteral("Last mailing \"News\": 2000 recipients, 2000 sent, 0 refused, 0 failed, 0 not yet sent\n"
                             "Account %1: 100 this minute, 100 this hour, 100 of 100 today; at its limit until %3\n"
                             "Account %2: 800 this minute, 800 this hour, 800 of 1000 today")
                  .arg(accountA, accountB,
                       clock.now().addMSecs(kDayMs + 1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    dlg->close();
    app->mail.setLimitClock(nullptr);
}

}  // namespace
}  // namespace mv::test
