/*
 * Builds the bulk-mail dialog and mirrors it onto the SendSession. pull() copies every box into
 * the session and its BulkMail composition. push() writes the session's state back, skipping
 * widgets whose content already matches. Most handlers run pull, then one session or BulkMail
 * call, then push, so the session works on the current boxes and the form shows the outcome. The
 * first show passes the main window's include filter to FormShow, and the first close pulls a last
 * time and calls FormClose. The picker shares the session and is refreshed by every push.
 */
#include "sending/forms/sendmail.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "records/TextFile.h"
#include "platform/mail/AddressBookDialog.h"
#include "platform/mail/SimpleMapi.h"
#include "sending/SendSession.h"
#include "sending/forms/addrecip.h"

namespace mv {

namespace {

// Sets the object name, and a tooltip only when a hint is given. It returns the same pointer, so
// it can wrap the new expression.
template <class W>
W* named(W* w, const char* name, const QString& hint = QString()) {
    w->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) w->setToolTip(hint);
    return w;
}

// The item texts, in row order.
QStringList items(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

// The rebuild is skipped when the texts already match, so the current row survives a push that
// changed nothing in this list. btnRemoveClick relies on that row.
void setItems(QListWidget* l, const QStringList& lines) {
    if (items(l) == lines) return;
    l->clear();
    l->addItems(lines);
}

}  // namespace

TdlgSendMail::TdlgSendMail(SendSession& session, TdlgAddRecip& picker, QString mainIncludeText, bool mainIncludeOn,
                           QWidget* parent)
    : QDialog(parent),
      s_(session),
      picker_(picker),
      mainIncludeText_(std::move(mainIncludeText)),
      mainIncludeOn_(mainIncludeOn) {
    setObjectName(QStringLiteral("dlgSendMail"));
    setWindowTitle(QStringLiteral("Send message to your mailing list"));
    setSizeGripEnabled(true);
    // With autoDefault off, no button becomes the default, so Enter in a line edit presses
    // nothing.
    const auto button = [this](const QString& text, const char* name, const QString& hint = QString()) {
        auto* b = named(new QPushButton(text, this), name, hint);
        b->setAutoDefault(false);
        return b;
    };

    // Recipients
    rdball = named(new QRadioButton(QStringLiteral("Send to all mailing list entries"), this), "rdball");
    rdbfilter = named(new QRadioButton(QStringLiteral("Only send to users of the following List Category(s):"), this),
                      "rdbfilter");
    rdbnotfilter = named(
        new QRadioButton(QStringLiteral("Only send to users NOT of the following List Category(s):"), this),
        "rdbnotfilter");
    rdbManual = named(new QRadioButton(QStringLiteral("Manually enter e-mail Addresses to send to"), this), "rdbManual");
    // This is only the start-up state; push sets the radio from the session's choice.
    rdball->setChecked(true);
    edtfilter = named(new QLineEdit(this), "edtfilter");
    edtnotfilter = named(new QLineEdit(this), "edtnotfilter");
    lblcount = named(new QLabel(this), "lblcount");
    btnrecalc = button(QStringLiteral("Calculate Unique Recipient Count"), "btnrecalc",
                       QStringLiteral("Mailvane automatically removes duplicated addresses.  Click this button to "
                                      "recalculate the number of unique recipients for this message"));
    grpManual = named(new QGroupBox(QStringLiteral("Enter Recipients"), this), "grpManual");
    memCustom = named(new QPlainTextEdit(grpManual), "memCustom");
    // Without wrapping, each entered address stays on one visual line, matching pull's split on
    // '\n'.
    memCustom->setLineWrapMode(QPlainTextEdit::NoWrap);
    btnPaste = named(new QPushButton(QStringLiteral("Paste"), grpManual), "btnPaste");
    btnLoad = named(new QPushButton(QStringLiteral("Load.."), grpManual), "btnLoad");
    chkvalidity = named(new QCheckBox(QStringLiteral("Ignore Invalid addresses"), grpManual), "chkvalidity");
    lblrejects = named(new QLabel(QStringLiteral("Rejects:"), grpManual), "lblrejects");
    memrejects = named(new QPlainTextEdit(grpManual), "memrejects");
    memrejects->setReadOnly(true);
    // These stay disabled until chkvalidityClick enables them; push never changes their enabled
    // state.
    lblrejects->setEnabled(false);
    memrejects->setEnabled(false);
    auto* manualLayout = new QVBoxLayout(grpManual);
    manualLayout->addWidget(memCustom);
    auto* manualButtons = new QHBoxLayout;
    manualButtons->addWidget(btnPaste);
    manualButtons->addWidget(btnLoad);
    manualLayout->addLayout(manualButtons);
    manualLayout->addWidget(chkvalidity);
    manualLayout->addWidget(lblrejects);
    manualLayout->addWidget(memrejects);
    // push shows the group only while the choice is Manual.
    grpManual->setVisible(false);

    btnsendtest = button(QStringLiteral("Send Test Message"), "btnsendtest",
                         QStringLiteral("Sent a single copy of this message to the address specified in 'Add Recipients'"));
    btnsendbulk = button(QStringLiteral("Send Message!"), "btnsendbulk",
                         QStringLiteral("Commences creation of messages to your mailing list.  They will appear in "
                                        "your Outlook Outbox"));
    BitBtn1 = button(QStringLiteral("Cancel"), "BitBtn1");
    BitBtn3 = button(QStringLiteral("&Help"), "BitBtn3");
    BitBtn2 = button(QStringLiteral("Add Recipients to all Sent Messages.."), "BitBtn2");

    // Message
    edtMessageSubject = named(new QLineEdit(this), "edtMessageSubject");
    edtMessageText = named(new QPlainTextEdit(this), "edtMessageText");
    edtMessageText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    chkAddSalutation = named(new QCheckBox(QStringLiteral("Add Salutation"), this), "chkAddSalutation");
    chkPersonalFields = named(new QCheckBox(QStringLiteral("Personal fields: {FirstName}, {FullName}, {Email}, "
                                                           "{Category}, {FirstName|fallback}"),
                                            this),
                              "chkPersonalFields",
                              QStringLiteral("Each recipient's own first name, full name, address and category in the "
                                             "subject and text (one message per recipient)"));
    lblsendstatus = named(new QLabel(this), "lblsendstatus");
    lblsendstatus->setWordWrap(true);
    lblsendstatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    edtGreeting = named(new QLineEdit(QStringLiteral("Dear "), this), "edtGreeting");
    cmbGreetingField = named(new QComboBox(this), "cmbGreetingField");
    cmbGreetingField->addItems({QStringLiteral("'First Name' Field"), QStringLiteral("'Full Name' Field")});
    edtGreeting->setEnabled(false);
    cmbGreetingField->setEnabled(false);

    // Attachments
    AttachButton = button(QStringLiteral("&Attach.."), "AttachButton");
    Attach = named(new QLineEdit(this), "Attach");
    btnAttachAdd = button(QStringLiteral(">>"), "btnAttachAdd");
    btnAttachRemove = button(QStringLiteral("<<"), "btnAttachRemove");
    lbAttach = named(new QListWidget(this), "lbAttach");

    // Hidden controls
    BCC = named(new QLineEdit(this), "BCC");
    btnBCCAdd = button(QStringLiteral(">>"), "btnBCCAdd");
    btnBCCRemove = button(QStringLiteral("<<"), "btnBCCRemove");
    lbBCC = named(new QListWidget(this), "lbBCC");
    BCCButton = button(QStringLiteral("&BCC..."), "BCCButton");
    sendlog = named(new QListWidget(this), "sendlog");
    Memo2 = named(new QPlainTextEdit(this), "Memo2");
    // Though hidden, these still carry state: push fills BCC, lbBCC and sendlog, and pull reads
    // BCC and lbBCC.
    for (QWidget* w : std::initializer_list<QWidget*>{BCC, btnBCCAdd, btnBCCRemove, lbBCC, BCCButton, sendlog, Memo2})
        w->setVisible(false);

    // Layout: the message on the left, recipients and buttons on the right.
    auto* recipients = new QGroupBox(QStringLiteral("Message Recipients"), this);
    auto* rl = new QGridLayout(recipients);
    rl->addWidget(rdball, 0, 0, 1, 2);
    rl->addWidget(rdbfilter, 1, 0);
    rl->addWidget(edtfilter, 1, 1);
    rl->addWidget(rdbnotfilter, 2, 0);
    rl->addWidget(edtnotfilter, 2, 1);
    rl->addWidget(rdbManual, 3, 0, 1, 2);
    rl->addWidget(lblcount, 4, 0);
    rl->addWidget(btnrecalc, 4, 1);
    rl->addWidget(lblsendstatus, 5, 0, 1, 2);
    auto* message = new QGroupBox(QStringLiteral("Message"), this);
    auto* ml = new QGridLayout(message);
    auto* subjectLabel = new QLabel(QStringLiteral("Subject:"), message);
    subjectLabel->setBuddy(edtMessageSubject);
    auto* textLabel = new QLabel(QStringLiteral("Message &Text:"), message);
    textLabel->setBuddy(edtMessageText);
    ml->addWidget(subjectLabel, 0, 0);
    ml->addWidget(edtMessageSubject, 0, 1, 1, 3);
    ml->addWidget(textLabel, 1, 0, 1, 4);
    ml->addWidget(edtMessageText, 2, 0, 1, 4);
    ml->addWidget(chkAddSalutation, 3, 0);
    ml->addWidget(edtGreeting, 3, 1);
    ml->addWidget(cmbGreetingField, 3, 2);
    ml->addWidget(chkPersonalFields, 4, 0, 1, 4);
    auto* optional = new QGroupBox(QStringLiteral("Optional:"), this);
    auto* ol = new QGridLayout(optional);
    ol->addWidget(AttachButton, 0, 0);
    ol->addWidget(Attach, 0, 1);
    auto* attachButtons = new QVBoxLayout;
    attachButtons->addWidget(btnAttachAdd);
    attachButtons->addWidget(btnAttachRemove);
    ol->addLayout(attachButtons, 0, 2);
    ol->addWidget(lbAttach, 0, 3);
    ol->addWidget(BitBtn2, 1, 0, 1, 4);
    auto* left = new QVBoxLayout;
    left->addWidget(recipients);
    left->addWidget(message, 1);
    left->addWidget(optional);
    auto* right = new QVBoxLayout;
    right->addWidget(grpManual, 1);
    right->addWidget(btnsendtest);
    right->addWidget(btnsendbulk);
    right->addWidget(BitBtn1);
    right->addWidget(BitBtn3);
    // grpManual was hidden above, so the stretch factor here is 1.
    right->addStretch(grpManual->isVisible() ? 0 : 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    // All four radios go through rdballClick, whose pull reads which one is now checked.
    for (QRadioButton* r : {rdball, rdbfilter, rdbnotfilter, rdbManual})
        connect(r, &QRadioButton::clicked, this, &TdlgSendMail::rdballClick);
    // Typing in a filter box selects its radio, so the text is the active choice at once.
    // textEdited does not fire for push's setText, so push does not re-enter here.
    connect(edtfilter, &QLineEdit::textEdited, this, [this] {
        rdbfilter->setChecked(true);
        rdballClick();
    });
    connect(edtnotfilter, &QLineEdit::textEdited, this, [this] {
        rdbnotfilter->setChecked(true);
        rdballClick();
    });
    connect(btnrecalc, &QPushButton::clicked, this, &TdlgSendMail::btnrecalcClick);
    connect(btnPaste, &QPushButton::clicked, this, &TdlgSendMail::btnPasteClick);
    connect(btnLoad, &QPushButton::clicked, this, &TdlgSendMail::btnLoadClick);
    connect(chkvalidity, &QCheckBox::clicked, this, &TdlgSendMail::chkvalidityClick);
    connect(chkAddSalutation, &QCheckBox::clicked, this, &TdlgSendMail::chkAddSalutationClick);
    // activated fires only on a user's choice, not on push's setCurrentIndex.
    connect(cmbGreetingField, &QComboBox::activated, this, [this] {
        s_.namesChanged();
        push();
    });
    connect(btnsendtest, &QPushButton::clicked, this, &TdlgSendMail::SendClick);
    connect(btnsendbulk, &QPushButton::clicked, this, &TdlgSendMail::Button2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TdlgSendMail::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TdlgSendMail::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { s_.runContext.ui.shell.showHelp(36); });
    connect(AttachButton, &QPushButton::clicked, this, &TdlgSendMail::AttachButtonClick);
    connect(btnAttachAdd, &QPushButton::clicked, this, &TdlgSendMail::AttachExit);
    connect(btnAttachRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(lbAttach); });
    connect(btnBCCRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(lbBCC); });
    connect(btnBCCAdd, &QPushButton::clicked, this, &TdlgSendMail::RecipientExit);
    connect(BCCButton, &QPushButton::clicked, this, &TdlgSendMail::SomeAddressButtonClick);
    // Attach and BCC commit their text on focus loss; lbBCC handles Delete (see eventFilter).
    Attach->installEventFilter(this);
    BCC->installEventFilter(this);
    lbBCC->installEventFilter(this);
    resize(860, 600);
    // The component's address book and its choice among contacts open over this window.
    mail::installMailDialogs(s_.ways.Email1(), this);
}

