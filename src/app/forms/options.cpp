/*
 * Builds and runs the options dialog: a column of side tabs with ten pages whose controls are
 * filled from the settings and rule lists in ctx_ and written back to them. showValues fills every
 * control from ctx_, updateEnabled greys controls whose switch is off, and takeLiveValues copies
 * controls back. OK validates, takes the values, applies a few settings itself and calls the save
 * hook. Cancel calls the reload hook and redisplays, while the close box keeps the operator's
 * changes. Number boxes and free texts remember what they were shown, so values they cannot
 * display unchanged survive a round trip, and the folder drop-downs are filled lazily from the
 * mail namespace by a short single-shot timer when a page that needs them is shown.
 */
#include "app/forms/options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "records/TextFile.h"
#include "app/forms/advanced.h"
#include "app/forms/edtentry.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"

namespace mv {

namespace {

// Tabs down the left side, 100 by 35, their captions written across and the active one in bold.
class SideTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // Fixed whatever the index or caption, so long captions wrap inside the cell (through
    // TextWordWrap below) instead of widening the bar.
    QSize tabSizeHint(int) const override { return {100, 35}; }
    // Replaces the base painting: the style draws only each tab's shape, and the caption is drawn
    // here horizontally, so tabs on the West side do not show turned text.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            QStyleOptionTab opt;
            // Fills the rect and state for tab i, including whether it is selected, so the style
            // draws the active tab as such.
            initStyleOption(&opt, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, opt);
            // A fresh copy of the bar's font for each tab, so the bold set for the current tab
            // does not carry over to the next one.
            QFont f = font();
            f.setBold(i == currentIndex());
            painter.setFont(f);
            // The text rect is inset 6 pixels on the left and 4 on the right, so a 100-wide tab
            // leaves 90 pixels for the wrapped caption.
            painter.drawText(tabRect(i).adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                             tabText(i));
        }
    }
};

// A tab widget that swaps in the side tab bar; setTabBar runs in the constructor, before the
// dialog adds any page.
class SideTabs : public QTabWidget {
public:
    explicit SideTabs(QWidget* parent) : QTabWidget(parent) {
        setTabBar(new SideTabBar(this));
        setTabPosition(QTabWidget::West);
    }
};

// A number box shows the stored number within its range. The stored number is what OK takes back
// unless the operator changed the box, so that a number set by hand outside the box's range
// (a bounce limit of 5000) is not cut to the range by a mere OK.
void showNumber(QSpinBox* box, int stored) {
    // setValue clamps into the box's range, so value() afterwards may differ from stored; both
    // numbers are kept as dynamic properties on the box itself, so each box carries its own pair.
    box->setValue(stored);
    box->setProperty("stored", stored);
    box->setProperty("shown", box->value());
}

int takeNumber(const QSpinBox* box) {
    // Example: stored 5000 in seBounceMax (range 0 to 999) shows 999. If the box still reads 999
    // at OK, 5000 comes back; if the operator typed 20, 20 comes back. Setting the box back to 999
    // by hand also returns 5000, since only the shown value is compared.
    return box->value() == box->property("shown").toInt() ? box->property("stored").toInt() : box->value();
}

// The free texts likewise: taken back only when their text is no longer the one shown, so that a
// text the box cannot show as it is stored (a last empty line, a NUL byte) is written back
// unchanged.
void showText(QPlainTextEdit* memo, const QStringList& lines) {
    // Lines are joined with single newlines, and the shown text is read back from the widget after
    // setting, so takeText compares against what the widget made of the text, not against the
    // join.
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    memo->setProperty("shown", memo->toPlainText());
}

// Leaves lines untouched when the text is unchanged. Otherwise it replaces them with splitLines of
// the new text and records that text as shown, so a second take without further edits changes
// nothing.
void takeText(QPlainTextEdit* memo, QStringList& lines) {
    const QString text = memo->toPlainText();
    if (text == memo->property("shown").toString()) return;
    lines = splitLines(text);
    memo->setProperty("shown", text);
}

// The drop-down list of an editable box replaced, its text kept.
void setDropDown(QComboBox* box, const QStringList& items) {
    // clear() empties the edit text of an editable box and addItems makes the first item current,
    // so the text is saved first and put back after the new items are in.
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    box->setEditText(text);
}

// Reads back every item in order; used to copy one box's list to another.
QStringList dropDown(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

template <class W>
W* named(W* w, const char* name) {
    // Sets the Qt object name and returns the same pointer with its own type, so creating, naming
    // and assigning to a member fit one expression.
    w->setObjectName(QLatin1String(name));
    return w;
}

// Editable boxes hold folder and category names: the operator may type any name, and the drop-down
// only offers choices.
QComboBox* editableBox(const char* name, QWidget* parent) {
    auto* box = named(new QComboBox(parent), name);
    box->setEditable(true);
    // A typed name is the box's text, not a new item of its drop-down list.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Two or three radio buttons that exclude one another, whatever box they sit in.
void exclusive(QObject* owner, std::initializer_list<QRadioButton*> buttons) {
    // Qt makes radio buttons with the same parent exclusive by default; a QButtonGroup overrides
    // that. In the categories box this keeps All/Restrict and Error/Change as two separate pairs,
    // instead of all four excluding one another. The group is owned by owner and not kept
    // anywhere.
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* b : buttons) group->addButton(b);
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    // The layout has no parent until the caller adds it; the trailing stretch keeps the widgets
    // packed at the left of the row instead of spread across it.
    auto* layout = new QHBoxLayout;
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch(1);
    return layout;
}

}  // namespace

// Order matters: every page is built before the connection loops below, which use the check boxes
// and radio buttons the build methods create, and before showValues, which fills them.
Tdlgoptions::Tdlgoptions(OptionsContext ctx, QWidget* parent) : QDialog(parent), ctx_(std::move(ctx)) {
    setObjectName(QStringLiteral("dlgoptions"));
    setWindowTitle(QStringLiteral("Options"));
    resize(600, 470);
    auto* layout = new QVBoxLayout(this);
    // The order of the build calls fixes each page's index. Those indices are compared with
    // General, Scanning, UserSending and Acknowledge elsewhere and added to kHelpContext for help,
    // so reordering the calls shifts both.
    pcOptions = named(new SideTabs(this), "pcOptions");
    layout->addWidget(pcOptions, 1);
    buildGeneral();
    buildScanning();
    buildListCategories();
    buildSendingMail();
    buildAcknowledge();
    buildUserSending();
    buildDeliveryFailure();
    buildExceptions();
    buildSynonyms();
    buildSignature();

    auto* buttons = new QDialogButtonBox(this);
    btnOK = named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "btnOK");
    // As the default button, OK is what Enter in a line edit triggers.
    btnOK->setDefault(true);
    btnCancel = named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "btnCancel");
    btnHelp = named(buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole), "btnHelp");
    // The buttons run their own handlers: QDialogButtonBox's accepted/rejected are not used, so
    // that Cancel (which reloads) stays apart from the window's close box (which does not).
    connect(btnOK, &QPushButton::clicked, this, &Tdlgoptions::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &Tdlgoptions::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, &Tdlgoptions::btnHelpClick);
    layout->addWidget(buttons);

    // A single-shot 100 ms timer defers the folder scan, so a page appears before the mail
    // namespace is queried; tmrFoldersTimer runs once per start.
    tmrFolders = named(new QTimer(this), "tmrFolders");
    tmrFolders->setSingleShot(true);
    tmrFolders->setInterval(100);
    connect(tmrFolders, &QTimer::timeout, this, &Tdlgoptions::tmrFoldersTimer);
    // Any tab change may start the folder scan; see pageShown.
    connect(pcOptions, &QTabWidget::currentChanged, this, &Tdlgoptions::pageShown);

    // Every switch that enables or disables other controls re-runs updateEnabled. toggled fires
    // for both the button turned on and the one turned off, so a change in any connected pair
    // re-runs it.
    for (QCheckBox* box : {cbLogLimit, cbAutoScanDelayed, cbStagger, cbSendAcknowledgement, cbConfirmSubscriptions,
                           cbUserSending, cbFailedMail, cbBounceMax, cbExcept})
        connect(box, &QCheckBox::toggled, this, &Tdlgoptions::updateEnabled);
    for (QRadioButton* b : {rbRestrictCategories, rbAllCategories, rbChangeCategory, rbWrongCategoryIsError,
                            rbSendSeparate, rbSendMultiple})
        connect(b, &QRadioButton::toggled, this, &Tdlgoptions::updateEnabled);

    // Starts on the first page; showEvent later reports this page to pageShown.
    pcOptions->setCurrentIndex(General);
    // 500 is what the recipients box shows when the stored send count is 1. showValues sets the
    // box only for other counts, so in that case it keeps its previous number across redisplays.
    showNumber(seSendCount, 500);
    // Fills the controls now; showEvent fills them again each time the dialog opens.
    showValues();
}

