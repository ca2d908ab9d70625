#include "platform/engine/Sqlite.h"

#include <mutex>

namespace mv::engine {

namespace {

// Each write statement inside a transaction that fires triggers (the daily tally's) keeps a
// statement journal of the pages it changes. SQLite spills it to a temporary file past 64 KiB,
// and once spilled it stays a file for the rest of the transaction: several writes for every
// row of an import. Kept in memory (-1: small chunks, as SQLite does for temp_store=MEMORY) a
// row's statement journal is a few pages. (A positive threshold would make SQLite allocate one
// chunk of that size for every statement.)
void configureOnce() {
    static std::once_flag once;
    // Only possible before the library starts; when something started it first, its default holds.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1); });
}

}  // namespace

Connection::Connection(const QString& path, int flags) {
    configureOnce();
    const QByteArray p = path.toUtf8();
    const int rc = sqlite3_open_v2(p.constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw EngineError(kGeneralError, QStringLiteral("Cannot open %1: %2").arg(path, msg));
    }
    sqlite3_extended_result_codes(db_, 1);
}

namespace {
// Enough for every statement of the entry table and the working table; texts built for one
// filter beyond that are finalized as before.
constexpr int kPoolSize = 48;
}  // namespace

sqlite3_stmt* StatementPool::take(const QByteArray& sql) {
    const auto it = idle_.find(sql);
    if (it == idle_.end()) return nullptr;
    sqlite3_stmt* st = it.value();
    idle_.erase(it);
    return st;
}

void StatementPool::give(sqlite3_stmt* st) {
    if (!st) return;
    if (closed_ || idle_.size() >= kPoolSize) {
        sqlite3_finalize(st);
        return;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    idle_.insert(QByteArray(sqlite3_sql(st)), st);
}

void StatementPool::close() {
    for (sqlite3_stmt* st : std::as_const(idle_)) sqlite3_finalize(st);
    idle_.clear();
    closed_ = true;
}

Connection::~Connection() {
    close();
}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        close();
        db_ = std::exchange(o.db_, nullptr);
        pool_ = std::move(o.pool_);
    }
    return *this;
}

void Connection::close() {
    if (pool_) pool_->close();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

int engineCode(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kTableLocked;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return kNotATable;
        case SQLITE_CONSTRAINT:
            return kKeyViolation;
        default:
            return kGeneralError;
    }
}

EngineError errorFor(sqlite3* db, int rc, const QString& what) {
    const int code = engineCode(rc);
    QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (code == kTableLocked)
        msg = QStringLiteral(
                  "The mailing list table is locked by another user and stayed locked after 15 attempts "
                  "100 ms apart; try again later (%1)")
                  .arg(msg);
    return EngineError(code, what.isEmpty() ? msg : what + QStringLiteral(": ") + msg);
}

void Connection::fail(int rc, const QString& what) const {
    throw errorFor(db_, rc, what);
}

void Connection::exec(const QString& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        sqlite3_free(err);
        fail(rc, QString());
    }
}

Statement Connection::prepare(const QString& sql) const {
    const QByteArray s = sql.toUtf8();
    if (sqlite3_stmt* kept = pool_ ? pool_->take(s) : nullptr) return Statement(db_, kept, pool_);
    sqlite3_stmt* st = nullptr;
    const int rc =
        sqlite3_prepare_v3(db_, s.constData(), int(s.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) fail(rc, QString());
    return Statement(db_, st, pool_);
}

qint64 Connection::queryInt(const QString& sql, qint64 def) const {
    Statement st = prepare(sql);
    return st.step() ? st.integer(0) : def;
}

Statement& Statement::bind(int i, const QString& v) {
    const QByteArray b = v.toUtf8();
    sqlite3_bind_text(st_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int i, qint64 v) {
    sqlite3_bind_int64(st_, i, v);
    return *this;
}

Statement& Statement::bindNull(int i) {
    sqlite3_bind_null(st_, i);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Reset so that the statement can be used again after the failure (the message first: the
    // reset keeps the code but the message must be read before another call on the connection).
    EngineError e = errorFor(db_, rc, QString());
    sqlite3_reset(st_);
    throw e;
}

void Statement::run() {
    while (step()) {
    }
    sqlite3_reset(st_);
}

void Statement::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

QString Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    if (!p) return {};
    return QString::fromUtf8(p, sqlite3_column_bytes(st_, col));
}

}  // namespace mv::engine