// Line ends become CRLF in the composition: "a\nb" is stored as "a\r\nb", and push turns it back.
// Radio buttons are exclusive, so one branch of the chain matches; with none checked the choice is
// All.
void TdlgSendMail::pull() {
    Composition& c = s_.bulk.composition;
    c.subject = edtMessageSubject->text();
    c.text = edtMessageText->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    c.greeting = edtGreeting->text();
    c.salutationChecked = chkAddSalutation->isChecked();
    c.personalFields = chkPersonalFields->isChecked();
    c.salutationEnabled = chkAddSalutation->isEnabled();
    c.attachments = items(lbAttach);
    s_.greetingField = cmbGreetingField->currentIndex();
    s_.choice = rdbManual->isChecked()      ? SendSession::Choice::Manual
                : rdbfilter->isChecked()    ? SendSession::Choice::Include
                : rdbnotfilter->isChecked() ? SendSession::Choice::Exclude
                                            : SendSession::Choice::All;
    s_.edtfilter = edtfilter->text();
    s_.edtnotfilter = edtnotfilter->text();
    const QString manual = memCustom->toPlainText();
    // An empty box gives an empty list, because splitting an empty string would give one empty
    // line.
    s_.memCustom = manual.isEmpty() ? QStringList() : manual.split(QLatin1Char('\n'));
    s_.chkvalidity = chkvalidity->isChecked();
    s_.bulk.BCC = BCC->text();
    s_.bulk.lbBCC = items(lbBCC);
}

