#pragma once
// The mail accounts dialog ("Mail Accounts"): the operator's identity, the stores (a Maildir
// folder or an IMAP server each, in the order of the folder tree) and the outgoing mail, edited in
// MailProfile.ini in place: what the dialog does not show (comments, keys it does not know, other
// sections) stays as written. OK checks the entries, says what is wrong and stays open, or writes
// the file; every mail operation reads the profile when it starts, so the next one uses it.
//
// "Test" tries a store (connects, signs in, lists the folders) or the transport (greets the SMTP
// server) as the entries stand, on a thread of its own so that the window stays usable, and shows
// what the server answered; secrets never show. Passwords are never written into the profile:
// where secret-tool is installed, "Keyring.." puts a password into the desktop keyring and writes
// the command that looks it up as the password command.
#include <QDialog>
#include <QStringList>
#include <functional>

#include "platform/mail/ProfileFile.h"
#include "platform/ui/Ui.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QThread;

namespace mv {

struct MailAccountsContext {
    QString programFolder;  // relative folders and files of the profile are under it
    QString configFolder;   // where MailProfile.ini is
    ui::Ui ui;
};

class TdlgMailAccounts : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 40;
    // The store kinds and transport kinds in the order of their boxes.
    enum StoreKind { MaildirStore, ImapStore };
    enum TransportKind { NoTransport, SmtpTransport, ProgramTransport };

    // file: MailProfile.ini as read (ProfileFile::read).
    TdlgMailAccounts(MailAccountsContext ctx, mail::ProfileFile file, QWidget* parent = nullptr);
    // Waits for a test still running (each of its waits is bounded).
    ~TdlgMailAccounts() override;

    // What is wrong with the entries as they stand, for the operator; empty when nothing is.
    QString problem();
    void btnOKClick();
    void btnAddStoreClick();
    void btnRemoveStoreClick();
    void moveStore(int by);
    void btnBrowseRootClick();
    void btnTestStoreClick();
    void btnTestTransportClick();
    bool testRunning() const { return worker_ != nullptr; }
    // The path of secret-tool on the PATH when the dialog was made; empty when it is not there.
    const QString& secretTool() const { return secretTool_; }

    QLineEdit* edtAddress;
    QLineEdit* edtName;

    QListWidget* lbStores;
    QPushButton* btnAddStore;
    QPushButton* btnRemoveStore;
    QPushButton* btnStoreUp;
    QPushButton* btnStoreDown;
    QGroupBox* grpStore;
    QLineEdit* edtStoreName;
    QComboBox* cbStoreKind;
    QStackedWidget* stStore;
    QLineEdit* edtRoot;
    QPushButton* btnBrowseRoot;
    QComboBox* cbLayout;
    QLineEdit* edtImapUrl;
    QLineEdit* edtImapUser;
    QLineEdit* edtImapPasswordCommand;
    QPushButton* btnImapKeyring;
    QLineEdit* edtImapCAFile;
    QPushButton* btnImapCAFile;
    QComboBox* cbImapAuth;
    QPushButton* btnTestStore;

    QComboBox* cbTransportKind;
    QStackedWidget* stTransport;
    QLineEdit* edtSmtpUrl;
    QLineEdit* edtSmtpUser;
    QLineEdit* edtSmtpPasswordCommand;
    QPushButton* btnSmtpKeyring;
    QComboBox* cbSmtpTls;
    QLineEdit* edtSmtpCAFile;
    QPushButton* btnSmtpCAFile;
    QSpinBox* seSmtpTimeout;
    QComboBox* cbSmtpAuth;
    QLineEdit* edtProgram;
    QPushButton* btnTestTransport;

    QPlainTextEdit* memAnswer;  // what the last test gave
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

Q_SIGNALS:
    // A test ended and its answer is in memAnswer.
    void testFinished();

private:
    QWidget* buildStores();
    QWidget* buildTransport();
    // The store's and the transport's entries between the record and the widgets.
    void takeStore();
    void showStore(int row);
    void takeTransport();
    void showTransport();
    void takeAll();
    QString storeTitle(int row) const;
    void updateStoreButtons();
    // Asks for a password and puts it into the keyring for user at the URL's host; the command
    // that looks it up goes into command.
    void keyring(const QLineEdit* url, const QLineEdit* user, QLineEdit* command);
    void chooseCaFile(QLineEdit* edit);
    // Runs work on a thread of its own; its lines, or what failed, go into memAnswer.
    void runTest(const QString& what, std::function<QStringList()> work);

    MailAccountsContext ctx_;
    mail::ProfileFile file_;
    mail::Accounts before_, accounts_;
    int current_ = -1;  // the store shown
    QString secretTool_;
    QThread* worker_ = nullptr;
};

// "Mail Accounts..": reads the profile (saying why when it cannot) and shows the dialog modally.
// A test left running goes on in the background, so that closing the dialog never waits for it.
void showMailAccounts(const MailAccountsContext& ctx, QWidget* parent);

}  // namespace mv
