#pragma once
// "Find Record" (TdlgFind): up to three field conditions and two search options; OK moves the
// list view to the first entry, in the view's order, that matches them all.
#include <QDialog>
#include <array>
#include <functional>

#include "listview/EntrySearch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mv {

namespace ui {
class Prompter;
}

class TdlgFind : public QDialog {
    Q_OBJECT
public:
    // search: finds and shows the first matching entry; true when found. Throws on a failure of
    // the search (engine::EngineError).
    using Search =
        std::function<bool(const std::vector<engine::FieldMatch>&, bool caseInsensitive, bool partial)>;
    TdlgFind(ui::Prompter& prompter, Search search, QWidget* parent = nullptr);

    std::array<QCheckBox*, 3> chkField;
    std::array<QComboBox*, 3> cbField;
    std::array<QLabel*, 3> lblField;
    std::array<QLineEdit*, 3> edtField;
    QCheckBox* chkCaseInsensitive;
    QCheckBox* chkPartialMatch;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void FormShow();
    void chkPartialMatchClick();
    void edtFieldChange();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    ui::Prompter& prompter_;
    Search search_;
};

}  // namespace mv
