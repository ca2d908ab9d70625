/*
 * Manual entry dialog: the operator fills a plain-text list by typing, pasting or loading a file,
 * and ProcessingChoiceBox applies the chosen action to its lines. The dialog takes the box's
 * control pointers as its own members and hands choice, processing and the close question to it.
 * Every reject goes through FormCloseQuery, so closing with entries still in the list asks first.
 */
#include "mailbox/forms/addmore.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "records/TextFile.h"
#include "mailbox/ProcessEntries.h"
#include "mailbox/forms/ProcessingChoiceBox.h"
#include "processing/ProcessingContext.h"

namespace mv {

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
    choices_ = new ProcessingChoiceBox(how);
    // Copies only the ProcessingControls part, so the dialog's own rdbadd to btnProcessAll point
    // at the widgets the box created; this must come before the connect of btnProcessAll below,
    // which would otherwise get a null pointer.
    static_cast<ProcessingControls&>(*this) = *choices_;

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
    connect(btnProcessAll, &QPushButton::clicked, this, &TdlgEnterMore::btnProcessAllClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn2, &QPushButton::clicked, this, &TdlgEnterMore::BitBtn2Click);

    // Fills the category boxes at once, while the dialog is built.
    FormShow();
}

void TdlgEnterMore::FormShow() {
    choices_->fill(ctx_.lists.cats.items(), ctx_.settings.defaultcategory);
}

void TdlgEnterMore::btnPasteClick() {
    const QString text = ctx_.ui.clipboard.text();
    // A null string means the clipboard held no text; an empty but non-null text is inserted and
    // changes nothing.
    if (text.isNull()) {
        ctx_.ui.prompter.information(QStringLiteral("Clipboard does not contain text!"));
        return;
    }
    // Inserts at the cursor, so pasted addresses join those already in the list.
    memin->insertPlainText(text);
}

void TdlgEnterMore::btnLoadClick() {
    const QString file = ctx_.ui.files.openFileName(
        QStringLiteral("Open"), QStringLiteral("Text Files (*.csv,*.txt)|*.csv;*.txt"), QString());
    // An empty name means the file dialog was cancelled.
    if (file.isEmpty()) return;
    try {
        // Replaces the whole list with the file's lines; on FileError the list is left as it was.
        memin->setPlainText(readLines(file).join(QLatin1Char('\n')));
    } catch (const FileError&) {
        ctx_.ui.prompter.error(QStringLiteral("Load Error"));
    }
}

ProcessingChoice TdlgEnterMore::choice() const { return choices_->choice(); }

void TdlgEnterMore::btnProcessAllClick() { choices_->processAll(ctx_, memin, kManualEntryLabel); }

bool TdlgEnterMore::FormCloseQuery() { return ProcessingChoiceBox::mayClose(ctx_.ui.prompter, memin); }

void TdlgEnterMore::reject() {
    // Escape, the Close button and closing the window all reach reject in QDialog, so each asks
    // the close question first and the dialog stays open on "no".
    if (FormCloseQuery()) QDialog::reject();
}

void TdlgEnterMore::BitBtn2Click() {
    ctx_.ui.shell.showHelp(19);
}

}  // namespace mv
