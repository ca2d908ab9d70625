#pragma once
// The program's only way to talk to the operator outside its own forms: message boxes and
// questions, beeps, the progress window, the busy cursor, the pump of waiting input, file
// pickers, the clipboard, the shell and help. The GUI implements it with Qt widgets, the CLI
// on the terminal, and tests with a scripted double. Rules code in mailvane_core only ever
// sees these interfaces.
#include <QString>
#include <QStringList>

namespace mv::ui {

// Icon of a message box or question.
enum class Icon { Information, Warning, Error, Confirmation };

// The button sets used by the program's boxes.
enum class Buttons { OK, Abort, OKCancel, YesNo, OKRetry };

// The button an operator pressed.
enum class Answer { OK, Cancel, Yes, No, Retry, Abort };

class Prompter {
public:
    virtual ~Prompter() = default;

    // Shows a box and waits until it is closed; returns the button pressed. For the
    // one-button sets (OK, Abort) the answer is that button.
    virtual Answer ask(Icon icon, const QString& text, Buttons buttons) = 0;
    virtual void beep() = 0;

    // Conveniences for the one-button boxes.
    void information(const QString& text) { ask(Icon::Information, text, Buttons::OK); }
    void warning(const QString& text) { ask(Icon::Warning, text, Buttons::OK); }
    void error(const QString& text) { ask(Icon::Error, text, Buttons::OK); }
    // True when Yes was pressed.
    bool yes(Icon icon, const QString& text) { return ask(icon, text, Buttons::YesNo) == Answer::Yes; }
};

// File pickers. Filters use the "Description|*.a;*.b|..." form; an empty result is a cancel.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QString openFileName(const QString& title, const QString& filter, const QString& initial) = 0;
    virtual QString saveFileName(const QString& title, const QString& filter, const QString& initial) = 0;
};

// The non-modal progress window. Callers go through showprogress (listview), which keeps the
// rules of when to show, cap and close; this is only the window itself.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual bool isOpen() const = 0;
    // Opens the window when needed, shows the message and the bar at percent (0..100; a
    // negative percent leaves the bar as it is), and repaints at once.
    virtual void show(const QString& message, int percent) = 0;
    // The same with the run's figures: position of total (total 0 when it is not known). A
    // window that shows only the bar keeps this default.
    virtual void showCount(const QString& message, int percent, qint64 /*position*/, qint64 /*total*/) {
        show(message, percent);
    }
    virtual void close() = 0;
};

// Busy (hourglass) cursor, counted: every push needs its pop.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void pushBusy() = 0;
    virtual void popBusy() = 0;
};

// Lets the interface process waiting input during a long run.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processEvents() = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Null QString when the clipboard holds no text.
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
};

// Shell open of files and links, and the help window.
class Shell {
public:
    virtual ~Shell() = default;
    // Opens a file with its default action, or a URL (mailto:, https:). False on failure.
    virtual bool open(const QString& pathOrUrl) = 0;
    // Shows the help document's contents (context 0) or the topic of a context number.
    virtual void showHelp(int context) = 0;
};

// Everything above, as one bundle passed to the operations that talk to the operator.
struct Ui {
    Prompter& prompter;
    FileChooser& files;
    ProgressWindow& progress;
    Cursor& cursor;
    EventPump& pump;
    Clipboard& clipboard;
    Shell& shell;
};

// Scoped busy cursor.
class BusyCursor {
public:
    explicit BusyCursor(Cursor& c) : c_(c) { c_.pushBusy(); }
    ~BusyCursor() { c_.popBusy(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Cursor& c_;
};

}  // namespace mv::ui