// Each page gets an empty vertical layout here. The build methods fetch it with page->layout() and
// static_cast it to QVBoxLayout, which is right only because it is created here.
QWidget* Tdlgoptions::addPage(const QString& caption) {
    auto* page = new QWidget(pcOptions);
    new QVBoxLayout(page);
    pcOptions->addTab(page, caption);
    return page;
}

// The model is parented to the dialog and handed back through the reference, which sets the
// caller's member. The view is read-only: lists change only through the edit buttons, after which
// showLists reloads the model.
QListView* Tdlgoptions::listBox(const char* name, QStringListModel*& model, QWidget* parent) {
    auto* view = named(new QListView(parent), name);
    model = new QStringListModel(this);
    view->setModel(model);
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

// The lambda captures a pointer to the RuleList member and the rules by value, and applies the
// member to ctx_.lists at click time, so each click edits the list the dialog holds then.
QPushButton* Tdlgoptions::editButton(const char* name, QWidget* parent, RuleList RuleLists::*list, EditRules rules) {
    auto* b = named(new QPushButton(QStringLiteral("Edit.."), parent), name);
    connect(b, &QPushButton::clicked, this, [this, list, rules] { EditEntries(ctx_.lists.*list, rules); });
    return b;
}

// General page: display caching, back-up naming, the log limit, how new entries are inserted, the
// database choices, and a button to the advanced settings dialog.
void Tdlgoptions::buildGeneral() {
    QWidget* page = addPage(QStringLiteral("General"));
    auto* general = new QGroupBox(QStringLiteral("General"), page);
    auto* g = new QVBoxLayout(general);
    g->addWidget(wrapped(QStringLiteral("General options related to Mailvane functionality and interface"), general));
    cbLoadAllRecords = named(new QCheckBox(QStringLiteral("Cache All Display Records in Memory"), general), "cbLoadAllRecords");
    cbNewBackupFileName =
        named(new QCheckBox(QStringLiteral("Always save back-up file to new file name"), general), "cbNewBackupFileName");
    cbLogLimit = named(new QCheckBox(QStringLiteral("Limit length of Log file to "), general), "cbLogLimit");
    seLogLimit = named(new QSpinBox(general), "seLogLimit");
    // The box is greyed while cbLogLimit is unchecked (see updateEnabled), but its value is taken
    // either way.
    seLogLimit->setRange(0, kNoMax);
    g->addWidget(cbLoadAllRecords);
    g->addWidget(cbNewBackupFileName);
    g->addLayout(row({cbLogLimit, seLogLimit, new QLabel(QStringLiteral("lines"), general)}));

    auto* insertion = new QGroupBox(QStringLiteral("Database Insertion Options"), page);
    auto* i = new QVBoxLayout(insertion);
    cbGuessSalutation = named(
        new QCheckBox(QStringLiteral("If First Name value is not given, extract it from Full Name"), insertion),
        "cbGuessSalutation");
    cbAllowFromAddress = named(
        new QCheckBox(QStringLiteral("If the subscribe e-mail address is not given, use the From address"), insertion),
        "cbAllowFromAddress");
    cbUpdateComments = named(
        new QCheckBox(QStringLiteral("When an entry already exists update the comments with the new one"), insertion),
        "cbUpdateComments");
    i->addWidget(cbGuessSalutation);
    i->addWidget(cbAllowFromAddress);
    i->addWidget(cbUpdateComments);

    auto* database = new QGroupBox(QStringLiteral("Database Setting"), page);
    auto* d = new QVBoxLayout(database);
    // The box reads as the inverse of DBExclusive, and btnOKClick compares it the same inverted
    // way.
    cbShared = named(new QCheckBox(QStringLiteral("Allow database to be shared (lower performance)"), database), "cbShared");
    cbStrictChangeDetection = named(
        new QCheckBox(QStringLiteral("Strict detection of Database changes (lower performance)"), database),
        "cbStrictChangeDetection");
    d->addWidget(cbShared);
    d->addWidget(cbStrictChangeDetection);

    btnAdvanced = named(new QPushButton(QStringLiteral("Advanced Options.."), page), "btnAdvanced");
    connect(btnAdvanced, &QPushButton::clicked, this, &Tdlgoptions::btnAdvancedClick);
    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(general);
    l->addWidget(insertion);
    l->addWidget(database);
    l->addLayout(row({btnAdvanced}));
    l->addStretch(1);
}

// Scanning page: which folder to scan, automatic scans, where subscribe commands are looked for,
// and what happens to processed messages.
void Tdlgoptions::buildScanning() {
    QWidget* page = addPage(QStringLiteral("Scanning"));
    auto* folder = new QGroupBox(QStringLiteral("Outlook Mailing List Folder"), page);
    auto* f = new QVBoxLayout(folder);
    f->addWidget(wrapped(QStringLiteral("Which Outlook folder should be scanned for Add and Remove requests (and "
                                        "Undeliverables):"),
                         folder));
    // Left without items here: tmrFoldersTimer fills its drop-down, and showValues sets its text
    // from MailingListGroup.
    cbMailingListGroup = editableBox("cbMailingListGroup", folder);
    f->addWidget(cbMailingListGroup);

    auto* auto_ = new QGroupBox(QStringLiteral("Auto-Scaning"), page);
    auto* a = new QVBoxLayout(auto_);
    cbAutoScanStartUp = named(new QCheckBox(QStringLiteral("Always scan Outlook for new entries on start-up"), auto_),
                              "cbAutoScanStartUp");
    cbAutoScanDelayed = named(new QCheckBox(QStringLiteral("Scan for new entries every"), auto_), "cbAutoScanDelayed");
    seAutoScanDelayedTime = named(new QSpinBox(auto_), "seAutoScanDelayedTime");
    seAutoScanDelayedTime->setRange(1, 1000);
    // From 1 the arrows step to 31, 61 and so on, up to the 1000-minute top.
    seAutoScanDelayedTime->setSingleStep(30);
    a->addWidget(cbAutoScanStartUp);
    a->addLayout(row({cbAutoScanDelayed, seAutoScanDelayedTime, new QLabel(QStringLiteral("minutes"), auto_)}));

    auto* location = new QGroupBox(QStringLiteral("Subscribe Command Location"), page);
    auto* c = new QVBoxLayout(location);
    rbScanFirstLines = named(new QRadioButton(QStringLiteral("Search subject line and first line of e-mail"), location),
                             "rbScanFirstLines");
    rbScanAllLines = named(new QRadioButton(QStringLiteral("Search entire e-mail (slower)"), location), "rbScanAllLines");
    exclusive(this, {rbScanFirstLines, rbScanAllLines});
    c->addWidget(rbScanFirstLines);
    c->addWidget(rbScanAllLines);

    auto* after = new QGroupBox(QStringLiteral("After Processing"), page);
    auto* p = new QVBoxLayout(after);
    rbMarkAsRead = named(new QRadioButton(QStringLiteral("Mark messages as read"), after), "rbMarkAsRead");
    rbDeleteMessages = named(new QRadioButton(QStringLiteral("Delete messages"), after), "rbDeleteMessages");
    exclusive(this, {rbMarkAsRead, rbDeleteMessages});
    p->addWidget(rbMarkAsRead);
    p->addWidget(rbDeleteMessages);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    for (QWidget* w : {static_cast<QWidget*>(folder), static_cast<QWidget*>(auto_), static_cast<QWidget*>(location),
                       static_cast<QWidget*>(after)})
        l->addWidget(w);
    l->addStretch(1);
}

// List Categories page: one or many categories per address, an optional list of allowed categories
// with what to do on a wrong one, and the fallback category.
void Tdlgoptions::buildListCategories() {
    QWidget* page = addPage(QStringLiteral("List Categories"));
    auto* multiple = new QGroupBox(QStringLiteral("Multiple List Category Support"), page);
    auto* m = new QVBoxLayout(multiple);
    rbSingleCategory = named(
        new QRadioButton(QStringLiteral("E-mail addresses can only occur once within the database"), multiple),
        "rbSingleCategory");
    rbMultipleCategories = named(
        new QRadioButton(QStringLiteral("E-mail addresses can belong to multiple categories within the database"), multiple),
        "rbMultipleCategories");
    exclusive(this, {rbSingleCategory, rbMultipleCategories});
    m->addWidget(rbSingleCategory);
    m->addWidget(rbMultipleCategories);

    auto* categories = new QGroupBox(QStringLiteral("Categories"), page);
    auto* c = new QGridLayout(categories);
    rbAllCategories = named(new QRadioButton(QStringLiteral("Allow all list categories"), categories), "rbAllCategories");
    rbRestrictCategories = named(new QRadioButton(QStringLiteral("Only allow the following list categories:"), categories),
                                 "rbRestrictCategories");
    exclusive(this, {rbAllCategories, rbRestrictCategories});
    lbCategories = listBox("lbCategories", mdlCategories_, categories);
    // Edits ctx_.lists.cats; its changes also refresh both category drop-downs through the
    // callback in EditEntries.
    btnEditCategories = editButton("btnEditCategories", categories, &RuleLists::cats, {true, true, true, false});
    lblWrongCategory = named(new QLabel(QStringLiteral("When a category is used which is not allowed:"), categories),
                             "lblWrongCategory");
    rbWrongCategoryIsError =
        named(new QRadioButton(QStringLiteral("Add the entry to the Error List"), categories), "rbWrongCategoryIsError");
    rbChangeCategory = named(new QRadioButton(QStringLiteral("Change the category to:"), categories), "rbChangeCategory");
    exclusive(this, {rbWrongCategoryIsError, rbChangeCategory});
    cbAlternativeCategory = editableBox("cbAlternativeCategory", categories);
    c->addWidget(rbAllCategories, 0, 0, 1, 2);
    c->addWidget(rbRestrictCategories, 1, 0, 1, 2);
    // The list spans rows 2 to 4 of column 0 and the edit button sits at the top of row 2 in
    // column 1; rows 5 to 7 then run across both columns.
    c->addWidget(lbCategories, 2, 0, 3, 1);
    c->addWidget(btnEditCategories, 2, 1, Qt::AlignTop);
    c->addWidget(lblWrongCategory, 5, 0, 1, 2);
    c->addWidget(rbWrongCategoryIsError, 6, 0, 1, 2);
    // The alternative box shares a row with rbChangeCategory and is enabled only when that button
    // is checked under Restrict (see updateEnabled).
    c->addLayout(row({rbChangeCategory, cbAlternativeCategory}), 7, 0, 1, 2);

    auto* fallback = new QGroupBox(QStringLiteral("Default Category"), page);
    auto* d = new QVBoxLayout(fallback);
    d->addWidget(wrapped(QStringLiteral("When the join category cannot be determined, use the following category:"), fallback));
    cbDefaultCategory = editableBox("cbDefaultCategory", fallback);
    d->addWidget(cbDefaultCategory);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(multiple);
    // Stretch 1 gives the categories box, with its list, all spare height.
    l->addWidget(categories, 1);
    l->addWidget(fallback);
}

// Sending Mail page: separate or multi-recipient mails, the staggered sending interval, a fixed
// To: address and read receipts.
void Tdlgoptions::buildSendingMail() {
    QWidget* page = addPage(QStringLiteral("Sending Mail"));
    auto* how = new QGroupBox(QStringLiteral("How should messages be sent?"), page);
    auto* h = new QVBoxLayout(how);
    rbSendSeparate = named(new QRadioButton(QStringLiteral("Send separate e-mail to each address"), how), "rbSendSeparate");
    rbSendMultiple = named(new QRadioButton(QStringLiteral("Add multiple addresses (hidden) to each e-mail"), how),
                           "rbSendMultiple");
    exclusive(this, {rbSendSeparate, rbSendMultiple});
    lblSendCountHint = named(
        wrapped(QStringLiteral("Messages are sent by adding recipients to the BCC: line of outgoing messages.  Set the "
                               "maximum number of recipients that should be added to each message (if the number is "
                               "less than your mailing list size, multiple messages will be sent)"),
                how),
        "lblSendCountHint");
    lblSendCount = named(new QLabel(QStringLiteral("Maximum number of recipients per message:"), how), "lblSendCount");
    seSendCount = named(new QSpinBox(how), "seSendCount");
    // A stored count outside 1 to 99999 is kept by takeNumber unless the operator edits the box.
    seSendCount->setRange(1, 99999);
    h->addWidget(rbSendSeparate);
    h->addWidget(rbSendMultiple);
    h->addWidget(lblSendCountHint);
    h->addLayout(row({lblSendCount, seSendCount}));

    auto* stagger = new QGroupBox(QStringLiteral("Stagger Sending"), page);
    auto* s = new QVBoxLayout(stagger);
    s->addWidget(wrapped(
        QStringLiteral("You can minimise the load on your mail server by staggering the sending of your messages"), stagger));
    cbStagger = named(new QCheckBox(QStringLiteral("Send messages at"), stagger), "cbStagger");
    seStaggerDelay = named(new QSpinBox(stagger), "seStaggerDelay");
    // A stagger delay of 0 is stored by unchecking cbStagger, not by this box, so the box can
    // start at 1.
    seStaggerDelay->setRange(1, 1440);
    s->addLayout(row({cbStagger, seStaggerDelay, new QLabel(QStringLiteral("minute intervals"), stagger)}));

    auto* other = new QGroupBox(QStringLiteral("Other"), page);
    auto* o = new QVBoxLayout(other);
    o->addWidget(wrapped(QStringLiteral("Always add the following address to the To: line of sent mail:"), other));
    edtDefaultToAddress = named(new QLineEdit(other), "edtDefaultToAddress");
    cbAcknowledge = named(new QCheckBox(QStringLiteral("Request Read Receipts"), other), "cbAcknowledge");
    o->addWidget(edtDefaultToAddress);
    o->addWidget(cbAcknowledge);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(how);
    l->addWidget(stagger);
    l->addWidget(other);
    l->addStretch(1);
}

// Acknowledge page: the acknowledgement mail's switch, subject, header and footer, and the
// confirmed-subscription options with their own mail text.
void Tdlgoptions::buildAcknowledge() {
    QWidget* page = addPage(QStringLiteral("Acknowledge"));
    cbSendAcknowledgement = named(
        new QCheckBox(QStringLiteral("Send e-mails to users advising them of Mailing List changes"), page),
        "cbSendAcknowledgement");
    // The whole group is enabled from cbSendAcknowledgement, so its subject and both memos grey
    // together.
    gbAckText = named(new QGroupBox(QStringLiteral("Acknowledgement E-mail Text"), page), "gbAckText");
    auto* g = new QVBoxLayout(gbAckText);
    g->addWidget(new QLabel(QStringLiteral("Please enter the details for your Acknowledgement E-mail:"), gbAckText));
    edtAckSubject = named(new QLineEdit(gbAckText), "edtAckSubject");
    g->addLayout(row({new QLabel(QStringLiteral("Subject:"), gbAckText), edtAckSubject}));
    edtAckSubject->setMinimumWidth(300);
    memAckHeader = named(new QPlainTextEdit(gbAckText), "memAckHeader");
    memAckFooter = named(new QPlainTextEdit(gbAckText), "memAckFooter");
    g->addWidget(new QLabel(QStringLiteral("Message Header:"), gbAckText));
    g->addWidget(memAckHeader);
    g->addWidget(new QLabel(QStringLiteral("Message Footer:"), gbAckText));
    g->addWidget(memAckFooter);

    // Confirmed subscriptions: the question a new subscriber answers before being added.
    auto* confirm = new QGroupBox(QStringLiteral("Confirmed Subscriptions"), page);
    auto* c = new QVBoxLayout(confirm);
    cbConfirmSubscriptions = named(
        new QCheckBox(QStringLiteral("Ask new subscribers to confirm by e-mail before they are added"), confirm),
        "cbConfirmSubscriptions");
    seConfirmDays = named(new QSpinBox(confirm), "seConfirmDays");
    // 0 can be entered, but btnOKClick refuses values under 1 and takeLiveValues skips them.
    seConfirmDays->setRange(0, 36500);
    c->addWidget(cbConfirmSubscriptions);
    c->addLayout(row({new QLabel(QStringLiteral("Unconfirmed requests lapse after"), confirm), seConfirmDays,
                      new QLabel(QStringLiteral("days"), confirm)}));
    // A child of the confirmation box rather than the page; updateEnabled greys it with
    // cbConfirmSubscriptions.
    gbConfirmText = named(new QGroupBox(QStringLiteral("Confirmation E-mail Text"), confirm), "gbConfirmText");
    auto* t = new QVBoxLayout(gbConfirmText);
    t->addWidget(wrapped(QStringLiteral("Fields: %TOKEN% the confirmation code (always in the subject), %ADDRESS%, "
                                        "%CATEGORY%, %DAYS%."),
                         gbConfirmText));
    edtConfirmSubject = named(new QLineEdit(gbConfirmText), "edtConfirmSubject");
    t->addLayout(row({new QLabel(QStringLiteral("Subject:"), gbConfirmText), edtConfirmSubject}));
    edtConfirmSubject->setMinimumWidth(300);
    memConfirmText = named(new QPlainTextEdit(gbConfirmText), "memConfirmText");
    memConfirmText->setMinimumHeight(90);
    t->addWidget(new QLabel(QStringLiteral("Message Text:"), gbConfirmText));
    t->addWidget(memConfirmText);
    c->addWidget(gbConfirmText, 1);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(cbSendAcknowledgement);
    l->addWidget(gbAckText, 1);
    // The two text groups share the spare height equally.
    l->addWidget(confirm, 1);
}

// User Sending page: whether users may post to lists, the folder their messages come from, which
// messages are forwarded, how the target category is found, and sender checks.
void Tdlgoptions::buildUserSending() {
    QWidget* page = addPage(QStringLiteral("User Sending"));
    cbUserSending = named(new QCheckBox(QStringLiteral("Allows users to send to mailing lists"), page), "cbUserSending");

    auto* folder = new QGroupBox(QStringLiteral("Outlook Folder"), page);
    auto* f = new QHBoxLayout(folder);
    // Gets a copy of cbMailingListGroup's folder list from tmrFoldersTimer. OK refuses it empty
    // while user sending is on, and refuses it equal to the scanned folder while forwarding all.
    cbUserSendingFolder = editableBox("cbUserSendingFolder", folder);
    f->addWidget(new QLabel(QStringLiteral("User Message Folder:"), folder));
    f->addWidget(cbUserSendingFolder, 1);

    auto* which = new QGroupBox(QStringLiteral("Which Messages?"), page);
    auto* w = new QVBoxLayout(which);
    w->addWidget(new QLabel(QStringLiteral("Which messages should be forwarded?"), which));
    rbForwardAll = named(new QRadioButton(QStringLiteral("All messages in the above folder"), which), "rbForwardAll");
    rbForwardTagged = named(
        new QRadioButton(QStringLiteral("Messages with the text [LIST_NAME] in the subject"), which), "rbForwardTagged");
    exclusive(this, {rbForwardAll, rbForwardTagged});
    w->addWidget(rbForwardAll);
    w->addWidget(rbForwardTagged);

    auto* whom = new QGroupBox(QStringLiteral("Forward to List Category"), page);
    auto* t = new QVBoxLayout(whom);
    t->addWidget(new QLabel(QStringLiteral("How should the Mailing List Category be determined"), whom));
    rbForwardBySubject = named(new QRadioButton(QStringLiteral("From the Subject, e.g. '[LIST_NAME] My Feedback'"), whom),
                               "rbForwardBySubject");
    rbForwardByEmail = named(
        new QRadioButton(QStringLiteral("From the e-mail stem, e.g. 'LIST_NAME@yourdomain.example'"), whom),
        "rbForwardByEmail");
    rbForwardToAll = named(
        new QRadioButton(QStringLiteral("Ignore List Category, send to all users in the database"), whom), "rbForwardToAll");
    // Three buttons in one group; ForwardToWhom stores the choice as Email, All or Subject.
    exclusive(this, {rbForwardBySubject, rbForwardByEmail, rbForwardToAll});
    t->addWidget(rbForwardBySubject);
    t->addWidget(rbForwardByEmail);
    t->addWidget(rbForwardToAll);

    auto* other = new QGroupBox(QStringLiteral("Other"), page);
    auto* o = new QVBoxLayout(other);
    cbCheckUser = named(new QCheckBox(QStringLiteral("Check user exists in database and has sending rights"), other),
                        "cbCheckUser");
    cbDefaultNoUserSend = named(
        new QCheckBox(QStringLiteral("Do not allow users to send to the list until accepted"), other), "cbDefaultNoUserSend");
    o->addWidget(cbCheckUser);
    o->addWidget(cbDefaultNoUserSend);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(cbUserSending);
    for (QWidget* g : {static_cast<QWidget*>(folder), static_cast<QWidget*>(which), static_cast<QWidget*>(whom),
                       static_cast<QWidget*>(other)})
        l->addWidget(g);
    l->addStretch(1);
}

// Delivery Failure page: the subject strings that mark a failure, and the bounce count after which
// an address is removed.
void Tdlgoptions::buildDeliveryFailure() {
    QWidget* page = addPage(QStringLiteral("Delivery Failure"));
    auto* processing = new QGroupBox(QStringLiteral("Delivery Failure Processing"), page);
    auto* p = new QGridLayout(processing);
    cbFailedMail = named(new QCheckBox(QStringLiteral("Automatically process Delivery Failure messages"), processing),
                         "cbFailedMail");
    lblFailed = named(wrapped(QStringLiteral("Subject lines containing the following strings will be considered Delivery "
                                             "Failures:"),
                              processing),
                      "lblFailed");
    lbFailed = listBox("lbFailed", mdlFailed_, processing);
    // Default-constructed EditRules for the failure strings.
    btnEditFailed = editButton("btnEditFailed", processing, &RuleLists::failed, {});
    p->addWidget(cbFailedMail, 0, 0, 1, 2);
    p->addWidget(lblFailed, 1, 0, 1, 2);
    p->addWidget(lbFailed, 2, 0);
    p->addWidget(btnEditFailed, 2, 1, Qt::AlignTop);

    auto* removal = new QGroupBox(QStringLiteral("Removal of Erroneous Addresses"), page);
    cbBounceMax = named(new QCheckBox(QStringLiteral("Remove addresses that have bounced more than"), removal), "cbBounceMax");
    seBounceMax = named(new QSpinBox(removal), "seBounceMax");
    // Larger stored limits survive OK through takeNumber, as in the 5000 example above showNumber.
    seBounceMax->setRange(0, 999);
    auto* r = row({cbBounceMax, seBounceMax, new QLabel(QStringLiteral("times"), removal)});
    // row() returns a layout without a parent, so it is set on the group box afterwards.
    removal->setLayout(r);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(processing, 1);
    l->addWidget(removal);
}

// Exceptions page: the invalid-address switch with its own patterns, and the list of addresses
// never to be added.
void Tdlgoptions::buildExceptions() {
    QWidget* page = addPage(QStringLiteral("Exceptions"));
    auto* invalid = new QGroupBox(QStringLiteral("Invalid E-mail Address Checking"), page);
    auto* i = new QGridLayout(invalid);
    cbExcept = named(new QCheckBox(QStringLiteral("Do not allow the insertion of invalid addresses"), invalid), "cbExcept");
    lblExcept = named(
        wrapped(QStringLiteral("A standard set of rules decides whether an address is invalid.  You can add your own "
                               "patterns below: an address that contains one of them is not inserted and goes to the "
                               "error list."),
                invalid),
        "lblExcept");
    lbExcept = listBox("lbExcept", mdlExcept_, invalid);
    btnEditExcept = editButton("btnEditExcept", invalid, &RuleLists::except, {true, false, false, false});
    i->addWidget(cbExcept, 0, 0, 1, 2);
    i->addWidget(lblExcept, 1, 0, 1, 2);
    i->addWidget(lbExcept, 2, 0);
    i->addWidget(btnEditExcept, 2, 1, Qt::AlignTop);

    auto* blocked = new QGroupBox(QStringLiteral("Blocked Addresses"), page);
    auto* b = new QGridLayout(blocked);
    lbNever = listBox("lbNever", mdlNever_, blocked);
    // Same EditRules as the exception patterns above.
    btnEditNever = editButton("btnEditNever", blocked, &RuleLists::never, {true, false, false, false});
    b->addWidget(wrapped(QStringLiteral("Never allow the following addresses to be added to the mailing list:"), blocked),
                 0, 0, 1, 2);
    b->addWidget(lbNever, 1, 0);
    b->addWidget(btnEditNever, 1, 1, Qt::AlignTop);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(invalid, 1);
    l->addWidget(blocked, 1);
}

// Synonyms page: two lists, for subscribe and unsubscribe words, edited with the same rules and
// sharing the height equally.
void Tdlgoptions::buildSynonyms() {
    QWidget* page = addPage(QStringLiteral("Synonyms"));
    auto* subscribe = new QGroupBox(QStringLiteral("Subscribe Synonyms:"), page);
    auto* s = new QHBoxLayout(subscribe);
    lbAddstr = listBox("lbAddstr", mdlAddstr_, subscribe);
    btnEditAddstr = editButton("btnEditAddstr", subscribe, &RuleLists::addstr, {false, false, false, true});
    s->addWidget(lbAddstr, 1);
    s->addWidget(btnEditAddstr, 0, Qt::AlignTop);
    auto* unsubscribe = new QGroupBox(QStringLiteral("Unsubscribe Synonyms:"), page);
    auto* u = new QHBoxLayout(unsubscribe);
    lbRemstr = listBox("lbRemstr", mdlRemstr_, unsubscribe);
    btnEditRemstr = editButton("btnEditRemstr", unsubscribe, &RuleLists::remstr, {false, false, false, true});
    u->addWidget(lbRemstr, 1);
    u->addWidget(btnEditRemstr, 0, Qt::AlignTop);
    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(subscribe, 1);
    l->addWidget(unsubscribe, 1);
}

// Signature page: the signature text, which can be pasted or loaded from a file, and when it is
// added to sent mail.
void Tdlgoptions::buildSignature() {
    QWidget* page = addPage(QStringLiteral("Signature"));
    auto* signature = new QGroupBox(QStringLiteral("Signature"), page);
    auto* s = new QGridLayout(signature);
    s->addWidget(wrapped(QStringLiteral("If you would like a certain text to be added to the end of all e-mails that you "
                                        "send (excluding messages from users), then enter the text here:"),
                         signature),
                 0, 0, 1, 2);
    memSignature = named(new QPlainTextEdit(signature), "memSignature");
    btnPaste = named(new QPushButton(QStringLiteral("Paste"), signature), "btnPaste");
    btnLoad = named(new QPushButton(QStringLiteral("Load.."), signature), "btnLoad");
    // Paste inserts at the memo's cursor; Load replaces the whole text.
    connect(btnPaste, &QPushButton::clicked, this, &Tdlgoptions::btnPasteClick);
    connect(btnLoad, &QPushButton::clicked, this, &Tdlgoptions::btnLoadClick);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnPaste);
    buttons->addWidget(btnLoad);
    buttons->addStretch(1);
    s->addWidget(memSignature, 1, 0);
    s->addLayout(buttons, 1, 1);

    auto* when = new QGroupBox(QStringLiteral("Signature Options"), page);
    auto* w = new QVBoxLayout(when);
    w->addWidget(new QLabel(QStringLiteral("When should the signature be appended to your message?"), when));
    rbSignaturePrior = named(new QRadioButton(QStringLiteral("Display Signature in message editor"), when), "rbSignaturePrior");
    rbSignatureAfter = named(new QRadioButton(QStringLiteral("Add signature after commencing sending of messages"), when),
                             "rbSignatureAfter");
    exclusive(this, {rbSignaturePrior, rbSignatureAfter});
    w->addWidget(rbSignaturePrior);
    w->addWidget(rbSignatureAfter);

    auto* l = static_cast<QVBoxLayout*>(page->layout());
    l->addWidget(signature, 1);
    l->addWidget(when);
}

