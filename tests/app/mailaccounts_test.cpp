// The mail accounts dialog, headless: the profile edited in place through the dialog's widgets,
// the checks before saving, the tests against real servers on 127.0.0.1, and the keyring through a
// stand-in secret-tool.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>

#include "../platform/mail/Dovecot.h"
#include "../platform/mail/MailTestSupport.h"
#include "app/forms/MailAccounts.h"
#include "gui/Desktop.h"
#include "platform/Clock.h"
#include "platform/mail/MailProfile.h"
#include "platform/mail/transport/SendCounts.h"
#include "platform/ui/QtUi.h"
#include "support/Modal.h"
#include "support/TestEnv.h"

using namespace mv;
using test::TestEnv;
namespace mt = mv::test::mail;

namespace {

const QString kProfile = QStringLiteral(
    "# written by hand\n"
    "[Identity]\n"
    "Address=owner@example.org\n"
    "\n"
    "; the work mailbox\n"
    "[Store]\n"
    "Name=Work\n"
    "Root=~/Maildir\n"
    "Colour=blue\n"
    "\n"
    "[Store 2]\n"
    "Name=Archive\n"
    "Root=archive\n"
    "\n"
    "[Transport]\n"
    "URL=smtp://old.example.org:587\n"
    "User=owner\n"
    "PasswordCommand=pass show smtp\n"
    "Timeout=60\n");

QString profilePath(const TestEnv& env) {
    return mail::MailProfile::path(env.configFolder());
}

// The dialog on the test's profile file.
struct Accounts {
    explicit Accounts(TestEnv& env, const QString& text = kProfile, const QString& countsFile = {},
                      const Clock* clock = nullptr)
        : written((TestEnv::writeFile(profilePath(env), text.toUtf8()), true)),
          dlg(MailAccountsContext{env.programFolder(), env.configFolder(), env.scripted.ui(), countsFile, clock},
              mail::ProfileFile::read(profilePath(env))) {
        dlg.show();
    }
    bool written;
    TdlgMailAccounts dlg;
};

// Waits for the running test's answer.
QString answer(TdlgMailAccounts& d) {
    QSignalSpy done(&d, &TdlgMailAccounts::testFinished);
    EXPECT_TRUE(d.testRunning());
    EXPECT_TRUE(done.wait(90000));
    return d.memAnswer->toPlainText();
}

// PATH for the life of the object.
struct Path {
    explicit Path(const QString& path) : old(qgetenv("PATH")) { qputenv("PATH", path.toUtf8()); }
    ~Path() { qputenv("PATH", old); }
    QByteArray old;
};

}  // namespace

// The round from the main window: the identity, a store's folder (from the folder dialog) and the
// transport changed; the file keeps its comments, its unknown key and its order, and the program's
// next mail operation reads the new values.
TEST(MailAccounts, TheMenuCommandEditsTheProfileInPlace) {
    TestEnv env;
    App& app = env.app();
    TestEnv::writeFile(profilePath(env), kProfile.toUtf8());
    const QString archive = env.root() + "Archive Mail";
    QDir().mkpath(archive);
    ui::QtUi qtui(env.programFolder() + "help/mailvane.html");
    Desktop desktop(app, qtui);
    ASSERT_TRUE(desktop.window.mkMailAccounts->isEnabled());
    bool shown = false;
    test::onModal<TdlgMailAccounts>([&](TdlgMailAccounts* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), "Mail Accounts");
        EXPECT_EQ(d->lbStores->count(), 2);
        EXPECT_EQ(d->edtRoot->text(), "~/Maildir");
        EXPECT_EQ(d->edtSmtpUrl->text(), "smtp://old.example.org:587");
        d->edtName->setText("List Owner");
        d->lbStores->setCurrentRow(1);
        test::onModal<QFileDialog>([&](QFileDialog* f) {
            f->selectFile(archive);
            static_cast<QDialog*>(f)->accept();
        });
        d->btnBrowseRoot->click();
        EXPECT_EQ(d->edtRoot->text(), archive);
        d->edtSmtpUrl->setText("smtps://new.example.org");
        d->seSmtpTimeout->setValue(90);
        d->btnHelp->click();
        d->btnOK->click();
    });
    desktop.window.mkMailAccounts->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(env.scripted.helpContexts(), QList<int>({TdlgMailAccounts::kHelpContext}));
    EXPECT_TRUE(env.scripted.boxes().empty()) << env.scripted.texts().join('\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(profilePath(env))),
              QString(kProfile)
                  .replace("Address=owner@example.org\n", "Address=owner@example.org\nName=List Owner\n")
                  .replace("Root=archive", "Root=" + archive)
                  .replace("smtp://old.example.org:587", "smtps://new.example.org")
                  .replace("Timeout=60", "Timeout=90"));
    const mail::MailProfile p = mail::MailProfile::load(env.programFolder(), env.configFolder());
    EXPECT_EQ(p.name, "List Owner");
    ASSERT_EQ(p.stores.size(), 2);
    EXPECT_EQ(p.stores[1].root, archive);
    EXPECT_EQ(p.transport.url, "smtps://new.example.org");
    EXPECT_EQ(p.transport.timeoutSeconds, 90);
}

