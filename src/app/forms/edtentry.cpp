/*
 * Builds the plain-text list editor and runs it over one rule list. EditEntries puts the items
 * into the editor one to a line. Only on OK does it split the text into lines, let editedListItems
 * apply the rules, which may speak to the operator through the prompter, and store the result as a
 * sorted list.
 */
#include "app/forms/edtentry.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/TextFile.h"

namespace mv {

Tdlgeditentries::Tdlgeditentries(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgeditentries"));
    setWindowTitle(QStringLiteral("Edit Entries"));
    resize(360, 380);
    auto* layout = new QVBoxLayout(this);
    lblhint = new QLabel(QStringLiteral("Please enter your entries here.  Each entry must be on a new line.  You can use "
                                        "Ctrl+X, Ctrl+C or Ctrl+V to cut, copy or paste respectively."),
                         this);
    lblhint->setObjectName(QStringLiteral("lblhint"));
    lblhint->setWordWrap(true);
    memEntries = new QPlainTextEdit(this);
    memEntries->setObjectName(QStringLiteral("memEntries"));
    // Without wrapping, each line on screen is exactly one item.
    memEntries->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(lblhint);
    layout->addWidget(memEntries, 1);
    layout->addWidget(buttons);
}

bool EditEntries(RuleList& list, const EditRules& rules, const RuleList& cats, ui::Prompter& prompter,
                 const std::function<void()>& categoriesChanged, QWidget* parent) {
    Tdlgeditentries dlg(parent);
    dlg.memEntries->setPlainText(list.items().join(QLatin1Char('\n')));
    // Cancel or closing the window leaves the list untouched and returns false.
    if (dlg.exec() != QDialog::Accepted) return false;
    const QStringList items = editedListItems(splitLines(dlg.memEntries->toPlainText()), rules, prompter);
    // From this edit on the list counts as sorted, whatever it was before.
    list.setSorted(true);
    list.setItems(items);
    // Compares addresses, so the refresh runs only when the edited list is the category list
    // object itself, not an equal copy. A missing callback is skipped.
    if (&list == &cats && categoriesChanged) categoriesChanged();
    return true;
}

}  // namespace mv
