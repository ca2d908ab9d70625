#pragma once
// A thin RAII wrapper over the SQLite C API: a connection and prepared statements with
// QString binding. Failures throw EngineError with SQLite's message.
#include <sqlite3.h>

#include <QByteArray>
#include <QMultiHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>

#include "platform/engine/EngineError.h"

namespace mv::engine {

class Statement;

// The engine code of an SQLite result code (busy and locked: kTableLocked; no database or a
// damaged one: kNotATable; a constraint: kKeyViolation; everything else kGeneralError).
int engineCode(int rc);
// The failure for a result code, with the connection's message; what, when given, leads it.
EngineError errorFor(sqlite3* db, int rc, const QString& what);

// Prepared statements a connection keeps for reuse: preparing costs more than running a
// lookup by index, so a long run that asks the same questions a hundred thousand times
// prepares each of them once. A statement comes back reset, with its bindings cleared.
class StatementPool {
public:
    sqlite3_stmt* take(const QByteArray& sql);
    // Keeps the statement (reset) for its SQL text, or finalizes it when the pool is full or
    // closed.
    void give(sqlite3_stmt* st);
    // Finalizes every kept statement; later ones are finalized when given back.
    void close();

private:
    QMultiHash<QByteArray, sqlite3_stmt*> idle_;
    bool closed_ = false;
};

class Connection {
public:
    Connection() = default;
    // Opens (flags as sqlite3_open_v2). Throws EngineError.
    Connection(const QString& path, int flags);
    ~Connection();
    Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), pool_(std::move(o.pool_)) {}
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    void close();

    // Runs one or more statements without results.
    void exec(const QString& sql);
    Statement prepare(const QString& sql) const;
    qint64 lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }
    // One integer from a query such as a PRAGMA; def when there is no row.
    qint64 queryInt(const QString& sql, qint64 def = 0) const;

    // Throws EngineError for a SQLite result code, with the connection's message.
    [[noreturn]] void fail(int rc, const QString& what) const;

private:
    sqlite3* db_ = nullptr;
    std::shared_ptr<StatementPool> pool_ = std::make_shared<StatementPool>();
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* st, std::shared_ptr<StatementPool> pool = {})
        : db_(db), st_(st), pool_(std::move(pool)) {}
    ~Statement() {
        if (pool_) {
            pool_->give(st_);
        } else {
            sqlite3_finalize(st_);
        }
    }
    Statement(Statement&& o) noexcept
        : db_(o.db_), st_(std::exchange(o.st_, nullptr)), pool_(std::move(o.pool_)) {}
    Statement& operator=(Statement&& o) noexcept {
        std::swap(db_, o.db_);
        std::swap(st_, o.st_);
        std::swap(pool_, o.pool_);
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, const QString& v);
    Statement& bind(int i, qint64 v);
    Statement& bind(int i, int v) { return bind(i, qint64(v)); }
    Statement& bind(int i, bool v) { return bind(i, qint64(v ? 1 : 0)); }
    Statement& bindNull(int i);
    // Steps once: true when a row is available.
    bool step();
    // Steps to the end (for statements without rows).
    void run();
    void reset();
    QString text(int col) const;
    qint64 integer(int col) const { return sqlite3_column_int64(st_, col); }
    bool isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    sqlite3_stmt* handle() const { return st_; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::shared_ptr<StatementPool> pool_;
};

// SQL text quoting of an identifier.
inline QString quoteIdent(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

}  // namespace mv::engine
