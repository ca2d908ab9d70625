#pragma once
// The IMAP connections of one program run. A QSslSocket belongs to the thread that made it, so
// each thread that works on a store has a connection of its own to that store's server, kept
// for the run and signed in once. The password command of a store runs once per run; what it
// printed is kept in memory only, for the connections made later.
//
// A connection found dropped (the server closed it, a timeout) is opened again once for the
// operation under way; a second failure goes up as the client's MailError, which names the
// server and what it answered.
#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/mail/MailProfile.h"

namespace mv::mail::imap {

class ImapClient;

class Accounts {
public:
    Accounts();
    ~Accounts();
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    // Runs fn on this thread's connection to the store's server, signed in, with folder selected
    // when it is not empty; gives the folder's UIDVALIDITY (0 when none was selected). When
    // uidValidity is not 0 and the folder's differs, fn is not run: the folder was renewed on
    // the server and what was known of its UIDs no longer holds (MailError).
    quint32 run(const StoreConfig& store, const QString& folder, quint32 uidValidity,
                const std::function<void(ImapClient&)>& fn);

    // The folder last selected with that UIDVALIDITY, if any (where an EntryID is looked for
    // first).
    QString folderOf(const StoreConfig& store, quint32 uidValidity);

    // The store's password or token: what its PasswordCommand printed, the command run on the
    // first call of the run only, or again with renew (an OAuth2 access token the server
    // refused has expired). Throws MailError when the command fails.
    QByteArray secret(const StoreConfig& store, bool renew = false);

private:
    struct Connection;
    Connection& connection(const StoreConfig& store);

    std::mutex mutex_;
    std::map<std::pair<QString, std::thread::id>, std::unique_ptr<Connection>> connections_;
    std::map<QString, QByteArray> secrets_;
    std::map<std::pair<QString, quint32>, QString> folders_;
};

}  // namespace mv::mail::imap
