/*
 * Builds the about dialog: the product name in a doubled, bold font, a subtitle, a version label,
 * two link labels and a Close button. Close accepts the dialog. The version text is written in
 * showEvent, so it is refreshed each time the box is shown.
 */
#include "app/forms/About.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mv {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Mailvane"));
    auto* layout = new QVBoxLayout(this);
    auto* product = new QLabel(QStringLiteral("Mailvane"), this);
    product->setObjectName(QStringLiteral("ProductName"));
    QFont f = product->font();
    // The font size is twice the inherited point size.
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    product->setFont(f);
    auto* sub = new QLabel(QStringLiteral("for Microsoft Outlook"), this);
    sub->setObjectName(QStringLiteral("lblfor"));
    Version = new QLabel(this);
    Version->setObjectName(QStringLiteral("Version"));
    auto* mail = new QLabel(QStringLiteral("<a href=\"mailto:support@ombrix.example\">support@ombrix.example</a>"), this);
    mail->setObjectName(QStringLiteral("lblemail"));
    // Clicking a link hands it to the desktop's default handler through QDesktopServices instead
    // of only emitting linkActivated.
    mail->setOpenExternalLinks(true);
    auto* web = new QLabel(QStringLiteral("<a href=\"https://www.ombrix.example/mailvane\">www.ombrix.example/mailvane</a>"), this);
    web->setObjectName(QStringLiteral("lblweb"));
    web->setOpenExternalLinks(true);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(product);
    layout->addWidget(sub);
    layout->addWidget(Version);
    layout->addSpacing(8);
    layout->addWidget(mail);
    layout->addWidget(web);
    layout->addWidget(close, 0, Qt::AlignRight);
}

void TAboutBox::showEvent(QShowEvent* e) {
    // Set on every show, before the base class processes the event.
    Version->setText(QStringLiteral("v2.01"));
    QDialog::showEvent(e);
}

}  // namespace mv
