/*
 * Modal progress window for one scan pass. The constructor builds the panel, hidden pass switches
 * and a single-shot timer, and points the scan context's progress callback at the bar. showEvent
 * centres the window and starts the timer. OpenBtnClick then runs RequestScan, stores its result
 * and closes the window with accept.
 */
#include "mailbox/forms/getlist.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/Ui.h"

namespace mv {

TfrmExtractentries::TfrmExtractentries(ScanContext ctx, ui::Cursor& cursor, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ctx_(std::move(ctx)), cursor_(cursor) {
    setObjectName(QStringLiteral("frmExtractentries"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(2);
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 14, 16, 14);

    Label1 = new QLabel(QStringLiteral("Accessing Outlook Entries.."), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Label1);

    ProgressBar1 = new QProgressBar(panel);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: navy; }"));
    ProgressBar1->setMinimumWidth(280);
    layout->addWidget(ProgressBar1);

    // The pass switches are set by the caller before the window is shown; they are not seen.
    chkScanListChanges = new QCheckBox(this);
    chkScanListChanges->setObjectName(QStringLiteral("chkScanListChanges"));
    chkScanListChanges->hide();
    chkScanUserEmails = new QCheckBox(this);
    chkScanUserEmails->setObjectName(QStringLiteral("chkScanUserEmails"));
    chkScanUserEmails->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(350);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TfrmExtractentries::OpenBtnClick);

    // repaint paints at once: the scan runs inside the timer slot and blocks the event loop, so a
    // queued update would not show until the end. Values are clamped to 0..100, so 130 shows as a
    // full bar.
    ctx_.progress = [this](int percent) {
        ProgressBar1->setValue(qBound(0, percent, 100));
        ProgressBar1->repaint();
    };
    adjustSize();
}

void TfrmExtractentries::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // The scan starts only while result_ is empty, so showing the window again after a pass does
    // not run a second one.
    if (!result_) Timer1->start();
}

void TfrmExtractentries::OpenBtnClick() {
    Timer1->stop();
    {
        // The busy cursor is scoped so that it is restored before accept closes the window.
        ui::BusyCursor busy(cursor_);
        RequestScan scan(ctx_);
        result_ = scan.run({chkScanListChanges->isChecked(), chkScanUserEmails->isChecked()});
    }
    accept();
}

}  // namespace mv
