/*
 * Shows the help document in a QTextBrowser inside a top-level window, with buttons for the
 * contents page, history and closing. showContext checks that the file exists, moves the window
 * under whatever modal dialog is open, loads the document at the topic's anchor and brings the
 * window forward. The window is kept and reused between calls.
 */
#include "platform/ui/HelpWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/ui/Ui.h"

namespace mv::ui {

HelpWindow::HelpWindow(const QString& helpFile, Prompter& prompter, QWidget* parent)
    : QWidget(parent, Qt::Window),
      helpFile_(helpFile),
      prompter_(prompter),
      browser_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Mailvane Help"));
    resize(640, 520);
    browser_->setObjectName(QStringLiteral("helpbrowser"));
    // Links that leave the document open in the desktop's browser rather than in this window.
    browser_->setOpenExternalLinks(true);
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    auto* forward = new QPushButton(QStringLiteral("&Forward"), this);
    auto* closeButton = new QPushButton(QStringLiteral("&Close"), this);
    closeButton->setObjectName(QStringLiteral("btnClose"));
    connect(contents, &QPushButton::clicked, this, [this] { showContext(0); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    // Closing hides the window; it stays alive for the next showContext.
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    // Back and Forward follow the browser's history through the signals above; they start disabled
    // because nothing has been visited yet.
    back->setEnabled(false);
    forward->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);
}

void HelpWindow::showContext(int context) {
    if (!QFileInfo(helpFile_).isFile()) {
        prompter_.warning(QStringLiteral("Mailvane cannot locate the help file, ") + helpFile_);
        return;
    }
    // A modal dialog blocks every window but its own: help asked for from one is made its own.
    QWidget* owner = QApplication::activeModalWidget();
    // When the help window is itself the modal one, it must not become its own parent.
    if (owner == this) owner = nullptr;
    // setParent clears the window flags, so Qt::Window is added back to keep a top-level window; a
    // changed parent also hides the widget, which show() below undoes.
    if (parentWidget() != owner) setParent(owner, windowFlags() | Qt::Window);
    QUrl url = QUrl::fromLocalFile(helpFile_);
    // Context 12 opens the document at "#ctx12".
    if (context != 0) url.setFragment(QStringLiteral("ctx%1").arg(context));
    browser_->setSource(url);
    // Context 0 loads the document without a fragment and then scrolls to its "contents" anchor.
    if (context == 0) browser_->scrollToAnchor(QStringLiteral("contents"));
    show();
    raise();
    activateWindow();
}

}  // namespace mv::ui
