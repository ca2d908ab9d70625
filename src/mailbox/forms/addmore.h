#pragma once
// The manual entry dialog: addresses typed, pasted or loaded, then added to a category, removed,
// or counted as undeliverable in one run through Importfile.
#include <QDialog>

#include "mailbox/forms/ProcessingChoiceBox.h"

class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QComboBox;
class QLabel;

namespace mv {

struct ProcessingContext;
struct ProcessingChoice;

class TdlgEnterMore : public QDialog, public ProcessingControls {
    Q_OBJECT
public:
    TdlgEnterMore(ProcessingContext& ctx, QWidget* parent = nullptr);

    QPlainTextEdit* memin;
    QPushButton* btnPaste;
    QPushButton* btnLoad;
    QPushButton* btnClose;
    QPushButton* BitBtn2;  // Help

    void FormShow();
    void btnPasteClick();
    void btnLoadClick();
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
    ProcessingChoiceBox* choices_;
};

}  // namespace mv