// A store added as an IMAP server and moved to the top, another removed: the sections follow the
// list, the comment stays with its store, and no secret is written.
TEST(MailAccounts, StoresAreAddedMovedAndRemoved) {
    TestEnv env;
    Accounts a(env);
    TdlgMailAccounts& d = a.dlg;
    d.lbStores->setCurrentRow(1);
    d.btnRemoveStoreClick();
    d.btnAddStoreClick();
    d.edtStoreName->setText("Mailbox");
    d.cbStoreKind->setCurrentIndex(TdlgMailAccounts::ImapStore);
    d.edtImapUrl->setText("imaps://imap.example.org");
    d.edtImapUser->setText("lists@example.org");
    d.edtImapPasswordCommand->setText("pass show mail/lists");
    d.cbImapAuth->setCurrentText("xoauth2");
    const QString ca = env.root() + "ca.pem";
    TestEnv::writeFile(ca, "-");
    env.scripted.expectFile(ca);
    d.btnImapCAFile->click();
    d.btnStoreUp->click();
    EXPECT_EQ(d.lbStores->item(0)->text(), "Mailbox");
    EXPECT_FALSE(d.btnStoreUp->isEnabled());
    d.btnOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(profilePath(env))),
              "# written by hand\n[Identity]\nAddress=owner@example.org\n\n"
              "[Store]\nName=Mailbox\nURL=imaps://imap.example.org\nUser=lists@example.org\n"
              "PasswordCommand=pass show mail/lists\nCAFile=" +
                  ca +
                  "\nAuth=xoauth2\n\n"
                  "; the work mailbox\n[Store 2]\nName=Work\nRoot=~/Maildir\nColour=blue\n\n"
                  "[Transport]\nURL=smtp://old.example.org:587\nUser=owner\nPasswordCommand=pass show "
                  "smtp\nTimeout=60\n");
}

// What is wrong is said, the dialog stays open and the file is not touched.
TEST(MailAccounts, EntriesThatCannotWorkAreRefusedBeforeSaving) {
    const struct {
        const char* what;
        std::function<void(TdlgMailAccounts&)> edit;
        QString said;
    } cases[] = {
        {"plain http for a store",
         [](TdlgMailAccounts& d) {
             d.cbStoreKind->setCurrentIndex(TdlgMailAccounts::ImapStore);
             d.edtImapUrl->setText("http://imap.example.org");
             d.edtImapUser->setText("u");
             d.edtImapPasswordCommand->setText("pass u");
         },
         "The store \"Work\": \"http://imap.example.org\" is not an imaps:// or imap:// address."},
        {"a server without a password command",
         [](TdlgMailAccounts& d) {
             d.cbStoreKind->setCurrentIndex(TdlgMailAccounts::ImapStore);
             d.edtImapUrl->setText("imap://imap.example.org");
             d.edtImapUser->setText("u");
         },
         "The store \"Work\" names a user but no password command (passwords are never stored)."},
        {"neither folder nor server", [](TdlgMailAccounts& d) { d.edtRoot->clear(); },
         "The store \"Work\" names neither a folder nor a server."},
        {"a store without a name",
         [](TdlgMailAccounts& d) {
             d.btnAddStoreClick();
             d.edtRoot->setText("x");
         },
         "Store 3 has no name."},
        {"plain http for the transport",
         [](TdlgMailAccounts& d) { d.edtSmtpUrl->setText("http://smtp.example.org"); },
         "Outgoing mail: \"http://smtp.example.org\" is not an smtp:// or smtps:// address."},
        {"a password in the transport's address",
         [](TdlgMailAccounts& d) { d.edtSmtpUrl->setText("smtps://owner:secret@smtp.example.org"); },
         "Outgoing mail: the address holds a password; give a password command instead."},
        {"a password in the clear", [](TdlgMailAccounts& d) { d.cbSmtpTls->setCurrentText("none"); },
         "Outgoing mail would send the user's password without TLS; credentials are never sent in the "
         "clear."},
        {"a user without a password command", [](TdlgMailAccounts& d) { d.edtSmtpPasswordCommand->clear(); },
         "Outgoing mail names a user but no password command (passwords are never stored)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv env;
        Accounts a(env);
        c.edit(a.dlg);
        a.dlg.btnOK->click();
        EXPECT_EQ(env.scripted.texts(), QStringList({c.said}));
        EXPECT_TRUE(a.dlg.isVisible());
        EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(profilePath(env))), kProfile);
    }
}