// Replaces each model's whole string list from ctx_.lists. It runs on every showValues and after
// each list edit, so the views always mirror the stored lists.
void Tdlgoptions::showLists() {
    const RuleLists& lists = ctx_.lists;
    mdlCategories_->setStringList(lists.cats.items());
    mdlFailed_->setStringList(lists.failed.items());
    mdlExcept_->setStringList(lists.except.items());
    mdlNever_->setStringList(lists.never.items());
    mdlAddstr_->setStringList(lists.addstr.items());
    mdlRemstr_->setStringList(lists.remstr.items());
}

// Copies settings to controls. Every control is set from ctx_, never from its previous state, so
// calling this again discards unsaved edits; number boxes and memos also record their shown values
// again here.
void Tdlgoptions::showValues() {
    const Settings& s = ctx_.settings;
    const RuleLists& lists = ctx_.lists;
    showLists();
    // The category drop-downs are refilled before their texts are set below, because setDropDown
    // keeps the old text and the setEditText calls then replace it.
    UpdateCategoryListBoxes();

    cbLoadAllRecords->setChecked(s.LoadAllRecords);
    cbNewBackupFileName->setChecked(s.newbackupfilename);
    cbLogLimit->setChecked(s.LogLimitOn);
    showNumber(seLogLimit, s.LogLimit);
    cbGuessSalutation->setChecked(s.GuessSalutation);
    cbAllowFromAddress->setChecked(s.allowfromaddressasentry);
    cbUpdateComments->setChecked(s.UpdateCommentsWhenEntryExists);
    // Shared is the inverse of DBExclusive.
    cbShared->setChecked(!s.DBExclusive);
    cbStrictChangeDetection->setChecked(s.StrictChangeDetection);

    cbMailingListGroup->setEditText(s.MailingListGroup);
    cbAutoScanStartUp->setChecked(s.AutoScanStartUp);
    cbAutoScanDelayed->setChecked(s.AutoScanDelayed);
    // Each radio pair is set by checking one side, and the group unchecks the other. Restrict
    // shows only when it is stored and the category list has entries, so an empty list always
    // shows All.
    showNumber(seAutoScanDelayedTime, s.AutoScanDelayedTime);
    (s.ScanAllEmailLines ? rbScanAllLines : rbScanFirstLines)->setChecked(true);
    (s.ProcessAsUnread ? rbMarkAsRead : rbDeleteMessages)->setChecked(true);

    (s.MultipleCategorySupport ? rbMultipleCategories : rbSingleCategory)->setChecked(true);
    (s.RestrictCategories && !lists.cats.isEmpty() ? rbRestrictCategories : rbAllCategories)->setChecked(true);
    (s.WrongCategoryIsError ? rbWrongCategoryIsError : rbChangeCategory)->setChecked(true);
    cbAlternativeCategory->setEditText(s.AlternativeCategory);
    cbDefaultCategory->setEditText(s.defaultcategory);

    // A send count of 1 selects separate mails; any other count selects multiple and shows it. For
    // example, 250 shows Multiple with 250, while 1 leaves the box at its previous number (500 the
    // first time).
    if (s.SendCount == 1) {
        rbSendSeparate->setChecked(true);
    } else {
        rbSendMultiple->setChecked(true);
        showNumber(seSendCount, s.SendCount);
    }
    // A delay of 0 means off: the box then shows 5 as a starting value, and takeLiveValues writes
    // 0 back while the box stays unchecked.
    cbStagger->setChecked(s.StaggerDelay > 0);
    showNumber(seStaggerDelay, s.StaggerDelay > 0 ? s.StaggerDelay : 5);
    edtDefaultToAddress->setText(s.DefaultToAddress);
    cbAcknowledge->setChecked(s.Acknowledge);

    cbSendAcknowledgement->setChecked(s.SendAcknowledgement);
    edtAckSubject->setText(s.AcknowledgementSubject);
    showText(memAckHeader, lists.ackHeader);
    showText(memAckFooter, lists.ackFooter);
    cbConfirmSubscriptions->setChecked(s.ConfirmSubscriptions);
    showNumber(seConfirmDays, s.ConfirmDays);
    // Only the first line of confirmSubject is shown, and value(0) gives an empty string for an
    // empty list. The shown text is recorded like the memos', so an untouched subject leaves the
    // list as stored.
    edtConfirmSubject->setText(lists.confirmSubject.value(0));
    edtConfirmSubject->setProperty("shown", edtConfirmSubject->text());
    showText(memConfirmText, lists.confirmText);

    cbUserSending->setChecked(s.UserSending);
    cbUserSendingFolder->setEditText(s.UserSendingFolder);
    (s.ForwardAll ? rbForwardAll : rbForwardTagged)->setChecked(true);
    // Compared without regard to case. Any other value, an empty one included, shows as Subject,
    // and takeLiveValues then writes Subject back.
    if (s.ForwardToWhom.compare(QLatin1String("Email"), Qt::CaseInsensitive) == 0)
        rbForwardByEmail->setChecked(true);
    else if (s.ForwardToWhom.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0)
        rbForwardToAll->setChecked(true);
    else
        rbForwardBySubject->setChecked(true);
    cbCheckUser->setChecked(s.CheckUser);
    cbDefaultNoUserSend->setChecked(s.DefaultNoUserSend);

    cbFailedMail->setChecked(s.FailedMail);
    cbBounceMax->setChecked(s.BounceMaxOn);
    showNumber(seBounceMax, s.BounceMax);

    cbExcept->setChecked(s.Except);

    showText(memSignature, lists.signature);
    (s.AddSignaturePrior ? rbSignaturePrior : rbSignatureAfter)->setChecked(true);
    // Runs once more at the end, because the toggled handlers fired above while other controls
    // still held their old states.
    updateEnabled();
}

