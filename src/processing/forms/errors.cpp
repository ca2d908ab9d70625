/*
 * Builds the error dialog and keeps its list box a copy of ctx_.errors. Each change is made to the
 * error list first, through deleteErrorLines or reprocessErrorLine, and then refresh refills the
 * box and selects the row that call returned. lbxerrorsClick makes the button states follow the
 * selection. The Delete key and a double-click on a selected line reach the same handlers as the
 * buttons.
 */
#include "processing/forms/errors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "processing/FailureMessage.h"
#include "processing/ProcessingContext.h"
#include "processing/ErrorLines.h"
#include "processing/forms/reproc.h"

namespace mv {

Tdlgerrors::Tdlgerrors(ProcessingContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("dlgerrors"));
    setWindowTitle(QStringLiteral("Errors"));
    resize(520, 360);
    lbxerrors = new QListWidget(this);
    lbxerrors->setObjectName(QStringLiteral("lbxerrors"));
    lbxerrors->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // eventFilter catches the Delete key in the list box.
    lbxerrors->installEventFilter(this);

    btnDelete = new QPushButton(QStringLiteral("Delete Entry"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnReprocess = new QPushButton(QStringLiteral("Reprocess Entry.."), this);
    btnReprocess->setObjectName(QStringLiteral("btnReprocess"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnReprocess);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbxerrors, 1);
    layout->addLayout(buttons);

    connect(lbxerrors, &QListWidget::itemSelectionChanged, this, &Tdlgerrors::lbxerrorsClick);
    // Only a selected line reprocesses on a double-click; btnReprocessClick acts on currentRow,
    // not on the clicked item.
    connect(lbxerrors, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item && item->isSelected()) btnReprocessClick();
    });
    connect(btnDelete, &QPushButton::clicked, this, &Tdlgerrors::btnDeleteClick);
    connect(btnReprocess, &QPushButton::clicked, this, &Tdlgerrors::btnReprocessClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The list box is still empty here, so both buttons start disabled.
    lbxerrorsClick();
}

int Tdlgerrors::execErrors() {
    // The box is refilled each time the dialog is shown, so it matches the error list as it is
    // now.
    refresh();
    return exec();
}

void Tdlgerrors::refresh(int selectRow) {
    lbxerrors->clear();
    lbxerrors->addItems(ctx_.errors.lines());
    // A negative row, or one past the end after the last lines were deleted, leaves nothing
    // selected.
    if (selectRow >= 0 && selectRow < lbxerrors->count())
        lbxerrors->setCurrentRow(selectRow, QItemSelectionModel::ClearAndSelect);
    lbxerrorsClick();
}

// Delete and Reprocess need at least one selected line.
void Tdlgerrors::lbxerrorsClick() {
    const bool any = !lbxerrors->selectedItems().isEmpty();
    btnDelete->setEnabled(any);
    btnReprocess->setEnabled(any);
}

void Tdlgerrors::btnDeleteClick() {
    std::vector<int> rows;
    // The rows of every selected line go to deleteErrorLines, whose result is the row to select
    // next.
    for (const QListWidgetItem* item : lbxerrors->selectedItems()) rows.push_back(lbxerrors->row(item));
    if (rows.empty()) return;
    refresh(deleteErrorLines(ctx_.errors, rows));
}

void Tdlgerrors::btnReprocessClick() {
    const int row = lbxerrors->currentRow();
    // Reprocessing works on the current row, not the whole selection. The guard stops a row beyond
    // the error list's current size.
    if (row < 0 || row >= ctx_.errors.size()) return;
    // The dialog is prefilled from the parsed line and offers the category list for correction.
    Tdlgreprocess dlg(ctx_.lists.cats.items(), parseErrorLine(ctx_.errors.lines().at(row)), this);
    if (dlg.exec() != QDialog::Accepted) return;
    int select = -1;
    try {
        // reprocessErrorLine's result is the row to select once the box is refilled.
        select = reprocessErrorLine(ctx_, row, dlg.request(), dlg.ignoreRules());
    } catch (const std::exception& e) {
        // A failing lookup is reported as it is; the line stays in the list.
        select = row;
        ctx_.ui.prompter.error(failureMessage(e));
    }
    refresh(select);
}

bool Tdlgerrors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbxerrors && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        btnDeleteClick();
        // Returning true keeps the key from reaching the list box itself.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace mv
