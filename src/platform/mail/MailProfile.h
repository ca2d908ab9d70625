#pragma once
// The mail profile, MailProfile.ini beside the registry files: who the operator is (the From of
// outgoing mail), the stores (the top-level folders of the namespace, each a Maildir tree or an
// account on an IMAP server) and
// the transport. Without the file: one store "Personal Folders" in Mail/ under the program
// folder, no transport, outgoing mail kept in that store's Outbox folder.
//
// Sections and keys (names without regard to letter case; a line starting with "#" or ";" is a
// comment; values run to the end of the line):
//   [Identity]   Address, Name
//   [Store]      Name, Root (~ is the home folder; relative: under the program folder),
//                Layout (auto | nested | maildir++: how new folders are made); one section per
//                store, in namespace order ([Store], [Store 2], ...). Or, for a store on an
//                IMAP server, instead of Root and Layout: URL (imaps://host[:port], or
//                imap://host[:port], which must upgrade with STARTTLS), User, PasswordCommand,
//                CAFile, Timeout, Auth (as for the transport). A profile may mix both kinds.
//   [Transport]  URL (smtp:// with STARTTLS, or smtps://), User, PasswordCommand,
//                TLS (required | none; none only without User), CAFile, Timeout,
//                Auth (plain | xoauth2: PasswordCommand prints an OAuth2 access token); or
//                Program, a sendmail-compatible program with its own arguments. Neither URL nor
//                Program: outgoing mail is kept in the Outbox folder. Each may cap the messages it
//                takes: MaxPerMinute, MaxPerHour, MaxPerDay (absent or 0: no limit).
//   [Transport 2], [Transport 3], ...  more accounts of the same kind, tried in that order: a
//                message leaves through the first with room in every window of its limits, and
//                one that cannot be reached or asks to wait is rested while the next is used.
//                Each of them needs a URL or a Program.
#include <QList>
#include <QString>

#include "platform/mail/Message.h"

namespace mv::mail {

// How a user signs in: with a password, or with an OAuth2 access token (SASL XOAUTH2). Either is
// what the PasswordCommand prints.
enum class Auth { Plain, Xoauth2 };

struct StoreConfig {
    enum class Layout { Auto, Nested, MaildirPlusPlus };
    enum class Kind { Maildir, Imap };
    StoreConfig() = default;
    // A Maildir store.
    StoreConfig(QString name, QString root, Layout layout = Layout::Auto)
        : name(std::move(name)), root(std::move(root)), layout(layout) {}
    QString name;
    QString root;  // absolute path of the Maildir tree
    Layout layout = Layout::Auto;

    Kind kind = Kind::Maildir;
    // An IMAP store: the server, who signs in and how. The password (or token) is what the
    // command prints; it is run once per run and never kept anywhere but in memory.
    QString url;  // imaps://host[:port] or imap://host[:port]
    QString user;
    QString passwordCommand;
    QString caFile;
    int timeoutSeconds = 120;
    Auth auth = Auth::Plain;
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
    Auth auth = Auth::Plain;
    // The most messages it takes in a minute, an hour, a day (rolling windows); 0: no limit.
    int maxPerMinute = 0, maxPerHour = 0, maxPerDay = 0;
    QString section;  // "Transport", "Transport 2", ...

    bool limited() const { return maxPerMinute > 0 || maxPerHour > 0 || maxPerDay > 0; }
    // What the counts of its windows are kept under: the server and the user, or the program.
    QString countKey() const;
    // How the operator knows it: the section and the server or program.
    QString label() const;
};

// The number of a transport account's section: 1 for "Transport", N for "Transport N"; 0 for a
// section of another kind.
int transportNumber(const QString& section);

// A path of the profile as a whole one: "~" is the home folder, a relative path is under the
// program folder.
QString expandPath(const QString& path, const QString& programFolder);

struct MailProfile {
    QString address;
    QString name;
    QList<StoreConfig> stores;
    // The first transport account (kind None: there is none, mail is kept in the Outbox).
    TransportConfig transport;
    // Every transport account in order, the first being transport; empty when there is none.
    QList<TransportConfig> transports;
    QString outboxFolder = QStringLiteral("Outbox");  // in the first store
    QString file;                                     // the file read; empty for the default

    // The settings folder's "MailProfile.ini".
    static QString path(const QString& configFolder);
    // Reads the profile file, or gives the default when there is none. Throws MailError when the
    // file cannot be read or says something unsafe or contradictory.
    static MailProfile load(const QString& programFolder, const QString& configFolder);
    static MailProfile defaults(const QString& programFolder);

    // The From of outgoing mail: the profile's address and name, else the login name at the host.
    Mailbox from() const;
};

}  // namespace mv::mail
