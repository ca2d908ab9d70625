#pragma once
// The scan window: a borderless panel centred on the screen with a bold label and a gauge. Shown
// modally, it starts its scan pass 350 ms after it appears (so that it is painted first) and
// closes itself when the pass ends. The operator cannot cancel it.
#include <QDialog>
#include <optional>

#include "mailbox/RequestScan.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QTimer;

namespace mv {

namespace ui {
class Cursor;
}

class TfrmExtractentries : public QDialog {
    Q_OBJECT
public:
    TfrmExtractentries(ScanContext ctx, ui::Cursor& cursor, QWidget* parent = nullptr);

    QCheckBox* chkScanListChanges;
    QCheckBox* chkScanUserEmails;
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QTimer* Timer1;

    // The scan (run by Timer1); the window closes at its end.
    void OpenBtnClick();
    const std::optional<ScanResult>& result() const { return result_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    ScanContext ctx_;
    ui::Cursor& cursor_;
    std::optional<ScanResult> result_;
};

}  // namespace mv
