/*
 * Provides the two address dialogs behind the TEmail callbacks that installMailDialogs sets: an
 * address book with a contacts list beside To, CC and BCC lists, and a chooser that resolves one
 * typed text to one mailbox among candidates. Both show each address of each contact as one line
 * built by recipientText. AddressBookDialog copies selected contact lines into a recipient list
 * and, only when accepted, hands the three lists back through the caller's references.
 * RecipientChooser keeps a mailbox per row and returns the one at the current row.
 */
#include "platform/mail/AddressBookDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/mail/SimpleMapi.h"

namespace mv::mail {

namespace {

// Deletes the selected line of a recipient list with the Delete key.
class DeleteKeyFilter : public QObject {
public:
    using QObject::QObject;
    // Only a Delete key press on a QListWidget is consumed; every other event, and Delete on any
    // other object, passes through. With no current item the delete is of null and does nothing.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            if (auto* list = qobject_cast<QListWidget*>(watched)) {
                delete list->currentItem();
                return true;
            }
        }
        return false;
    }
};

// The recipient lists share one filter, so Delete removes a line from To, CC or BCC; the contacts
// list gets no filter and cannot be edited that way.
QListWidget* recipientList(const char* name, const QStringList& lines, QWidget* parent, QObject* filter) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->addItems(lines);
    list->installEventFilter(filter);
    return list;
}

}  // namespace

QString recipientText(const QString& name, const QString& address) {
    // An empty name, or one that is just the address, gives the bare address; otherwise ("Ann",
    // "ann@host") gives "Ann <ann@host>".
    if (name.isEmpty() || name == address) return address;
    return QStringLiteral("%1 <%2>").arg(name, address);
}

AddressBookDialog::AddressBookDialog(const QList<Contact>& contacts, const QStringList& to,
                                     const QStringList& cc, const QStringList& bcc, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AddressBookDialog"));
    setWindowTitle(QStringLiteral("Address Book"));
    // The filter is a child of the dialog, so it lives as long as the lists it watches.
    auto* filter = new DeleteKeyFilter(this);
    lbContacts = new QListWidget(this);
    lbContacts->setObjectName(QStringLiteral("lbContacts"));
    lbContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A contact with several addresses gives one line per address; the lines are then sorted by
    // their text.
    for (const Contact& c : contacts)
        for (const QString& address : c.emails) lbContacts->addItem(recipientText(c.displayName, address));
    lbContacts->sortItems();
    lbTo = recipientList("lbTo", to, this, filter);
    lbCC = recipientList("lbCC", cc, this, filter);
    lbBCC = recipientList("lbBCC", bcc, this, filter);
    btnTo = new QPushButton(QStringLiteral("T&o ->"), this);
    btnTo->setObjectName(QStringLiteral("btnTo"));
    btnCC = new QPushButton(QStringLiteral("&CC ->"), this);
    btnCC->setObjectName(QStringLiteral("btnCC"));
    btnBCC = new QPushButton(QStringLiteral("&BCC ->"), this);
    btnBCC->setObjectName(QStringLiteral("btnBCC"));
    connect(btnTo, &QPushButton::clicked, this, [this] { addSelected(lbTo); });
    connect(btnCC, &QPushButton::clicked, this, [this] { addSelected(lbCC); });
    connect(btnBCC, &QPushButton::clicked, this, [this] { addSelected(lbBCC); });
    // A double-click on a contact sends the current selection to To, as the To button does.
    connect(lbContacts, &QListWidget::itemDoubleClicked, this, [this] { addSelected(lbTo); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Contacts:"), this), 0, 0);
    // Contacts span rows 1 to 3 of column 0, facing one button and one recipient list on each of
    // those rows.
    grid->addWidget(lbContacts, 1, 0, 3, 1);
    grid->addWidget(btnTo, 1, 1, Qt::AlignTop);
    grid->addWidget(btnCC, 2, 1, Qt::AlignTop);
    grid->addWidget(btnBCC, 3, 1, Qt::AlignTop);
    grid->addWidget(lbTo, 1, 2);
    grid->addWidget(lbCC, 2, 2);
    grid->addWidget(lbBCC, 3, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void AddressBookDialog::addSelected(QListWidget* target) {
    // Lines are copied as text in selection order, with no check for one already in the target, so
    // adding a contact twice lists it twice.
    for (const QListWidgetItem* item : lbContacts->selectedItems()) target->addItem(item->text());
}

QStringList AddressBookDialog::texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

QStringList AddressBookDialog::to() const {
    return texts(lbTo);
}
QStringList AddressBookDialog::cc() const {
    return texts(lbCC);
}
QStringList AddressBookDialog::bcc() const {
    return texts(lbBCC);
}

bool AddressBookDialog::run(QWidget* parent, QStringList& to, QStringList& cc, QStringList& bcc,
                            const QList<Contact>& contacts) {
    AddressBookDialog dlg(contacts, to, cc, bcc, parent);
    // The caller's lists are replaced only on OK; on Cancel they stay untouched and false is
    // returned.
    if (dlg.exec() != QDialog::Accepted) return false;
    to = dlg.to();
    cc = dlg.cc();
    bcc = dlg.bcc();
    return true;
}

RecipientChooser::RecipientChooser(const QString& text, const QList<Contact>& candidates, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("RecipientChooser"));
    setWindowTitle(QStringLiteral("Check Names"));
    lbCandidates = new QListWidget(this);
    lbCandidates->setObjectName(QStringLiteral("lbCandidates"));
    // boxes_ is filled in the same order as the rows and this list is never sorted, so a row
    // number indexes its mailbox directly.
    for (const Contact& c : candidates)
        for (const QString& address : c.emails) {
            boxes_.append(Mailbox{c.displayName, address});
            lbCandidates->addItem(recipientText(c.displayName, address));
        }
    // The first candidate starts current, so OK without a click chooses it.
    if (lbCandidates->count() > 0) lbCandidates->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lbCandidates, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose the recipient for \"%1\":").arg(text), this));
    layout->addWidget(lbCandidates);
    layout->addWidget(buttons);
}

std::optional<Mailbox> RecipientChooser::chosen() const {
    const int row = lbCandidates->currentRow();
    // currentRow is -1 when there are no candidates, which this check turns into no choice.
    if (row < 0 || row >= boxes_.size()) return std::nullopt;
    return boxes_.at(row);
}

std::optional<Mailbox> RecipientChooser::run(QWidget* parent, const QString& text,
                                             const QList<Contact>& candidates) {
    RecipientChooser dlg(text, candidates, parent);
    // Cancel and an empty candidate list both give nullopt.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.chosen();
}

void installMailDialogs(TEmail& email, QWidget* parent) {
    // Both callbacks capture the parent pointer and open a fresh modal dialog on each call.
    email.addressBook = [parent](QStringList& to, QStringList& cc, QStringList& bcc,
                                 const QList<Contact>& contacts) {
        return AddressBookDialog::run(parent, to, cc, bcc, contacts);
    };
    email.chooseRecipient = [parent](const QString& text, const QList<Contact>& candidates) {
        return RecipientChooser::run(parent, text, candidates);
    };
}

}  // namespace mv::mail
