/*
 * Answers every operator-facing interface with one object, so a fuzzed run never waits on a
 * person: ui() hands the same instance to all seven slots of a ui::Ui. Questions get an
 * affirmative answer, file prompts return an empty name and nothing is drawn, while the busy count
 * lets a caller check that busy pushes and pops balanced.
 */
#pragma once
// The operator's side of a fuzzed run: every question answered Yes, nothing shown.
#include "platform/ui/Ui.h"

namespace mv::fuzz {

class QuietUi final : public ui::Prompter,
                      public ui::FileChooser,
                      public ui::ProgressWindow,
                      public ui::Cursor,
                      public ui::EventPump,
                      public ui::Clipboard,
                      public ui::Shell {
public:
    ui::Ui ui() { return ui::Ui{*this, *this, *this, *this, *this, *this, *this}; }
    // Yes/No questions get Yes; every other button set gets OK.
    ui::Answer ask(ui::Icon, const QString&, ui::Buttons b) override {
        return b == ui::Buttons::YesNo ? ui::Answer::Yes : ui::Answer::OK;
    }
    void beep() override {}
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    // Tracks only the show and close calls, so callers see the progress window as opened without
    // anything displayed.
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

    // Rises on each pushBusy and falls on each popBusy, so zero after a run means the calls were
    // paired; it can go negative.
    int busy = 0;

private:
    bool open_ = false;
};

}  // namespace mv::fuzz