// Copies controls back to settings, for the values OK and the close box share. Category support,
// the restriction, the send count, the scanned folder and the database choices are not taken here;
// btnOKClick sets them itself, so the close box leaves them as stored.
void Tdlgoptions::takeLiveValues() {
    Settings& s = ctx_.settings;
    RuleLists& lists = ctx_.lists;
    s.LoadAllRecords = cbLoadAllRecords->isChecked();
    s.newbackupfilename = cbNewBackupFileName->isChecked();
    s.LogLimitOn = cbLogLimit->isChecked();
    // Returns the stored limit when the box was not touched; see showNumber.
    s.LogLimit = takeNumber(seLogLimit);
    s.GuessSalutation = cbGuessSalutation->isChecked();
    s.allowfromaddressasentry = cbAllowFromAddress->isChecked();
    s.UpdateCommentsWhenEntryExists = cbUpdateComments->isChecked();

    s.AutoScanStartUp = cbAutoScanStartUp->isChecked();
    s.AutoScanDelayed = cbAutoScanDelayed->isChecked();
    s.AutoScanDelayedTime = takeNumber(seAutoScanDelayedTime);
    s.ScanAllEmailLines = rbScanAllLines->isChecked();
    s.ProcessAsUnread = rbMarkAsRead->isChecked();

    s.WrongCategoryIsError = rbWrongCategoryIsError->isChecked();
    // An empty category box stands for what loading would make of it.
    s.defaultcategory = cbDefaultCategory->currentText();
    if (s.defaultcategory.isEmpty()) s.defaultcategory = QStringLiteral("Default");
    s.AlternativeCategory = cbAlternativeCategory->currentText();
    if (s.AlternativeCategory.isEmpty()) s.AlternativeCategory = s.defaultcategory;

    // An unchecked stagger box writes 0 whatever the number box says; a checked one takes the box
    // through takeNumber.
    s.StaggerDelay = cbStagger->isChecked() ? takeNumber(seStaggerDelay) : 0;
    s.DefaultToAddress = edtDefaultToAddress->text();
    s.Acknowledge = cbAcknowledge->isChecked();

    s.SendAcknowledgement = cbSendAcknowledgement->isChecked();
    s.AcknowledgementSubject = edtAckSubject->text();
    takeText(memAckHeader, lists.ackHeader);
    takeText(memAckFooter, lists.ackFooter);
    s.ConfirmSubscriptions = cbConfirmSubscriptions->isChecked();
    // Fewer than one day is refused by OK; the stored number stays.
    if (seConfirmDays->value() >= 1) s.ConfirmDays = takeNumber(seConfirmDays);
    // Works like takeText for the one-line subject: an edit replaces the whole list with that
    // single line, and no edit leaves the list as stored.
    if (edtConfirmSubject->text() != edtConfirmSubject->property("shown").toString()) {
        lists.confirmSubject = QStringList{edtConfirmSubject->text()};
        edtConfirmSubject->setProperty("shown", edtConfirmSubject->text());
    }
    takeText(memConfirmText, lists.confirmText);

    s.UserSending = cbUserSending->isChecked();
    s.UserSendingFolder = cbUserSendingFolder->currentText();
    s.ForwardAll = rbForwardAll->isChecked();
    // The three buttons map back to the strings showValues recognises.
    s.ForwardToWhom = rbForwardByEmail->isChecked() ? QStringLiteral("Email")
                      : rbForwardToAll->isChecked() ? QStringLiteral("All")
                                                    : QStringLiteral("Subject");
    s.CheckUser = cbCheckUser->isChecked();
    s.DefaultNoUserSend = cbDefaultNoUserSend->isChecked();

    s.FailedMail = cbFailedMail->isChecked();
    s.BounceMaxOn = cbBounceMax->isChecked();
    s.BounceMax = takeNumber(seBounceMax);

    s.Except = cbExcept->isChecked();

    takeText(memSignature, lists.signature);
    s.AddSignaturePrior = rbSignaturePrior->isChecked();
}