// Texts are set only when they differ, so a push while the user types does not reset the cursor or
// the undo history. The greeting widgets follow the salutation checkbox as it stands after being
// set here.
void TdlgSendMail::push() {
    const Composition& c = s_.bulk.composition;
    if (edtMessageSubject->text() != c.subject) edtMessageSubject->setText(c.subject);
    QString text = c.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (edtMessageText->toPlainText() != text) edtMessageText->setPlainText(text);
    if (edtGreeting->text() != c.greeting) edtGreeting->setText(c.greeting);
    chkAddSalutation->setEnabled(c.salutationEnabled);
    chkAddSalutation->setChecked(c.salutationChecked);
    chkPersonalFields->setChecked(c.personalFields);
    lblsendstatus->setText(s_.sendStatus.join(QLatin1Char('\n')));
    lblsendstatus->setVisible(!s_.sendStatus.isEmpty());
    edtGreeting->setEnabled(chkAddSalutation->isChecked());
    cmbGreetingField->setEnabled(chkAddSalutation->isChecked());
    cmbGreetingField->setCurrentIndex(s_.greetingField);
    setItems(lbAttach, c.attachments);
    switch (s_.choice) {
        case SendSession::Choice::All: rdball->setChecked(true); break;
        case SendSession::Choice::Include: rdbfilter->setChecked(true); break;
        case SendSession::Choice::Exclude: rdbnotfilter->setChecked(true); break;
        case SendSession::Choice::Manual: rdbManual->setChecked(true); break;
    }
    if (edtfilter->text() != s_.edtfilter) edtfilter->setText(s_.edtfilter);
    if (edtnotfilter->text() != s_.edtnotfilter) edtnotfilter->setText(s_.edtnotfilter);
    grpManual->setVisible(s_.choice == SendSession::Choice::Manual);
    const QString rejects = s_.memrejects.join(QLatin1Char('\n'));
    if (memrejects->toPlainText() != rejects) memrejects->setPlainText(rejects);
    lblcount->setText(s_.lblcount);
    // Recalculation is offered only while the session marks the count stale.
    btnrecalc->setEnabled(s_.stale);
    BCC->setText(s_.bulk.BCC);
    setItems(lbBCC, s_.bulk.lbBCC);
    setItems(sendlog, s_.bulk.sendlog);
    // The picker shows the session's To and CC lists, so it is refreshed along with this form.
    picker_.refresh();
}

