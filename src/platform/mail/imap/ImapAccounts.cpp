/*
 * Shares signed-in IMAP connections and secrets within a run behind one mutex. A store is keyed by
 * its URL and user joined with a newline, and a connection also by thread id, so each thread gets
 * its own client per store. connection() creates the slot under the lock but connects and signs in
 * outside it. run() selects the folder when needed, records which folder had which UIDVALIDITY,
 * checks the expected UIDVALIDITY, runs the callback, and goes round once more when the connection
 * had dropped.
 */
#include "platform/mail/imap/ImapAccounts.h"

#include "platform/mail/MailError.h"
#include "platform/mail/imap/ImapClient.h"
#include "platform/mail/transport/Transport.h"

namespace mv::mail::imap {

// selected is empty until a select succeeds on the current session; uidValidity 0 means no folder
// is selected.
struct Accounts::Connection {
    std::unique_ptr<ImapClient> client;
    QString selected;
    quint32 uidValidity = 0;
};

namespace {

QString keyOf(const StoreConfig& store) {
    return store.url + QLatin1Char('\n') + store.user;
}

}  // namespace

Accounts::Accounts() = default;
Accounts::~Accounts() = default;

QByteArray Accounts::secret(const StoreConfig& store, bool renew) {
    {
        std::lock_guard lock(mutex_);
        // A cached secret is returned unless renew is asked. With renew, the cached one is wiped
        // and dropped before the command runs again.
        const auto it = secrets_.find(keyOf(store));
        if (it != secrets_.end()) {
            if (!renew) return it->second;
            wipe(it->second);
            secrets_.erase(it);
        }
    }
    // The command runs outside the lock so that other threads can use the maps meanwhile.
    const QByteArray s = runPasswordCommand(store.passwordCommand);
    std::lock_guard lock(mutex_);
    // The stored copy is returned; insert_or_assign replaces whatever another thread may have
    // stored in between.
    return secrets_.insert_or_assign(keyOf(store), s).first->second;
}

Accounts::Connection& Accounts::connection(const StoreConfig& store) {
    Connection* c = nullptr;
    {
        std::lock_guard lock(mutex_);
        // operator[] creates an empty slot on the first use by this thread.
        std::unique_ptr<Connection>& slot = connections_[{keyOf(store), std::this_thread::get_id()}];
        if (!slot) {
            slot = std::make_unique<Connection>();
            slot->client = std::make_unique<ImapClient>(ServerConfig{store.url, store.caFile, store.timeoutSeconds});
        }
        // The Connection lives in its own heap block owned by the map, so this pointer stays valid
        // after the lock is released.
        c = slot.get();
    }
    // A new session has nothing selected, so what was known of the old one is cleared before
    // connecting.
    if (!c->client->isConnected()) {
        c->selected.clear();
        c->uidValidity = 0;
        c->client->connect();
        const QByteArray s = secret(store);
        if (store.auth == Auth::Xoauth2) {
            try {
                c->client->authenticateXoauth2(store.user, s);
            } catch (const MailError&) {
                // An access token lasts an hour or so: one the server refuses is asked for again
                // (the token helper renews it), once.
                if (!c->client->isConnected()) throw;
                c->client->authenticateXoauth2(store.user, secret(store, true));
            }
        } else {
            c->client->login(store.user, s);
        }
    }
    return *c;
}

QString Accounts::folderOf(const StoreConfig& store, quint32 uidValidity) {
    std::lock_guard lock(mutex_);
    const auto it = folders_.find({keyOf(store), uidValidity});
    return it == folders_.end() ? QString() : it->second;
}

quint32 Accounts::run(const StoreConfig& store, const QString& folder, quint32 uidValidity,
                      const std::function<void(ImapClient&)>& fn) {
    // There are at most two attempts. The second one reaches connection() with a closed client, so
    // it reconnects and signs in again.
    for (int attempt = 0;; ++attempt) {
        Connection& c = connection(store);
        try {
            if (!folder.isEmpty() && c.selected != folder) {
                // Cleared first so that a failed select leaves no stale name and the next call
                // selects again.
                c.selected.clear();
                c.uidValidity = c.client->select(folder).uidValidity;
                c.selected = folder;
                std::lock_guard lock(mutex_);
                folders_[{keyOf(store), c.uidValidity}] = folder;
            }
            // The check runs after the select, so it also catches a folder renewed between two
            // calls on the same connection.
            if (uidValidity != 0 && c.uidValidity != uidValidity)
                throw MailError(QStringLiteral("The folder %1 on the IMAP server %2 was renewed (its UIDVALIDITY "
                                               "changed); its messages are read again by the next pass")
                                    .arg(folder, c.client->server()));
            // A MailError is retried only when the client is no longer connected on the first
            // attempt; a refusal from a live server is thrown at once.
            if (fn) fn(*c.client);
            return folder.isEmpty() ? 0 : c.uidValidity;
        } catch (const MailError&) {
            // Opened again once: a connection the server dropped (an idle timeout, a restart).
            if (c.client->isConnected() || attempt > 0) throw;
        }
    }
}

}  // namespace mv::mail::imap