// Sets each dependent control's enabled state from the current check states alone, so it can run
// any number of times and in any order.
void Tdlgoptions::updateEnabled() {
    seLogLimit->setEnabled(cbLogLimit->isChecked());
    seAutoScanDelayedTime->setEnabled(cbAutoScanDelayed->isChecked());
    // The category list, its edit button and the wrong-category choices follow Restrict; the
    // alternative box needs both Restrict and Change.
    const bool restrict = rbRestrictCategories->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lbCategories), static_cast<QWidget*>(btnEditCategories),
                       static_cast<QWidget*>(lblWrongCategory), static_cast<QWidget*>(rbWrongCategoryIsError),
                       static_cast<QWidget*>(rbChangeCategory)})
        w->setEnabled(restrict);
    cbAlternativeCategory->setEnabled(restrict && rbChangeCategory->isChecked());
    const bool multiple = rbSendMultiple->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lblSendCountHint), static_cast<QWidget*>(lblSendCount),
                       static_cast<QWidget*>(seSendCount)})
        w->setEnabled(multiple);
    seStaggerDelay->setEnabled(cbStagger->isChecked());
    // Whole group boxes are switched here, so every control inside them follows.
    gbAckText->setEnabled(cbSendAcknowledgement->isChecked());
    seConfirmDays->setEnabled(cbConfirmSubscriptions->isChecked());
    gbConfirmText->setEnabled(cbConfirmSubscriptions->isChecked());
    // The folder box, both forwarding choices and both sender checks follow the user-sending
    // switch.
    const bool users = cbUserSending->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(cbUserSendingFolder), static_cast<QWidget*>(rbForwardAll),
                       static_cast<QWidget*>(rbForwardTagged), static_cast<QWidget*>(rbForwardBySubject),
                       static_cast<QWidget*>(rbForwardByEmail), static_cast<QWidget*>(rbForwardToAll),
                       static_cast<QWidget*>(cbCheckUser), static_cast<QWidget*>(cbDefaultNoUserSend)})
        w->setEnabled(users);
    // The failure label, list and edit button follow cbFailedMail; the exception trio below
    // follows cbExcept the same way.
    for (QWidget* w : {static_cast<QWidget*>(lblFailed), static_cast<QWidget*>(lbFailed),
                       static_cast<QWidget*>(btnEditFailed)})
        w->setEnabled(cbFailedMail->isChecked());
    seBounceMax->setEnabled(cbBounceMax->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(lblExcept), static_cast<QWidget*>(lbExcept),
                       static_cast<QWidget*>(btnEditExcept)})
        w->setEnabled(cbExcept->isChecked());
}