// Test: a Maildir folder lists its folders; an IMAP store connects to the server, signs in and
// lists the folders, or says what the server refused; the SMTP server's greeting shows. The
// password never shows.
TEST(MailAccounts, TestShowsWhatTheServerAnswered) {
    TestEnv env;
    Accounts a(env);
    TdlgMailAccounts& d = a.dlg;
    const QString root = env.root() + "Maildir";
    mt::makeMaildir(root + "/Lists/Requests");
    d.edtRoot->setText(root);
    d.btnTestStore->click();
    EXPECT_TRUE(answer(d).contains("\n  Lists/Requests")) << d.memAnswer->toPlainText().toStdString();

    mt::Dovecot dovecot;
    ASSERT_TRUE(dovecot.started()) << dovecot.error().toStdString();
    dovecot.deliver("Lists/Anfragen", mt::message("hello"));
    d.cbStoreKind->setCurrentIndex(TdlgMailAccounts::ImapStore);
    d.edtImapUrl->setText(dovecot.url(false));
    d.edtImapUser->setText(mt::Dovecot::user());
    d.edtImapCAFile->setText(mt::TestCa::get().caFile);
    const struct {
        QString password;
        QStringList shown;
    } cases[] = {
        {QString::fromUtf8(mt::Dovecot::password()),
         {"Signed in as alice", "\n  INBOX", "\n  Lists/Anfragen"}},
        {"not the password", {"failed: ", "AUTHENTICATIONFAILED"}},
    };
    for (const auto& c : cases) {
        d.edtImapPasswordCommand->setText("echo '" + c.password + "'");
        d.btnTestStore->click();
        const QString text = answer(d);
        for (const QString& part : c.shown) EXPECT_TRUE(text.contains(part)) << text.toStdString();
        EXPECT_FALSE(text.contains(c.password)) << text.toStdString();
    }

    mt::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    d.edtSmtpUrl->setText(QStringLiteral("smtp://127.0.0.1:%1").arg(sink.port()));
    d.edtSmtpUser->clear();
    d.cbSmtpTls->setCurrentText("none");
    d.btnTestTransport->click();
    const QString text = answer(d);
    EXPECT_TRUE(text.contains("it works")) << text.toStdString();
    EXPECT_TRUE(text.contains("250")) << text.toStdString();
    EXPECT_TRUE(env.scripted.boxes().empty()) << env.scripted.texts().join('\n').toStdString();
}

