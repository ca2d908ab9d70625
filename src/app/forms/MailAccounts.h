#pragma once
// The mail accounts dialog ("Mail Accounts"): the operator's identity, the stores (a Maildir
// folder or an IMAP server each, in the order of the folder tree) and the outgoing mail, edited in
// MailProfile.ini in place: what the dialog does not show (comments, keys it does not know, other
// sections) stays as written. OK checks the entries, says what is wrong and stays open, or writes
// the file; every mail operation reads the profile when it starts, so the next one uses it.
//
// The outgoing mail is a list of accounts, tried in its order ([Transport], [Transport 2], ...),
// each with its limits per minute, hour and day and what it sent in each of those windows up to
// now (from the counts beside the open list's table; "not known" without them).
//
// "Test" tries a store (connects, signs in, lists the folders) or the selected transport account
// (greets the SMTP server) as the entries stand, on a thread of its own so that the window stays usable, and shows
// what the server answered; secrets never show. Passwords are never written into the profile:
// where secret-tool is installed, "Keyring.." puts a password into the desktop keyring and writes
// the command that looks it up as the password command.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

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
class QTableWidget;
class QThread;

namespace mv {

class Clock;
namespace mail {
class SendCounts;
}

struct MailAccountsContext {
    QString programFolder;  // relative folders and files of the profile are under it
    QString configFolder;   // where MailProfile.ini is
    ui::Ui ui;
    // The counts of the accounts' windows (SendCounts::fileIn of the open list's database
    // folder); empty: their use is not known.
    QString countsFile;
    const Clock* clock = nullptr;  // what the windows are measured on; null: the system's
};

class TdlgMailAccounts : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 40;
    // The store kinds and transport kinds in the order of their boxes.
    enum StoreKind { MaildirStore, ImapStore };
    enum TransportKind { NoTransport, SmtpTransport, ProgramTransport };
    // The columns of the transport accounts' table.
    enum TransportColumn { AccountColumn, MinuteColumn, HourColumn, DayColumn, UseColumn };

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
    void btnAddTransportClick();
    void btnRemoveTransportClick();
    void moveTransport(int by);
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

    QTableWidget* tblTransports;
    QPushButton* btnAddTransport;
    QPushButton* btnRemoveTransport;
    QPushButton* btnTransportUp;
    QPushButton* btnTransportDown;
    QGroupBox* grpTransport;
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
    QSpinBox* seMaxPerMinute;  // 0: no limit
    QSpinBox* seMaxPerHour;
    QSpinBox* seMaxPerDay;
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
    void showTransport(int row);
    void takeAll();
    QString storeTitle(int row) const;
    void updateStoreButtons();
    // "[Transport]", "[Transport 2]", ...: the section the account of the row is written to.
    static QString transportSection(int row);
    QString transportTitle(int row) const;
    // The table's row of the account: its title, limits and use.
    void showTransportRow(int row);
    void updateTransportButtons();
    // What is wrong with the transport account of the row; empty when nothing is.
    QString transportProblem(int row) const;
    bool caFileMissing(const QString& file) const;
    // Asks for a password and puts it into the keyring for user at the URL's host; the command
    // that looks it up goes into command.
    void keyring(const QLineEdit* url, const QLineEdit* user, QLineEdit* command);
    void chooseCaFile(QLineEdit* edit);
    // Runs work on a thread of its own; its lines, or what failed, go into memAnswer.
    void runTest(const QString& what, std::function<QStringList()> work);

    MailAccountsContext ctx_;
    mail::ProfileFile file_;
    mail::Accounts before_, accounts_;
    int current_ = -1;           // the store shown
    int currentTransport_ = -1;  // the transport account shown
    bool showingTransport_ = false;  // the widgets are being filled, not edited
    std::unique_ptr<mail::SendCounts> counts_;  // null: the use of the windows is not known
    QString secretTool_;
    QThread* worker_ = nullptr;
};

// "Mail Accounts..": reads the profile (saying why when it cannot) and shows the dialog modally.
// A test left running goes on in the background, so that closing the dialog never waits for it.
void showMailAccounts(const MailAccountsContext& ctx, QWidget* parent);

}  // namespace mv