// Both category drop-downs offer the current category list and keep whatever the operator typed.
void Tdlgoptions::UpdateCategoryListBoxes() {
    setDropDown(cbDefaultCategory, ctx_.lists.cats.items());
    setDropDown(cbAlternativeCategory, ctx_.lists.cats.items());
}

void Tdlgoptions::EditEntries(RuleList& list, const EditRules& rules) {
    ::mv::EditEntries(list, rules, ctx_.lists.cats, ctx_.ui.prompter, [this] { UpdateCategoryListBoxes(); }, this);
    showLists();
}

void Tdlgoptions::showEvent(QShowEvent* e) {
    // Refills all controls each time the dialog is shown, so a reused dialog shows the stored
    // state; after the close box that includes the changes it took.
    showValues();
    QDialog::showEvent(e);
    // currentChanged does not fire for a page that is already current, so the opening page is
    // reported here.
    pageShown(pcOptions->currentIndex());
}

void Tdlgoptions::pageShown(int index) {
    // Only the two pages with folder boxes start a scan, only while cbMailingListGroup has no
    // items (no scan yet, or a failed one) and none is pending; a successful scan fills it, so
    // later visits do nothing.
    if ((index == Scanning || index == UserSending) && cbMailingListGroup->count() == 0 && !tmrFolders->isActive())
        tmrFolders->start();
}

