#pragma once
// The export dialog ("Export E-mail List"): a target file, the fields to write and a delimiter;
// OK runs exportlist.
#include <QDialog>

#include "transfer/ExportList.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

struct ProcessingContext;

class TdlgExport : public QDialog {
    Q_OBJECT
public:
    TdlgExport(ProcessingContext& ctx, QWidget* parent = nullptr);

    QLineEdit* edtfile;
    QPushButton* btnSave;
    QListWidget* cbxFields;  // "E-mail" .. "Bounces", checkable
    QLineEdit* edtdelimit;
    QPushButton* btnok;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

    void saveClick();
    void btnokClick();
    // The ticked fields.
    ExportFields fields() const;

private:
    ProcessingContext& ctx_;
};

}  // namespace mv
