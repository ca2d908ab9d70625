#include "transfer/forms/import.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "processing/ProcessingContext.h"
#include "transfer/ImportMultiColumn.h"
#include "transfer/forms/Import2.h"

namespace mv {

TdlgImport::TdlgImport(ProcessingContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("dlgImport"));
    setWindowTitle(QStringLiteral("Import E-mail Addresses"));
    dlgimport2 = new Tdlgimport2(ctx, this);

    edtfile = new QLineEdit(this);
    edtfile->setObjectName(QStringLiteral("edtfile"));
    edtfile->setReadOnly(true);
    btnbrowse = new QPushButton(QStringLiteral("Browse.."), this);
    btnbrowse->setObjectName(QStringLiteral("btnbrowse"));
    rdbSingleColumn =
        new QRadioButton(QStringLiteral("File only contains a single column of e-mail addresses"), this);
    rdbSingleColumn->setObjectName(QStringLiteral("rdbSingleColumn"));
    rdbmultiplecategories = new QRadioButton(QStringLiteral("File contains multiple columns"), this);
    rdbmultiplecategories->setObjectName(QStringLiteral("rdbmultiplecategories"));
    auto* modes = new QButtonGroup(this);
    modes->addButton(rdbSingleColumn);
    modes->addButton(rdbmultiplecategories);
    rdbSingleColumn->setChecked(true);
    edtcategory = new QComboBox(this);
    edtcategory->setObjectName(QStringLiteral("edtcategory"));
    edtcategory->setEditable(true);
    edtcategory->setInsertPolicy(QComboBox::NoInsert);
    btnEditSettings = new QPushButton(QStringLiteral("Edit Settings.."), this);
    btnEditSettings->setObjectName(QStringLiteral("btnEditSettings"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("File:"), this), 0, 0);
    grid->addWidget(edtfile, 0, 1);
    grid->addWidget(btnbrowse, 0, 2);
    grid->addWidget(rdbSingleColumn, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Add to Category:"), this), 2, 0);
    grid->addWidget(edtcategory, 2, 1);
    grid->addWidget(rdbmultiplecategories, 3, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Import Settings:"), this), 4, 0);
    grid->addWidget(btnEditSettings, 4, 1, Qt::AlignLeft);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(bottom);

    connect(btnbrowse, &QPushButton::clicked, this, &TdlgImport::btnbrowseClick);
    connect(rdbSingleColumn, &QRadioButton::toggled, this, &TdlgImport::rdbSingleColumnClick);
    connect(edtfile, &QLineEdit::textChanged, this, &TdlgImport::edtfileChange);
    connect(btnEditSettings, &QPushButton::clicked, this, &TdlgImport::btnEditSettingsClick);
    connect(btnOK, &QPushButton::clicked, this, &TdlgImport::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ctx_.ui.shell.showHelp(23); });
    FormShow();
}

void TdlgImport::FormShow() {
    edtcategory->clear();
    edtcategory->addItems(ctx_.lists.cats.items());
    edtcategory->setCurrentText(ctx_.settings.defaultcategory);
    dlgimport2->edtdelimit->setText(QStringLiteral(","));
    btnOK->setEnabled(!edtfile->text().isEmpty());
    rdbSingleColumnClick();
}

void TdlgImport::btnbrowseClick() {
    const QString file = ctx_.ui.files.openFileName(
        QStringLiteral("Open"), QStringLiteral("Comma-delimited Files (*.csv,*.txt)|*.csv;*.txt"), edtfile->text());
    if (!file.isEmpty()) edtfile->setText(file);
}

void TdlgImport::rdbSingleColumnClick() {
    const bool single = rdbSingleColumn->isChecked();
    edtcategory->setEnabled(single);
    btnEditSettings->setEnabled(!single);
}

void TdlgImport::edtfileChange() {
    dlgimport2->importFile = edtfile->text();
    dlgimport2->forgetExamples();
    btnOK->setEnabled(!edtfile->text().isEmpty());
}

void TdlgImport::btnEditSettingsClick() {
    dlgimport2->exec();
}

void TdlgImport::btnOKClick() {
    ImportChoice c;
    c.file = edtfile->text();
    c.singleColumn = rdbSingleColumn->isChecked();
    c.category = edtcategory->currentText();
    c.delimiter = dlgimport2->edtdelimit->text();
    c.headerRow = dlgimport2->chkheaderrow->isChecked();
    // Never opened, the mapping dialog leaves the default mapping of the file's columns.
    c.mapping = dlgimport2->mapping();
    const ImportRun run = importAddressFile(ctx_, c);
    if (!run.keepOpen) accept();
}

}  // namespace mv
