// The mail accounts dialog, headless: the profile edited in place through the dialog's widgets,
// the checks before saving, the tests against real servers on 127.0.0.1, and the keyring through a
// stand-in secret-tool.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <functional>

#include "../platform/mail/Dovecot.h"
#include "../platform/mail/MailTestSupport.h"
#include "app/forms/MailAccounts.h"
#include "gui/Desktop.h"
#include "platform/mail/MailProfile.h"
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
    explicit Accounts(TestEnv& env, const QString& text = kProfile)
        : written((TestEnv::writeFile(profilePath(env), text.toUtf8()), true)),
          dlg(MailAccountsContext{env.programFolder(), env.configFolder(), env.scripted.ui()},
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
