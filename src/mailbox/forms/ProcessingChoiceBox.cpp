/*
 * Builds the shared "how to process" group for the address dialogs and runs it. The constructor
 * creates the radio buttons and category boxes inside the given group box and splits them into two
 * exclusive sets. It also wires each toggle to updateEnabling. fill loads the categories, choice
 * reads the controls into a ProcessingChoice, and processAll hands that choice with the list's
 * lines to ProcessEntries. mayClose is static and looks only at the list.
 */
#include "mailbox/forms/ProcessingChoiceBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "records/TextFile.h"
#include "mailbox/ProcessEntries.h"
#include "processing/ProcessingContext.h"

namespace mv {

namespace {
// Editable with NoInsert: the operator may type a category that is not listed and choice() reads
// it through currentText(), but typing never adds an item.
QComboBox* categoryBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(160);
    return box;
}
}  // namespace

ProcessingChoiceBox::ProcessingChoiceBox(QGroupBox* how) : QObject(how) {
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

    // Two groups are needed because all five buttons share the parent how and would otherwise form
    // one auto-exclusive set; with them, picking "Category:" under remove does not clear the top
    // action.
    auto* actions = new QButtonGroup(this);
    actions->addButton(rdbadd);
    actions->addButton(rdbremove);
    actions->addButton(rdbbounce);
    auto* removal = new QButtonGroup(this);
    removal->addButton(rdbremoveall);
    removal->addButton(rdbremovecat);
    // Defaults: add, and when remove is picked, remove from every category.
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
    // Column 0 is an indent of at least 16 pixels, so the sub-options sit one step right of their
    // radio buttons.
    grid->setColumnMinimumWidth(0, 16);
    grid->setColumnStretch(2, 1);

    for (QRadioButton* b : {rdbadd, rdbremove, rdbbounce, rdbremoveall, rdbremovecat})
        connect(b, &QRadioButton::toggled, this, &ProcessingChoiceBox::updateEnabling);
    // Sets the first enabled state, since the setChecked calls above ran before the connections
    // existed.
    updateEnabling();
}

void ProcessingChoiceBox::fill(const QStringList& categories, const QString& defaultCategory) {
    for (QComboBox* box : {edtcategory, edtremovecat}) {
        box->clear();
        box->addItems(categories);
        // Clears the typed text so no box shows its first item by default; only the add box then
        // gets defaultCategory, so the remove box starts empty.
        box->setCurrentText(QString());
    }
    edtcategory->setCurrentText(defaultCategory);
    updateEnabling();
}

void ProcessingChoiceBox::updateEnabling() {
    const bool add = rdbadd->isChecked();
    const bool remove = rdbremove->isChecked();
    lblcategory->setEnabled(add);
    edtcategory->setEnabled(add);
    rdbremoveall->setEnabled(remove);
    rdbremovecat->setEnabled(remove);
    // The remove category box needs both remove and its own "Category:" button; remove with "All
    // Categories" leaves it disabled.
    edtremovecat->setEnabled(remove && rdbremovecat->isChecked());
}

ProcessingChoice ProcessingChoiceBox::choice() const {
    ProcessingChoice c;
    // Add is the fallback when neither remove nor bounce is checked; both category texts are
    // copied whatever the mode.
    c.mode = rdbremove->isChecked()   ? ProcessingChoice::Mode::Remove
             : rdbbounce->isChecked() ? ProcessingChoice::Mode::Bounce
                                      : ProcessingChoice::Mode::Add;
    c.addCategory = edtcategory->currentText();
    c.removeFromCategory = rdbremovecat->isChecked();
    c.removeCategory = edtremovecat->currentText();
    return c;
}

void ProcessingChoiceBox::processAll(ProcessingContext& ctx, QPlainTextEdit* list, const QString& label) const {
    if (ProcessEntries(ctx, choice(), splitLines(list->toPlainText()), label)) list->clear();
}

bool ProcessingChoiceBox::mayClose(ui::Prompter& prompter, const QPlainTextEdit* list) {
    // size() counts every character, newlines included: "a@b\n" (4) closes without a question, six
    // or more characters ask.
    if (list->toPlainText().size() <= 5) return true;
    return prompter.yes(
        ui::Icon::Confirmation,
        QStringLiteral("You still have entries that you have not processed.  Are you sure you want to close?"));
}

}  // namespace mv
