#pragma once
// The list editor: one rule list as plain text, one item a line.
#include <QDialog>
#include <functional>

#include "records/RuleLists.h"
#include "platform/ui/Ui.h"

class QPlainTextEdit;
class QLabel;
class QPushButton;

namespace mv {

class Tdlgeditentries : public QDialog {
    Q_OBJECT
public:
    explicit Tdlgeditentries(QWidget* parent = nullptr);
    QLabel* lblhint;
    QPlainTextEdit* memEntries;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

// Lets the operator edit one rule list in the list editor and stores the result in the list (an
// edited list is sorted from then on). After the category list, the category drop-down lists
// are refreshed (categoriesChanged: UpdateCategoryListBoxes). Returns true when the editor was
// left with OK.
bool EditEntries(RuleList& list, const EditRules& rules, const RuleList& cats, ui::Prompter& prompter,
                 const std::function<void()>& categoriesChanged, QWidget* parent = nullptr);

}  // namespace mv
