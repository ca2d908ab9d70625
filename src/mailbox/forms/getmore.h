#pragma once
// The harvesting dialog: the mail folders below the root folder (contacts folders marked "*"),
// the fields to read, the addresses found as an editable list, and one run that adds them to a
// category, removes them or counts a bounce for each. Opened by the contacts command
// (chkScanContacts set), it finds the first contacts folder and harvests it at once.
#include <QDialog>

#include "mailbox/forms/ProcessingChoiceBox.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace mv {

struct ProcessingContext;
struct ProcessingChoice;
namespace mail {
class MailSystem;
}

class TdlgGetMore : public QDialog, public ProcessingControls {
    Q_OBJECT
public:
    TdlgGetMore(ProcessingContext& ctx, mail::MailSystem& mail, QWidget* parent = nullptr);
    ~TdlgGetMore() override;

    QCheckBox* chkScanContacts;  // hidden: opened by the contacts command
    QTreeWidget* trvFolders;
    QRadioButton* rdbmessages;  // hidden folder kind
    QRadioButton* rdbcontacts;
    QCheckBox* chkfrom;
    QCheckBox* CHKRECIPIENTS;
    QCheckBox* chkbody;
    QPushButton* btnScan;
    QPlainTextEdit* memretrieved;
    QLineEdit* edtContactsFolder;  // hidden
    QTimer* Timer1;                // 125 ms, starts the tree loading
    QPushButton* btnClose;
    QPushButton* btnHelp;

    void FormShow();
    // Loads the folder tree (Timer1); with chkScanContacts, harvests the contacts folder.
    void OpenBtnClick();
    void trvFoldersClick(QTreeWidgetItem* node);
    void rdbmessagesClick();
    void chktoClick();
    void btnScanClick();
    void btnProcessAllClick();
    // False when the operator chose to keep the dialog open.
    bool FormCloseQuery();
    void btnHelpClick();

    ProcessingChoice choice() const;

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    ProcessingContext& ctx_;
    mail::MailSystem& mail_;
    ProcessingChoiceBox* choices_;
    bool shown_ = false;
    bool loadingBusy_ = false;  // the busy pointer of FormShow, until the tree is loaded
};

}  // namespace mv
