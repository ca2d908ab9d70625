/*
 * Keeps a log of send times per account key in one table, either an SQLite file or a PostgreSQL
 * table chosen by the location, and answers limit questions from it. Each statement is written
 * once in SQLite form, and table() rewrites it for the server. take() opens a write transaction,
 * drops rows older than a day, asks opensAt about each account in the given order and inserts one
 * row for the first account with room, then commits. A failure rolls back and rethrows. giveBack
 * deletes that row by its id, and all and add copy rows from one list's database to another's.
 */
#include "platform/mail/transport/SendCounts.h"

#include "platform/engine/PgTable.h"
#include "platform/engine/Postgres.h"
#include "platform/engine/Sqlite.h"
#include "platform/mail/MailProfile.h"

#include <QRegularExpression>

namespace mv::mail {

namespace {

// One rolling window: its length in milliseconds and the most messages it allows.
struct Window {
    qint64 ms;
    int limit;
};

// Only limits above zero make a window, so an account with no limits gets an empty list and
// opensAt always returns nowMs for it.
QList<Window> windowsOf(const TransportConfig& a) {
    QList<Window> w;
    if (a.maxPerMinute > 0) w.append({SendCounts::kMinuteMs, a.maxPerMinute});
    if (a.maxPerHour > 0) w.append({SendCounts::kHourMs, a.maxPerHour});
    if (a.maxPerDay > 0) w.append({SendCounts::kDayMs, a.maxPerDay});
    return w;
}

// The advisory lock space of the accounts' slots (the entry table's locks use another).
constexpr int kSlotLockSpace = 19831;

// A statement for either engine: ?N is SQLite's mark, $N the server's.
QString forServer(QString sql) {
    // The backreference keeps the digit, so "at > ?2" becomes "at > $2". Only one digit follows
    // the mark, which covers the ?1 to ?3 used here.
    static const QRegularExpression mark(QStringLiteral("\\?(\\d)"));
    return sql.replace(mark, QStringLiteral("$\\1"));
}

}  // namespace

QString SendCounts::fileIn(const QString& dbFolder) { return dbFolder + QStringLiteral("sendcounts.dat"); }

SendCounts::SendCounts(const QString& file) {
    if (engine::isServerLocation(file)) {
        // A list on a server keeps the counts in its database, where every machine sharing the
        // list meets them.
        pg_ = std::make_unique<engine::PgConnection>(file);
        // An advisory lock wait in take() is also bounded by this, so a program held behind
        // another's slot fails with an error after ten seconds.
        pg_->exec(QStringLiteral("SET lock_timeout = '10s'"));
        engine::PgTable::ensureCompanions(*pg_);
        return;
    }
    db_ = std::make_unique<engine::Connection>(
        file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    // Another program holds the write lock only for the few statements of one slot.
    sqlite3_busy_timeout(db_->handle(), 10000);
    // WAL lets other programs read the counts while one of them holds the write transaction of a
    // slot.
    db_->exec(QStringLiteral(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS sent (id INTEGER PRIMARY KEY, account TEXT NOT NULL, at INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS sent_account ON sent (account, at);"
        // The day's pruning finds what is older than a day without reading the rest.
        "CREATE INDEX IF NOT EXISTS sent_at ON sent (at);"));
}

SendCounts::~SendCounts() = default;

// A row counts only when it is strictly after sinceMs. With nowMs 120000 and the minute window,
// sinceMs is 60000, so a row at exactly 60000 is no longer counted.
int SendCounts::count(const QString& key, qint64 sinceMs) const {
    const QString sql = QStringLiteral("SELECT count(*) FROM sent WHERE account = ?1 AND at > ?2");
    if (pg_) return int(pg_->queryInt(table(sql), engine::PgParams().text(key).integer(sinceMs)));
    engine::Statement st = db_->prepare(sql);
    st.bind(1, key).bind(2, sinceMs);
    return st.step() ? int(st.integer(0)) : 0;
}

QString SendCounts::table(const QString& sql) const {
    // The spaces on both sides limit the swap to the table name: "FROM sent WHERE" becomes "FROM
    // send_counts WHERE".
    return forServer(QString(sql).replace(QStringLiteral(" sent "), QStringLiteral(" send_counts ")));
}

void SendCounts::run(const QString& sql, qint64 value) {
    if (pg_)
        pg_->query(table(sql), engine::PgParams().integer(value));
    else
        db_->prepare(sql).bind(1, value).run();
}

qint64 SendCounts::opensAt(const TransportConfig& account, qint64 nowMs) const {
    const QString key = account.countKey();
    qint64 opens = nowMs;
    for (const Window& w : windowsOf(account)) {
        // With limit 3 and rows at 1000, 2000, 3000, 4000 and 5000 in the minute, n is 5 and
        // OFFSET 2 picks 3000. That window opens at 3000 + 60000 + 1 = 63001, and the latest
        // opening over all windows is kept.
        const int n = count(key, nowMs - w.ms);
        if (n < w.limit) continue;
        // The window has room once its oldest messages beyond the limit have left it.
        const QString sql = QStringLiteral(
            "SELECT at FROM sent WHERE account = ?1 AND at > ?2 ORDER BY at LIMIT 1 OFFSET ?3");
        if (pg_) {
            engine::PgResult r = pg_->query(
                table(sql), engine::PgParams().text(key).integer(nowMs - w.ms).integer(n - w.limit));
            if (r.rows() > 0) opens = qMax(opens, r.integer(0, 0) + w.ms + 1);
            continue;
        }
        engine::Statement st = db_->prepare(sql);
        st.bind(1, key).bind(2, nowMs - w.ms).bind(3, qint64(n - w.limit));
        if (st.step()) opens = qMax(opens, st.integer(0) + w.ms + 1);
    }
    return opens;
}

SendCounts::Slot SendCounts::take(const QList<TransportConfig>& accounts, const QList<int>& order, qint64 nowMs) {
    Slot slot;
    if (pg_) {
        pg_->exec(QStringLiteral("BEGIN"));
        // The accounts' slots are taken one program at a time per account, on every machine: the
        // locks in one order (by key), so that two programs never wait for each other.
        QStringList keys;
        // Only the accounts being tried are locked. Sorting and removing duplicates give every
        // program the same lock order, and two accounts that share a count key take their lock
        // once.
        for (const int i : order) keys << accounts.at(i).countKey();
        keys.sort();
        keys.removeDuplicates();
        // A lock that times out still leaves the BEGIN open, so it is rolled back before the error
        // goes on.
        try {
            for (const QString& key : keys)
                pg_->query(
                    QStringLiteral("SELECT pg_advisory_xact_lock(%1, hashtext($1))").arg(kSlotLockSpace),
                    engine::PgParams().text(key));
        } catch (...) {
            rollback();
            throw;
        }
    } else {
        // IMMEDIATE takes SQLite's write lock at once, so two programs cannot both count and then
        // both insert. The busy timeout makes the second one wait.
        db_->exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    try {
        // What no window looks at any longer goes.
        run(QStringLiteral("DELETE FROM sent WHERE at <= ?1"), nowMs - kDayMs);
        for (const int i : order) {
            const TransportConfig& a = accounts.at(i);
            const qint64 opens = opensAt(a, nowMs);
            if (opens > nowMs) {
                // The strict comparison keeps the earlier account in the order when two accounts
                // open at the same time.
                if (slot.opensAccount < 0 || opens < slot.opensAtMs) {
                    slot.opensAtMs = opens;
                    slot.opensAccount = i;
                }
                continue;
            }
            const QString insert = QStringLiteral("INSERT INTO sent (account, at) VALUES (?1, ?2)");
            if (pg_) {
                slot.id = pg_->query(table(insert) + QStringLiteral(" RETURNING id"),
                                     engine::PgParams().text(a.countKey()).integer(nowMs))
                              .integer(0, 0);
            } else {
                db_->prepare(insert).bind(1, a.countKey()).bind(2, nowMs).run();
                slot.id = db_->lastInsertRowId();
            }
            slot.account = i;
            break;
        }
        // The transaction commits even when no account had room, so the pruning is kept.
        if (pg_)
            pg_->exec(QStringLiteral("COMMIT"));
        else
            db_->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        rollback();
        throw;
    }
    return slot;
}

// Errors are swallowed so that the exception a caller is about to rethrow is not replaced.
void SendCounts::rollback() noexcept {
    try {
        if (pg_)
            pg_->exec(QStringLiteral("ROLLBACK"));
        else
            db_->exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

void SendCounts::giveBack(qint64 id) {
    run(QStringLiteral("DELETE FROM sent WHERE id = ?1"), id);
}

std::vector<SendCounts::Sent> SendCounts::all() const {
    std::vector<Sent> out;
    // Ordering by id lets add insert the rows in their original order. The ids themselves are not
    // copied.
    const QString sql = QStringLiteral("SELECT account, at FROM sent ORDER BY id");
    if (pg_) {
        engine::PgResult r = pg_->query(table(sql));
        for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.integer(i, 1)});
        return out;
    }
    engine::Statement st = db_->prepare(sql);
    while (st.step()) out.push_back({st.text(0), st.integer(1)});
    return out;
}

void SendCounts::add(const std::vector<Sent>& sent) {
    const QString insert = QStringLiteral("INSERT INTO sent (account, at) VALUES (?1, ?2)");
    if (pg_) {
        std::vector<engine::PgParams> batch;
        batch.reserve(sent.size());
        for (const Sent& s : sent) batch.push_back(engine::PgParams().text(s.account).integer(s.atMs));
        pg_->exec(QStringLiteral("BEGIN"));
        try {
            // All the inserts go to the server in one pipeline inside a single transaction.
            pg_->pipeline(table(insert), batch);
            pg_->exec(QStringLiteral("COMMIT"));
        } catch (...) {
            rollback();
            throw;
        }
        return;
    }
    db_->exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // A new statement is prepared for each row, and all rows are inserted in one transaction.
        for (const Sent& s : sent) db_->prepare(insert).bind(1, s.account).bind(2, s.atMs).run();
        db_->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        rollback();
        throw;
    }
}

WindowUse SendCounts::use(const TransportConfig& account, qint64 nowMs) const {
    const QString key = account.countKey();
    // All three windows are counted whether or not the account has a limit for them.
    return WindowUse{count(key, nowMs - kMinuteMs), count(key, nowMs - kHourMs), count(key, nowMs - kDayMs)};
}

}  // namespace mv::mail
