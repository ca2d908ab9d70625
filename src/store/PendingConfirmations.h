#pragma once
// Subscriptions that wait for their owner's confirmation. Each holds the entry its request asked
// for, when it was asked and whether it has been confirmed; it is found by the digest of its
// token, so that the database never holds a token that could confirm anything. The rows live in
// the list's database beside the entry table (the table file, or the server's database), in a
// table of their own created when missing (older lists open as before), and join the scan's
// transactions like its notes.
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "platform/engine/EntryTable.h"

namespace mv {

struct PendingConfirmation {
    engine::Entry entry;    // Item, Category, Name, Salutation, Comments as the request asked
    qint64 requested = 0;   // seconds since the epoch
    bool used = false;      // confirmed already
};

class PendingConfirmations {
public:
    // The table must be open. Creates the table of pending confirmations when it is missing.
    // Throws EngineError.
    explicit PendingConfirmations(engine::EntryTable& table);

    // The digest under which a token is kept and looked up (SHA-256, hex).
    static QString digest(const QString& token);

    void add(const QString& tokenDigest, const engine::Entry& entry, qint64 requested);
    std::optional<PendingConfirmation> find(const QString& tokenDigest) const;
    void markUsed(const QString& tokenDigest);
    // Drops the rows asked for before the time (confirmed or not); gives how many went.
    int purge(qint64 requestedBefore);
    // Every row with its digest, by digest (a copy of the list to another database).
    std::vector<std::pair<QString, PendingConfirmation>> all() const;

private:
    engine::EntryTable& table_;
};

}  // namespace mv
