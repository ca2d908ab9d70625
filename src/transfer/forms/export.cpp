/*
 * Builds the export dialog and hands its choices to exportlist. The file name can come only from
 * the Save.. button, because the edit box is read-only. The fields are six checkable rows in
 * importTargetNames order, and fields() reads them back by position.
 */
#include "transfer/forms/export.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "processing/ProcessingContext.h"
#include "transfer/ImportMultiColumn.h"

namespace mv {

TdlgExport::TdlgExport(ProcessingContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("dlgExport"));
    setWindowTitle(QStringLiteral("Export E-mail List"));
    edtfile = new QLineEdit(this);
    edtfile->setObjectName(QStringLiteral("edtfile"));
    edtfile->setReadOnly(true);
    btnSave = new QPushButton(QStringLiteral("Save.."), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    cbxFields = new QListWidget(this);
    cbxFields->setObjectName(QStringLiteral("cbxFields"));
    // All six rows start unchecked, and their order must stay that of importTargetNames, because
    // fields() reads them by index.
    for (const QString& name : importTargetNames()) {
        auto* item = new QListWidgetItem(name, cbxFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    edtdelimit = new QLineEdit(QStringLiteral(","), this);
    edtdelimit->setObjectName(QStringLiteral("edtdelimit"));
    // The delimiter is at most one character, and it goes to exportlist as typed, so it can also
    // be empty.
    edtdelimit->setMaxLength(1);
    btnok = new QPushButton(QStringLiteral("OK"), this);
    btnok->setObjectName(QStringLiteral("btnok"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("File:"), this), 0, 0);
    grid->addWidget(edtfile, 0, 1);
    grid->addWidget(btnSave, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Fields:"), this), 1, 0, Qt::AlignTop);
    grid->addWidget(cbxFields, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Delimiter:"), this), 2, 0);
    grid->addWidget(edtdelimit, 2, 1, Qt::AlignLeft);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnok);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(bottom);

    connect(btnSave, &QPushButton::clicked, this, &TdlgExport::saveClick);
    connect(btnok, &QPushButton::clicked, this, &TdlgExport::btnokClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ctx_.ui.shell.showHelp(21); });
}

void TdlgExport::saveClick() {
    const QString file = ctx_.ui.files.saveFileName(
        QStringLiteral("Save"), QStringLiteral("Comma-delimited Files (*.csv)|*.csv|Text File (*.txt)|*.txt"),
        edtfile->text());
    if (!file.isEmpty()) edtfile->setText(file);
}

ExportFields TdlgExport::fields() const {
    // Example: ticking E-mail and Comments (rows 0 and 4) gives {true, false, false, false, true,
    // false}.
    auto on = [this](int row) { return cbxFields->item(row)->checkState() == Qt::Checked; };
    return ExportFields{on(0), on(1), on(2), on(3), on(4), on(5)};
}

void TdlgExport::btnokClick() {
    // The dialog closes as soon as exportlist returns, whatever the boxes held.
    exportlist(ctx_, edtfile->text(), edtdelimit->text(), fields());
    accept();
}

}  // namespace mv
