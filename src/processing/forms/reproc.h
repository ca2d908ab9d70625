#pragma once
// The reprocess dialog: one error-list line corrected before it runs again.
#include <QDialog>

class QRadioButton;
class QLineEdit;
class QComboBox;
class QCheckBox;
class QPushButton;

namespace mv {

struct ReprocessRequest;

class Tdlgreprocess : public QDialog {
    Q_OBJECT
public:
    // categories: the drop-down list of the category box (cats.txt).
    Tdlgreprocess(const QStringList& categories, const ReprocessRequest& request, QWidget* parent = nullptr);

    // The operator's choice.
    ReprocessRequest request() const;
    bool ignoreRules() const;

    QRadioButton* rdbadd;
    QRadioButton* rdbremove;
    QLineEdit* edtemail;
    QComboBox* cmbcategory;
    QCheckBox* chkignorerules;
    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void edtemailChange();
};

}  // namespace mv
