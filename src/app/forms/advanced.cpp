/*
 * Builds the advanced settings dialog, fills it from the settings record, and writes the
 * operator's choices back into the same record on OK. The constructor lays out the support text,
 * four groups and the buttons. It then maps the stored root folder onto one of three radio
 * buttons, and btnOKClick maps them back, so the two mappings must stay inverse. Cancel only
 * rejects the dialog and leaves the record as it was.
 */
#include "app/forms/advanced.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mv {

namespace {
const QString kSupportPage = QStringLiteral("https://www.ombrix.example/mailvane/support");
// kRoot is the stored value of the default root. kPersonalFolders is recognised only on reading,
// because OK writes the personal choice as an empty string.
const QString kRoot = QStringLiteral("<Root>");
const QString kPersonalFolders = QStringLiteral("Personal Folders");

// Sets the object name and returns the same pointer, so that making and naming a widget fit in one
// expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}
}  // namespace

TdlgAdvancedSettings::TdlgAdvancedSettings(Settings& settings, ui::Shell& shell, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("dlgAdvancedSettings"));
    setWindowTitle(QStringLiteral("Advanced Settings"));
    auto* layout = new QVBoxLayout(this);
    // The dialog takes the size its layout asks for and cannot be resized by the operator.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* intro = new QLabel(
        QStringLiteral("The options available in this dialog should only be altered if you have experienced problems "
                       "interfacing with Outlook.  Further information is available on the Ombrix support page at:"),
        this);
    intro->setWordWrap(true);
    intro->setFixedWidth(440);
    lblSupportPage = named(new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kSupportPage), this), "lblSupportPage");
    // A click on the link goes to the shell rather than being opened by Qt. The shell is captured
    // by reference, so it must outlive the dialog.
    connect(lblSupportPage, &QLabel::linkActivated, this, [&shell](const QString& link) { shell.open(link); });
    auto* mailLine = new QLabel(QStringLiteral("or write to support@ombrix.example"), this);
    layout->addWidget(intro);
    layout->addWidget(lblSupportPage);
    layout->addWidget(mailLine);

    auto* root = new QGroupBox(QStringLiteral("Outlook Root (Top Level) Folder"), this);
    auto* r = new QVBoxLayout(root);
    rbRootDefault = named(new QRadioButton(QStringLiteral("Use Outlook Default root definition"), root), "rbRootDefault");
    rbRootPersonal =
        named(new QRadioButton(QStringLiteral("Access root folder as 'Personal Folders'"), root), "rbRootPersonal");
    rbRootNamed = named(new QRadioButton(QStringLiteral("Specify name of Outlook Root:"), root), "rbRootNamed");
    edtRootFolder = named(new QLineEdit(root), "edtRootFolder");
    auto* named3 = new QHBoxLayout;
    named3->addWidget(rbRootNamed);
    named3->addWidget(edtRootFolder, 1);
    r->addWidget(rbRootDefault);
    r->addWidget(rbRootPersonal);
    r->addLayout(named3);
    // Keeps the root-name edit usable only while the named choice is checked.
    connect(rbRootNamed, &QRadioButton::toggled, edtRootFolder, &QWidget::setEnabled);

    auto* sender = new QGroupBox(QStringLiteral("Sender E-mail Retrieval"), this);
    auto* s = new QVBoxLayout(sender);
    s->addWidget(new QLabel(QStringLiteral("What method do you want to use for retrieving the sender address of an e-mail?"),
                            sender));
    cbGetSenderMethod = named(new QComboBox(sender), "cbGetSenderMethod");
    // The position of each item is the method number stored in GetSenderMethod, 0 to 3, so the
    // order of this list must not change.
    cbGetSenderMethod->addItems({QStringLiteral("None: Only process if email found in sendername"),
                                 QStringLiteral("Use Reply Object"), QStringLiteral("Use ReplyRecipients property"),
                                 QStringLiteral("Use MAPI to retrieve sender address (may be unstable)")});
    s->addWidget(cbGetSenderMethod);

    auto* sending = new QGroupBox(QStringLiteral("Sending Options"), this);
    auto* o = new QVBoxLayout(sending);
    cbUseExternalMAPI =
        named(new QCheckBox(QStringLiteral("Use External MAPI code for message sending"), sending), "cbUseExternalMAPI");
    cbAlwaysResolveAddresses = named(new QCheckBox(QStringLiteral("Always resolve outgoing e-mail addresses"), sending),
                                     "cbAlwaysResolveAddresses");
    o->addWidget(cbUseExternalMAPI);
    o->addWidget(cbAlwaysResolveAddresses);

    // Standard mail features that go beyond the mail client's objects.
    auto* standard = new QGroupBox(QStringLiteral("Standard Mail Features"), this);
    auto* m = new QVBoxLayout(standard);
    cbReadDeliveryReports = named(
        new QCheckBox(QStringLiteral("Read standard delivery reports (RFC 3464) to find the failed addresses"), standard),
        "cbReadDeliveryReports");
    cbAddListUnsubscribe = named(
        new QCheckBox(QStringLiteral("Add a List-Unsubscribe header to messages sent to the list"), standard),
        "cbAddListUnsubscribe");
    cbVerpReturnPath = named(
        new QCheckBox(
            QStringLiteral("Send each list message on its own, with the recipient in its return path (VERP)"),
            standard),
        "cbVerpReturnPath");
    cbVerpReturnPath->setToolTip(QStringLiteral(
        "Failure notices then come back to addresses such as list+ann=example.com@example.org; "
        "the list's mailbox must accept plus-addresses (most providers do)."));
    m->addWidget(cbReadDeliveryReports);
    m->addWidget(cbAddListUnsubscribe);
    m->addWidget(cbVerpReturnPath);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "btnOK");
    btnOK->setDefault(true);
    btnCancel = named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "btnCancel");
    connect(btnOK, &QPushButton::clicked, this, &TdlgAdvancedSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Adds the groups and the buttons below the support text, from top to bottom in this order.
    for (QWidget* w : {static_cast<QWidget*>(root), static_cast<QWidget*>(sender), static_cast<QWidget*>(sending),
                       static_cast<QWidget*>(standard), static_cast<QWidget*>(buttons)})
        layout->addWidget(w);

    // Showing: the record's values.
    cbGetSenderMethod->setCurrentIndex(qBound(0, settings.GetSenderMethod, 3));
    cbUseExternalMAPI->setChecked(settings.UseExternalMAPI);
    cbAlwaysResolveAddresses->setChecked(settings.AlwaysResolveAddresses);
    cbReadDeliveryReports->setChecked(settings.ReadDeliveryReports);
    cbAddListUnsubscribe->setChecked(settings.AddListUnsubscribe);
    cbVerpReturnPath->setChecked(settings.VerpReturnPath);
    // "<Root>" selects the default. Any other non-empty value except "Personal Folders" selects
    // the named choice with that text; for example, "Archive" fills the edit. An empty value or
    // "Personal Folders" selects the personal choice.
    if (settings.RootFolder == kRoot) {
        rbRootDefault->setChecked(true);
    } else if (!settings.RootFolder.isEmpty() && settings.RootFolder != kPersonalFolders) {
        rbRootNamed->setChecked(true);
        edtRootFolder->setText(settings.RootFolder);
    } else {
        rbRootPersonal->setChecked(true);
    }
    // Still needed because toggled fires only on a change. With the default or personal choice,
    // rbRootNamed is never toggled, and without this line the edit would stay enabled.
    edtRootFolder->setEnabled(rbRootNamed->isChecked());
}

void TdlgAdvancedSettings::btnOKClick() {
    Settings& s = settings_;
    s.GetSenderMethod = cbGetSenderMethod->currentIndex();
    s.UseExternalMAPI = cbUseExternalMAPI->isChecked();
    s.AlwaysResolveAddresses = cbAlwaysResolveAddresses->isChecked();
    s.ReadDeliveryReports = cbReadDeliveryReports->isChecked();
    s.AddListUnsubscribe = cbAddListUnsubscribe->isChecked();
    s.VerpReturnPath = cbVerpReturnPath->isChecked();
    // Default writes "<Root>", named writes the edit's text as typed, and personal writes an empty
    // string. A named choice with an empty edit is stored as empty, which reads back as personal.
    s.RootFolder = rbRootDefault->isChecked() ? kRoot : rbRootNamed->isChecked() ? edtRootFolder->text() : QString();
    // Accepts only after the record has been updated, so a caller that sees Accepted finds the new
    // values already in place.
    accept();
}

}  // namespace mv