// With secret-tool on the PATH the password goes to its standard input, never its arguments, and
// the command that looks it up becomes the password command; without it the button is off.
TEST(MailAccounts, KeyringStoresThePasswordThroughSecretTool) {
    TestEnv env;
    QTemporaryDir bin;
    TestEnv::writeFile(bin.filePath("secret-tool"),
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                       "cat > \"$(dirname \"$0\")/stdin\"\n");
    QFile::setPermissions(bin.filePath("secret-tool"), QFile::ReadOwner | QFile::ExeOwner);
    {
        Path path(bin.path() + ":/usr/bin:/bin");
        Accounts a(env);
        TdlgMailAccounts& d = a.dlg;
        d.cbStoreKind->setCurrentIndex(TdlgMailAccounts::ImapStore);
        d.edtImapUrl->setText("imaps://imap.example.org");
        d.edtImapUser->setText("lists@example.org");
        const QString password = QString::fromUtf8("pa ss'wörd");
        test::onModal<QInputDialog>([&](QInputDialog* ask) {
            EXPECT_EQ(ask->textEchoMode(), QLineEdit::Password);
            ask->setTextValue(password);
            ask->accept();
        });
        d.btnImapKeyring->click();
        EXPECT_EQ(TestEnv::readFile(bin.filePath("stdin")), password.toUtf8());
        EXPECT_EQ(TestEnv::readFile(bin.filePath("args")),
                  "store\n--label=Mailvane: lists@example.org@imap.example.org\nservice\nmailvane\naccount\n"
                  "lists@example.org@imap.example.org\n");
        EXPECT_EQ(d.edtImapPasswordCommand->text(),
                  "secret-tool lookup service mailvane account lists@example.org@imap.example.org");
        // A user the shell would split: the command written gives secret-tool the same account.
        d.edtSmtpUrl->setText("smtps://smtp.example.org");
        d.edtSmtpUser->setText("o'neil; x");
        test::onModal<QInputDialog>([&](QInputDialog* ask) {
            ask->setTextValue(password);
            ask->accept();
        });
        d.btnSmtpKeyring->click();
        EXPECT_EQ(d.edtSmtpPasswordCommand->text(),
                  "secret-tool lookup service mailvane account 'o'\\''neil; x@smtp.example.org'");
        QProcess lookup;
        lookup.start("/bin/sh", {"-c", d.edtSmtpPasswordCommand->text()});
        lookup.closeWriteChannel();
        ASSERT_TRUE(lookup.waitForFinished(30000));
        EXPECT_EQ(TestEnv::readFile(bin.filePath("args")),
                  "lookup\nservice\nmailvane\naccount\no'neil; x@smtp.example.org\n");
        d.btnOK->click();
        EXPECT_FALSE(TestEnv::readFile(profilePath(env)).contains("ss'w")) << "the password was written";
        EXPECT_TRUE(TestEnv::readFile(profilePath(env))
                        .contains("PasswordCommand=secret-tool lookup service mailvane account "
                                  "lists@example.org@imap.example.org\n"));
    }
    QTemporaryDir empty;
    Path path(empty.path());
    Accounts a(env);
    EXPECT_FALSE(a.dlg.btnImapKeyring->isEnabled());
    EXPECT_FALSE(a.dlg.btnSmtpKeyring->isEnabled());
}

namespace {

const QString kTwoAccounts = QStringLiteral(
    "[Store]\nName=Work\nRoot=~/Maildir\n\n"
    "; provider a, the cheap one\n"
    "[Transport]\nURL=smtp://a.example.org:587\nUser=owner\nPasswordCommand=pass show a\nMaxPerHour=100\n"
    "X-Contract=2026\n\n"
    "[Transport 2]\nURL=smtps://b.example.org\nMaxPerDay=1000\n");

QStringList tableRow(const TdlgMailAccounts& d, int row) {
    QStringList cells;
    for (int c = 0; c < d.tblTransports->columnCount(); ++c) cells << d.tblTransports->item(row, c)->text();
    return cells;
}

struct Buttons {
    bool remove, up, down, test;
    bool operator==(const Buttons&) const = default;
};

Buttons buttons(const TdlgMailAccounts& d) {
    return {d.btnRemoveTransport->isEnabled(), d.btnTransportUp->isEnabled(), d.btnTransportDown->isEnabled(),
            d.btnTestTransport->isEnabled()};
}

}  // namespace

