/*
 * Builds the Find Record dialog: three rows of tick box, field choice, relation label and text,
 * plus the case and partial-match options. Typing ticks rows, the partial option switches the
 * labels between starts with and equals, and OK turns the rows into conditions with findConditions
 * and runs the injected search. The dialog closes only when the search reports a match; nothing
 * entered, an exception or no match shows a message and keeps it open.
 */
#include "listview/forms/find.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "listview/DialogButtons.h"
#include "platform/ui/Ui.h"

namespace mv {

TdlgFind::TdlgFind(ui::Prompter& prompter, Search search, QWidget* parent)
    : QDialog(parent), prompter_(prompter), search_(std::move(search)) {
    setObjectName(QStringLiteral("dlgFind"));
    setWindowTitle(QStringLiteral("Find Record"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt =
        new QLabel(QStringLiteral("Please enter the details of the record which you wish to locate"), this);
    prompt->setObjectName(QStringLiteral("lblPrompt"));
    prompt->setWordWrap(true);
    layout->addWidget(prompt);

    auto* grid = new QGridLayout;
    const std::array<const char*, 3> presets{"E-mail", "Category", "Name"};
    for (int r = 0; r < 3; ++r) {
        const QString n = QString::number(r + 1);
        chkField[r] = new QCheckBox(QStringLiteral("Field"), this);
        chkField[r]->setObjectName(QStringLiteral("chkField") + n);
        // Only the first row starts ticked; setCurrentText selects a preset only when that field
        // is among the row's choices.
        chkField[r]->setChecked(r == 0);
        cbField[r] = new QComboBox(this);
        cbField[r]->setObjectName(QStringLiteral("cbField") + n);
        cbField[r]->addItems(findFieldChoices(r));
        cbField[r]->setCurrentText(QLatin1String(presets[r]));
        lblField[r] = new QLabel(this);
        lblField[r]->setObjectName(QStringLiteral("lblField") + n);
        // Wide enough for the longer label, so switching between the two texts does not shift the
        // grid.
        lblField[r]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("starts with")) + 4);
        edtField[r] = new QLineEdit(this);
        edtField[r]->setObjectName(QStringLiteral("edtField") + n);
        edtField[r]->setMinimumWidth(200);
        grid->addWidget(chkField[r], r, 0);
        grid->addWidget(cbField[r], r, 1);
        grid->addWidget(lblField[r], r, 2);
        grid->addWidget(edtField[r], r, 3);
        connect(edtField[r], &QLineEdit::textChanged, this, &TdlgFind::edtFieldChange);
    }
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);

    auto* options = new QGroupBox(QStringLiteral("Search Options"), this);
    options->setObjectName(QStringLiteral("grpSearchOptions"));
    auto* ol = new QHBoxLayout(options);
    chkCaseInsensitive = new QCheckBox(QStringLiteral("Case Insensitive"), options);
    chkCaseInsensitive->setObjectName(QStringLiteral("chkCaseInsensitive"));
    chkCaseInsensitive->setChecked(true);
    chkPartialMatch = new QCheckBox(QStringLiteral("Allow Partial Matches"), options);
    chkPartialMatch->setObjectName(QStringLiteral("chkPartialMatch"));
    chkPartialMatch->setChecked(true);
    ol->addWidget(chkCaseInsensitive);
    ol->addWidget(chkPartialMatch);
    ol->addStretch(1);
    layout->addWidget(options);
    // clicked fires only for the user's clicks; FormShow sets the labels for the initial state.
    connect(chkPartialMatch, &QCheckBox::clicked, this, &TdlgFind::chkPartialMatchClick);

    const DialogButtons buttons = addOkCancel(this, layout);
    btnOK = buttons.ok;
    btnCancel = buttons.cancel;
    connect(btnOK, &QPushButton::clicked, this, &TdlgFind::btnOKClick);
    // Sets the labels before the first show; showEvent repeats this on every later show.
    FormShow();
}

void TdlgFind::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TdlgFind::FormShow() {
    chkPartialMatchClick();
}

void TdlgFind::chkPartialMatchClick() {
    const QString text =
        chkPartialMatch->isChecked() ? QStringLiteral("starts with") : QStringLiteral("equals");
    for (QLabel* l : lblField) l->setText(text);
}

void TdlgFind::edtFieldChange() {
    // Any edit re-ticks all three rows from their text, so a row ticked by hand with an empty
    // field is unticked by typing in another row.
    for (int r = 0; r < 3; ++r) chkField[r]->setChecked(!edtField[r]->text().isEmpty());
}

void TdlgFind::btnOKClick() {
    std::vector<FindRow> rows;
    // Unticked rows are passed too; findConditions gives no value when nothing usable remains.
    for (int r = 0; r < 3; ++r)
        rows.push_back({chkField[r]->isChecked(), cbField[r]->currentText(), edtField[r]->text()});
    const auto conditions = findConditions(rows);
    if (!conditions) {
        prompter_.information(QStringLiteral("You have not entered anything to search for!"));
        return;
    }
    bool found = false;
    try {
        found = search_(*conditions, chkCaseInsensitive->isChecked(), chkPartialMatch->isChecked());
    } catch (const std::exception&) {
        prompter_.warning(QStringLiteral("An error was encountred processing your search!"));
        return;
    }
    if (!found) {
        prompter_.information(QStringLiteral("A record could not be found for the entries you specified"));
        return;
    }
    accept();
}

}  // namespace mv
