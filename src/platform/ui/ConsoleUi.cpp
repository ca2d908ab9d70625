/*
 * Prints the program's boxes and progress to standard error for a run without windows. ask answers
 * each question from the --yes choice, without reading input, and counts error and warning boxes.
 * show and showCount go through draw, which on a terminal rewrites one line in place, throttled,
 * with count, rate and time left; close clears that line. ask calls close first, so a message
 * never lands on a half-drawn progress line.
 */
#include "platform/ui/ConsoleUi.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <chrono>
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
    // Reached only for a value outside the enum's cases.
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

qint64 steadyNowMs() {
    using namespace std::chrono;
    // A steady clock, so changes to the wall clock do not upset the rate or the throttle.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The terminal's width in columns (80 when it cannot be told).
int terminalColumns() {
    winsize ws{};
    // Widths under 20 columns are treated as unknown.
    if (ioctl(fileno(stderr), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

// "1:05:09", "4:07", "0:03".
QString duration(qint64 seconds) {
    // For 3909 seconds: h = 1, m = 5, s = 9, giving "1:05:09". For 247 seconds h is 0, so the
    // minutes go unpadded and the result is "4:07".
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString ms = QStringLiteral("%1:%2").arg(h > 0 ? QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'))
                                                       : QString::number(m))
                           .arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + ms : ms;
}

// The least time between two drawings of the line: ten a second at most.
constexpr qint64 kRedrawMs = 100;

}  // namespace

// Progress is drawn only when standard error is a terminal; redirected output gets the boxes
// alone.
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
        // Without --yes a box of OK and Retry takes OK, the answer that gives up rather than
        // trying again.
        case Buttons::OKRetry: a = assumeYes_ ? Answer::Retry : Answer::OK; break;
    }
    if (icon == Icon::Error || icon == Icon::Warning) ++failureBoxes_;
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // For example "question: Delete the folder? [No]" when --yes is not given.
    err_ << iconWord(icon) << ": " << shown;
    if (question) err_ << " [" << answerWord(a) << "]";
    err_ << Qt::endl;
    return a;
}

void ConsoleUi::show(const QString& message, int percent) { draw(message, percent, -1, 0); }

void ConsoleUi::showCount(const QString& message, int percent, qint64 position, qint64 total) {
    draw(message, percent, position, total);
}

void ConsoleUi::draw(const QString& message, int percent, qint64 position, qint64 total) {
    if (!tty_) {
        // Without a terminal nothing is drawn, but the window still counts as open, so isOpen
        // reports it like a drawn one.
        open_ = true;
        return;
    }
    const qint64 now = steadyNowMs();
    // The first drawing after close() starts the clock for the rate.
    if (!open_) startedMs_ = now;
    // A negative percent repeats the last drawn one, or 0 before any.
    if (percent < 0) percent = lastPercent_ < 0 ? 0 : lastPercent_;
    // The last step of a run is always drawn; others at most ten times a second.
    const bool last = total > 0 && position >= total;
    if (open_ && drawnMs_ >= 0 && now - drawnMs_ < kRedrawMs && !last) return;
    open_ = true;
    lastPercent_ = percent;
    drawnMs_ = now;

    // 12,345: the C locale's figures with its group separator.
    QLocale c = QLocale::c();
    // The C locale omits group separators by default; the default options put them back.
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    QString figures;
    if (position >= 0) {
        figures = c.toString(position);
        if (total > 0) figures += QStringLiteral(" of ") + c.toString(total);
        figures += QStringLiteral(" (%1%)").arg(percent);
        const double seconds = double(now - startedMs_) / 1000.0;
        // Take position 1234 of 5000 after 2 s: the rate is 617/s, and (5000 - 1234) / 617 ≈ 6.1
        // rounds to 6 s, shown as "0:06 left". Rates measured over less than half a second are not
        // shown.
        if (seconds >= 0.5 && position > 0) {
            const double rate = double(position) / seconds;
            figures += QStringLiteral("  ") + c.toString(qRound64(rate)) + QStringLiteral("/s");
            if (total > 0 && position < total)
                figures += QStringLiteral("  ") + duration(qRound64(double(total - position) / rate)) +
                           QStringLiteral(" left");
        }
    } else {
        figures = QStringLiteral("%1%").arg(percent);
    }
    QString line = figures + QStringLiteral("  ") + message;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // One line, never wrapped: cut to the terminal's width, the rest of the old line cleared.
    line = line.left(terminalColumns() - 1);
    // "\r" returns to the start of the line and "\x1b[K" erases whatever an older, longer line
    // left after the new text.
    err_ << "\r" << line << "\x1b[K" << Qt::flush;
}

void ConsoleUi::close() {
    // Resetting lastPercent_ and drawnMs_ makes the next show start a fresh run that is drawn at
    // once.
    if (open_ && tty_) err_ << "\r\x1b[K" << Qt::flush;
    open_ = false;
    lastPercent_ = -1;
    drawnMs_ = -1;
}

void ConsoleUi::processEvents() { QCoreApplication::processEvents(); }

}  // namespace mv::ui
