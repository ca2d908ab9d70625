#include "platform/ui/ConsoleUi.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

namespace mv::ui {

namespace {

const char* iconWord(Icon icon) {
    switch (icon) {
        case Icon::Information: return "information";
        case Icon::Warning: return "warning";
        case Icon::Error: return "error";
        case Icon::Confirmation: return "question";
    }
    return "";
}

const char* answerWord(Answer a) {
    switch (a) {
        case Answer::OK: return "OK";
        case Answer::Cancel: return "Cancel";
        case Answer::Yes: return "Yes";
        case Answer::No: return "No";
        case Answer::Retry: return "Retry";
        case Answer::Abort: return "Abort";
    }
    return "";
}

}  // namespace

ConsoleUi::ConsoleUi(bool assumeYes) : assumeYes_(assumeYes), tty_(isatty(fileno(stderr)) != 0), err_(stderr) {}

ConsoleUi::~ConsoleUi() { close(); }

Answer ConsoleUi::ask(Icon icon, const QString& text, Buttons buttons) {
    close();
    Answer a = Answer::OK;
    bool question = true;
    switch (buttons) {
        case Buttons::OK: a = Answer::OK; question = false; break;
        case Buttons::Abort: a = Answer::Abort; question = false; break;
        case Buttons::OKCancel: a = assumeYes_ ? Answer::OK : Answer::Cancel; break;
        case Buttons::YesNo: a = assumeYes_ ? Answer::Yes : Answer::No; break;
        case Buttons::OKRetry: a = assumeYes_ ? Answer::Retry : Answer::OK; break;
    }
    if (icon == Icon::Error || icon == Icon::Warning) ++failureBoxes_;
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    err_ << iconWord(icon) << ": " << shown;
    if (question) err_ << " [" << answerWord(a) << "]";
    err_ << Qt::endl;
    return a;
}

void ConsoleUi::show(const QString& message, int percent) {
    if (!tty_) {
        open_ = true;
        return;
    }
    if (percent < 0) percent = lastPercent_ < 0 ? 0 : lastPercent_;
    if (open_ && percent == lastPercent_) return;
    open_ = true;
    lastPercent_ = percent;
    const int width = 30;
    const int filled = percent * width / 100;
    QString line = QStringLiteral("\r[%1%2] %3% %4")
                       .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
                       .arg(percent, 3)
                       .arg(message.left(40));
    err_ << line.leftJustified(90, QLatin1Char(' ')) << Qt::flush;
}

void ConsoleUi::close() {
    if (open_ && tty_) err_ << "\r" << QString(90, QLatin1Char(' ')) << "\r" << Qt::flush;
    open_ = false;
    lastPercent_ = -1;
}

void ConsoleUi::processEvents() { QCoreApplication::processEvents(); }

}  // namespace mv::ui
