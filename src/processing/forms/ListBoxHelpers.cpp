/*
 * Removes a selected line from a list box and then selects a neighbour, so that repeated deletes
 * walk down the list.
 */
#include "processing/forms/ListBoxHelpers.h"

#include <QListWidget>

#include "platform/ui/Ui.h"

namespace mv {

void DeleteCurrentTListboxItem(ui::Prompter& prompter, QListWidget* listBox) {
    const QList<QListWidgetItem*> selected = listBox->selectedItems();
    if (selected.isEmpty()) {
        prompter.beep();
        if (listBox->count() > 0) listBox->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        listBox->setFocus();
        return;
    }
    // Only the first item of the selection is removed, even when several are selected.
    const int row = listBox->row(selected.first());
    delete listBox->takeItem(row);
    // Removing row 4 of 5 selects row 3, the new last row.
    if (listBox->count() > 0)
        listBox->setCurrentRow(qMin(row, listBox->count() - 1), QItemSelectionModel::ClearAndSelect);
}

}  // namespace mv