// shown_ makes the centring and FormShow happen on the first show only. The move puts the window's
// centre on the primary screen's available centre. For example, a 1920x1040 area at the origin has
// centre (959,519), and this 860x600 window's rect centre is (429,299), so the window goes to
// (530,220).
void TdlgSendMail::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (shown_) return;
    shown_ = true;
    if (QScreen* screen = QApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
    // FormShow runs before the first push, so the boxes open with what FormShow set.
    s_.FormShow(mainIncludeText_, mainIncludeOn_);
    push();
}

// closing_ keeps pull and FormClose to the first close even if close is called again.
void TdlgSendMail::closeEvent(QCloseEvent* e) {
    if (!closing_) {
        closing_ = true;
        pull();
        s_.FormClose();
    }
    QDialog::closeEvent(e);
}

// Keys other than Escape keep QDialog's handling; Escape is routed below instead of rejecting the
// dialog.
void TdlgSendMail::keyPressEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(e);
        return;
    }
    // Escape presses "Cancel", except in a multi-line box, where it asks whether to leave.
    if (qobject_cast<QPlainTextEdit*>(focusWidget())) {
        if (s_.runContext.ui.prompter.yes(ui::Icon::Confirmation,
                                          QStringLiteral("Are you sure that you want to close and leave this form?")))
            close();
        return;
    }
    // Escape does what Cancel does and leaves the outcome to BulkMail; the dialog does not close
    // itself here.
    BitBtn1Click();
}

