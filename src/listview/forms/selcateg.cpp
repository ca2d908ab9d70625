#include "listview/forms/selcateg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "listview/DialogButtons.h"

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
    cbCategory->setInsertPolicy(QComboBox::NoInsert);
    // Completion offers the listed categories but keeps the letters as typed.
    cbCategory->setCompleter(nullptr);
    cbCategory->addItems(categories);
    cbCategory->setCurrentText(current);
    cbCategory->setMinimumWidth(200);
    form->addRow(QStringLiteral("New Category:"), cbCategory);
    layout->addLayout(form);
    const DialogButtons buttons = addOkCancel(this, layout);
    btnOK = buttons.ok;
    btnCancel = buttons.cancel;
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    setFixedWidth(300);
}

QString TdlgChooseCategory::category() const {
    return cbCategory->currentText();
}

QString getcategory(const QString& prompt, const QStringList& categories, const QString& current,
                    QWidget* parent) {
    TdlgChooseCategory dlg(prompt, categories, current, parent);
    return dlg.exec() == QDialog::Accepted ? dlg.category() : QString();
}

}  // namespace mv
