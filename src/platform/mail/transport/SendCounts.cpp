#include "platform/mail/transport/SendCounts.h"

#include "platform/engine/Sqlite.h"
#include "platform/mail/MailProfile.h"

namespace mv::mail {

namespace {

struct Window {
    qint64 ms;
    int limit;
};

QList<Window> windowsOf(const TransportConfig& a) {
    QList<Window> w;
    if (a.maxPerMinute > 0) w.append({SendCounts::kMinuteMs, a.maxPerMinute});
    if (a.maxPerHour > 0) w.append({SendCounts::kHourMs, a.maxPerHour});
    if (a.maxPerDay > 0) w.append({SendCounts::kDayMs, a.maxPerDay});
    return w;
}

}  // namespace

QString SendCounts::fileIn(const QString& dbFolder) { return dbFolder + QStringLiteral("sendcounts.dat"); }

SendCounts::SendCounts(const QString& file) {
    db_ = std::make_unique<engine::Connection>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    // Another program holds the write lock only for the few statements of one slot.
    sqlite3_busy_timeout(db_->handle(), 10000);
    db_->exec(QStringLiteral(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS sent (id INTEGER PRIMARY KEY, account TEXT NOT NULL, at INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS sent_account ON sent (account, at);"
        // The day's pruning finds what is older than a day without reading the rest.
        "CREATE INDEX IF NOT EXISTS sent_at ON sent (at);"));
}

SendCounts::~SendCounts() = default;

int SendCounts::count(const QString& key, qint64 sinceMs) const {
    engine::Statement st = db_->prepare(QStringLiteral("SELECT count(*) FROM sent WHERE account = ?1 AND at > ?2"));
    st.bind(1, key).bind(2, sinceMs);
    return st.step() ? int(st.integer(0)) : 0;
}

qint64 SendCounts::opensAt(const TransportConfig& account, qint64 nowMs) const {
    const QString key = account.countKey();
    qint64 opens = nowMs;
    for (const Window& w : windowsOf(account)) {
        const int n = count(key, nowMs - w.ms);
        if (n < w.limit) continue;
        // The window has room once its oldest messages beyond the limit have left it.
        engine::Statement st = db_->prepare(QStringLiteral(
            "SELECT at FROM sent WHERE account = ?1 AND at > ?2 ORDER BY at LIMIT 1 OFFSET ?3"));
        st.bind(1, key).bind(2, nowMs - w.ms).bind(3, qint64(n - w.limit));
        if (st.step()) opens = qMax(opens, st.integer(0) + w.ms + 1);
    }
    return opens;
}

SendCounts::Slot SendCounts::take(const QList<TransportConfig>& accounts, const QList<int>& order, qint64 nowMs) {
    Slot slot;
    db_->exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // What no window looks at any longer goes.
        engine::Statement prune = db_->prepare(QStringLiteral("DELETE FROM sent WHERE at <= ?1"));
        prune.bind(1, nowMs - kDayMs).run();
        for (const int i : order) {
            const TransportConfig& a = accounts.at(i);
            const qint64 opens = opensAt(a, nowMs);
            if (opens > nowMs) {
                if (slot.opensAccount < 0 || opens < slot.opensAtMs) {
                    slot.opensAtMs = opens;
                    slot.opensAccount = i;
                }
                continue;
            }
            engine::Statement st = db_->prepare(QStringLiteral("INSERT INTO sent (account, at) VALUES (?1, ?2)"));
            st.bind(1, a.countKey()).bind(2, nowMs).run();
            slot.account = i;
            slot.id = db_->lastInsertRowId();
            break;
        }
        db_->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db_->exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
    return slot;
}

void SendCounts::giveBack(qint64 id) {
    engine::Statement st = db_->prepare(QStringLiteral("DELETE FROM sent WHERE id = ?1"));
    st.bind(1, id).run();
}

WindowUse SendCounts::use(const TransportConfig& account, qint64 nowMs) const {
    const QString key = account.countKey();
    return WindowUse{count(key, nowMs - kMinuteMs), count(key, nowMs - kHourMs), count(key, nowMs - kDayMs)};
}

}  // namespace mv::mail