// choiceChanged recomputes from the pulled choice and filters. push then shows or hides grpManual
// and updates the count.
void TdlgSendMail::rdballClick() {
    pull();
    s_.choiceChanged();
    push();
}

void TdlgSendMail::btnrecalcClick() {
    pull();
    s_.recalculate();
    push();
}

// Only a null string, meaning the clipboard has no text, is an error. The text is inserted at the
// cursor and keeps the box's existing content.
void TdlgSendMail::btnPasteClick() {
    const QString text = s_.runContext.ui.clipboard.text();
    if (text.isNull()) {
        s_.runContext.ui.prompter.error(QStringLiteral("Clipboard does not contain text!"));
        return;
    }
    memCustom->insertPlainText(text);
}

// An empty path means the dialog was cancelled. A loaded file replaces the box's content with its
// lines. On FileError the box is left unchanged.
void TdlgSendMail::btnLoadClick() {
    const QString path = s_.runContext.ui.files.openFileName(QString(), QStringLiteral("Text Files (*.csv,*.txt)|*.csv;*.txt"),
                                                             QString());
    if (path.isEmpty()) return;
    try {
        memCustom->setPlainText(readLines(path).join(QLatin1Char('\n')));
    } catch (const FileError&) {
        s_.runContext.ui.prompter.error(QStringLiteral("Load Error"));
    }
}

// Only the enabled state changes here; the session reads chkvalidity at the next pull.
void TdlgSendMail::chkvalidityClick() {
    lblrejects->setEnabled(chkvalidity->isChecked());
    memrejects->setEnabled(chkvalidity->isChecked());
}

void TdlgSendMail::chkAddSalutationClick() {
    pull();
    s_.namesChanged();
    push();
}

void TdlgSendMail::SendClick() {
    pull();
    s_.bulk.SendClick();
    push();
}

