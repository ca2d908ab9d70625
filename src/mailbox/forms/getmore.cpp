/*
 * Harvesting dialog: it loads the mail folder tree after it is first shown and lets the operator
 * pick a folder and fields. It fills an editable list with the addresses found and passes that
 * list to ProcessingChoiceBox. Loading is deferred: showEvent calls FormShow, which pushes a busy
 * pointer and starts Timer1, whose OpenBtnClick builds the tree and, with the contacts command,
 * harvests the contacts folder at once. loadingBusy_ makes sure that pointer is popped once, by
 * OpenBtnClick or by the destructor.
 */
#include "mailbox/forms/getmore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "records/TextFile.h"
#include "mailbox/Harvest.h"
#include "mailbox/ProcessEntries.h"
#include "mailbox/forms/ProcessingChoiceBox.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/text/CaseFold.h"
#include "processing/ProcessingContext.h"

namespace mv {

namespace {

const QString kCaption = QStringLiteral("Scan Outlook Folders for E-mail Addresses");

// Case-insensitive by displayed text at every level; stable, so folders whose names compare equal
// keep the mail layer's order.
void sortByName(std::vector<FolderNode>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const FolderNode& a, const FolderNode& b) { return compareNoCase(a.text(), b.text()) < 0; });
    for (FolderNode& n : nodes) sortByName(n.children);
}

// A null parent puts the item at the top level of tree; the recursion rebuilds the nested folders
// under it.
void addNodes(QTreeWidgetItem* parent, QTreeWidget* tree, const std::vector<FolderNode>& nodes) {
    for (const FolderNode& n : nodes) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, n.text());
        addNodes(item, tree, n.children);
    }
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

}  // namespace

