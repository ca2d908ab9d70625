/*
 * Wraps libpq for the engine: it recognises server locations and masks their passwords, builds
 * parameter arrays, and gives a connection that runs statements, caches prepared ones by their SQL
 * text, sends batches in pipeline mode, streams COPY in and out, and counts notifications from
 * other backends. Each failing result goes through check and errorFor, which map the SQLSTATE to
 * an engine code and turn a lost connection into kConnectionFailed. The pipeline and COPY calls
 * keep reading results until none remain, a sync arrives or the connection drops, and only then
 * return or throw.
 */
#include "platform/engine/Postgres.h"

#include <QRegularExpression>
#include <optional>

namespace mv::engine {

bool isServerLocation(const QString& location) {
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// PQconninfoParse takes both the URI and the key=value forms; a location it cannot parse, or an
// empty password value, counts as no password.
bool locationCarriesPassword(const QString& location) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options) return false;
    bool found = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val) found = true;
    PQconninfoFree(options);
    return found;
}

QString displayLocation(const QString& location) {
    if (!isServerLocation(location)) return location;
    QString shown = location;
    // user:password@ in the authority part, and a password parameter.
    static const QRegularExpression userInfo(QStringLiteral("^([a-zA-Z]+://[^:@/?]*):[^@/?]*@"));
    static const QRegularExpression param(QStringLiteral("([?&]password=)[^&]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    shown.replace(userInfo, QStringLiteral("\\1:***@"));
    shown.replace(param, QStringLiteral("\\1***"));
    return shown;
}

// The pointer and length arrays are rebuilt from values_ on every push, so they always match
// values_ in count and order, as PQexecPrepared takes them.
void PgParams::push(QByteArray v, bool isNull) {
    values_.push_back(std::move(v));
    pointers_.clear();
    lengths_.clear();
    for (size_t i = 0; i < values_.size(); ++i) {
        // A null parameter is marked by a null pointer; the others point at their bytes.
        const bool null = values_[i].isNull();
        pointers_.push_back(null ? nullptr : values_[i].constData());
        lengths_.push_back(int(values_[i].size()));
    }
    if (isNull) pointers_.back() = nullptr;
}

// A null QString gives a null QByteArray; replacing it with "" sends empty text rather than SQL
// NULL, which only null() produces.
PgParams& PgParams::text(const QString& v) {
    QByteArray b = v.toUtf8();
    if (b.isNull()) b = QByteArray("");
    push(std::move(b), false);
    return *this;
}

PgParams& PgParams::bytes(QByteArray v) {
    if (v.isNull()) v = QByteArray("");
    push(std::move(v), false);
    return *this;
}

// Every value goes as text: 42 is sent as the bytes "42" and the server parses it by the
// parameter's type.
PgParams& PgParams::integer(qint64 v) {
    push(QByteArray::number(v), false);
    return *this;
}

PgParams& PgParams::boolean(bool v) {
    push(QByteArray(v ? "t" : "f"), false);
    return *this;
}

PgParams& PgParams::null() {
    push(QByteArray(), true);
    return *this;
}

namespace {

// Set as the notice processor so that server notices are dropped instead of being printed by
// libpq's default.
void ignoreNotice(void*, const char*) {}

QString trimmed(const char* message) {
    return QString::fromUtf8(message).trimmed();
}

// 23505 is a unique violation; 42P01 and 42703 are an undefined table and an undefined column; a
// missing or unknown state gives kGeneralError.
int codeOf(const char* sqlstate) {
    const QByteArray s(sqlstate ? sqlstate : "");
    if (s == "23505") return kKeyViolation;
    // Lock not available (a lock_timeout), deadlock, serialization failure.
    if (s == "55P03" || s == "40P01" || s == "40001") return kTableLocked;
    if (s == "42P01" || s == "42703") return kNotATable;
    // Connection exceptions and an administrator's shutdown.
    if (s.startsWith("08") || s.startsWith("57P")) return kConnectionFailed;
    return kGeneralError;
}

}  // namespace

PgConnection::PgConnection(const QString& location) : location_(location) {
    conn_ = PQconnectdb(location.toUtf8().constData());
    // PQconnectdb returns null only when out of memory. The connection is finished here because no
    // destructor runs for a constructor that throws, and the message shows the location through
    // displayLocation, without its password.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const QString why = conn_ ? trimmed(PQerrorMessage(conn_)) : QStringLiteral("out of memory");
        PQfinish(conn_);
        conn_ = nullptr;
        throw EngineError(kConnectionFailed, QStringLiteral("Cannot connect to the database server %1: %2")
                                                 .arg(displayLocation(location), why));
    }
    PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
    // The texts of the program are UTF-8 whatever the server's default.
    exec(QStringLiteral("SET client_encoding = 'UTF8'"));
}

PgConnection::~PgConnection() {
    PQfinish(conn_);
}

// The result's message is preferred, the connection's last error otherwise; a CONNECTION_BAD
// status gives kConnectionFailed whatever the SQLSTATE says.
EngineError PgConnection::errorFor(const PGresult* r, const QString& what) const {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    QString message = r ? trimmed(PQresultErrorMessage(r)) : QString();
    if (message.isEmpty()) message = trimmed(PQerrorMessage(conn_));
    int code = codeOf(state);
    if (PQstatus(conn_) == CONNECTION_BAD) {
        code = kConnectionFailed;
        message = QStringLiteral("The connection to the database server %1 was lost: %2")
                      .arg(displayLocation(location_), message);
    }
    return EngineError(code, what.isEmpty() ? message : what + QStringLiteral(": ") + message);
}

void PgConnection::check(const PgResult& r, const QString& sql) const {
    // A null result is treated as fatal; the COPY statuses count as success so that starting a
    // copy is not an error here.
    const ExecStatusType s = r.handle() ? PQresultStatus(r.handle()) : PGRES_FATAL_ERROR;
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN || s == PGRES_COPY_OUT) return;
    Q_UNUSED(sql);
    throw errorFor(r.handle(), QString());
}

