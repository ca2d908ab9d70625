#pragma once
// The mail profile, MailProfile.ini beside the registry files: who the operator is (the From of
// outgoing mail), the stores (the top-level folders of the namespace, each a Maildir tree) and
// the transport. Without the file: one store "Personal Folders" in Mail/ under the program
// folder, no transport, outgoing mail kept in that store's Outbox folder.
//
//   [Identity]
//   Address=list-owner@example.org
//   Name=List Owner
//   [Store]                       one section per store, in namespace order ([Store], [Store 2]...)
//   Name=Personal Folders
//   Root=~/Mail/example           ~ is the home folder; a relative path is under the program folder
//   Layout=auto                   auto | nested | maildir++ (how new folders are made)
//   [Transport]                   at most one of URL and Program; neither: keep mail in the Outbox
//   URL=smtp://mail.example.org:587     smtp:// (STARTTLS) or smtps:// (TLS from the start)
//   User=list-owner@example.org
//   PasswordCommand=pass show mail/list-owner
//   TLS=required                  required | none (none only for a relay without User)
//   CAFile=/etc/ssl/private-ca.pem      trust these CAs instead of the system store
//   Program=/usr/sbin/sendmail    a sendmail-compatible program (its own arguments may follow)
#include <QList>
#include <QString>

#include "platform/mail/Message.h"

namespace mv::mail {

struct StoreConfig {
    enum class Layout { Auto, Nested, MaildirPlusPlus };
    QString name;
    QString root;  // absolute path of the Maildir tree
    Layout layout = Layout::Auto;
};

struct TransportConfig {
    enum class Kind { None, Smtp, Sendmail };
    Kind kind = Kind::None;
    QString url;  // smtp://host[:port] or smtps://host[:port]
    QString user;
    QString passwordCommand;  // run by /bin/sh; its first output line is the password
    bool requireTls = true;   // smtp:// with STARTTLS required (always true with a user)
    QString caFile;
    QString program;  // sendmail-compatible program line (split like a shell, never run by one)
    int timeoutSeconds = 120;
};

struct MailProfile {
    QString address;
    QString name;
    QList<StoreConfig> stores;
    TransportConfig transport;
    QString outboxFolder = QStringLiteral("Outbox");  // in the first store
    QString file;                                     // the file read; empty for the default

    // registry::configFolder() + "MailProfile.ini".
    static QString path();
    // Reads the profile file, or gives the default when there is none. Throws MailError when the
    // file cannot be read or says something unsafe or contradictory.
    static MailProfile load(const QString& programFolder);
    static MailProfile defaults(const QString& programFolder);

    // The From of outgoing mail: the profile's address and name, else the login name at the host.
    Mailbox from() const;
};

}  // namespace mv::mail