// The accounts in their order with their limits and what each sent in its windows, from the
// counts beside the list; without them their use is not known. The buttons follow the selection.
TEST(MailAccounts, TransportAccountsShowTheirLimitsAndUse) {
    TestEnv env;
    ManualClock clock;
    const QString countsFile = env.root() + "sendcounts.dat";
    {
        mail::SendCounts counts(countsFile);
        mail::TransportConfig a;
        a.kind = mail::TransportConfig::Kind::Smtp;
        a.url = "smtp://a.example.org:587";
        a.user = "owner";
        const qint64 now = clock.now().toMSecsSinceEpoch();
        for (const qint64 ago : {25 * 3600 * 1000LL, 3 * 3600 * 1000LL, 2 * 3600 * 1000LL, 30 * 1000LL})
            ASSERT_EQ(counts.take({a}, {0}, now - ago).account, 0);
    }
    {
        Accounts a(env, kTwoAccounts, countsFile, &clock);
        TdlgMailAccounts& d = a.dlg;
        ASSERT_EQ(d.tblTransports->rowCount(), 2);
        EXPECT_EQ(tableRow(d, 0), QStringList({"[Transport] smtp://a.example.org:587", "", "100", "", "1 / 1 / 3"}));
        EXPECT_EQ(tableRow(d, 1), QStringList({"[Transport 2] smtps://b.example.org", "", "", "1000", "0 / 0 / 0"}));
        EXPECT_EQ(d.seMaxPerHour->value(), 100);
        EXPECT_EQ(buttons(d), (Buttons{true, false, true, true}));
        d.tblTransports->selectRow(1);
        EXPECT_EQ(d.edtSmtpUrl->text(), "smtps://b.example.org");
        EXPECT_EQ(d.seMaxPerDay->value(), 1000);
        EXPECT_EQ(buttons(d), (Buttons{true, true, false, true}));
        // A change shows in the row at once.
        d.seMaxPerMinute->setValue(20);
        EXPECT_EQ(tableRow(d, 1)[TdlgMailAccounts::MinuteColumn], "20");
        d.cbTransportKind->setCurrentIndex(TdlgMailAccounts::NoTransport);
        EXPECT_EQ(buttons(d), (Buttons{true, true, false, false}));
        d.btnRemoveTransport->click();
        d.btnRemoveTransport->click();
        EXPECT_EQ(d.tblTransports->rowCount(), 0);
        EXPECT_FALSE(d.grpTransport->isEnabled());
        EXPECT_EQ(buttons(d), (Buttons{false, false, false, false}));
    }
    Accounts unknown(env, kTwoAccounts);
    EXPECT_EQ(tableRow(unknown.dlg, 0)[TdlgMailAccounts::UseColumn], "not known");
    // A profile without an account: one that keeps mail in the Outbox, written only once it sends.
    Accounts none(env, "[Store]\nName=Work\nRoot=~/Maildir\n");
    EXPECT_EQ(tableRow(none.dlg, 0)[TdlgMailAccounts::AccountColumn], "[Transport] (kept in the Outbox folder)");
    none.dlg.btnOK->click();
    EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(profilePath(env))), "[Store]\nName=Work\nRoot=~/Maildir\n");
}