void PgConnection::exec(const QString& sql) {
    PgResult r(PQexec(conn_, sql.toUtf8().constData()));
    check(r, sql);
}

// Names are "mv" plus the cache size plus one (the third distinct SQL gets "mv3"), unique because
// entries are never removed. A name is stored only after PQprepare succeeds, so a failed prepare
// is tried again on the next call.
QByteArray PgConnection::prepared(const QString& sql) {
    auto it = statements_.constFind(sql);
    if (it != statements_.constEnd()) return *it;
    const QByteArray name = "mv" + QByteArray::number(statements_.size() + 1);
    PgResult r(PQprepare(conn_, name.constData(), sql.toUtf8().constData(), 0, nullptr));
    check(r, sql);
    statements_.insert(sql, name);
    return name;
}

PgResult PgConnection::query(const QString& sql, const PgParams& params) {
    const QByteArray name = prepared(sql);
    PgResult r(PQexecPrepared(conn_, name.constData(), params.size(), params.values(), params.lengths(), nullptr, 0));
    check(r, sql);
    return r;
}

// The statement is not prepared, and since no types are given the server infers the parameters'
// types.
PgResult PgConnection::queryOnce(const QString& sql, const PgParams& params) {
    PgResult r(PQexecParams(conn_, sql.toUtf8().constData(), params.size(), nullptr, params.values(),
                            params.lengths(), nullptr, 0));
    check(r, sql);
    return r;
}

qint64 PgConnection::queryInt(const QString& sql, const PgParams& params, qint64 def) {
    PgResult r = queryOnce(sql, params);
    // def stands for no rows or a NULL first field, such as max() over an empty table.
    if (r.rows() == 0 || r.isNull(0, 0)) return def;
    return r.integer(0, 0);
}

// Every parameter set is sent before any answer is read. After a failure the server skips the rest
// until the sync (PIPELINE_ABORTED), and only the first error is kept. The results have to be read
// up to the sync, because PQexitPipelineMode does not leave while results are pending.
void PgConnection::pipeline(const QString& sql, const std::vector<PgParams>& batch) {
    if (batch.empty()) return;
    const QByteArray name = prepared(sql);
    if (PQenterPipelineMode(conn_) != 1) throw errorFor(nullptr, QStringLiteral("Pipeline mode"));
    std::optional<EngineError> failure;
    for (const PgParams& p : batch) {
        if (PQsendQueryPrepared(conn_, name.constData(), p.size(), p.values(), p.lengths(), nullptr, 0) != 1) {
            failure = errorFor(nullptr, QString());
            break;
        }
    }
    if (PQpipelineSync(conn_) != 1 && !failure) failure = errorFor(nullptr, QString());
    // Every answer is read, up to the sync's, whatever failed.
    for (;;) {
        PGresult* raw = PQgetResult(conn_);
        // In pipeline mode a null result separates one statement's results from the next.
        if (!raw) {
            // The end of one statement's results, or of everything when the connection is gone.
            if (PQstatus(conn_) == CONNECTION_BAD) {
                if (!failure) failure = errorFor(nullptr, QString());
                break;
            }
            continue;
        }
        PgResult r(raw);
        const ExecStatusType s = PQresultStatus(raw);
        if (s == PGRES_PIPELINE_SYNC) break;
        if ((s == PGRES_FATAL_ERROR || s == PGRES_PIPELINE_ABORTED) && !failure) failure = errorFor(raw, QString());
        if (PQstatus(conn_) == CONNECTION_BAD) {
            if (!failure) failure = errorFor(raw, QString());
            break;
        }
    }
    PQexitPipelineMode(conn_);
    if (failure) throw *failure;
}

