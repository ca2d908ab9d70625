#pragma once
// The terminal side of the Ui interfaces, for mailvane-cli: every box and question is printed to
// standard error with the answer taken, answers come from --yes/--no, long runs show one
// progress line (count, total, rate, time left) when standard error is a terminal.
#include <QTextStream>

#include "platform/ui/Ui.h"

namespace mv::ui {

class ConsoleUi final : public Prompter,
                        public FileChooser,
                        public ProgressWindow,
                        public Cursor,
                        public EventPump,
                        public Clipboard,
                        public Shell {
public:
    // assumeYes: --yes answers Yes/OK/Retry; otherwise No/Cancel/OK-without-retry.
    explicit ConsoleUi(bool assumeYes);
    ~ConsoleUi() override;

    Ui ui() { return Ui{*this, *this, *this, *this, *this, *this, *this}; }

    // Prompter
    Answer ask(Icon icon, const QString& text, Buttons buttons) override;
    void beep() override {}
    // FileChooser: there is no one to choose; a cancel.
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    // ProgressWindow
    bool isOpen() const override { return open_; }
    void show(const QString& message, int percent) override;
    void showCount(const QString& message, int percent, qint64 position, qint64 total) override;
    void close() override;
    // false: no progress line even on a terminal (--quiet).
    void setProgressShown(bool shown) { tty_ = tty_ && shown; }
    // Cursor
    void pushBusy() override {}
    void popBusy() override {}
    // EventPump
    void processEvents() override;
    // Clipboard: none on a terminal.
    QString text() const override { return {}; }
    void setText(const QString&) override {}
    // Shell
    bool open(const QString&) override { return false; }
    void showHelp(int) override {}

    // How many boxes of the Error or Warning kind were shown (a run that met failures).
    int failureBoxes() const { return failureBoxes_; }

private:
    bool assumeYes_;
    bool tty_;
    bool open_ = false;
    int lastPercent_ = -1;
    // The run's start and the last drawing (steady milliseconds), for the rate and the throttle.
    qint64 startedMs_ = -1;
    qint64 drawnMs_ = -1;
    // Draws the line: figures when position >= 0.
    void draw(const QString& message, int percent, qint64 position, qint64 total);
    int failureBoxes_ = 0;
    QTextStream err_;
};

}  // namespace mv::ui