// BulkMail calls the callback when it needs the count. It passes at once when the count is not
// stale, and otherwise returns whether recalculate succeeded. The dialog closes only on Completed
// or Stopped; any other end leaves it open, showing the status push just wrote.
void TdlgSendMail::Button2Click() {
    pull();
    const BulkMail::Report r = s_.bulk.Button2Click([this] { return !s_.stale || s_.recalculate(); });
    push();
    if (r.end == BulkMail::End::Completed || r.end == BulkMail::End::Stopped) close();
}

// Cancel goes to BulkMail without pull or push.
void TdlgSendMail::BitBtn1Click() { s_.bulk.BitBtn1Click(); }

// exec is modal. The push afterwards shows any change made in the picker, including the BCC list
// its address book may return.
void TdlgSendMail::BitBtn2Click() {
    picker_.refresh();
    picker_.exec();
    push();
}

// An empty path means the dialog was cancelled and nothing is added.
void TdlgSendMail::AttachButtonClick() {
    const QString path =
        s_.runContext.ui.files.openFileName(QStringLiteral("Attach File"), QStringLiteral("All Files|*.*"), QStringLiteral("*.*"));
    if (!path.isEmpty()) lbAttach->addItem(path);
}

// With UseExternalMAPI on, the text must name an existing file and is stored as its absolute path;
// "notes.txt" becomes its full path in the working directory. Otherwise the first 255 characters
// are kept unchecked. When nothing is kept, a file dialog opens with the typed text as its
// starting point. Past the empty check, the box is always cleared and refocused.
void TdlgSendMail::AttachExit() {
    const QString text = Attach->text();
    if (text.isEmpty()) return;
    QString kept;
    if (s_.runContext.settings.UseExternalMAPI) {
        const QFileInfo info(text);
        if (info.isFile()) kept = info.absoluteFilePath();
    } else {
        kept = text.left(255);
    }
    if (kept.isEmpty())
        kept = s_.runContext.ui.files.openFileName(QStringLiteral("Attach File"), QStringLiteral("All Files|*.*"), text);
    if (!kept.isEmpty()) lbAttach->addItem(kept);
    Attach->clear();
    Attach->setFocus();
}

// With no selection it beeps and selects the first row, so a second press removes that row.
// Otherwise the row is removed from the widget only; the session sees the change at the next pull
// through items().
void TdlgSendMail::btnRemoveClick(QListWidget* list) {
    if (list->currentRow() < 0 || !list->currentItem()) {
        s_.runContext.ui.prompter.beep();
        if (list->count() > 0) list->setCurrentRow(0);
        list->setFocus();
        return;
    }
    // takeItem gives up ownership of the item, so it is deleted here.
    delete list->takeItem(list->currentRow());
}

// pull runs first so addBcc works on the current lbBCC. push then shows what the session made of
// the box.
void TdlgSendMail::RecipientExit() {
    pull();
    s_.addBcc(BCC->text());
    push();
}

// The shared email object's To and CC lists are emptied, so the address book edits only the bulk
// BCC list. If it does not succeed, lbBCC stays as it was.
void TdlgSendMail::SomeAddressButtonClick() {
    if (!s_.runContext.settings.UseExternalMAPI) return;
    pull();
    mail::TEmail& email = s_.ways.Email1();
    email.Recipient.clear();
    email.CC.clear();
    email.BCC = s_.bulk.lbBCC;
    if (email.Address() == mail::mapi::SUCCESS_SUCCESS) s_.bulk.lbBCC = email.BCC;
    push();
}

// The pull before the Delete removal makes the session's lbBCC equal the widget's items, so
// currentRow indexes the same entry. The event always goes on to QDialog's filter.
bool TdlgSendMail::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == Attach && !Attach->text().isEmpty()) AttachExit();
        if (watched == BCC && !BCC->text().isEmpty()) RecipientExit();
    }
    if (event->type() == QEvent::KeyPress && watched == lbBCC &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && lbBCC->currentRow() >= 0) {
        pull();
        s_.bulk.lbBCC.removeAt(lbBCC->currentRow());
        push();
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace mv
