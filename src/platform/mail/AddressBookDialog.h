#pragma once
// The windows of the mail component: the address book (the contacts of the mail profile's
// contacts folders, with To, CC and BCC boxes) and the choice among contacts for a recipient
// text that did not resolve to one address.
#include <QDialog>
#include <QList>
#include <QStringList>
#include <optional>

#include "platform/mail/Message.h"
#include "platform/mail/VCard.h"

class QListWidget;
class QPushButton;

namespace mv::mail {

class TEmail;

class AddressBookDialog : public QDialog {
    Q_OBJECT
public:
    AddressBookDialog(const QList<Contact>& contacts, const QStringList& to, const QStringList& cc,
                      const QStringList& bcc, QWidget* parent = nullptr);

    QStringList to() const;
    QStringList cc() const;
    QStringList bcc() const;

    // Shows the dialog modally; true (and the lists replaced) when the operator pressed OK.
    static bool run(QWidget* parent, QStringList& to, QStringList& cc, QStringList& bcc,
                    const QList<Contact>& contacts);

    QListWidget* lbContacts;
    QListWidget* lbTo;
    QListWidget* lbCC;
    QListWidget* lbBCC;
    QPushButton* btnTo;
    QPushButton* btnCC;
    QPushButton* btnBCC;

private:
    void addSelected(QListWidget* target);
    static QStringList texts(const QListWidget* list);
};

class RecipientChooser : public QDialog {
    Q_OBJECT
public:
    RecipientChooser(const QString& text, const QList<Contact>& candidates, QWidget* parent = nullptr);
    std::optional<Mailbox> chosen() const;
    static std::optional<Mailbox> run(QWidget* parent, const QString& text, const QList<Contact>& candidates);

    QListWidget* lbCandidates;

private:
    QList<Mailbox> boxes_;
};

// The text the address book puts into a recipient list for one address of a contact.
QString recipientText(const QString& name, const QString& address);

// Gives the component its address book and its choice dialog, parented to parent.
void installMailDialogs(TEmail& email, QWidget* parent);

}  // namespace mv::mail
