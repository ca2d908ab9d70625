#pragma once
// A thin RAII wrapper over libpq: a connection to a PostgreSQL server, statements with text
// parameters (prepared once per connection and kept), COPY in both directions and the
// notifications of other connections. Failures throw EngineError with the server's message.
//
// A server is named by a connection URI (postgresql://user@host/db?sslmode=verify-full).
// Passwords and certificates follow libpq's own conventions (~/.pgpass, PGPASSFILE, PGSERVICE,
// sslmode, sslrootcert): the program stores no secret, so a location that carries a password is
// refused, and a location is shown with any password it might carry masked.
#include <libpq-fe.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "platform/engine/EngineError.h"

namespace mv::engine {

// True when the location names a PostgreSQL server (postgresql:// or postgres://) rather than a
// folder.
bool isServerLocation(const QString& location);
// True when the location carries a password (user:password@ or a password parameter).
bool locationCarriesPassword(const QString& location);
// The location as it may be shown or written to a log: a password in it masked.
QString displayLocation(const QString& location);

// The text parameters of a statement; a null one is SQL NULL.
class PgParams {
public:
    PgParams& text(const QString& v);
    PgParams& bytes(QByteArray v);
    PgParams& integer(qint64 v);
    PgParams& boolean(bool v);
    PgParams& null();
    int size() const { return int(values_.size()); }
    const char* const* values() const { return pointers_.data(); }
    const int* lengths() const { return lengths_.data(); }

private:
    void push(QByteArray v, bool isNull);
    std::vector<QByteArray> values_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_;
};

class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* r) : r_(r) {}
    ~PgResult() { PQclear(r_); }
    PgResult(PgResult&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    PgResult& operator=(PgResult&& o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const { return r_ ? PQntuples(r_) : 0; }
    bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    QByteArrayView bytes(int row, int col) const {
        return QByteArrayView(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
    }
    QString text(int row, int col) const {
        return isNull(row, col) ? QString() : QString::fromUtf8(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
    }
    qint64 integer(int row, int col) const { return bytes(row, col).toByteArray().toLongLong(); }
    bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }
    // The number of rows a command changed.
    qint64 changes() const { return QByteArray(PQcmdTuples(r_)).toLongLong(); }
    PGresult* handle() const { return r_; }

private:
    PGresult* r_ = nullptr;
};

class PgConnection {
public:
    // Connects. A server that cannot be reached or refuses the login throws kConnectionFailed with
    // libpq's reason.
    explicit PgConnection(const QString& location);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PGconn* handle() const { return conn_; }
    const QString& location() const { return location_; }

    // Runs one or more statements without parameters or results.
    void exec(const QString& sql);
    // One statement with parameters; prepared on its first use on this connection and kept.
    PgResult query(const QString& sql, const PgParams& params = {});
    // One statement run once (no preparation): texts built for one question.
    PgResult queryOnce(const QString& sql, const PgParams& params = {});
    qint64 queryInt(const QString& sql, const PgParams& params = {}, qint64 def = 0);

    // Statements sent together and answered together (libpq's pipeline mode): one round trip
    // for a batch instead of one per row. Each statement is one of query()'s kind.
    void pipeline(const QString& sql, const std::vector<PgParams>& batch);

    // COPY ... FROM STDIN: produce fills the next piece of data (text format) and returns false
    // when there is no more.
    void copyIn(const QString& copySql, const std::function<bool(QByteArray& chunk)>& produce);
    // COPY ... TO STDOUT: line receives each row (text format, with its line end); returns false
    // to stop.
    void copyOut(const QString& copySql, const std::function<bool(QByteArrayView line)>& line);

    // Inside a transaction (also a failed one).
    bool inTransaction() const;
    // Notifications of other connections on channels this one listens to, taken.
    int takeNotifications();

    // The failure for a result (its SQLSTATE decides the engine code); what leads the message.
    EngineError errorFor(const PGresult* r, const QString& what) const;

private:
    void check(const PgResult& r, const QString& sql) const;
    QByteArray prepared(const QString& sql);
    PGconn* conn_ = nullptr;
    QString location_;
    QHash<QString, QByteArray> statements_;
};

// Text-format COPY escaping of one value (backslash, tab, line ends); NULL is \N.
void appendCopyValue(QByteArray& out, QByteArrayView value);
inline void appendCopyNull(QByteArray& out) { out += "\\N"; }

// An SQL identifier quoted for PostgreSQL.
QString pgIdent(const QString& name);

}  // namespace mv::engine
