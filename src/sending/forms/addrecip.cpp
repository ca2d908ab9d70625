/*
 * Builds the recipient picker and keeps its two lists in step with the SendSession. Each edit goes
 * straight into the session through addTo, addCc, or removal from lbTo()/lbCC(). refresh() then
 * rebuilds both list widgets from the session's lists. An address is taken when its box loses
 * focus or its ">>" button is pressed, and Delete or "<<" removes the selected row. With
 * UseExternalMAPI on, the To and CC buttons hand all three lists to the session's first email
 * object's address book and take its result back.
 */
#include "sending/forms/addrecip.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/mail/SimpleMapi.h"
#include "sending/SendSession.h"

namespace mv {

TdlgAddRecip::TdlgAddRecip(SendSession& session, QWidget* parent) : QDialog(parent), s_(session) {
    setObjectName(QStringLiteral("dlgAddRecip"));
    setWindowTitle(QStringLiteral("Add Recipients"));
    // With autoDefault off, a button never becomes the dialog's default, so Enter in a box presses
    // nothing.
    const auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    // The event filter lets a box's focus loss commit its text through eventFilter.
    const auto box = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->installEventFilter(this);
        return e;
    };
    // The event filter lets Delete on a list remove its selected row through eventFilter.
    const auto list = [this](const char* name) {
        auto* l = new QListWidget(this);
        l->setObjectName(QLatin1String(name));
        l->installEventFilter(this);
        return l;
    };
    ToButton = button(QStringLiteral("T&o..."), "ToButton");
    Recipient = box("Recipient");
    btnToAdd = button(QStringLiteral(">>"), "btnToAdd");
    btnToRemove = button(QStringLiteral("<<"), "btnToRemove");
    lbTo = list("lbTo");
    CCButton = button(QStringLiteral("&CC..."), "CCButton");
    CC = box("CC");
    btnCCAdd = button(QStringLiteral(">>"), "btnCCAdd");
    btnCCRemove = button(QStringLiteral("<<"), "btnCCRemove");
    lbCC = list("lbCC");
    btnClose = button(QStringLiteral("Close"), "btnClose");

    auto* text = new QLabel(QStringLiteral(
        "If you want all messages to also be sent to or CC'ed to a special address add it here (All other "
        "addresses will appear in the bcc: field so they will be invisible to recipients)"), this);
    text->setWordWrap(true);
    auto* grid = new QGridLayout;
    grid->addWidget(ToButton, 0, 0);
    grid->addWidget(Recipient, 0, 1);
    auto* toButtons = new QVBoxLayout;
    toButtons->addWidget(btnToAdd);
    toButtons->addWidget(btnToRemove);
    grid->addLayout(toButtons, 0, 2);
    grid->addWidget(lbTo, 0, 3);
    grid->addWidget(CCButton, 1, 0);
    grid->addWidget(CC, 1, 1);
    auto* ccButtons = new QVBoxLayout;
    ccButtons->addWidget(btnCCAdd);
    ccButtons->addWidget(btnCCRemove);
    grid->addLayout(ccButtons, 1, 2);
    grid->addWidget(lbCC, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(grid);
    layout->addWidget(btnClose, 0, Qt::AlignRight);
    // The size is fixed at the layout's preferred size, so the dialog cannot be resized.
    setFixedSize(sizeHint());

    // To and CC share one handler each; the widget passed in picks the session list to change.
    connect(btnToAdd, &QPushButton::clicked, this, [this] { RecipientExit(Recipient); });
    connect(btnCCAdd, &QPushButton::clicked, this, [this] { RecipientExit(CC); });
    connect(btnToRemove, &QPushButton::clicked, this, [this] { btnToRemoveClick(lbTo); });
    connect(btnCCRemove, &QPushButton::clicked, this, [this] { btnToRemoveClick(lbCC); });
    // Both buttons open the same address book, which edits To and CC together.
    connect(ToButton, &QPushButton::clicked, this, &TdlgAddRecip::ToButtonClick);
    connect(CCButton, &QPushButton::clicked, this, &TdlgAddRecip::ToButtonClick);
    // Close only accepts, because every change has already gone into the session.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
}

// Rebuilds both widgets from scratch, which also drops their selection. The bulk-mail dialog's
// push calls this too.
void TdlgAddRecip::refresh() {
    lbTo->clear();
    lbTo->addItems(s_.lbTo());
    lbCC->clear();
    lbCC->addItems(s_.lbCC());
}

// The box is cleared before the empty check. Clicking ">>" first takes focus, and that FocusOut
// adds the text. The click's own call then finds the box empty and adds nothing.
void TdlgAddRecip::RecipientExit(QLineEdit* box) {
    const QString text = box->text();
    box->clear();
    if (text.isEmpty()) return;
    if (box == Recipient)
        s_.addTo(text);
    else
        s_.addCc(text);
    refresh();
}

// Afterwards the same index is selected, or the last row if that index is gone. For example,
// removing row 2 of 3 selects row 1. Removing the only row gives qMin(0, -1) = -1, which leaves
// nothing selected.
void TdlgAddRecip::btnToRemoveClick(QListWidget* list) {
    const int row = list->currentRow();
    if (row < 0) return;
    // A reference into the session, so removeAt edits the session's list itself.
    QStringList& lines = list == lbTo ? s_.lbTo() : s_.lbCC();
    if (row < lines.size()) lines.removeAt(row);
    refresh();
    list->setCurrentRow(qMin(row, list->count() - 1));
}

// Without UseExternalMAPI nothing happens. Otherwise the address book gets To, CC and the bulk BCC
// list. If it does not succeed, all three session lists stay as they were.
void TdlgAddRecip::ToButtonClick() {
    if (!s_.runContext.settings.UseExternalMAPI) return;
    mail::TEmail& email = s_.ways.Email1();
    email.Recipient = s_.lbTo();
    email.CC = s_.lbCC();
    email.BCC = s_.bulk.lbBCC;
    if (email.Address() == mail::mapi::SUCCESS_SUCCESS) {
        // The picker's lists stay in alphabetical order whatever order the names were chosen in.
        s_.lbTo().clear();
        s_.lbCC().clear();
        for (const QString& t : email.Recipient) insertSorted(s_.lbTo(), t);
        for (const QString& t : email.CC) insertSorted(s_.lbCC(), t);
        // The BCC list is taken back in the order the address book returns it, unsorted.
        s_.bulk.lbBCC = email.BCC;
    }
    refresh();
}

// The event always goes on to the base filter, so the focus change and the key still take their
// normal effect.
bool TdlgAddRecip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == Recipient || watched == CC))
        RecipientExit(static_cast<QLineEdit*>(watched));
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        (watched == lbTo || watched == lbCC))
        btnToRemoveClick(static_cast<QListWidget*>(watched));
    return QDialog::eventFilter(watched, event);
}

}  // namespace mv
