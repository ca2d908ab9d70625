/*
 * Answers the program's questions from a queue of scripted replies and records every box shown. It
 * also keeps the file names handed to pickers and the progress messages, for the test to check
 * afterwards.
 */
#include "support/ScriptedUi.h"

#include <gtest/gtest.h>

namespace mv::test {

// Each scripted reply still queued when the double goes away fails the test once.
ScriptedUi::~ScriptedUi() {
    for (const auto& [text, answer] : script_)
        ADD_FAILURE() << "A scripted question was never asked: " << text.toStdString();
}

QStringList ScriptedUi::texts() const {
    QStringList out;
    for (const Box& b : boxes_) out << b.text;
    return out;
}

bool ScriptedUi::shown(const QString& text) const {
    for (const Box& b : boxes_)
        if (b.text == text) return true;
    return false;
}

// Boxes with only OK or only Abort never use the script. Otherwise only the front of the script is
// tried, so a question matching a later entry falls to the default or fails. For example, with the
// script "Delete" then "Save", the question "Save?" asked first is not answered from the script.
ui::Answer ScriptedUi::ask(ui::Icon icon, const QString& text, ui::Buttons buttons) {
    ui::Answer a = ui::Answer::OK;
    if (buttons == ui::Buttons::OK) {
        a = ui::Answer::OK;
    } else if (buttons == ui::Buttons::Abort) {
        a = ui::Answer::Abort;
    } else if (!script_.empty() && text.contains(script_.front().first)) {
        a = script_.front().second;
        script_.pop_front();
    } else if (hasDefault_) {
        a = defaultAnswer_;
    } else {
        ADD_FAILURE() << "Unexpected question: " << text.toStdString()
                      << (script_.empty() ? std::string() : " (expected: " + script_.front().first.toStdString() + ")");
        // A failed question gets the refusing answer: No for YesNo, Cancel for OKCancel, and OK
        // for any other set of buttons.
        a = buttons == ui::Buttons::YesNo ? ui::Answer::No : (buttons == ui::Buttons::OKCancel ? ui::Answer::Cancel : ui::Answer::OK);
    }
    boxes_.push_back({icon, text, buttons, a});
    return a;
}

QString ScriptedUi::openFileName(const QString&, const QString&, const QString&) {
    if (files_.empty()) return {};
    QString f = files_.front();
    files_.pop_front();
    return f;
}

QString ScriptedUi::saveFileName(const QString& t, const QString& f, const QString& i) { return openFileName(t, f, i); }

void ScriptedUi::show(const QString& message, int percent) {
    open_ = true;
    progressMessages_ << message;
    // A negative percent leaves the last percent as it was.
    if (percent >= 0) lastPercent_ = percent;
}

}  // namespace mv::test