void Tdlgoptions::tmrFoldersTimer() {
    tmrFolders->stop();
    // The drop-down is emptied first, so after a failure count() stays 0 and pageShown tries again
    // on the next visit.
    setDropDown(cbMailingListGroup, {});
    QStringList names;
    QString failure;
    {
        // The busy cursor lives only for this block, so it is restored before any error message
        // appears.
        ui::BusyCursor busy(ctx_.ui.cursor);
        const Settings& s = ctx_.settings;
        try {
            const mail::Namespace ns = mail::Namespace::open(ctx_.mail);
            const mail::FolderList stores = ns.Folders();
            std::optional<mail::Folder> root;
            try {
                // <Root> selects the first store by its 1-based index, an empty RootFolder falls
                // back to a store named Personal Folders, and any other value is looked up by
                // name.
                if (s.RootFolder == QLatin1String("<Root>"))
                    root = stores.Item(1);
                else
                    root = stores.Item(s.RootFolder.isEmpty() ? QStringLiteral("Personal Folders") : s.RootFolder);
            } catch (const mail::MailError&) {
                // Failing to find the root store is reported with this fixed text and leaves root
                // empty, so no folders are read.
                failure = QStringLiteral("Er");
            }
            if (root) {
                const mail::FolderList folders = root->Folders();
                // Folder lists are indexed from 1 to Count inclusive; only the root's direct
                // subfolders are listed.
                for (int i = 1; i <= folders.Count(); ++i) names << folders.Item(i).Name();
            }
        } catch (const mail::MailError& e) {
            // Any other mail failure, from opening the namespace or reading folders, carries its
            // own message, and names gathered so far are dropped by the return below.
            failure = e.message();
        }
    }
    if (!failure.isEmpty()) {
        // The lists stay empty, to be tried again when one of the two pages is shown next.
        ctx_.ui.prompter.error(failure);
        return;
    }
    setDropDown(cbMailingListGroup, names);
    // The user-sending box gets a copy of the same list, read back from the first box.
    setDropDown(cbUserSendingFolder, dropDown(cbMailingListGroup));
}

