#pragma once
// The help window: the help document in a browser, its contents or the topic of a context
// number (anchor #ctxN), with Contents/Back/Forward buttons.
#include <QWidget>

class QTextBrowser;

namespace mv::ui {

class Prompter;

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // prompter: says so when the help document is missing.
    HelpWindow(const QString& helpFile, Prompter& prompter, QWidget* parent = nullptr);
    // 0 shows the contents; any other number the topic #ctxN. Asked for while a dialog of the
    // program is open, the window belongs to that dialog, so that the dialog does not block it
    // (it closes with the dialog); asked for without one, it is a window of its own. A missing
    // help document is named in a warning, and no window opens.
    void showContext(int context);
    QTextBrowser* browser() const { return browser_; }

private:
    QString helpFile_;
    Prompter& prompter_;
    QTextBrowser* browser_;
};

}  // namespace mv::ui
