#pragma once
// The bulk-mail dialog "Send message to your mailing list": recipients, subject, text,
// salutation, attachments and the fixed extra recipients of the picker; the test message and the
// run. The rules live in SendSession and BulkMail; this form shows their state and forwards its
// events.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace mv {

class SendSession;
class TdlgAddRecip;

class TdlgSendMail : public QDialog {
    Q_OBJECT
public:
    // mainIncludeText/On: the main window's include filter, taken over when the dialog shows.
    TdlgSendMail(SendSession& session, TdlgAddRecip& picker, QString mainIncludeText, bool mainIncludeOn,
                 QWidget* parent = nullptr);

    // Recipients
    QRadioButton* rdball;
    QRadioButton* rdbfilter;
    QRadioButton* rdbnotfilter;
    QRadioButton* rdbManual;
    QLineEdit* edtfilter;
    QLineEdit* edtnotfilter;
    QLabel* lblcount;
    QPushButton* btnrecalc;
    QGroupBox* grpManual;
    QPlainTextEdit* memCustom;
    QPushButton* btnPaste;
    QPushButton* btnLoad;
    QCheckBox* chkvalidity;
    QLabel* lblrejects;
    QPlainTextEdit* memrejects;
    // Buttons
    QPushButton* btnsendtest;
    QPushButton* btnsendbulk;
    QPushButton* BitBtn1;  // Cancel
    QPushButton* BitBtn3;  // Help
    QPushButton* BitBtn2;  // the picker
    // Message
    QLineEdit* edtMessageSubject;
    QPlainTextEdit* edtMessageText;
    QCheckBox* chkAddSalutation;
    QCheckBox* chkPersonalFields;
    QLabel* lblsendstatus;
    QLineEdit* edtGreeting;
    QComboBox* cmbGreetingField;
    // Attachments
    QPushButton* AttachButton;
    QLineEdit* Attach;
    QPushButton* btnAttachAdd;
    QPushButton* btnAttachRemove;
    QListWidget* lbAttach;
    // Hidden controls of the run
    QLineEdit* BCC;
    QPushButton* btnBCCAdd;
    QPushButton* btnBCCRemove;
    QListWidget* lbBCC;
    QPushButton* BCCButton;
    QListWidget* sendlog;
    QPlainTextEdit* Memo2;

    void rdballClick();
    void btnrecalcClick();
    void btnPasteClick();
    void btnLoadClick();
    void chkvalidityClick();
    void chkAddSalutationClick();
    void SendClick();
    void Button2Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void AttachButtonClick();
    void AttachExit();
    void btnRemoveClick(QListWidget* list);
    void RecipientExit();  // the BCC box
    void SomeAddressButtonClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form's boxes into the session, and the session into the boxes.
    void pull();
    void push();
    SendSession& s_;
    TdlgAddRecip& picker_;
    QString mainIncludeText_;
    bool mainIncludeOn_;
    bool shown_ = false;
    bool closing_ = false;
};

}  // namespace mv
