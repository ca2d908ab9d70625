#pragma once
// Contacts from vCard text (versions 2.1, 3.0 and 4.0): the display name and the e-mail
// addresses in the order the card lists them.
#include <QList>
#include <QString>
#include <QStringList>

namespace mv::mail {

struct Contact {
    QString displayName;  // FN, else N put together, else the first address
    QStringList emails;
    // The contact item's Email1Address: every EMAIL of the card joined by ";".
    QString email1Address() const { return emails.join(QLatin1Char(';')); }
};

// Every BEGIN:VCARD ... END:VCARD block of the text (an unterminated last card counts).
QList<Contact> parseVCards(const QString& text);

}  // namespace mv::mail
