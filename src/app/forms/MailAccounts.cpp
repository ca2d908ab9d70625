/*
 * Edits the mail profile's accounts: who sends, an ordered list of mail stores (Maildir folders or
 * IMAP servers), and an ordered list of outgoing transports with limits per minute, hour and day.
 * The dialog works on accounts_, a copy of before_, which is read from the profile file. The
 * widgets show one store and one transport at a time. take* copies the widgets into the current
 * entry, and show* loads an entry into the widgets. Every selection change, add, remove, move,
 * test and OK takes before it shows. Tests run one at a time on a worker thread using copies of
 * the entries. OK validates the accounts, applies them to a copy of the file and writes it.
 */
#include "app/forms/MailAccounts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/Clock.h"
#include "platform/engine/EngineError.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailProfile.h"
#include "platform/mail/maildir/Maildir.h"
#include "platform/mail/transport/SendCounts.h"
#include "platform/mail/transport/Transport.h"
#include "platform/mail/imap/ImapClient.h"

namespace mv {

using mail::MailError;
using mail::StoreAccount;
using mail::TransportAccount;

namespace {

// A test waits no longer than this for a word from the server.
constexpr int kTestTimeoutSeconds = 30;
// secret-tool may ask the desktop to unlock the keyring first.
constexpr int kKeyringTimeoutMs = 120000;

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Items keep the given order. Callers compare currentIndex with the kind constants, so the order
// of the items is significant.
QComboBox* choices(const char* name, const QStringList& items, QWidget* parent) {
    auto* box = named(new QComboBox(parent), name);
    box->addItems(items);
    return box;
}

// Shows the value (the fallback when empty); a value the box does not offer is added, so that
// it is kept unless the operator chooses another.
void setChoice(QComboBox* box, const QString& value, const QString& fallback) {
    // Qt::MatchFixedString matches without regard to case. For example, a layout of "flat" is not
    // offered, so it is appended as a new item and selected. An empty value shows the fallback.
    const QString v = value.isEmpty() ? fallback : value;
    int i = box->findText(v, Qt::MatchFixedString);
    if (i < 0) {
        box->addItem(v);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

// The first widget gets stretch 1 and the others 0. A blank QWidget placed first pushes the
// buttons to the right; an edit field placed first takes the spare width.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) layout->addWidget(w, w == *widgets.begin() ? 1 : 0);
    return layout;
}

// The text as one word of /bin/sh: quoted when it holds anything but plain characters.
QString shellWord(const QString& text) {
    // A word made only of these characters is left bare, such as "user@host". Anything else is
    // wrapped in single quotes, and each inner quote becomes '\'' (close, escaped quote, reopen).
    // So o'neil@h becomes 'o'\''neil@h'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9@%+=:,./_-]+$"));
    if (plain.match(text).hasMatch()) return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// What is wrong with a server's address: empty when it is one of the schemes, names a host and
// holds no password.
QString badUrl(const QString& text, const QStringList& schemes) {
    const QUrl url(text, QUrl::StrictMode);
    QStringList shown;
    for (const QString& s : schemes) shown << s + QStringLiteral("://");
    if (!url.isValid() || url.host().isEmpty() || !schemes.contains(url.scheme().toLower()))
        return QStringLiteral("\"%1\" is not an %2 address").arg(text, shown.join(QStringLiteral(" or ")));
    // A password inside the address (user:pass@host) is refused even when everything else is
    // valid.
    if (!url.password().isEmpty())
        return QStringLiteral("the address holds a password; give a password command instead");
    return {};
}

// A limit as the profile writes it: nothing for none.
QString limitText(int limit) {
    // Zero or below writes as empty text, which the profile treats as no limit.
    return limit > 0 ? QString::number(limit) : QString();
}

int limitValue(const QString& text) {
    // Text that is not a number reads as 0, and negatives are raised to 0. Both show as "no limit"
    // in the spin boxes and the table.
    return qMax(0, text.toInt());
}

// The account as the profile's reader makes it, for what its counts are kept under.
mail::TransportConfig transportConfig(const TransportAccount& t) {
    // Only kind, url, user and program are copied. SendCounts::use receives this config, so these
    // fields are what the shown counts are looked up by.
    mail::TransportConfig c;
    c.kind = t.kind == TransportAccount::Kind::Smtp      ? mail::TransportConfig::Kind::Smtp
             : t.kind == TransportAccount::Kind::Program ? mail::TransportConfig::Kind::Sendmail
                                                         : mail::TransportConfig::Kind::None;
    c.url = t.url;
    c.user = t.user;
    c.program = t.program;
    return c;
}

// ---------------------------------------------------------------------------------------------
// The tests, run on a worker thread: they take copies of the entries and touch no widget.

QStringList folderLines(const QStringList& names) {
    // The header is "1 folder:" for exactly one name and "N folders:" otherwise, including "0
    // folders:". Each name follows, indented by two spaces.
    QStringList lines;
    lines << (names.size() == 1 ? QStringLiteral("1 folder:")
                                : QStringLiteral("%1 folders:").arg(names.size()));
    for (const QString& n : names) lines << QStringLiteral("  ") + n;
    return lines;
}

QStringList testMaildir(const StoreAccount& s, const QString& programFolder) {
    // The root is resolved against the program folder. A folder that is missing throws MailError,
    // which runTest turns into the failure text.
    const QString root = mail::expandPath(s.root, programFolder);
    if (!QFileInfo(root).isDir()) throw MailError(QStringLiteral("The folder %1 does not exist").arg(root));
    const mail::maildir::Tree tree(root);
    QStringList names;
    // The tree below the root, a few levels deep: enough to see that it is the right folder.
    const std::function<void(const mail::maildir::Node&, const QString&, int)> walk =
        [&](const mail::maildir::Node& node, const QString& prefix, int depth) {
            for (const mail::maildir::Node& child : tree.children(node)) {
                names << prefix + child.name;
                if (depth < 3) walk(child, prefix + child.name + QLatin1Char('/'), depth + 1);
            }
        };
    walk(tree.rootNode(), QString(), 0);
    const bool plusPlus = tree.detectLayout() == mail::maildir::Tree::Layout::MaildirPlusPlus;
    return QStringList{QStringLiteral("The folder %1 is there (its layout: %2)")
                           .arg(root, plusPlus ? QStringLiteral("maildir++") : QStringLiteral("nested"))} +
           folderLines(names);
}

// Connect, read capabilities, sign in, list folders, log out. Any exception ends the test at that
// step with its message, and logout is then not reached.
QStringList testImap(const StoreAccount& s, const QString& programFolder) {
    mail::imap::ServerConfig config;
    config.url = s.url;
    if (!s.caFile.isEmpty()) config.caFile = mail::expandPath(s.caFile, programFolder);
    config.timeoutSeconds = kTestTimeoutSeconds;
    mail::imap::ImapClient client(config);
    QStringList lines;
    client.connect();
    QStringList capabilities;
    for (const QByteArray& c : client.capabilities()) capabilities << QString::fromLatin1(c);
    lines << QStringLiteral("Connected to %1, which offers %2")
                 .arg(client.server(), capabilities.join(QLatin1Char(' ')));
    {
        // The password command is run anew for each test. The secret lives only inside this block.
        const QByteArray secret = mail::runPasswordCommand(s.passwordCommand);
        // "xoauth2" in any case selects the token sign-in; every other value uses a plain LOGIN.
        if (s.auth.compare(QLatin1String("xoauth2"), Qt::CaseInsensitive) == 0)
            client.authenticateXoauth2(s.user, secret);
        else
            client.login(s.user, secret);
    }
    lines << QStringLiteral("Signed in as %1").arg(s.user);
    QStringList names;
    for (const mail::imap::Folder& f : client.list()) names << f.name;
    lines << folderLines(names);
    client.logout();
    return lines;
}

QStringList testTransport(const TransportAccount& t, const QString& programFolder) {
    // A mail program is checked, not run. For example, "/usr/bin/msmtp -a lists" checks that
    // /usr/bin/msmtp is executable. A first word without '/' is searched for on PATH.
    if (t.kind == TransportAccount::Kind::Program) {
        const QString program = QProcess::splitCommand(t.program).value(0);
        const QString found = program.contains(QLatin1Char('/'))
                                  ? QFileInfo(program).isExecutable() ? program : QString()
                                  : QStandardPaths::findExecutable(program);
        if (found.isEmpty()) throw MailError(QStringLiteral("The program %1 cannot be found").arg(program));
        return {QStringLiteral("Messages are handed to %1").arg(found)};
    }
    mail::TransportConfig c;
    c.kind = mail::TransportConfig::Kind::Smtp;
    c.url = t.url;
    c.user = t.user;
    c.passwordCommand = t.passwordCommand;
    // TLS is required unless the setting is "none" in any case.
    c.requireTls = t.tls.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0;
    if (!t.caFile.isEmpty()) c.caFile = mail::expandPath(t.caFile, programFolder);
    // A test never waits longer than 30 s: an empty timeout gives 30, a stored 120 gives 30, and
    // "0" gives 1.
    c.timeoutSeconds =
        qBound(1, t.timeout.isEmpty() ? kTestTimeoutSeconds : t.timeout.toInt(), kTestTimeoutSeconds);
    c.auth = t.auth.compare(QLatin1String("xoauth2"), Qt::CaseInsensitive) == 0 ? mail::Auth::Xoauth2
                                                                                : mail::Auth::Plain;
    return QStringList{QStringLiteral("Connected to %1").arg(t.url)} + mail::greetSmtpServer(c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TdlgMailAccounts::TdlgMailAccounts(MailAccountsContext ctx, mail::ProfileFile file, QWidget* parent)
    : QDialog(parent), ctx_(std::move(ctx)), file_(std::move(file)) {
    setObjectName(QStringLiteral("dlgMailAccounts"));
    setWindowTitle(QStringLiteral("Mail Accounts"));
    // Empty when secret-tool is not on PATH. This disables both Keyring buttons and makes
    // keyring() return at once.
    secretTool_ = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    // before_ stays as read. btnOKClick passes it to applyTo along with the edited copy.
    before_ = mail::Accounts::read(file_);
    accounts_ = before_;
    // Without an account outgoing mail is kept in the Outbox: shown as one that sends nowhere,
    // which is written only once it is given somewhere to send.
    if (accounts_.transports.isEmpty()) accounts_.transports.append(TransportAccount());
    // A missing counts file is an account that sent nothing yet: it is not made for a look.
    if (!ctx_.countsFile.isEmpty()) {
        try {
            // An existing counts file is opened. Otherwise an in-memory database is used, so
            // nothing is created on disk. If the engine fails, counts_ stays empty and the rows
            // show "not known".
            counts_ = std::make_unique<mail::SendCounts>(
                QFileInfo::exists(ctx_.countsFile) ? ctx_.countsFile : QStringLiteral(":memory:"));
        } catch (const engine::EngineError&) {
            counts_.reset();
        }
    }
    // Without a store in the file the program uses its own folder; shown, so that what is in
    // force can be seen and changed.
    if (accounts_.stores.isEmpty()) {
        // This store exists only in the dialog. It reaches the profile only if OK writes the
        // accounts.
        StoreAccount fallback;
        fallback.name = QStringLiteral("Personal Folders");
        fallback.root = QStringLiteral("Mail");
        accounts_.stores.append(fallback);
    }

    // The entries scroll on a screen lower than the dialog; OK, Cancel and Help always show.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* identity = new QGroupBox(QStringLiteral("Who sends"), this);
    auto* id = new QFormLayout(identity);
    edtAddress = named(new QLineEdit(identity), "edtAddress");
    edtName = named(new QLineEdit(identity), "edtName");
    edtAddress->setPlaceholderText(QStringLiteral("lists@example.org"));
    id->addRow(QStringLiteral("E-mail address:"), edtAddress);
    id->addRow(QStringLiteral("Name:"), edtName);
    layout->addWidget(identity);
    layout->addWidget(buildStores(), 1);
    layout->addWidget(buildTransport());

    memAnswer = named(new QPlainTextEdit(this), "memAnswer");
    memAnswer->setReadOnly(true);
    memAnswer->setPlaceholderText(QStringLiteral("What the server answers to a test shows here."));
    memAnswer->setMaximumHeight(110);
    layout->addWidget(memAnswer);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    // named returns the QPushButton* from addButton, so the returned button can be kept and
    // connected.
    btnOK = named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "btnOK");
    btnOK->setDefault(true);
    btnCancel =
        named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "btnCancel");
    btnHelp = named(buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole), "btnHelp");
    // Only btnOKClick is connected; the box's accepted() is not. So OK closes the dialog only
    // through btnOKClick's accept(), after validation.
    connect(btnOK, &QPushButton::clicked, this, &TdlgMailAccounts::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ctx_.ui.shell.showHelp(kHelpContext); });
    outer->addWidget(buttons);

    // This must come after buildStores and buildTransport, because those create the two Keyring
    // buttons.
    for (QPushButton* b : {btnImapKeyring, btnSmtpKeyring}) {
        b->setEnabled(!secretTool_.isEmpty());
        b->setToolTip(
            secretTool_.isEmpty()
                ? QStringLiteral("secret-tool is not installed: the desktop keyring cannot be reached")
                : QStringLiteral("Puts a password into the desktop keyring and looks it up from there"));
    }

    edtAddress->setText(accounts_.identity.address);
    edtName->setText(accounts_.identity.name);
    // A title per store, in list order. Row i of lbStores always stands for accounts_.stores[i].
    for (int i = 0; i < accounts_.stores.size(); ++i) lbStores->addItem(storeTitle(i));
    tblTransports->setRowCount(int(accounts_.transports.size()));
    for (int i = 0; i < accounts_.transports.size(); ++i) showTransportRow(i);
    // The transport list is never empty here, so row 0 exists. showTransport is also called
    // directly, so the entries are filled whether or not the selection signal fired.
    tblTransports->selectRow(0);
    showTransport(0);
    // The row-changed handler takes the old store and shows row 0. The store list is never empty
    // here.
    lbStores->setCurrentRow(0);
    updateStoreButtons();
    // The height fits the content plus the buttons, capped at 90 % of the screen; on a screen 1080
    // high that is at most 972, and the rest scrolls. The width is at least 640.
    int height = content->sizeHint().height() + buttons->sizeHint().height() + 3 * outer->spacing() +
                 outer->contentsMargins().top() + outer->contentsMargins().bottom();
    if (const QScreen* screen = this->screen()) height = std::min(height, screen->availableGeometry().height() * 9 / 10);
    resize(std::max(640, content->sizeHint().width() + 2 * outer->spacing()), height);
}

// counts_ is released first. A worker still set here is waited for before it is deleted, so its
// thread never outlives the dialog.
TdlgMailAccounts::~TdlgMailAccounts() {
    counts_.reset();
    if (!worker_) return;
    worker_->wait();
    delete worker_;
}

QWidget* TdlgMailAccounts::buildStores() {
    auto* box = new QGroupBox(QStringLiteral("Mail folders (stores, in the order of the folder tree)"), this);
    auto* outer = new QHBoxLayout(box);
    auto* left = new QVBoxLayout;
    lbStores = named(new QListWidget(box), "lbStores");
    // The list stays narrow so the store's entries keep the width.
    lbStores->setMaximumWidth(170);
    btnAddStore = named(new QPushButton(QStringLiteral("Add"), box), "btnAddStore");
    btnRemoveStore = named(new QPushButton(QStringLiteral("Remove"), box), "btnRemoveStore");
    btnStoreUp = named(new QPushButton(QStringLiteral("Move Up"), box), "btnStoreUp");
    btnStoreDown = named(new QPushButton(QStringLiteral("Move Down"), box), "btnStoreDown");
    left->addWidget(lbStores, 1);
    left->addLayout(row({btnAddStore, btnRemoveStore}));
    left->addLayout(row({btnStoreUp, btnStoreDown}));
    outer->addLayout(left);

    // Enabled only while a store is selected. showStore switches it.
    grpStore = new QGroupBox(box);
    grpStore->setFlat(true);
    auto* form = new QFormLayout(grpStore);
    edtStoreName = named(new QLineEdit(grpStore), "edtStoreName");
    cbStoreKind =
        choices("cbStoreKind", {QStringLiteral("Maildir folder"), QStringLiteral("IMAP server")}, grpStore);
    form->addRow(QStringLiteral("Name:"), edtStoreName);
    form->addRow(QStringLiteral("Kind:"), cbStoreKind);

    stStore = named(new QStackedWidget(grpStore), "stStore");
    auto* maildirPage = new QWidget(stStore);
    auto* m = new QFormLayout(maildirPage);
    m->setContentsMargins(0, 0, 0, 0);
    edtRoot = named(new QLineEdit(maildirPage), "edtRoot");
    edtRoot->setPlaceholderText(QStringLiteral("~/Maildir"));
    btnBrowseRoot = named(new QPushButton(QStringLiteral("Browse.."), maildirPage), "btnBrowseRoot");
    cbLayout =
        choices("cbLayout", {QStringLiteral("auto"), QStringLiteral("nested"), QStringLiteral("maildir++")},
                maildirPage);
    m->addRow(QStringLiteral("Folder:"), row({edtRoot, btnBrowseRoot}));
    m->addRow(QStringLiteral("New folders:"), cbLayout);
    stStore->addWidget(maildirPage);

    auto* imapPage = new QWidget(stStore);
    auto* i = new QFormLayout(imapPage);
    i->setContentsMargins(0, 0, 0, 0);
    edtImapUrl = named(new QLineEdit(imapPage), "edtImapUrl");
    edtImapUrl->setPlaceholderText(QStringLiteral("imaps://imap.example.org"));
    edtImapUser = named(new QLineEdit(imapPage), "edtImapUser");
    edtImapPasswordCommand = named(new QLineEdit(imapPage), "edtImapPasswordCommand");
    edtImapPasswordCommand->setPlaceholderText(QStringLiteral("pass show mail/lists"));
    btnImapKeyring = named(new QPushButton(QStringLiteral("Keyring.."), imapPage), "btnImapKeyring");
    edtImapCAFile = named(new QLineEdit(imapPage), "edtImapCAFile");
    btnImapCAFile = named(new QPushButton(QStringLiteral("Browse.."), imapPage), "btnImapCAFile");
    cbImapAuth = choices("cbImapAuth", {QStringLiteral("plain"), QStringLiteral("xoauth2")}, imapPage);
    i->addRow(QStringLiteral("Server:"), edtImapUrl);
    i->addRow(QStringLiteral("User:"), edtImapUser);
    i->addRow(QStringLiteral("Password command:"), row({edtImapPasswordCommand, btnImapKeyring}));
    i->addRow(QStringLiteral("CA file:"), row({edtImapCAFile, btnImapCAFile}));
    i->addRow(QStringLiteral("Sign-in:"), cbImapAuth);
    stStore->addWidget(imapPage);
    form->addRow(stStore);
    btnTestStore = named(new QPushButton(QStringLiteral("Test"), grpStore), "btnTestStore");
    form->addRow(QString(), row({new QWidget(grpStore), btnTestStore}));
    outer->addWidget(grpStore, 1);

    // The pages were added as Maildir then IMAP, the same order as the kind items, so the combo
    // index can select the page directly.
    connect(cbStoreKind, &QComboBox::currentIndexChanged, stStore, &QStackedWidget::setCurrentIndex);
    // current_ still names the old row when takeStore runs, so edits land in the store being left
    // before the new one is loaded.
    connect(lbStores, &QListWidget::currentRowChanged, this, [this](int r) {
        takeStore();
        showStore(r);
    });
    // textEdited fires only for the user's typing, not for setText in showStore. The list title
    // follows the name as it is typed, and an empty name shows "(store N)".
    connect(edtStoreName, &QLineEdit::textEdited, this, [this] {
        if (current_ < 0) return;
        takeStore();
        lbStores->item(current_)->setText(storeTitle(current_));
    });
    connect(btnAddStore, &QPushButton::clicked, this, &TdlgMailAccounts::btnAddStoreClick);
    connect(btnRemoveStore, &QPushButton::clicked, this, &TdlgMailAccounts::btnRemoveStoreClick);
    connect(btnStoreUp, &QPushButton::clicked, this, [this] { moveStore(-1); });
    connect(btnStoreDown, &QPushButton::clicked, this, [this] { moveStore(1); });
    connect(btnBrowseRoot, &QPushButton::clicked, this, &TdlgMailAccounts::btnBrowseRootClick);
    connect(btnImapKeyring, &QPushButton::clicked, this,
            [this] { keyring(edtImapUrl, edtImapUser, edtImapPasswordCommand); });
    connect(btnImapCAFile, &QPushButton::clicked, this, [this] { chooseCaFile(edtImapCAFile); });
    connect(btnTestStore, &QPushButton::clicked, this, &TdlgMailAccounts::btnTestStoreClick);
    return box;
}

QWidget* TdlgMailAccounts::buildTransport() {
    auto* box = new QGroupBox(QStringLiteral("Outgoing mail (accounts, tried in this order)"), this);
    auto* outer = new QVBoxLayout(box);
    // Five columns: the account, three limits, and what was sent in each window.
    tblTransports = named(new QTableWidget(0, 5, box), "tblTransports");
    tblTransports->setHorizontalHeaderLabels({QStringLiteral("Account"), QStringLiteral("Per minute"),
                                              QStringLiteral("Per hour"), QStringLiteral("Per day"),
                                              QStringLiteral("Sent (minute / hour / day)")});
    // Cells are never edited in place; the entries below the table change the selected account.
    tblTransports->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblTransports->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblTransports->setSelectionMode(QAbstractItemView::SingleSelection);
    tblTransports->verticalHeader()->hide();
    tblTransports->horizontalHeader()->setSectionResizeMode(AccountColumn, QHeaderView::Stretch);
    tblTransports->horizontalHeader()->setSectionResizeMode(UseColumn, QHeaderView::ResizeToContents);
    tblTransports->setMaximumHeight(120);
    outer->addWidget(tblTransports);
    btnAddTransport = named(new QPushButton(QStringLiteral("Add"), box), "btnAddTransport");
    btnRemoveTransport = named(new QPushButton(QStringLiteral("Remove"), box), "btnRemoveTransport");
    btnTransportUp = named(new QPushButton(QStringLiteral("Move Up"), box), "btnTransportUp");
    btnTransportDown = named(new QPushButton(QStringLiteral("Move Down"), box), "btnTransportDown");
    outer->addLayout(row({new QWidget(box), btnAddTransport, btnRemoveTransport, btnTransportUp, btnTransportDown}));

    grpTransport = new QGroupBox(box);
    grpTransport->setFlat(true);
    auto* form = new QFormLayout(grpTransport);
    cbTransportKind = choices("cbTransportKind",
                              {QStringLiteral("Keep it in the Outbox folder"), QStringLiteral("SMTP server"),
                               QStringLiteral("Mail program")},
                              grpTransport);
    form->addRow(QStringLiteral("Send through:"), cbTransportKind);
    stTransport = named(new QStackedWidget(grpTransport), "stTransport");
    // A blank first page stands for keeping mail in the Outbox. The page order matches the kind
    // items, so one index drives both.
    stTransport->addWidget(new QWidget(stTransport));

    auto* smtpPage = new QWidget(stTransport);
    auto* s = new QFormLayout(smtpPage);
    s->setContentsMargins(0, 0, 0, 0);
    edtSmtpUrl = named(new QLineEdit(smtpPage), "edtSmtpUrl");
    edtSmtpUrl->setPlaceholderText(QStringLiteral("smtp://smtp.example.org:587"));
    edtSmtpUser = named(new QLineEdit(smtpPage), "edtSmtpUser");
    edtSmtpPasswordCommand = named(new QLineEdit(smtpPage), "edtSmtpPasswordCommand");
    btnSmtpKeyring = named(new QPushButton(QStringLiteral("Keyring.."), smtpPage), "btnSmtpKeyring");
    cbSmtpTls = choices("cbSmtpTls", {QStringLiteral("required"), QStringLiteral("none")}, smtpPage);
    edtSmtpCAFile = named(new QLineEdit(smtpPage), "edtSmtpCAFile");
    btnSmtpCAFile = named(new QPushButton(QStringLiteral("Browse.."), smtpPage), "btnSmtpCAFile");
    seSmtpTimeout = named(new QSpinBox(smtpPage), "seSmtpTimeout");
    // Seconds from 1 to 3600. Larger stored timeouts are clamped when shown.
    seSmtpTimeout->setRange(1, 3600);
    seSmtpTimeout->setSuffix(QStringLiteral(" s"));
    cbSmtpAuth = choices("cbSmtpAuth", {QStringLiteral("plain"), QStringLiteral("xoauth2")}, smtpPage);
    s->addRow(QStringLiteral("Server:"), edtSmtpUrl);
    s->addRow(QStringLiteral("User:"), edtSmtpUser);
    s->addRow(QStringLiteral("Password command:"), row({edtSmtpPasswordCommand, btnSmtpKeyring}));
    s->addRow(QStringLiteral("TLS:"), cbSmtpTls);
    s->addRow(QStringLiteral("CA file:"), row({edtSmtpCAFile, btnSmtpCAFile}));
    s->addRow(QStringLiteral("Timeout:"), seSmtpTimeout);
    s->addRow(QStringLiteral("Sign-in:"), cbSmtpAuth);
    stTransport->addWidget(smtpPage);

    auto* programPage = new QWidget(stTransport);
    auto* p = new QFormLayout(programPage);
    p->setContentsMargins(0, 0, 0, 0);
    edtProgram = named(new QLineEdit(programPage), "edtProgram");
    edtProgram->setPlaceholderText(QStringLiteral("/usr/bin/msmtp -a lists"));
    p->addRow(QStringLiteral("Program:"), edtProgram);
    stTransport->addWidget(programPage);
    form->addRow(stTransport);

    const auto limit = [this](const char* name) {
        auto* box = named(new QSpinBox(grpTransport), name);
        box->setRange(0, 10000000);
        // The spin box shows "no limit" at its minimum, 0.
        box->setSpecialValueText(QStringLiteral("no limit"));
        box->setToolTip(QStringLiteral("The most messages this account takes in the window; 0: no limit"));
        return box;
    };
    seMaxPerMinute = limit("seMaxPerMinute");
    seMaxPerHour = limit("seMaxPerHour");
    seMaxPerDay = limit("seMaxPerDay");
    auto* limits = new QHBoxLayout;
    limits->setContentsMargins(0, 0, 0, 0);
    for (const auto& [text, box] : {std::pair{"a minute", seMaxPerMinute}, std::pair{"an hour", seMaxPerHour},
                                    std::pair{"a day", seMaxPerDay}}) {
        limits->addWidget(box, 1);
        limits->addWidget(new QLabel(QLatin1String(text), grpTransport));
    }
    form->addRow(QStringLiteral("At most:"), limits);
    btnTestTransport = named(new QPushButton(QStringLiteral("Test"), grpTransport), "btnTestTransport");
    form->addRow(QString(), row({new QWidget(grpTransport), btnTestTransport}));
    outer->addWidget(grpTransport);

    // What the operator changes shows in the account's row at once.
    const auto edited = [this] {
        if (showingTransport_ || currentTransport_ < 0) return;
        takeTransport();
        showTransportRow(currentTransport_);
    };
    // Switching the kind changes the page, refreshes the row and enables or disables Test. Test is
    // disabled for the Outbox kind.
    connect(cbTransportKind, &QComboBox::currentIndexChanged, this, [this, edited](int kind) {
        stTransport->setCurrentIndex(kind);
        edited();
        updateTransportButtons();
    });
    // textChanged also fires on setText, which is why edited checks the guard. Only these fields
    // and the limits update the row live; the others are taken on the next selection change, test
    // or OK.
    for (QLineEdit* e : {edtSmtpUrl, edtSmtpUser, edtProgram}) connect(e, &QLineEdit::textChanged, this, edited);
    for (QSpinBox* b : {seMaxPerMinute, seMaxPerHour, seMaxPerDay})
        connect(b, &QSpinBox::valueChanged, this, edited);
    // Moving to another column of the same row is ignored, so the entries are not reloaded.
    connect(tblTransports, &QTableWidget::currentCellChanged, this, [this](int r) {
        if (r == currentTransport_) return;
        takeTransport();
        showTransport(r);
    });
    connect(btnAddTransport, &QPushButton::clicked, this, &TdlgMailAccounts::btnAddTransportClick);
    connect(btnRemoveTransport, &QPushButton::clicked, this, &TdlgMailAccounts::btnRemoveTransportClick);
    connect(btnTransportUp, &QPushButton::clicked, this, [this] { moveTransport(-1); });
    connect(btnTransportDown, &QPushButton::clicked, this, [this] { moveTransport(1); });
    connect(btnSmtpKeyring, &QPushButton::clicked, this,
            [this] { keyring(edtSmtpUrl, edtSmtpUser, edtSmtpPasswordCommand); });
    connect(btnSmtpCAFile, &QPushButton::clicked, this, [this] { chooseCaFile(edtSmtpCAFile); });
    connect(btnTestTransport, &QPushButton::clicked, this, &TdlgMailAccounts::btnTestTransportClick);
    return box;
}

// ---------------------------------------------------------------------------------------------

QString TdlgMailAccounts::storeTitle(int row) const {
    const QString& name = accounts_.stores[row].name;
    return name.isEmpty() ? QStringLiteral("(store %1)").arg(row + 1) : name;
}

// Entries of both kinds are taken whichever kind is chosen. Fields of the hidden kind were loaded
// from the same store, so they are kept as they were.
void TdlgMailAccounts::takeStore() {
    if (current_ < 0 || current_ >= accounts_.stores.size()) return;
    StoreAccount& s = accounts_.stores[current_];
    s.name = edtStoreName->text().trimmed();
    s.kind =
        cbStoreKind->currentIndex() == ImapStore ? StoreAccount::Kind::Imap : StoreAccount::Kind::Maildir;
    s.root = edtRoot->text().trimmed();
    s.layout = cbLayout->currentText();
    s.url = edtImapUrl->text().trimmed();
    s.user = edtImapUser->text().trimmed();
    s.passwordCommand = edtImapPasswordCommand->text().trimmed();
    s.caFile = edtImapCAFile->text().trimmed();
    s.auth = cbImapAuth->currentText();
}

void TdlgMailAccounts::showStore(int row) {
    // A row out of range clears the widgets to an empty StoreAccount and disables the group, for
    // example after the last store is removed.
    current_ = row >= 0 && row < accounts_.stores.size() ? row : -1;
    grpStore->setEnabled(current_ >= 0);
    const StoreAccount s = current_ >= 0 ? accounts_.stores[current_] : StoreAccount();
    edtStoreName->setText(s.name);
    cbStoreKind->setCurrentIndex(s.kind == StoreAccount::Kind::Imap ? ImapStore : MaildirStore);
    stStore->setCurrentIndex(cbStoreKind->currentIndex());
    edtRoot->setText(s.root);
    // Lowered first, so "Maildir++" selects the offered "maildir++" instead of adding a new item.
    setChoice(cbLayout, s.layout.toLower(), QStringLiteral("auto"));
    edtImapUrl->setText(s.url);
    edtImapUser->setText(s.user);
    edtImapPasswordCommand->setText(s.passwordCommand);
    edtImapCAFile->setText(s.caFile);
    setChoice(cbImapAuth, s.auth.toLower(), QStringLiteral("plain"));
    updateStoreButtons();
}

void TdlgMailAccounts::takeTransport() {
    if (currentTransport_ < 0 || currentTransport_ >= accounts_.transports.size()) return;
    TransportAccount& t = accounts_.transports[currentTransport_];
    const int kind = cbTransportKind->currentIndex();
    t.kind = kind == SmtpTransport      ? TransportAccount::Kind::Smtp
             : kind == ProgramTransport ? TransportAccount::Kind::Program
                                        : TransportAccount::Kind::None;
    t.maxPerMinute = limitText(seMaxPerMinute->value());
    t.maxPerHour = limitText(seMaxPerHour->value());
    t.maxPerDay = limitText(seMaxPerDay->value());
    // The program and the server address are taken for every kind, so switching kinds back and
    // forth keeps them.
    t.program = edtProgram->text().trimmed();
    t.url = edtSmtpUrl->text().trimmed();
    // The server's entries are not shown for the other kinds, so they stay as they were.
    if (t.kind != TransportAccount::Kind::Smtp) return;
    t.user = edtSmtpUser->text().trimmed();
    t.passwordCommand = edtSmtpPasswordCommand->text().trimmed();
    t.tls = cbSmtpTls->currentText();
    t.caFile = edtSmtpCAFile->text().trimmed();
    t.timeout = QString::number(seSmtpTimeout->value());
    t.auth = cbSmtpAuth->currentText();
}

// Loads a transport into the widgets, or clears them and disables the group for row -1.
void TdlgMailAccounts::showTransport(int row) {
    currentTransport_ = row >= 0 && row < accounts_.transports.size() ? row : -1;
    grpTransport->setEnabled(currentTransport_ >= 0);
    const TransportAccount t = currentTransport_ >= 0 ? accounts_.transports[currentTransport_] : TransportAccount();
    showingTransport_ = true;
    edtSmtpUrl->setText(t.url);
    edtSmtpUser->setText(t.user);
    edtSmtpPasswordCommand->setText(t.passwordCommand);
    setChoice(cbSmtpTls, t.tls.toLower(), QStringLiteral("required"));
    edtSmtpCAFile->setText(t.caFile);
    // An empty timeout shows 120. Otherwise it shows at least 1, so "0" shows 1; the spin box caps
    // values at 3600.
    seSmtpTimeout->setValue(t.timeout.isEmpty() ? 120 : qMax(1, t.timeout.toInt()));
    setChoice(cbSmtpAuth, t.auth.toLower(), QStringLiteral("plain"));
    edtProgram->setText(t.program);
    seMaxPerMinute->setValue(limitValue(t.maxPerMinute));
    seMaxPerHour->setValue(limitValue(t.maxPerHour));
    seMaxPerDay->setValue(limitValue(t.maxPerDay));
    const int kind = t.kind == TransportAccount::Kind::Smtp      ? SmtpTransport
                     : t.kind == TransportAccount::Kind::Program ? ProgramTransport
                                                                 : NoTransport;
    cbTransportKind->setCurrentIndex(kind);
    stTransport->setCurrentIndex(kind);
    showingTransport_ = false;
    updateTransportButtons();
}

// Rows are named as profile sections: row 0 is "[Transport]" and row 2 is "[Transport 3]".
QString TdlgMailAccounts::transportSection(int row) {
    return row == 0 ? QStringLiteral("[Transport]") : QStringLiteral("[Transport %1]").arg(row + 1);
}

QString TdlgMailAccounts::transportTitle(int row) const {
    const TransportAccount& t = accounts_.transports[row];
    const QString what = t.kind == TransportAccount::Kind::Smtp      ? t.url
                         : t.kind == TransportAccount::Kind::Program ? QProcess::splitCommand(t.program).value(0)
                                                                     : QStringLiteral("(kept in the Outbox folder)");
    return what.isEmpty() ? transportSection(row) : transportSection(row) + QLatin1Char(' ') + what;
}

void TdlgMailAccounts::showTransportRow(int row) {
    const TransportAccount& t = accounts_.transports[row];
    // The usage cell is left empty for the Outbox. It says "not known" without a counts database
    // or when the lookup fails.
    QString use = QStringLiteral("not known");
    if (t.kind == TransportAccount::Kind::None) {
        use.clear();
    } else if (counts_) {
        // The context's clock is used when one is given, otherwise the system time. Counts are per
        // window ending at this instant.
        const qint64 nowMs =
            ctx_.clock ? ctx_.clock->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        try {
            const mail::WindowUse u = counts_->use(transportConfig(t), nowMs);
            use = QStringLiteral("%1 / %2 / %3").arg(u.minute).arg(u.hour).arg(u.day);
        } catch (const engine::EngineError&) {
        }
    }
    // Limits pass through limitValue then limitText, so "abc" and "-5" both show as an empty cell.
    const QStringList cells = {transportTitle(row), limitText(limitValue(t.maxPerMinute)),
                               limitText(limitValue(t.maxPerHour)), limitText(limitValue(t.maxPerDay)), use};
    for (int c = 0; c < cells.size(); ++c) {
        QTableWidgetItem* item = tblTransports->item(row, c);
        // A row's items are created the first time it is shown. Every column except the account
        // column is right-aligned.
        if (!item) {
            item = new QTableWidgetItem;
            if (c != AccountColumn) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tblTransports->setItem(row, c, item);
        }
        item->setText(cells[c]);
    }
}

void TdlgMailAccounts::updateTransportButtons() {
    const int n = int(accounts_.transports.size());
    btnRemoveTransport->setEnabled(currentTransport_ >= 0);
    btnTransportUp->setEnabled(currentTransport_ > 0);
    btnTransportDown->setEnabled(currentTransport_ >= 0 && currentTransport_ + 1 < n);
    // Test is enabled only for a selected account that sends somewhere, and only while no test is
    // running.
    btnTestTransport->setEnabled(currentTransport_ >= 0 && cbTransportKind->currentIndex() != NoTransport &&
                                 !worker_);
}

void TdlgMailAccounts::btnAddTransportClick() {
    // The account being left is taken first. Selecting the new row then runs the cell handler,
    // which shows the new account.
    takeTransport();
    TransportAccount t;
    t.kind = TransportAccount::Kind::Smtp;
    accounts_.transports.append(t);
    const int row = int(accounts_.transports.size()) - 1;
    tblTransports->setRowCount(row + 1);
    showTransportRow(row);
    tblTransports->selectRow(row);
    edtSmtpUrl->setFocus();
}

void TdlgMailAccounts::btnRemoveTransportClick() {
    if (currentTransport_ < 0) return;
    const int row = currentTransport_;
    currentTransport_ = -1;  // what the widgets show goes with the account
    accounts_.transports.removeAt(row);
    // Removing the row can move the current cell. The handler then finds currentTransport_ at -1,
    // so takeTransport does nothing and the next row is shown.
    tblTransports->removeRow(row);
    // The accounts after it move up a number.
    for (int i = row; i < accounts_.transports.size(); ++i) showTransportRow(i);
    // This is shown again directly in case no signal fired. If the table is now empty, currentRow
    // is -1 and the group is disabled.
    showTransport(tblTransports->currentRow());
}

void TdlgMailAccounts::moveTransport(int by) {
    const int from = currentTransport_, to = currentTransport_ + by;
    if (from < 0 || to < 0 || to >= accounts_.transports.size()) return;
    // The widgets are taken into the row being moved before the swap. currentTransport_ is then
    // set to -1 so the selection handler cannot write them into the swapped row.
    takeTransport();
    accounts_.transports.swapItemsAt(from, to);
    showTransportRow(from);
    showTransportRow(to);
    currentTransport_ = -1;
    tblTransports->selectRow(to);
    // The moved account is shown directly if the selection signal did not show it.
    if (currentTransport_ != to) showTransport(to);
}

void TdlgMailAccounts::takeAll() {
    accounts_.identity.address = edtAddress->text().trimmed();
    accounts_.identity.name = edtName->text().trimmed();
    // OK and validation need the last edits of the store and the transport on screen.
    takeStore();
    takeTransport();
}

void TdlgMailAccounts::updateStoreButtons() {
    const int n = int(accounts_.stores.size());
    btnRemoveStore->setEnabled(current_ >= 0);
    btnStoreUp->setEnabled(current_ > 0);
    btnStoreDown->setEnabled(current_ >= 0 && current_ + 1 < n);
    // Test is disabled while a test runs; runTest's finished handler calls this again to re-enable
    // it.
    btnTestStore->setEnabled(current_ >= 0 && !worker_);
}

void TdlgMailAccounts::btnAddStoreClick() {
    takeStore();
    accounts_.stores.append(StoreAccount());
    lbStores->addItem(storeTitle(int(accounts_.stores.size()) - 1));
    // Selecting the new row makes the row handler take the previous store and show the empty one.
    lbStores->setCurrentRow(int(accounts_.stores.size()) - 1);
    edtStoreName->setFocus();
}

void TdlgMailAccounts::btnRemoveStoreClick() {
    if (current_ < 0) return;
    const int row = current_;
    current_ = -1;  // what the widgets show goes with the store
    accounts_.stores.removeAt(row);
    // takeItem can change the current row. With current_ at -1, the handler's takeStore does
    // nothing and only shows the new row.
    delete lbStores->takeItem(row);
    // Shown again directly. With no stores left, currentRow is -1 and the store group is disabled.
    showStore(lbStores->currentRow());
}

void TdlgMailAccounts::moveStore(int by) {
    const int from = current_, to = current_ + by;
    if (from < 0 || to < 0 || to >= accounts_.stores.size()) return;
    // Taken before the swap. current_ is then cleared so that setCurrentRow's handler cannot take
    // the widgets into the other store.
    takeStore();
    accounts_.stores.swapItemsAt(from, to);
    lbStores->item(from)->setText(storeTitle(from));
    lbStores->item(to)->setText(storeTitle(to));
    current_ = -1;
    lbStores->setCurrentRow(to);
    if (current_ != to) showStore(to);
}

void TdlgMailAccounts::btnBrowseRootClick() {
    // The dialog starts in the home folder when the entry is empty, otherwise in the entered
    // folder resolved against the program folder.
    QFileDialog dialog(
        this, QStringLiteral("Choose the Maildir folder"),
        edtRoot->text().isEmpty() ? QDir::homePath() : mail::expandPath(edtRoot->text(), ctx_.programFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    edtRoot->setText(QDir::cleanPath(dialog.selectedFiles().first()));
}

void TdlgMailAccounts::chooseCaFile(QLineEdit* edit) {
    // A cancelled choice returns an empty path and leaves the entry as it was.
    const QString path =
        ctx_.ui.files.openFileName(QStringLiteral("Choose the CA file"),
                                   QStringLiteral("Certificates|*.pem;*.crt|All files|*"), edit->text());
    if (!path.isEmpty()) edit->setText(path);
}

void TdlgMailAccounts::keyring(const QLineEdit* url, const QLineEdit* user, QLineEdit* command) {
    if (secretTool_.isEmpty()) return;
    const QString host = QUrl(url->text().trimmed()).host();
    if (host.isEmpty() || user->text().trimmed().isEmpty()) {
        ctx_.ui.prompter.warning(
            QStringLiteral("Fill in the server and the user first: the keyring keeps the "
                           "password under both."));
        return;
    }
    const QString account = user->text().trimmed() + QLatin1Char('@') + host;
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("dlgKeyringPassword"));
    ask.setWindowTitle(QStringLiteral("Keyring"));
    ask.setLabelText(QStringLiteral("The password of %1, to keep in the desktop keyring:").arg(account));
    ask.setTextEchoMode(QLineEdit::Password);
    if (ask.exec() != QDialog::Accepted) return;
    QByteArray secret = ask.textValue().toUtf8();
    // The dialog's copy of the password is cleared once it is in secret.
    ask.setTextValue(QString());

    // The password goes on standard input, never on a command line that others can read.
    QProcess tool;
    tool.start(secretTool_,
               {QStringLiteral("store"), QStringLiteral("--label=Mailvane: %1").arg(account),
                QStringLiteral("service"), QStringLiteral("mailvane"), QStringLiteral("account"), account});
    // The tool gets up to 10 s to start. The password is written only to a running process, and
    // closing the channel ends its input.
    const bool started = tool.waitForStarted(10000);
    if (started) {
        tool.write(secret);
        tool.closeWriteChannel();
    }
    // The buffer is zeroed whether or not the tool started.
    secret.fill('\0');
    // The long wait allows for the desktop asking the user to unlock the keyring.
    const bool finished = started && tool.waitForFinished(kKeyringTimeoutMs);
    // Any timeout, crash or non-zero exit counts as failure. A tool still running is killed, and
    // its error output is added to the message.
    if (!finished || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(5000);
        }
        const QString said = QString::fromLocal8Bit(tool.readAllStandardError()).trimmed();
        ctx_.ui.prompter.error(QStringLiteral("The password could not be put into the keyring%1")
                                   .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
        return;
    }
    // The account is quoted as one shell word, so the command still parses when the user name
    // holds blanks or quotes.
    command->setText(QStringLiteral("secret-tool lookup service mailvane account ") + shellWord(account));
    memAnswer->setPlainText(QStringLiteral("The password of %1 is in the desktop keyring.").arg(account));
}

// ---------------------------------------------------------------------------------------------

void TdlgMailAccounts::runTest(const QString& what, std::function<QStringList()> work) {
    // Only one test runs at a time; a click while one is running does nothing.
    if (worker_) return;
    struct Outcome {
        QStringList lines;
        QString failure;
    };
    // Shared by the worker and the finished handler. The worker writes it before the thread
    // finishes, and the handler reads it only afterwards.
    auto outcome = std::make_shared<Outcome>();
    memAnswer->setPlainText(what + QStringLiteral(" .."));
    // The work runs on a new thread. MailError and other std::exception failures are turned into
    // text, so they do not leave the thread function.
    worker_ = QThread::create([work = std::move(work), outcome] {
        try {
            outcome->lines = work();
        } catch (const MailError& e) {
            outcome->failure = e.message();
        } catch (const std::exception& e) {
            outcome->failure = QString::fromLocal8Bit(e.what());
        }
    });
    // The receiver lives in the GUI thread, so this handler runs there after the thread ends.
    // Clearing worker_ lets the update calls re-enable Test and lets the dialog be deleted.
    connect(worker_, &QThread::finished, this, [this, what, outcome] {
        worker_->deleteLater();
        worker_ = nullptr;
        memAnswer->setPlainText(outcome->failure.isEmpty()
                                    ? what + QStringLiteral(": it works.\n") +
                                          outcome->lines.join(QLatin1Char('\n'))
                                    : what + QStringLiteral(" failed: ") + outcome->failure);
        updateStoreButtons();
        updateTransportButtons();
        Q_EMIT testFinished();
    });
    // Both Test buttons are disabled at once because worker_ blocks any second test.
    btnTestStore->setEnabled(false);
    btnTestTransport->setEnabled(false);
    worker_->start();
}

void TdlgMailAccounts::btnTestStoreClick() {
    if (current_ < 0) return;
    takeStore();
    // The store and the folder are copied into the lambda, so the worker never reads accounts_ or
    // the widgets.
    const StoreAccount s = accounts_.stores[current_];
    const QString folder = ctx_.programFolder;
    if (s.kind == StoreAccount::Kind::Maildir) {
        runTest(QStringLiteral("Test of \"%1\"").arg(storeTitle(current_)),
                [s, folder] { return testMaildir(s, folder); });
        return;
    }
    QString wrong;
    // IMAP tests sign in, so a bad address or a missing user or password command is reported as a
    // warning instead of starting the thread.
    if (const QString bad = badUrl(s.url, {QStringLiteral("imaps"), QStringLiteral("imap")}); !bad.isEmpty())
        wrong = bad;
    else if (s.user.isEmpty() || s.passwordCommand.isEmpty())
        wrong = QStringLiteral("the test signs in: give a user and a password command");
    if (!wrong.isEmpty()) {
        ctx_.ui.prompter.warning(
            QStringLiteral("The store \"%1\" cannot be tested: %2").arg(storeTitle(current_), wrong));
        return;
    }
    runTest(QStringLiteral("Test of \"%1\"").arg(storeTitle(current_)),
            [s, folder] { return testImap(s, folder); });
}

void TdlgMailAccounts::btnTestTransportClick() {
    if (currentTransport_ < 0) return;
    takeTransport();
    const TransportAccount t = accounts_.transports[currentTransport_];
    // The Outbox kind has nothing to test.
    if (t.kind == TransportAccount::Kind::None) return;
    if (t.kind == TransportAccount::Kind::Smtp) {
        // Only SMTP addresses are checked here; a mail program goes straight to the test.
        if (const QString bad = badUrl(t.url, {QStringLiteral("smtp"), QStringLiteral("smtps")});
            !bad.isEmpty()) {
            ctx_.ui.prompter.warning(QStringLiteral("The outgoing mail cannot be tested: %1").arg(bad));
            return;
        }
    }
    const QString folder = ctx_.programFolder;
    runTest(QStringLiteral("Test of %1").arg(transportTitle(currentTransport_)),
            [t, folder] { return testTransport(t, folder); });
}

// ---------------------------------------------------------------------------------------------

bool TdlgMailAccounts::caFileMissing(const QString& file) const {
    // An empty name is not missing. A relative name is resolved against the program folder.
    return !file.isEmpty() && !QFileInfo(mail::expandPath(file, ctx_.programFolder)).isFile();
}

QString TdlgMailAccounts::problem() {
    // Returns the text of the first problem found, or an empty string. Stores are checked before
    // transports.
    takeAll();
    const mail::Accounts& a = accounts_;
    const QString address = a.identity.address;
    // Exactly one '@' with no blanks on either side. "a@b" passes, "a@b@c" fails, and an empty
    // address is allowed.
    static const QRegularExpression mailbox(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    if (!address.isEmpty() && !mailbox.match(address).hasMatch())
        return QStringLiteral("\"%1\" is not an e-mail address.").arg(address);
    QStringList names;
    for (int i = 0; i < a.stores.size(); ++i) {
        const StoreAccount& s = a.stores[i];
        const QString title = QStringLiteral("The store \"%1\"").arg(storeTitle(i));
        if (s.name.isEmpty()) return QStringLiteral("Store %1 has no name.").arg(i + 1);
        // Names are compared without regard to case, so "Lists" and "lists" clash.
        if (names.contains(s.name, Qt::CaseInsensitive))
            return QStringLiteral("Two stores are named \"%1\"; each needs a name of its own.").arg(s.name);
        names << s.name;
        // A Maildir store needs only its folder; the IMAP checks below do not apply to it.
        if (s.kind == StoreAccount::Kind::Maildir) {
            if (s.root.isEmpty()) return title + QStringLiteral(" names neither a folder nor a server.");
            continue;
        }
        if (s.url.isEmpty()) return title + QStringLiteral(" names neither a folder nor a server.");
        if (const QString bad = badUrl(s.url, {QStringLiteral("imaps"), QStringLiteral("imap")});
            !bad.isEmpty())
            return title + QStringLiteral(": ") + bad + QLatin1Char('.');
        if (s.user.isEmpty()) return title + QStringLiteral(" needs the user to sign in as.");
        if (s.passwordCommand.isEmpty())
            return title +
                   QStringLiteral(" names a user but no password command (passwords are never stored).");
        if (caFileMissing(s.caFile)) return QStringLiteral("The CA file %1 does not exist.").arg(s.caFile);
    }
    for (int i = 0; i < a.transports.size(); ++i) {
        const QString wrong = transportProblem(i);
        if (wrong.isEmpty()) continue;
        // The account is shown, so that what is said can be seen.
        tblTransports->selectRow(i);
        return wrong;
    }
    return {};
}

QString TdlgMailAccounts::transportProblem(int row) const {
    const TransportAccount& t = accounts_.transports[row];
    // One account is the outgoing mail; of several, the one in question is named.
    const QString outgoing = accounts_.transports.size() == 1
                                 ? QStringLiteral("Outgoing mail")
                                 : QStringLiteral("Outgoing mail %1").arg(transportSection(row));
    // A single Outbox account is allowed. Among several accounts, one that sends nowhere is a
    // problem.
    if (t.kind == TransportAccount::Kind::None)
        return accounts_.transports.size() == 1
                   ? QString()
                   : outgoing + QStringLiteral(" sends nowhere: choose an SMTP server or a mail program.");
    if (t.kind == TransportAccount::Kind::Program && t.program.isEmpty())
        return outgoing + QStringLiteral(": name the mail program.");
    if (t.kind != TransportAccount::Kind::Smtp) return {};
    if (t.url.isEmpty()) return outgoing + QStringLiteral(": give the address of the SMTP server.");
    if (const QString bad = badUrl(t.url, {QStringLiteral("smtp"), QStringLiteral("smtps")}); !bad.isEmpty())
        return outgoing + QStringLiteral(": ") + bad + QLatin1Char('.');
    if (!t.user.isEmpty() && t.passwordCommand.isEmpty())
        return outgoing +
               QStringLiteral(" names a user but no password command (passwords are never stored).");
    // The sign-in is compared in lower case, which is how the combo offers it and how setChoice
    // adds a stored value.
    if (t.auth == QLatin1String("xoauth2") && t.user.isEmpty())
        return outgoing + QStringLiteral(" signs in with xoauth2 but names no user.");
    if (!t.user.isEmpty() && t.tls == QLatin1String("none") &&
        QUrl(t.url).scheme().toLower() == QLatin1String("smtp"))
        return outgoing + QStringLiteral(
                              " would send the user's password without TLS; credentials are never sent in "
                              "the clear.");
    if (caFileMissing(t.caFile)) return QStringLiteral("The CA file %1 does not exist.").arg(t.caFile);
    return {};
}

void TdlgMailAccounts::btnOKClick() {
    if (const QString wrong = problem(); !wrong.isEmpty()) {
        ctx_.ui.prompter.warning(wrong);
        return;
    }
    const QString path = mail::MailProfile::path(ctx_.configFolder);
    // The write works on a copy. If writing fails, file_ and the dialog stay as they were, so OK
    // can be tried again.
    mail::ProfileFile file = file_;
    accounts_.applyTo(file, before_);
    try {
        // The file is written only when the text changed or no file exists yet. For example, an
        // unchanged profile that was never saved is still written.
        if (file.text() != file_.text() || !QFileInfo::exists(path)) file.write(path);
    } catch (const MailError& e) {
        ctx_.ui.prompter.error(e.message());
        return;
    }
    accept();
}

void showMailAccounts(const MailAccountsContext& ctx, QWidget* parent) {
    // If the profile cannot be read, the error is shown and no dialog opens.
    mail::ProfileFile file;
    try {
        file = mail::ProfileFile::read(mail::MailProfile::path(ctx.configFolder));
    } catch (const MailError& e) {
        ctx.ui.prompter.error(e.message());
        return;
    }
    // The dialog is created on the heap so it can outlive exec() while a test finishes.
    auto* dialog = new TdlgMailAccounts(ctx, std::move(file), parent);
    dialog->exec();
    // A test still running when the dialog closes ends on its own time, not the window's: the
    // dialog goes once it has.
    if (dialog->testRunning())
        QObject::connect(dialog, &TdlgMailAccounts::testFinished, dialog, &QObject::deleteLater);
    else
        delete dialog;
}

}  // namespace mv
