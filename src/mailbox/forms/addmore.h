#pragma once
// The manual entry dialog: addresses typed, pasted or loaded, then added to a category, removed,
// or counted as undeliverable in one run through Importfile.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QComboBox;
class QLabel;

namespace mv {

struct ProcessingContext;
struct ProcessingChoice;

class TdlgEnterMore : public QDialog {
    Q_OBJECT
public:
    TdlgEnterMore(ProcessingContext& ctx, QWidget* parent = nullptr);

    QPlainTextEdit* memin;
    QPushButton* btnPaste;
    QPushButton* btnLoad;
    QRadioButton* rdbadd;
    QLabel* lblcategory;
    QComboBox* edtcategory;
    QRadioButton* rdbremove;
    QRadioButton* rdbremoveall;
    QRadioButton* rdbremovecat;
    QComboBox* edtremovecat;
    QRadioButton* rdbbounce;
    QPushButton* btnProcessAll;
    QPushButton* btnClose;
    QPushButton* BitBtn2;  // Help

    void FormShow();
    void btnPasteClick();
    void btnLoadClick();
    void rdbremoveallClick();
    void btnProcessAllClick();
    // False when the operator chose to keep the dialog open.
    bool FormCloseQuery();
    void BitBtn2Click();

    // The processing choice as the controls stand.
    ProcessingChoice choice() const;

public Q_SLOTS:
    void reject() override;

private:
    ProcessingContext& ctx_;
};

}  // namespace mv
