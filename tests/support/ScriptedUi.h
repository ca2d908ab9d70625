#pragma once
// The scripted double of the Ui interfaces: every box's text is recorded, every question takes the
// next scripted answer, and a question nobody scripted fails the test.
#include <QString>
#include <QStringList>
#include <deque>
#include <utility>

#include "platform/ui/Ui.h"

namespace mv::test {

class ScriptedUi final : public ui::Prompter,
                         public ui::FileChooser,
                         public ui::ProgressWindow,
                         public ui::Cursor,
                         public ui::EventPump,
                         public ui::Clipboard,
                         public ui::Shell {
public:
    struct Box {
        ui::Icon icon;
        QString text;
        ui::Buttons buttons;
        ui::Answer answer;
    };

    ScriptedUi() = default;
    ~ScriptedUi() override;

    ui::Ui ui() { return ui::Ui{*this, *this, *this, *this, *this, *this, *this}; }

    // The next question whose text contains textPart is answered with answer. Questions are
    // answered in the order scripted.
    void expect(const QString& textPart, ui::Answer answer) { script_.push_back({textPart, answer}); }
    // File pickers take these names in order; none scripted is a cancel.
    void expectFile(const QString& path) { files_.push_back(path); }
    // When set, unscripted questions are answered with this instead of failing.
    void setDefaultAnswer(ui::Answer a) { defaultAnswer_ = a; hasDefault_ = true; }

    // Every box shown, in order.
    const std::vector<Box>& boxes() const { return boxes_; }
    QStringList texts() const;
    // True when some box's text equals text exactly.
    bool shown(const QString& text) const;
    int beeps() const { return beeps_; }
    void clear() { boxes_.clear(); beeps_ = 0; progressMessages_.clear(); }
    bool scriptDone() const { return script_.empty(); }

    // Progress window
    const QStringList& progressMessages() const { return progressMessages_; }
    int lastPercent() const { return lastPercent_; }
    int busyDepth() const { return busy_; }
    QStringList opened() const { return opened_; }
    QList<int> helpContexts() const { return help_; }
    QString clipboard;

    ui::Answer ask(ui::Icon icon, const QString& text, ui::Buttons buttons) override;
    void beep() override { ++beeps_; }
    QString openFileName(const QString&, const QString&, const QString&) override;
    QString saveFileName(const QString&, const QString&, const QString&) override;
    bool isOpen() const override { return open_; }
    void show(const QString& message, int percent) override;
    void close() override { open_ = false; }
    void pushBusy() override { ++busy_; }
    void popBusy() override { --busy_; }
    void processEvents() override {}
    QString text() const override { return clipboard; }
    void setText(const QString& t) override { clipboard = t; }
    bool open(const QString& p) override { opened_ << p; return true; }
    void showHelp(int context) override { help_ << context; }

private:
    std::deque<std::pair<QString, ui::Answer>> script_;
    std::deque<QString> files_;
    std::vector<Box> boxes_;
    QStringList progressMessages_;
    QStringList opened_;
    QList<int> help_;
    int beeps_ = 0;
    int busy_ = 0;
    int lastPercent_ = -1;
    bool open_ = false;
    bool hasDefault_ = false;
    ui::Answer defaultAnswer_ = ui::Answer::OK;
};

}  // namespace mv::test
