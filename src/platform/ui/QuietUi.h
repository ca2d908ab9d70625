#pragma once
// A Ui that shows nothing and answers every question with its first button (Yes, OK): for runs
// with nobody at the screen, such as benchmarks and fuzzing.
#include "platform/ui/Ui.h"

namespace mv::ui {

class QuietUi final : public Prompter,
                      public FileChooser,
                      public ProgressWindow,
                      public Cursor,
                      public EventPump,
                      public Clipboard,
                      public Shell {
public:
    Ui ui() { return Ui{*this, *this, *this, *this, *this, *this, *this}; }
    Answer ask(Icon, const QString&, Buttons b) override {
        return b == Buttons::YesNo ? Answer::Yes : Answer::OK;
    }
    void beep() override {}
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    bool isOpen() const override { return open_; }
    void show(const QString&, int) override { open_ = true; }
    void close() override { open_ = false; }
    void pushBusy() override { ++busy; }
    void popBusy() override { --busy; }
    void processEvents() override {}
    QString text() const override { return {}; }
    void setText(const QString&) override {}
    bool open(const QString&) override { return false; }
    void showHelp(int) override {}

    int busy = 0;

private:
    bool open_ = false;
};

}  // namespace mv::ui
