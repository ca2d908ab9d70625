#include "listview/forms/selcateg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "listview/DialogButtons.h"

namespace mv {

namespace {
// The narrowest the prompt is laid out, so that a short prompt does not make a narrow dialog.
constexpr int kPromptWidth = 280;
}  // namespace

TdlgChooseCategory::TdlgChooseCategory(const QString& prompt, const QStringList& categories,
                                       const QString& current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgChooseCategory"));
    setWindowTitle(QStringLiteral("Choose Category"));
    auto* layout = new QVBoxLayout(this);
    // The dialog takes the size its contents ask for, the height of the word-wrapped prompt at
    // the width the dialog ends up with included, so that neither the prompt nor the label of
    // the box is cut.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    lblPrompt = new QLabel(prompt, this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->setWordWrap(true);
    lblPrompt->setMinimumWidth(kPromptWidth);
    layout->addWidget(lblPrompt);
    auto* row = new QHBoxLayout;
    lblCategory = new QLabel(QStringLiteral("New Category:"), this);
    lblCategory->setObjectName(QStringLiteral("lblCategory"));
    cbCategory = new QComboBox(this);
    cbCategory->setObjectName(QStringLiteral("cbCategory"));
    cbCategory->setEditable(true);
    cbCategory->setInsertPolicy(QComboBox::NoInsert);
    // Completion offers the listed categories but keeps the letters as typed.
    cbCategory->setCompleter(nullptr);
    cbCategory->addItems(categories);
    cbCategory->setCurrentText(current);
    cbCategory->setMinimumWidth(200);
    lblCategory->setBuddy(cbCategory);
    row->addWidget(lblCategory);
    row->addWidget(cbCategory, 1);
    layout->addLayout(row);
    const DialogButtons buttons = addOkCancel(this, layout);
    btnOK = buttons.ok;
    btnCancel = buttons.cancel;
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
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
