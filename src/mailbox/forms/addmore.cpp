#include "mailbox/forms/addmore.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/TextFile.h"
#include "mailbox/ProcessEntries.h"
#include "processing/ProcessingContext.h"

namespace mv {

namespace {
QComboBox* categoryBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(160);
    return box;
}
}  // namespace

TdlgEnterMore::TdlgEnterMore(ProcessingContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("dlgEnterMore"));
    setWindowTitle(QStringLiteral("Enter Addresses"));
    resize(560, 480);

    auto* prompt =
        new QLabel(QStringLiteral("Please enter the e-mail addresses you would like to process:"), this);
    memin = new QPlainTextEdit(this);
    memin->setObjectName(QStringLiteral("memin"));
    memin->setLineWrapMode(QPlainTextEdit::NoWrap);
    memin->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnPaste = new QPushButton(QStringLiteral("Paste"), this);
    btnPaste->setObjectName(QStringLiteral("btnPaste"));
    btnPaste->setToolTip(QStringLiteral("Paste a list of e-mail addresses from the clipboard"));
    btnLoad = new QPushButton(QStringLiteral("Load.."), this);
    btnLoad->setObjectName(QStringLiteral("btnLoad"));
    btnLoad->setToolTip(QStringLiteral("Load a list of e-mail addresses from a file"));
    auto* side = new QVBoxLayout;
    side->addWidget(btnPaste);
    side->addWidget(btnLoad);
    side->addStretch(1);
    auto* input = new QHBoxLayout;
    input->addWidget(memin, 1);
    input->addLayout(side);

    auto* how = new QGroupBox(QStringLiteral("How should these addresses be processed?"), this);
    how->setObjectName(QStringLiteral("grpprocess"));
    rdbadd = new QRadioButton(QStringLiteral("Add to Mailing List"), how);
    rdbadd->setObjectName(QStringLiteral("rdbadd"));
    lblcategory = new QLabel(QStringLiteral("Category:"), how);
    lblcategory->setObjectName(QStringLiteral("lblcategory"));
    edtcategory = categoryBox(how, "edtcategory");
    rdbremove = new QRadioButton(QStringLiteral("Remove from Mailing List"), how);
    rdbremove->setObjectName(QStringLiteral("rdbremove"));
    rdbremoveall = new QRadioButton(QStringLiteral("All Categories"), how);
    rdbremoveall->setObjectName(QStringLiteral("rdbremoveall"));
    rdbremovecat = new QRadioButton(QStringLiteral("Category:"), how);
    rdbremovecat->setObjectName(QStringLiteral("rdbremovecat"));
    edtremovecat = categoryBox(how, "edtremovecat");
    rdbbounce = new QRadioButton(QStringLiteral("Process as Undeliverable"), how);
    rdbbounce->setObjectName(QStringLiteral("rdbbounce"));
    btnProcessAll = new QPushButton(QStringLiteral("Process Entries"), how);
    btnProcessAll->setObjectName(QStringLiteral("btnProcessAll"));
    btnProcessAll->setToolTip(QStringLiteral("Start processing of the entries listed above"));

    auto* actions = new QButtonGroup(this);
    actions->addButton(rdbadd);
    actions->addButton(rdbremove);
    actions->addButton(rdbbounce);
    auto* removal = new QButtonGroup(this);
    removal->addButton(rdbremoveall);
    removal->addButton(rdbremovecat);
    rdbadd->setChecked(true);
    rdbremoveall->setChecked(true);

    auto* grid = new QGridLayout(how);
    grid->addWidget(rdbadd, 0, 0, 1, 3);
    grid->addWidget(lblcategory, 1, 1);
    grid->addWidget(edtcategory, 1, 2);
    grid->addWidget(rdbremove, 2, 0, 1, 3);
    grid->addWidget(rdbremoveall, 3, 1, 1, 2);
    grid->addWidget(rdbremovecat, 4, 1);
    grid->addWidget(edtremovecat, 4, 2);
    grid->addWidget(rdbbounce, 5, 0, 1, 3);
    grid->addWidget(btnProcessAll, 6, 2, Qt::AlignRight);
    grid->setColumnMinimumWidth(0, 16);
    grid->setColumnStretch(2, 1);

    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    BitBtn2 = new QPushButton(QStringLiteral("Help"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    bottom->addWidget(BitBtn2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addLayout(input, 1);
    layout->addWidget(how);
    layout->addLayout(bottom);

    connect(btnPaste, &QPushButton::clicked, this, &TdlgEnterMore::btnPasteClick);
    connect(btnLoad, &QPushButton::clicked, this, &TdlgEnterMore::btnLoadClick);
    for (QRadioButton* b : {rdbadd, rdbremove, rdbbounce, rdbremoveall, rdbremovecat})
        connect(b, &QRadioButton::toggled, this, &TdlgEnterMore::rdbremoveallClick);
    connect(btnProcessAll, &QPushButton::clicked, this, &TdlgEnterMore::btnProcessAllClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn2, &QPushButton::clicked, this, &TdlgEnterMore::BitBtn2Click);

    FormShow();
}

void TdlgEnterMore::FormShow() {
    for (QComboBox* box : {edtcategory, edtremovecat}) {
        box->clear();
        box->addItems(ctx_.lists.cats.items());
        box->setCurrentText(QString());
    }
    edtcategory->setCurrentText(ctx_.settings.defaultcategory);
    rdbremoveallClick();
}

void TdlgEnterMore::btnPasteClick() {
    const QString text = ctx_.ui.clipboard.text();
    if (text.isNull()) {
        ctx_.ui.prompter.information(QStringLiteral("Clipboard does not contain text!"));
        return;
    }
    memin->insertPlainText(text);
}

void TdlgEnterMore::btnLoadClick() {
    const QString file = ctx_.ui.files.openFileName(
        QStringLiteral("Open"), QStringLiteral("Text Files (*.csv,*.txt)|*.csv;*.txt"), QString());
    if (file.isEmpty()) return;
    try {
        memin->setPlainText(readLines(file).join(QLatin1Char('\n')));
    } catch (const FileError&) {
        ctx_.ui.prompter.error(QStringLiteral("Load Error"));
    }
}

// The category boxes follow the processing choice.
void TdlgEnterMore::rdbremoveallClick() {
    const bool add = rdbadd->isChecked();
    const bool remove = rdbremove->isChecked();
    lblcategory->setEnabled(add);
    edtcategory->setEnabled(add);
    rdbremoveall->setEnabled(remove);
    rdbremovecat->setEnabled(remove);
    edtremovecat->setEnabled(remove && rdbremovecat->isChecked());
}

ProcessingChoice TdlgEnterMore::choice() const {
    ProcessingChoice c;
    c.mode = rdbremove->isChecked()   ? ProcessingChoice::Mode::Remove
             : rdbbounce->isChecked() ? ProcessingChoice::Mode::Bounce
                                      : ProcessingChoice::Mode::Add;
    c.addCategory = edtcategory->currentText();
    c.removeFromCategory = rdbremovecat->isChecked();
    c.removeCategory = edtremovecat->currentText();
    return c;
}

void TdlgEnterMore::btnProcessAllClick() {
    const QStringList lines = splitLines(memin->toPlainText());
    if (!ProcessEntries(ctx_, choice(), lines, kManualEntryLabel)) return;
    memin->clear();
}

bool TdlgEnterMore::FormCloseQuery() {
    if (memin->toPlainText().size() <= 5) return true;
    return ctx_.ui.prompter.yes(
        ui::Icon::Confirmation,
        QStringLiteral(
            "You still have entries that you have not processed.  Are you sure you want to close?"));
}

void TdlgEnterMore::reject() {
    if (FormCloseQuery()) QDialog::reject();
}

void TdlgEnterMore::BitBtn2Click() {
    ctx_.ui.shell.showHelp(19);
}

}  // namespace mv
