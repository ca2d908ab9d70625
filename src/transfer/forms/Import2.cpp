/*
 * Runs the field-mapping dialog: five lists side by side, where row i of the file's names, arrows
 * and examples lines up with row i of the mapping list ListBox3. The lists come from
 * buildMappingLists when the dialog is shown, and again once a change of delimiter or heading
 * option has emptied the examples. Move Up and Move Down reorder ListBox3, and clicks in the other
 * lists pick the matching ListBox3 row. mapping() reads the final row order as a ColumnMapping.
 */
#include "transfer/forms/Import2.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "processing/ProcessingContext.h"

namespace mv {

namespace {
QListWidget* list(QWidget* parent, const char* name) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}
}  // namespace

Tdlgimport2::Tdlgimport2(ProcessingContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("dlgimport2"));
    setWindowTitle(QStringLiteral("Importation Settings"));
    edtdelimit = new QLineEdit(QStringLiteral(","), this);
    edtdelimit->setObjectName(QStringLiteral("edtdelimit"));
    edtdelimit->setMaxLength(1);
    lbleg = new QLabel(exampleLine(QStringLiteral(",")), this);
    lbleg->setObjectName(QStringLiteral("lbleg"));
    chkheaderrow = new QCheckBox(QStringLiteral("File has a row of column headings"), this);
    chkheaderrow->setObjectName(QStringLiteral("chkheaderrow"));
    ListBox1 = list(this, "ListBox1");
    ListBox4 = list(this, "ListBox4");
    ListBox2 = list(this, "ListBox2");
    ListBox5 = list(this, "ListBox5");
    ListBox3 = list(this, "ListBox3");
    btnUp = new QPushButton(QStringLiteral("Move Up"), this);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    btnDown = new QPushButton(QStringLiteral("Move Down"), this);
    btnDown->setObjectName(QStringLiteral("btnDown"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Delimiter:"), this));
    top->addWidget(edtdelimit);
    top->addWidget(lbleg, 1);
    auto* lists = new QHBoxLayout;
    for (QListWidget* l : {ListBox1, ListBox4, ListBox2, ListBox5, ListBox3}) lists->addWidget(l);
    auto* side = new QVBoxLayout;
    side->addWidget(btnUp);
    side->addWidget(btnDown);
    side->addStretch(1);
    lists->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    bottom->addWidget(btnHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chkheaderrow);
    layout->addLayout(lists, 1);
    layout->addLayout(bottom);

    connect(edtdelimit, &QLineEdit::textChanged, this, &Tdlgimport2::edtdelimitChange);
    // The heading option takes the same path as a delimiter change, because the field names and
    // the first data line both depend on it.
    connect(chkheaderrow, &QCheckBox::clicked, this, &Tdlgimport2::edtdelimitChange);
    connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(true); });
    connect(btnDown, &QPushButton::clicked, this, [this] { btnUpClick(false); });
    // ListBox3 itself is left out: a click in any of the other four lists selects the mapping row
    // with the same index.
    for (QListWidget* l : {ListBox1, ListBox2, ListBox4, ListBox5})
        connect(l, &QListWidget::itemClicked, this, [this, l] { ListBox3Click(l); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ctx_.ui.shell.showHelp(23); });
}

void Tdlgimport2::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

void Tdlgimport2::FormShow() {
    // A build that left the examples empty is done again at the next showing. Each build returns
    // the mapping rows to default order, so any moves made before it are lost.
    if (built_ && !lists_.examples.isEmpty()) return;
    lists_ = buildMappingLists(ctx_.ui.prompter, importFile, importDelimiter(edtdelimit->text()),
                               chkheaderrow->isChecked());
    built_ = true;
    showLists();
}

void Tdlgimport2::forgetExamples() {
    lists_.examples.clear();
    ListBox2->clear();
}

void Tdlgimport2::edtdelimitChange() {
    forgetExamples();
    lbleg->setText(exampleLine(edtdelimit->text()));
    // With no delimiter typed or no file set, the rebuild waits for the next showing, although the
    // example label already follows the text.
    if (!edtdelimit->text().isEmpty() && !importFile.isEmpty()) {
        built_ = false;
        FormShow();
    }
}

// Rows at or past the number of file fields are grey and, unless ignored, say " (no field)".
void Tdlgimport2::showLists() {
    auto fill = [](QListWidget* l, const QStringList& texts) {
        l->clear();
        l->addItems(texts);
    };
    fill(ListBox1, lists_.names);
    fill(ListBox2, lists_.examples);
    fill(ListBox4, QStringList(lists_.fields, QStringLiteral("-->")));
    fill(ListBox5, QStringList(lists_.fields, QStringLiteral("-->")));
    // The selection is saved before clearing and restored afterwards, so a rebuild keeps the row
    // being moved selected.
    const int selected = ListBox3->currentRow();
    ListBox3->clear();
    const int fileFields = int(lists_.names.size());
    for (int r = 0; r < lists_.rows.size(); ++r) {
        const QString& row = lists_.rows.at(r);
        // Example: with three file fields, rows 3 to 10 are grey, and row 3 reads "First Name (no
        // field)" while the "(ignore field)" rows keep their text.
        const bool noField = r >= fileFields;
        auto* item = new QListWidgetItem(noField && row != kIgnoreField ? row + QStringLiteral(" (no field)") : row);
        if (noField) item->setForeground(Qt::gray);
        ListBox3->addItem(item);
    }
    if (selected >= 0 && selected < ListBox3->count()) ListBox3->setCurrentRow(selected);
}

void Tdlgimport2::btnUpClick(bool up) {
    const int row = ListBox3->currentRow();
    if (row < 0 || !ListBox3->currentItem()->isSelected()) {
        ctx_.ui.prompter.warning(QStringLiteral("You have not selected a field to move!"));
        return;
    }
    const int to = up ? row - 1 : row + 1;
    // Example: Move Up on row 0 gives -1, and Move Down on the last row gives the row count; both
    // only beep.
    if (to < 0 || to >= lists_.rows.size()) {
        ctx_.ui.prompter.beep();
        return;
    }
    movefield(row, to);
}

void Tdlgimport2::movefield(int from, int to) {
    lists_.rows.move(from, to);
    // This is set before showLists so that its saved selection restores row `to` after the
    // rebuild.
    ListBox3->setCurrentRow(to);
    showLists();
    ListBox3->setCurrentRow(to);
}

void Tdlgimport2::ListBox3Click(QListWidget* clicked) {
    const int row = clicked->currentRow();
    clicked->clearSelection();
    if (row >= 0 && row < ListBox3->count()) ListBox3->setCurrentRow(row);
}

bool Tdlgimport2::closeCheck() {
    // Example: with three file fields, E-mail on row 4 gives 4, which is not below 3, so the
    // information box appears and the dialog stays open.
    if (lists_.rows.indexOf(importTargetNames().at(0)) < lists_.names.size()) return true;
    ctx_.ui.prompter.information(QStringLiteral("You have not mapped your e-mail field.  This field is required!"));
    return false;
}

void Tdlgimport2::reject() {
    if (closeCheck()) QDialog::reject();
}

// Before any build this returns nullopt, so the import dialog falls back to the default mapping.
// Otherwise a target's column is its current row: swapping the first two rows gives E-mail column
// 1 and Category column 0.
std::optional<ColumnMapping> Tdlgimport2::mapping() const {
    if (!built_) return std::nullopt;
    return ColumnMapping::fromRows(lists_.rows);
}

}  // namespace mv