// Accounts moved, added and changed through the dialog: the sections are renumbered in the new
// order, each keeps its comment and unknown keys, limits are written and removed, and the
// program reads the accounts back in that order.
TEST(MailAccounts, TransportAccountsAreAddedMovedAndLimited) {
    TestEnv env;
    Accounts a(env, kTwoAccounts);
    TdlgMailAccounts& d = a.dlg;
    d.tblTransports->selectRow(1);
    d.btnTransportUp->click();
    EXPECT_EQ(d.tblTransports->currentRow(), 0);
    EXPECT_EQ(tableRow(d, 0)[TdlgMailAccounts::AccountColumn], "[Transport] smtps://b.example.org");
    d.seMaxPerDay->setValue(0);
    d.seMaxPerMinute->setValue(20);
    d.tblTransports->selectRow(1);
    d.seMaxPerHour->setValue(0);
    d.seMaxPerDay->setValue(100);
    d.btnAddTransport->click();
    EXPECT_EQ(d.tblTransports->currentRow(), 2);
    d.cbTransportKind->setCurrentIndex(TdlgMailAccounts::ProgramTransport);
    d.edtProgram->setText("/usr/sbin/sendmail -t");
    d.seMaxPerHour->setValue(500);
    EXPECT_EQ(tableRow(d, 2), QStringList({"[Transport 3] /usr/sbin/sendmail", "", "500", "", "not known"}));
    d.btnOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted) << env.scripted.texts().join('\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(profilePath(env))),
              "[Store]\nName=Work\nRoot=~/Maildir\n\n"
              "[Transport]\nURL=smtps://b.example.org\nMaxPerMinute=20\n\n"
              "; provider a, the cheap one\n"
              "[Transport 2]\nURL=smtp://a.example.org:587\nUser=owner\nPasswordCommand=pass show a\n"
              "X-Contract=2026\nMaxPerDay=100\n\n"
              "[Transport 3]\nProgram=/usr/sbin/sendmail -t\nMaxPerHour=500\n");
    const mail::MailProfile p = mail::MailProfile::load(env.programFolder(), env.configFolder());
    ASSERT_EQ(p.transports.size(), 3);
    EXPECT_EQ(p.transports[0].url, "smtps://b.example.org");
    EXPECT_EQ(p.transports[0].maxPerMinute, 20);
    EXPECT_EQ(p.transports[0].maxPerDay, 0);
    EXPECT_EQ(p.transports[1].maxPerHour, 0);
    EXPECT_EQ(p.transports[1].maxPerDay, 100);
    EXPECT_EQ(p.transports[2].kind, mail::TransportConfig::Kind::Sendmail);
    EXPECT_EQ(p.transports[2].maxPerHour, 500);
}

// What is wrong with an account of several is said with its section, the account is shown and the
// file stays as it was.
TEST(MailAccounts, TransportAccountsThatCannotWorkAreRefused) {
    const struct {
        const char* what;
        std::function<void(TdlgMailAccounts&)> edit;
        QString said;
    } cases[] = {
        {"an account added without a server",
         [](TdlgMailAccounts& d) { d.btnAddTransport->click(); },
         "Outgoing mail [Transport 3]: give the address of the SMTP server."},
        {"an account that sends nowhere",
         [](TdlgMailAccounts& d) {
             d.btnAddTransport->click();
             d.cbTransportKind->setCurrentIndex(TdlgMailAccounts::NoTransport);
         },
         "Outgoing mail [Transport 3] sends nowhere: choose an SMTP server or a mail program."},
        {"a program without its name",
         [](TdlgMailAccounts& d) {
             d.tblTransports->selectRow(1);
             d.cbTransportKind->setCurrentIndex(TdlgMailAccounts::ProgramTransport);
         },
         "Outgoing mail [Transport 2]: name the mail program."},
        {"the first account moved down loses its password command",
         [](TdlgMailAccounts& d) {
             d.btnTransportDown->click();
             d.edtSmtpPasswordCommand->clear();
         },
         "Outgoing mail [Transport 2] names a user but no password command (passwords are never stored)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv env;
        Accounts a(env, kTwoAccounts);
        c.edit(a.dlg);
        a.dlg.tblTransports->selectRow(0);
        a.dlg.btnOK->click();
        EXPECT_EQ(env.scripted.texts(), QStringList({c.said}));
        EXPECT_TRUE(a.dlg.isVisible());
        EXPECT_EQ(a.dlg.tblTransports->currentRow(), c.said.contains("[Transport 3]") ? 2 : 1);
        EXPECT_EQ(QString::fromUtf8(TestEnv::readFile(profilePath(env))), kTwoAccounts);
    }
}

// Test tries the selected account, not the first.
TEST(MailAccounts, TestTriesTheSelectedTransportAccount) {
    TestEnv env;
    mt::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    const QString url = QStringLiteral("smtp://127.0.0.1:%1").arg(sink.port());
    Accounts a(env, "[Transport]\nURL=smtp://127.0.0.1:1\nTLS=none\n\n[Transport 2]\nURL=" + url + "\nTLS=none\n");
    TdlgMailAccounts& d = a.dlg;
    d.tblTransports->selectRow(1);
    d.btnTestTransport->click();
    const QString text = answer(d);
    EXPECT_TRUE(text.startsWith("Test of [Transport 2] " + url + ": it works")) << text.toStdString();
    EXPECT_TRUE(text.contains("250")) << text.toStdString();
}
