#pragma once
// Removal of the selected line of a list box (the recipient lists of the compose dialog and the
// recipient picker use it).
class QListWidget;

namespace mv::ui {
class Prompter;
}

namespace mv {

// With no line selected: a beep, the first line becomes selected and the list box gets the
// focus. Otherwise the selected line is removed and the line now at its position (or the last
// line) becomes selected.
void DeleteCurrentTListboxItem(ui::Prompter& prompter, QListWidget* listBox);

}  // namespace mv
