#pragma once
// The help window: the help document in a browser, its contents or the topic of a context
// number (anchor #ctxN), with Contents/Back/Forward buttons.
#include <QWidget>

class QTextBrowser;

namespace mv::ui {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& helpFile, QWidget* parent = nullptr);
    // 0 shows the contents; any other number the topic #ctxN.
    void showContext(int context);
    QTextBrowser* browser() const { return browser_; }

private:
    QString helpFile_;
    QTextBrowser* browser_;
};

}  // namespace mv::ui
