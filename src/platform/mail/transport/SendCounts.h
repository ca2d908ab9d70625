#pragma once
// The counts of the messages each transport account sent in its rolling windows (the last minute,
// hour and day), kept in an SQLite file beside the entry table so that every program on that
// database shares them: the window's check and a check from cron, a mailing, a second copy of the
// program. A list on a database server keeps them in its database instead, so that the programs of
// every machine sharing the list share them. A message takes its slot in one write transaction (BEGIN
// IMMEDIATE) before it is handed to the server, so that two programs never together pass a limit; a message
// that did not leave gives its slot back.
#include <QList>
#include <QString>
#include <memory>
#include <vector>

namespace mv::engine {
class Connection;
class PgConnection;
}  // namespace mv::engine

namespace mv::mail {

struct TransportConfig;

// One account's use of its windows at a moment.
struct WindowUse {
    int minute = 0, hour = 0, day = 0;
};

class SendCounts {
public:
    static constexpr qint64 kMinuteMs = 60 * 1000, kHourMs = 60 * kMinuteMs, kDayMs = 24 * kHourMs;

    // The counts file of a database folder (which ends with its separator).
    static QString fileIn(const QString& dbFolder);

    // Opens (or creates) the counts; ":memory:" keeps them in this object only, a server's
    // location (postgresql://...) in its database. Throws engine::EngineError.
    explicit SendCounts(const QString& file);
    ~SendCounts();
    SendCounts(const SendCounts&) = delete;
    SendCounts& operator=(const SendCounts&) = delete;

    struct Slot {
        int account = -1;  // the index into the accounts given; -1: none had room
        qint64 id = 0;     // what giveBack takes
        // With no room anywhere: when the earliest of the accounts tried has room again (ms since
        // the epoch), and which account that is.
        qint64 opensAtMs = 0;
        int opensAccount = -1;
    };
    // The first of the accounts, in the order given by the indices, with room in every window of
    // its limits at nowMs; its slot is taken in the same transaction. Throws engine::EngineError.
    Slot take(const QList<TransportConfig>& accounts, const QList<int>& order, qint64 nowMs);
    // The message of the slot did not leave.
    void giveBack(qint64 id);
    WindowUse use(const TransportConfig& account, qint64 nowMs) const;
    // When the account has room in every window again (nowMs when it has room now).
    qint64 opensAt(const TransportConfig& account, qint64 nowMs) const;

    // Every message counted (a copy of the counts to another list's database).
    struct Sent {
        QString account;
        qint64 atMs = 0;
    };
    std::vector<Sent> all() const;
    // Counts the messages, in one transaction. Throws engine::EngineError.
    void add(const std::vector<Sent>& sent);

private:
    int count(const QString& key, qint64 sinceMs) const;
    // A statement of the file's table as the server's runs it.
    QString table(const QString& sql) const;
    // A statement with one integer parameter and no result.
    void run(const QString& sql, qint64 value);
    void rollback() noexcept;
    std::unique_ptr<engine::Connection> db_;
    std::unique_ptr<engine::PgConnection> pg_;
};

}  // namespace mv::mail