// produce fills chunk and returns whether more follows; an empty chunk sends nothing. When produce
// throws, PQputCopyEnd with its message makes the server abort the COPY, the leftover results are
// cleared, and the exception goes on; a failed send ends with "stopped" so the partial data is
// rejected.
void PgConnection::copyIn(const QString& copySql, const std::function<bool(QByteArray&)>& produce) {
    PgResult start(PQexec(conn_, copySql.toUtf8().constData()));
    if (PQresultStatus(start.handle()) != PGRES_COPY_IN) throw errorFor(start.handle(), QString());
    QByteArray chunk;
    std::optional<EngineError> failure;
    try {
        for (;;) {
            chunk.clear();
            const bool more = produce(chunk);
            if (!chunk.isEmpty() && PQputCopyData(conn_, chunk.constData(), int(chunk.size())) != 1) {
                failure = errorFor(nullptr, QString());
                break;
            }
            if (!more) break;
        }
    } catch (const std::exception& e) {
        PQputCopyEnd(conn_, e.what());
        while (PGresult* r = PQgetResult(conn_)) PQclear(r);
        throw;
    }
    if (PQputCopyEnd(conn_, failure ? "stopped" : nullptr) != 1 && !failure) failure = errorFor(nullptr, QString());
    while (PGresult* raw = PQgetResult(conn_)) {
        PgResult r(raw);
        if (PQresultStatus(raw) != PGRES_COMMAND_OK && !failure) failure = errorFor(raw, QString());
        if (PQstatus(conn_) == CONNECTION_BAD) break;
    }
    if (failure) throw *failure;
}

void PgConnection::copyOut(const QString& copySql, const std::function<bool(QByteArrayView)>& line) {
    PgResult start(PQexec(conn_, copySql.toUtf8().constData()));
    if (PQresultStatus(start.handle()) != PGRES_COPY_OUT) throw errorFor(start.handle(), QString());
    bool wanted = true;
    for (;;) {
        char* buffer = nullptr;
        // With async 0 this waits for each row; -1 (end) and -2 (error) both end the loop, and an
        // error then comes through PQgetResult.
        const int n = PQgetCopyData(conn_, &buffer, 0);
        if (n < 0) break;
        // Once line returns false, the remaining rows are still read and freed but no longer
        // passed on, because the COPY must be read to its end.
        if (wanted) wanted = line(QByteArrayView(buffer, n));
        PQfreemem(buffer);
    }
    std::optional<EngineError> failure;
    while (PGresult* raw = PQgetResult(conn_)) {
        PgResult r(raw);
        if (PQresultStatus(raw) != PGRES_COMMAND_OK && !failure) failure = errorFor(raw, QString());
        if (PQstatus(conn_) == CONNECTION_BAD) break;
    }
    if (failure) throw *failure;
}

bool PgConnection::inTransaction() const {
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    // A failed transaction (INERROR) still counts, so it is still rolled back.
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

int PgConnection::takeNotifications() {
    // Reads what has already arrived without waiting; notifications sent from this connection's
    // own backend are skipped, so only other copies' changes are counted.
    PQconsumeInput(conn_);
    int n = 0;
    const int self = PQbackendPID(conn_);
    while (PGnotify* note = PQnotifies(conn_)) {
        if (note->be_pid != self) ++n;
        PQfreemem(note);
    }
    return n;
}

// Escaping for COPY's text format: a tab inside "a<tab>b" becomes a backslash and "t", and a
// backslash is doubled.
void appendCopyValue(QByteArray& out, QByteArrayView value) {
    // The runs between the characters that need a backslash go in whole.
    const char* run = value.data();
    const char* const end = run + value.size();
    for (const char* p = run; p < end; ++p) {
        const char* escaped = nullptr;
        switch (*p) {
            case '\\':
                escaped = "\\\\";
                break;
            case '\t':
                escaped = "\\t";
                break;
            case '\n':
                escaped = "\\n";
                break;
            case '\r':
                escaped = "\\r";
                break;
            default:
                continue;
        }
        out.append(run, p - run);
        out.append(escaped, 2);
        run = p + 1;
    }
    out.append(run, end - run);
}

// Quotes an identifier and doubles the quotes inside it: my"t becomes "my""t".
QString pgIdent(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

}  // namespace mv::engine
