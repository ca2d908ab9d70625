#pragma once
// The Qt side of the Ui interfaces: real message boxes, file dialogs (non-native, so that they
// look and behave the same everywhere), the borderless progress window, the override cursor,
// the clipboard, QDesktopServices and the help window.
#include <QPointer>

#include "platform/ui/Ui.h"

class QWidget;
class QLabel;
class QProgressBar;
class QDialog;

namespace mv::ui {

class HelpWindow;

class QtUi final : public Prompter,
                   public FileChooser,
                   public ProgressWindow,
                   public Cursor,
                   public EventPump,
                   public Clipboard,
                   public Shell {
public:
    // helpFile: the help document shown by showHelp.
    explicit QtUi(const QString& helpFile);
    ~QtUi() override;

    Ui ui() { return Ui{*this, *this, *this, *this, *this, *this, *this}; }

    // The window that owns boxes and dialogs (the main window once it exists).
    void setParentWindow(QWidget* w) { parent_ = w; }

    Answer ask(Icon icon, const QString& text, Buttons buttons) override;
    void beep() override;
    QString openFileName(const QString& title, const QString& filter, const QString& initial) override;
    QString saveFileName(const QString& title, const QString& filter, const QString& initial) override;
    bool isOpen() const override;
    void show(const QString& message, int percent) override;
    void close() override;
    void pushBusy() override;
    void popBusy() override;
    void processEvents() override;
    QString text() const override;
    void setText(const QString& text) override;
    bool open(const QString& pathOrUrl) override;
    void showHelp(int context) override;

    // "Desc|*.a;*.b|Desc2|*.c" to Qt's "Desc (*.a *.b);;Desc2 (*.c)".
    static QString qtFilter(const QString& filter);

    // The help window, created on first use (for tests).
    HelpWindow* helpWindow();

private:
    QString helpFile_;
    QPointer<QWidget> parent_;
    QPointer<QDialog> progress_;
    QLabel* progressText_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPointer<HelpWindow> help_;
};

}  // namespace mv::ui