TdlgGetMore::TdlgGetMore(ProcessingContext& ctx, mail::MailSystem& mail, QWidget* parent)
    : QDialog(parent), ctx_(ctx), mail_(mail) {
    setObjectName(QStringLiteral("dlgGetMore"));
    setWindowTitle(QStringLiteral("Scan Outlook"));
    resize(720, 560);

    // The contacts switch and its folder field are hidden; they are read only by OpenBtnClick and
    // btnScanClick.
    chkScanContacts = checkBox(this, "chkScanContacts", QString());
    chkScanContacts->hide();
    edtContactsFolder = new QLineEdit(this);
    edtContactsFolder->setObjectName(QStringLiteral("edtContactsFolder"));
    edtContactsFolder->hide();

    auto* folders = new QGroupBox(QStringLiteral("Outlook Folders:"), this);
    folders->setObjectName(QStringLiteral("grpfolders"));
    trvFolders = new QTreeWidget(folders);
    trvFolders->setObjectName(QStringLiteral("trvFolders"));
    trvFolders->setHeaderHidden(true);
    trvFolders->setColumnCount(1);
    auto* note = new QLabel(QStringLiteral("* Folder contains Outlook contacts"), folders);
    auto* folderLayout = new QVBoxLayout(folders);
    folderLayout->addWidget(trvFolders, 1);
    folderLayout->addWidget(note);

    auto* fields = new QGroupBox(QStringLiteral("Retrieve entries from:"), this);
    fields->setObjectName(QStringLiteral("grpfields"));
    rdbmessages = new QRadioButton(fields);
    rdbmessages->setObjectName(QStringLiteral("rdbmessages"));
    // rdbmessages and rdbcontacts share the parent fields, so they are auto-exclusive: checking
    // one unchecks the other and fires rdbmessages' toggled, which runs rdbmessagesClick.
    rdbmessages->hide();
    rdbcontacts = new QRadioButton(fields);
    rdbcontacts->setObjectName(QStringLiteral("rdbcontacts"));
    rdbcontacts->hide();
    rdbmessages->setChecked(true);
    chkfrom = checkBox(fields, "chkfrom", QStringLiteral("From Address"));
    chkfrom->setChecked(true);
    CHKRECIPIENTS = checkBox(fields, "CHKRECIPIENTS", QStringLiteral("Recipient Addresses"));
    chkbody = checkBox(fields, "chkbody", QStringLiteral("Message Body "));
    btnScan = new QPushButton(QStringLiteral(">>"), fields);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    btnScan->setToolTip(QStringLiteral("Scan the selected folder for e-mail addreses in the following fields"));
    auto* fieldLayout = new QVBoxLayout(fields);
    fieldLayout->addWidget(chkfrom);
    fieldLayout->addWidget(CHKRECIPIENTS);
    fieldLayout->addWidget(chkbody);
    fieldLayout->addStretch(1);
    fieldLayout->addWidget(btnScan);

    auto* results = new QGroupBox(QStringLiteral("Retrieved Addresses:"), this);
    results->setObjectName(QStringLiteral("grpretrieved"));
    memretrieved = new QPlainTextEdit(results);
    memretrieved->setObjectName(QStringLiteral("memretrieved"));
    memretrieved->setLineWrapMode(QPlainTextEdit::NoWrap);
    memretrieved->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* resultLayout = new QVBoxLayout(results);
    resultLayout->addWidget(memretrieved);

    auto* top = new QHBoxLayout;
    top->addWidget(folders, 3);
    top->addWidget(fields, 2);
    top->addWidget(results, 3);

    auto* how = new QGroupBox(QStringLiteral("How should addresses be processed:"), this);
    how->setObjectName(QStringLiteral("grpprocess"));
    choices_ = new ProcessingChoiceBox(how);
    // As in the manual entry dialog, this copies the box's pointers into the dialog and must
    // precede the connect of btnProcessAll.
    static_cast<ProcessingControls&>(*this) = *choices_;

    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    bottom->addWidget(btnHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(how);
    layout->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Not single-shot; OpenBtnClick stops it first, so the tree loads once.
    Timer1->setInterval(125);

    connect(Timer1, &QTimer::timeout, this, &TdlgGetMore::OpenBtnClick);
    connect(trvFolders, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { trvFoldersClick(current); });
    connect(trvFolders, &QTreeWidget::itemDoubleClicked, this, [this] { btnScanClick(); });
    connect(rdbmessages, &QRadioButton::toggled, this, &TdlgGetMore::rdbmessagesClick);
    for (QCheckBox* box : {chkfrom, CHKRECIPIENTS, chkbody})
        connect(box, &QCheckBox::toggled, this, &TdlgGetMore::chktoClick);
    connect(btnScan, &QPushButton::clicked, this, &TdlgGetMore::btnScanClick);
    connect(btnProcessAll, &QPushButton::clicked, this, &TdlgGetMore::btnProcessAllClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TdlgGetMore::btnHelpClick);

    choices_->fill(ctx_.lists.cats.items(), ctx_.settings.defaultcategory);
    // Sets btnScan's first enabled state; chkfrom starts checked, so scanning starts enabled.
    chktoClick();
}

TdlgGetMore::~TdlgGetMore() {
    // The dialog may be destroyed before Timer1 fired, while the busy pointer from FormShow is
    // still pushed.
    if (loadingBusy_) ctx_.ui.cursor.popBusy();
}

void TdlgGetMore::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only the first show loads the tree.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TdlgGetMore::FormShow() {
    setWindowTitle(QStringLiteral("LOADING..."));
    if (!loadingBusy_) ctx_.ui.cursor.pushBusy();
    loadingBusy_ = true;
    choices_->fill(ctx_.lists.cats.items(), ctx_.settings.defaultcategory);
    Timer1->start();
}

void TdlgGetMore::OpenBtnClick() {
    Timer1->stop();
    // The scoped busy pointer is pushed before the one from FormShow is popped, so the cursor
    // stays busy from FormShow to the end of loading.
    ui::BusyCursor busy(ctx_.ui.cursor);
    if (loadingBusy_) {
        loadingBusy_ = false;
        ctx_.ui.cursor.popBusy();
    }
    std::vector<FolderNode> tree;
    try {
        const mail::Namespace ns = mail::Namespace::open(mail_);
        tree = harvestFolderTree(ctx_.settings, ns, ctx_.ui.prompter);
    } catch (const mail::MailError& e) {
        // On a mail error the tree stays empty, and the view is still cleared below.
        ctx_.ui.prompter.error(e.message());
    }
    // The contacts folder is the first in the mail layer's order, before the tree is sorted.
    const QString contacts = firstContactsFolder(tree);
    sortByName(tree);
    trvFolders->clear();
    addNodes(nullptr, trvFolders, tree);
    // With the contacts command the folder found goes to the hidden field that btnScanClick reads
    // as its path.
    if (chkScanContacts->isChecked()) {
        edtContactsFolder->setText(contacts);
        if (contacts.isEmpty()) {
            ctx_.ui.prompter.warning(QStringLiteral("Your Contacts folder could not be found"));
            setWindowTitle(kCaption);
            return;
        }
        // Checking rdbcontacts runs rdbmessagesClick through the auto-exclusive toggle, so only
        // the contact address field is set before the harvest starts.
        rdbcontacts->setChecked(true);
        btnScanClick();
    }
    setWindowTitle(kCaption);
}

// Names ending in '*' mark contacts folders; selecting one switches the hidden folder kind and,
// through it, the field checkboxes.
void TdlgGetMore::trvFoldersClick(QTreeWidgetItem* node) {
    // currentItemChanged passes null when no item is current, such as after the tree is cleared.
    if (!node) return;
    (node->text(0).endsWith(QLatin1Char('*')) ? rdbcontacts : rdbmessages)->setChecked(true);
}

void TdlgGetMore::rdbmessagesClick() {
    const bool contacts = rdbcontacts->isChecked();
    chkfrom->setText(contacts ? QStringLiteral("Contact E-mail Address") : QStringLiteral("From Address"));
    // For contacts only the contact address can be read: from is forced on and locked, the other
    // two are cleared and hidden, and each setChecked also reruns chktoClick.
    if (contacts) {
        chkfrom->setChecked(true);
        CHKRECIPIENTS->setChecked(false);
        chkbody->setChecked(false);
    }
    chkfrom->setEnabled(!contacts);
    CHKRECIPIENTS->setVisible(!contacts);
    chkbody->setVisible(!contacts);
    chktoClick();
}

void TdlgGetMore::chktoClick() {
    // Scanning needs at least one field.
    btnScan->setEnabled(chkfrom->isChecked() || CHKRECIPIENTS->isChecked() || chkbody->isChecked());
}

void TdlgGetMore::btnScanClick() {
    const bool contactsCommand = chkScanContacts->isChecked();
    QTreeWidgetItem* node = trvFolders->currentItem();
    // Without the contacts command a folder must be selected; a double-click on the tree also
    // lands here.
    if (!contactsCommand && !node) return;
    ui::BusyCursor busy(ctx_.ui.cursor);
    QStringList path;
    if (contactsCommand) {
        path << edtContactsFolder->text();
    } else {
        QStringList texts;
        // Walks from the selected item up to the top and prepends each text, so texts lists the
        // root first; Inbox under Mailbox gives ["Mailbox", "Inbox"] before folderPath.
        for (QTreeWidgetItem* n = node; n; n = n->parent()) texts.prepend(n->text(0));
        path = folderPath(texts);
    }
    std::optional<QStringList> found;
    try {
        mail::Namespace ns = mail::Namespace::open(mail_);
        HarvestContext hc{ctx_.settings, ctx_.lists, ctx_.ui.prompter, ns,
                          [this](const QString& message, int position, int maximum) {
                              ctx_.showprogress(true, position, message, maximum);
                          }};
        const HarvestFields fields{chkfrom->isChecked(), CHKRECIPIENTS->isChecked(), chkbody->isChecked()};
        found = harvestAddresses(hc, path, rdbcontacts->isChecked() ? FolderKind::Contacts : FolderKind::Messages,
                                 fields);
    } catch (const std::exception&) {
        // Any std::exception ends the harvest with a message and leaves found empty.
        ctx_.ui.prompter.information(QStringLiteral("er"));
    }
    // Hides the progress display whether or not the harvest threw.
    ctx_.showprogress(false, 0, QString(), 0);
    // The list is replaced only when a result came back, so a failed harvest keeps what was there.
    if (found) memretrieved->setPlainText(found->join(QLatin1Char('\n')));
}

ProcessingChoice TdlgGetMore::choice() const { return choices_->choice(); }

void TdlgGetMore::btnProcessAllClick() { choices_->processAll(ctx_, memretrieved, kHarvestLabel); }

bool TdlgGetMore::FormCloseQuery() { return ProcessingChoiceBox::mayClose(ctx_.ui.prompter, memretrieved); }

void TdlgGetMore::reject() {
    // As in the manual entry dialog, every close path asks first while memretrieved holds more
    // than five characters.
    if (FormCloseQuery()) QDialog::reject();
}

void TdlgGetMore::btnHelpClick() { ctx_.ui.shell.showHelp(22); }

}  // namespace mv