// Failed checks only set keepOpen: the values are still taken, applied and saved, and the dialog
// stays on the page of the last failing check.
void Tdlgoptions::btnOKClick() {
    Settings& s = ctx_.settings;
    ui::Prompter& prompter = ctx_.ui.prompter;
    bool keepOpen = false;
    // 1, 2: the user-sending folder.
    const QString userFolder = cbUserSendingFolder->currentText();
    // The empty-folder check comes first; the same-folder check runs only for a folder that is not
    // empty.
    if (cbUserSending->isChecked() && userFolder.isEmpty()) {
        prompter.information(QStringLiteral("You have set the option to allow users to send messages to your list, but "
                                            "have not specified which folder to scan!"));
        pcOptions->setCurrentIndex(UserSending);
        keepOpen = true;
    } else if (cbUserSending->isChecked() && rbForwardAll->isChecked() && userFolder == cbMailingListGroup->currentText()) {
        prompter.information(QStringLiteral("You have set the option to forward all user messages in the folder '") +
                             userFolder +
                             QStringLiteral("'.  However this is the same folder that you have selected to scan for "
                                            "Subscribe/Unsuscribe messages.  ") +
                             QStringLiteral("This would cause all Subscribe/Unsubscribe messages to be forwarded to your "
                                            "mailing list.  Please select a new folder!"));
        pcOptions->setCurrentIndex(UserSending);
        keepOpen = true;
    }
    // Independent of the folder checks, so both messages can appear in one click, and the
    // Acknowledge page is the one left showing.
    if (seConfirmDays->value() < 1) {
        prompter.information(QStringLiteral("Unconfirmed subscription requests must be kept for at least 1 day!"));
        pcOptions->setCurrentIndex(Acknowledge);
        keepOpen = true;
    }
    // Taken before the steps below, which read the fresh settings, such as LoadAllRecords.
    takeLiveValues();
    // 3. The cached display at once.
    if (ctx_.applyLoadAllRecords) ctx_.applyLoadAllRecords(s.LoadAllRecords);
    // 4. The database choices take effect at the next start.
    if (cbShared->isChecked() == s.DBExclusive || cbStrictChangeDetection->isChecked() != s.StrictChangeDetection) {
        prompter.information(QStringLiteral("The changes to the database settings you have made will not take effect "
                                            "until you restart the application!"));
        s.DBExclusive = !cbShared->isChecked();
        s.StrictChangeDetection = cbStrictChangeDetection->isChecked();
    }
    // 5.
    s.SendCount = rbSendSeparate->isChecked() ? 1 : takeNumber(seSendCount);
    // 6. The category boxes show what is stored.
    cbDefaultCategory->setEditText(s.defaultcategory);
    cbAlternativeCategory->setEditText(s.AlternativeCategory);
    // 7 to 9.
    s.MultipleCategorySupport = rbMultipleCategories->isChecked();
    // The restriction is stored only with a non-empty category list, the same way showValues
    // displays it.
    s.RestrictCategories = rbRestrictCategories->isChecked() && !ctx_.lists.cats.isEmpty();
    s.MailingListGroup = cbMailingListGroup->currentText();
    // 10.
    if (ctx_.SaveEntries) ctx_.SaveEntries();
    if (!keepOpen) accept();
}

void Tdlgoptions::btnCancelClick() {
    // Reloads through the hook when it is set, redisplays, and closes through QDialog::reject
    // directly, past this class's reject, so nothing is taken from the controls.
    if (ctx_.Loadentries) ctx_.Loadentries();
    showValues();
    QDialog::reject();
}

void Tdlgoptions::reject() {
    // The window's close box: the controls keep the operator's changes for the run.
    takeLiveValues();
    QDialog::reject();
}

void Tdlgoptions::keyPressEvent(QKeyEvent* e) {
    // QDialog maps a plain Escape to reject, which here would keep the edits; sending it to the
    // Cancel button reloads instead. Escape with modifiers falls through to QDialog.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The help context is kHelpContext plus the current page index, so the fourth page (index 3) asks
// for kHelpContext + 3.
void Tdlgoptions::btnHelpClick() { ctx_.ui.shell.showHelp(kHelpContext + pcOptions->currentIndex()); }

void Tdlgoptions::btnAdvancedClick() {
    TdlgAdvancedSettings dlg(ctx_.settings, ctx_.ui.shell, this);
    // Runs modally over this dialog with the settings and the shell.
    dlg.exec();
}

void Tdlgoptions::btnPasteClick() {
    // An empty text gives a message and changes nothing; otherwise it is inserted at the memo's
    // cursor, replacing any selection.
    const QString text = ctx_.ui.clipboard.text();
    if (text.isEmpty()) {
        ctx_.ui.prompter.information(QStringLiteral("Clipboard does not contain text!"));
        return;
    }
    memSignature->insertPlainText(text);
}

void Tdlgoptions::btnLoadClick() {
    const QString file = ctx_.ui.files.openFileName(QString(), QStringLiteral("Text Files (*.txt)|*.txt"), QString());
    // An empty name means no file was chosen.
    if (file.isEmpty()) return;
    try {
        const QStringList lines = readLines(file);
        // The memo's shown property is not updated here, so takeText sees the loaded text as
        // changed and stores it at OK or close.
        memSignature->setPlainText(lines.join(QLatin1Char('\n')));
    } catch (const FileError&) {
        // A failed read leaves the memo as it was.
        ctx_.ui.prompter.information(QStringLiteral("Load Error"));
    }
}

}  // namespace mv
