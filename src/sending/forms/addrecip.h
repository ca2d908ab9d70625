#pragma once
// The recipient picker "Add Recipients": the To and CC addresses every message of a mailing also
// goes to. It lives as long as the bulk-mail dialog and shows the session's lists.
#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class SendSession;

class TdlgAddRecip : public QDialog {
    Q_OBJECT
public:
    TdlgAddRecip(SendSession& session, QWidget* parent = nullptr);

    QPushButton* ToButton;
    QLineEdit* Recipient;
    QPushButton* btnToAdd;
    QPushButton* btnToRemove;
    QListWidget* lbTo;
    QPushButton* CCButton;
    QLineEdit* CC;
    QPushButton* btnCCAdd;
    QPushButton* btnCCRemove;
    QListWidget* lbCC;
    QPushButton* btnClose;

    // RecipientExit for the To box and the CC box (also btnToAdd and btnAddClick).
    void RecipientExit(QLineEdit* box);
    void btnToRemoveClick(QListWidget* list);
    // The address book for the To and CC lists (with UseExternalMAPI on).
    void ToButtonClick();
    // Shows the session's lists.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SendSession& s_;
};

}  // namespace mv
