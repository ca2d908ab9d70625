/*
 * Builds the reprocess dialog, prefilled from a parsed error line, and reads the corrected request
 * back. request() gives the chosen action, the address and the category text, and ignoreRules()
 * gives the check box. OK stays disabled while the address box is empty.
 */
#include "processing/forms/reproc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "processing/ErrorLines.h"

namespace mv {

Tdlgreprocess::Tdlgreprocess(const QStringList& categories, const ReprocessRequest& r, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgreprocess"));
    setWindowTitle(QStringLiteral("Reprocess Entry"));

    auto* action = new QGroupBox(QStringLiteral("Action:"), this);
    action->setObjectName(QStringLiteral("grpaction"));
    rdbadd = new QRadioButton(QStringLiteral("Add E-mail Address"), action);
    rdbadd->setObjectName(QStringLiteral("rdbadd"));
    rdbremove = new QRadioButton(QStringLiteral("Remove E-mail Address"), action);
    rdbremove->setObjectName(QStringLiteral("rdbremove"));
    auto* actionLayout = new QVBoxLayout(action);
    actionLayout->addWidget(rdbadd);
    actionLayout->addWidget(rdbremove);

    edtemail = new QLineEdit(this);
    edtemail->setObjectName(QStringLiteral("edtemail"));
    cmbcategory = new QComboBox(this);
    cmbcategory->setObjectName(QStringLiteral("cmbcategory"));
    cmbcategory->setEditable(true);
    // With NoInsert, a typed category is returned by currentText but never added to the list.
    cmbcategory->setInsertPolicy(QComboBox::NoInsert);
    cmbcategory->addItems(categories);
    chkignorerules = new QCheckBox(QStringLiteral("Ignore All Rules"), this);
    chkignorerules->setObjectName(QStringLiteral("chkignorerules"));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("E-mail"), edtemail);
    fields->addRow(QStringLiteral("Category"), cmbcategory);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(action);
    layout->addLayout(fields);
    layout->addWidget(chkignorerules);
    layout->addLayout(buttons);

    // Connected before the fields are filled, so a non-empty address already fires it once.
    connect(edtemail, &QLineEdit::textChanged, this, &Tdlgreprocess::edtemailChange);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    (r.add ? rdbadd : rdbremove)->setChecked(true);
    edtemail->setText(r.address);
    // An editable combo shows this text even when it is not among the categories.
    cmbcategory->setCurrentText(r.category);
    // setText with an empty address emits no textChanged, so this direct call covers that case
    // too.
    edtemailChange();
}

void Tdlgreprocess::edtemailChange() {
    // Only an empty address disables OK; an address of blanks still enables it.
    btnOK->setEnabled(!edtemail->text().isEmpty());
}

ReprocessRequest Tdlgreprocess::request() const {
    ReprocessRequest r;
    r.add = rdbadd->isChecked();
    r.address = edtemail->text();
    // The text as typed, which may name a category not in the list; nothing here checks it.
    r.category = cmbcategory->currentText();
    return r;
}

bool Tdlgreprocess::ignoreRules() const {
    // The box starts unchecked, so rules apply unless the operator ticks it.
    return chkignorerules->isChecked();
}

}  // namespace mv
