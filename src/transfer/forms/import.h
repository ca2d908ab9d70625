#pragma once
// The import dialog ("Import E-mail Addresses"): a file, one address a line into a category or
// delimited columns with the field-mapping dialog, and OK, which runs importAddressFile.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace mv {

struct ProcessingContext;
class Tdlgimport2;

class TdlgImport : public QDialog {
    Q_OBJECT
public:
    TdlgImport(ProcessingContext& ctx, QWidget* parent = nullptr);

    QLineEdit* edtfile;
    QPushButton* btnbrowse;
    QRadioButton* rdbSingleColumn;
    QRadioButton* rdbmultiplecategories;
    QComboBox* edtcategory;
    QPushButton* btnEditSettings;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    // The field-mapping dialog, made with this one.
    Tdlgimport2* dlgimport2;

    void FormShow();
    void btnbrowseClick();
    void rdbSingleColumnClick();
    void edtfileChange();
    void btnEditSettingsClick();
    void btnOKClick();

private:
    ProcessingContext& ctx_;
};

}  // namespace mv
