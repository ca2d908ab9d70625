/*
 * Implements the program's prompts, file choosers, progress window, busy cursor, clipboard and
 * help with Qt widgets. ask shows a modal message box and maps the clicked button back to an
 * Answer. show builds a small progress dialog on first use and updates it until close destroys it.
 * The help window is made on first request and kept until this object goes.
 */
#include "platform/ui/QtUi.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/ui/HelpWindow.h"

namespace mv::ui {

namespace {
const QString kTitle = QStringLiteral("Mailvane for Microsoft Outlook");
}

QtUi::QtUi(const QString& helpFile) : helpFile_(helpFile) {}

QtUi::~QtUi() {
    close();
    // Deletes the help window helpWindow made; when none was made, deleting a null pointer does
    // nothing.
    delete help_.data();
}

Answer QtUi::ask(Icon icon, const QString& text, Buttons buttons) {
    QMessageBox box(parent_);
    box.setWindowTitle(kTitle);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.setText(shown);
    switch (icon) {
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case Icon::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    // Each set names the button that Escape and the window's close box stand for (its safe
    // answer); without one, a box of OK and Retry could not be closed at all.
    switch (buttons) {
        case Buttons::OK: box.setStandardButtons(QMessageBox::Ok); box.setEscapeButton(QMessageBox::Ok); break;
        case Buttons::Abort: box.setStandardButtons(QMessageBox::Abort); box.setEscapeButton(QMessageBox::Abort); break;
        case Buttons::OKCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case Buttons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            break;
        case Buttons::OKRetry:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Retry);
            box.setEscapeButton(QMessageBox::Ok);
            break;
    }
    // A busy cursor must not hide that the program waits for an answer.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // The box is modal: exec() returns only once it is closed.
    box.exec();
    QApplication::restoreOverrideCursor();
    // The button clicked, not exec()'s code (which for OK is no answer of its own).
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Ok: return Answer::OK;
        case QMessageBox::Cancel: return Answer::Cancel;
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Retry: return Answer::Retry;
        case QMessageBox::Abort: return Answer::Abort;
        default: break;
    }
    // Closed without a button (the box destroyed under it): the safe answer of each set.
    switch (buttons) {
        case Buttons::OKCancel: return Answer::Cancel;
        case Buttons::YesNo: return Answer::No;
        case Buttons::Abort: return Answer::Abort;
        default: return Answer::OK;
    }
}

void QtUi::beep() { QApplication::beep(); }

// Turns a filter of "description|patterns" pairs into Qt's form. "Text Files
// (*.txt)|*.txt;*.log|All|*.*" splits into four parts and gives "Text Files (*.txt *.log);;All
// (*.*)". A last description with no patterns after it is dropped.
QString QtUi::qtFilter(const QString& filter) {
    if (filter.isEmpty()) return {};
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString desc = parts[i];
        // "Text Files (*.txt)" already names its patterns; Qt reads the part in brackets.
        if (desc.contains(QLatin1Char('(')))
            desc = desc.left(desc.indexOf(QLatin1Char('('))).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, patterns);
    }
    return out.join(QStringLiteral(";;"));
}

QString QtUi::openFileName(const QString& title, const QString& filter, const QString& initial) {
    // Qt's own dialog is used rather than the platform's; an empty title becomes "Open", and a
    // cancel gives an empty string.
    return QFileDialog::getOpenFileName(parent_, title.isEmpty() ? QStringLiteral("Open") : title, initial,
                                        qtFilter(filter), nullptr, QFileDialog::DontUseNativeDialog);
}

QString QtUi::saveFileName(const QString& title, const QString& filter, const QString& initial) {
    return QFileDialog::getSaveFileName(parent_, title.isEmpty() ? QStringLiteral("Save As") : title, initial,
                                        qtFilter(filter), nullptr, QFileDialog::DontUseNativeDialog);
}

bool QtUi::isOpen() const { return progress_ && progress_->isVisible(); }

void QtUi::show(const QString& message, int percent) {
    if (!progress_) {
        // A frameless tool window kept above others, made on the first show. WA_DeleteOnClose lets
        // close() destroy it, and the next show then builds a new one.
        auto* d = new QDialog(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
        d->setObjectName(QStringLiteral("frmprogress"));
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setFixedSize(360, 90);
        auto* layout = new QVBoxLayout(d);
        progressText_ = new QLabel(d);
        progressText_->setObjectName(QStringLiteral("lblprogress"));
        progressText_->setWordWrap(true);
        progressBar_ = new QProgressBar(d);
        progressBar_->setObjectName(QStringLiteral("progressbar"));
        progressBar_->setRange(0, 100);
        layout->addWidget(progressText_);
        layout->addWidget(progressBar_);
        if (QScreen* s = QGuiApplication::primaryScreen())
            d->move(s->availableGeometry().center() - QPoint(d->width() / 2, d->height() / 2));
        progress_ = d;
    }
    progressText_->setText(message);
    // A negative percent leaves the bar as it was; other values are clamped to 0..100, so 120
    // shows as 100.
    if (percent >= 0) progressBar_->setValue(qBound(0, percent, 100));
    if (!progress_->isVisible()) progress_->show();
    // repaint paints at once, since a caller busy with work may not return to the event loop
    // before the next update.
    progress_->repaint();
}

void QtUi::close() {
    if (progress_) progress_->close();
    // The dialog deletes itself on close, so the pointer is dropped with it.
    progress_ = nullptr;
}

// Each push needs a matching pop, because Qt keeps the override cursors as a stack.
void QtUi::pushBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void QtUi::popBusy() { QApplication::restoreOverrideCursor(); }
void QtUi::processEvents() { QApplication::processEvents(); }

QString QtUi::text() const {
    const QClipboard* c = QGuiApplication::clipboard();
    // With no clipboard, clipboard() returns null and the text reads as empty.
    return c ? c->text() : QString();
}

void QtUi::setText(const QString& text) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text);
}

bool QtUi::open(const QString& pathOrUrl) {
    QUrl url(pathOrUrl);
    if (url.scheme().isEmpty() || url.scheme().size() == 1) url = QUrl::fromLocalFile(pathOrUrl);
    return QDesktopServices::openUrl(url);
}

HelpWindow* QtUi::helpWindow() {
    // Made on first use, with this object as its prompter for the missing-file warning, and reused
    // afterwards.
    if (!help_) help_ = new HelpWindow(helpFile_, *this);
    return help_;
}

void QtUi::showHelp(int context) { helpWindow()->showContext(context); }

}  // namespace mv::ui
