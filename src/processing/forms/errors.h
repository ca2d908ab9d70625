#pragma once
// The error dialog: the refused add and remove requests, which the operator can delete or
// correct and run again. It lives for the whole run; the list box shows the error list.
#include <QDialog>

class QListWidget;
class QPushButton;

namespace mv {

struct ProcessingContext;

class Tdlgerrors : public QDialog {
    Q_OBJECT
public:
    Tdlgerrors(ProcessingContext& ctx, QWidget* parent = nullptr);

    // Shows the error list modally.
    int execErrors();

    QListWidget* lbxerrors;
    QPushButton* btnDelete;
    QPushButton* btnReprocess;
    QPushButton* btnClose;

    void btnDeleteClick();
    void btnReprocessClick();
    // Fills the list box from the error list and selects row (none when negative).
    void refresh(int selectRow = -1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lbxerrorsClick();
    ProcessingContext& ctx_;
};

}  // namespace mv
