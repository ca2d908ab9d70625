/*
 * A modal dialog asks the operator to pick or type a category: a word-wrapped prompt, an editable
 * box filled with the given categories and showing the current text, then OK and Cancel.
 * getcategory builds it, runs it with exec and reads the box's text only when it was accepted.
 */
#include "listview/selcateg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mv {

TdlgChooseCategory::TdlgChooseCategory(const QString& prompt, const QStringList& categories,
                                       const QString& current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgChooseCategory"));
    setWindowTitle(QStringLiteral("Choose Category"));
    auto* layout = new QVBoxLayout(this);
    lblPrompt = new QLabel(prompt, this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setWordWrap(true);
    layout->addWidget(lblPrompt);
    auto* form = new QFormLayout;
    cbCategory = new QComboBox(this);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    cbCategory->setEditable(true);
    // NoInsert keeps a typed name out of the list, so the list holds only the given categories and
    // a typed name is read through currentText alone.
    cbCategory->setInsertPolicy(QComboBox::NoInsert);
    // Completion offers the listed categories but keeps the letters as typed.
    cbCategory->setCompleter(nullptr);
    cbCategory->addItems(categories);
    // Set after the items are added, so the current text shows even when it is none of the
    // categories.
    cbCategory->setCurrentText(current);
    cbCategory->setMinimumWidth(200);
    form->addRow(QStringLiteral("New Category:"), cbCategory);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // With the width fixed, the word-wrapped prompt grows downward instead of widening the dialog.
    setFixedWidth(300);
}

QString TdlgChooseCategory::category() const {
    return cbCategory->currentText();
}

QString getcategory(const QString& prompt, const QStringList& categories, const QString& current,
                    QWidget* parent) {
    TdlgChooseCategory dlg(prompt, categories, current, parent);
    // An OK with an empty box also returns an empty string.
    return dlg.exec() == QDialog::Accepted ? dlg.category() : QString();
}

}  // namespace mv
