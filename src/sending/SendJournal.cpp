/*
 * Keeps the lasting record of one mailing run, either in an SQLite file or, for a server location,
 * in PostgreSQL tables named with send_. The record holds one run row (id 1) with the run state,
 * the composed message as compact JSON and a retry flag; one recipient row per address, numbered
 * by seq, with its state and reply; and the addresses that stand in several categories. start
 * replaces any earlier run with the working table's recipients. pending hands out rows still at
 * state 0 in seq order, record writes their outcomes, and finish sets the run's state to 2.
 * summary, undelivered, retryUndelivered and copyTo read or rework a stored run, and start, record
 * and copyTo write inside inTransaction.
 */
#include "sending/SendJournal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/engine/EngineError.h"
#include "platform/engine/PgTable.h"
#include "platform/engine/Postgres.h"
#include "platform/engine/Sqlite.h"
#include "platform/engine/WorkingTable.h"

namespace mv {

namespace {

// JSON arrays are used for the message's string lists.
QJsonArray toJson(const QStringList& l) { return QJsonArray::fromStringList(l); }
// Each element is read with toString, so a non-string element becomes an empty string, and a
// missing or non-array value gives an empty list.
QStringList fromJson(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& x : v.toArray()) out << x.toString();
    return out;
}

// The categories go in a nested object whose "only" key is written only when there is one
// category. The several set is left out here because start stores it in a table of its own.
QString messageToText(const JournalMessage& m) {
    const MailingCategories& c = m.categories;
    QJsonObject categories{{"fromEntries", c.fromEntries},
                           {"mode", int(c.filter.mode)},
                           {"prefixes", toJson(c.filter.prefixes)}};
    if (c.only) categories.insert("only", *c.only);
    QJsonObject o{{"subject", m.subject},     {"text", m.text},
                  {"greeting", m.greeting},   {"salutation", m.salutation},
                  {"sendCount", m.sendCount}, {"to", toJson(m.to)},
                  {"cc", toJson(m.cc)},       {"attachments", toJson(m.attachments)},
                  {"categories", categories}, {"personalFields", m.personalFields}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Reads back what messageToText wrote. A text that is not a JSON object gives an empty object, so
// every field takes its default, and sendCount falls back to 1.
JournalMessage messageFromText(const QString& text) {
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    JournalMessage m;
    m.subject = o.value("subject").toString();
    m.text = o.value("text").toString();
    m.greeting = o.value("greeting").toString();
    m.salutation = o.value("salutation").toBool();
    m.personalFields = o.value("personalFields").toBool();
    m.sendCount = o.value("sendCount").toInt(1);
    m.to = fromJson(o.value("to"));
    m.cc = fromJson(o.value("cc"));
    m.attachments = fromJson(o.value("attachments"));
    MailingCategories& c = m.categories;
    if (o.contains("categories")) {
        const QJsonObject k = o.value("categories").toObject();
        c.fromEntries = k.value("fromEntries").toBool();
        // The stored mode is clamped to 0..2 before the cast, so 7 becomes 2 and -1 becomes 0.
        c.filter.mode = engine::CategoryFilter::Mode(qBound(0, k.value("mode").toInt(), 2));
        c.filter.prefixes = fromJson(k.value("prefixes"));
        if (k.contains("only")) c.only = k.value("only").toString();
    } else if (const QString one = o.value("unsubscribeCategory").toString(); !one.isEmpty()) {
        // A run recorded before the categories were: it named the first category it included.
        c.fromEntries = true;
        c.filter = {engine::CategoryFilter::Mode::Include, {one}};
    }
    return m;
}

}  // namespace

// The file name is appended to the folder as given, so a non-empty dbFolder needs its own trailing
// separator; of passes an empty folder and lets QDir join the name.
QString SendJournal::fileIn(const QString& dbFolder) { return dbFolder + QStringLiteral("sendrun.dat"); }

// A server location is the record itself; a folder gets sendrun.dat inside it.
QString SendJournal::of(const QString& list) {
    if (engine::isServerLocation(list)) return list;
    return QDir(list).filePath(fileIn(QString()));
}

// A file location is worth opening only when the file exists, because opening it creates the file.
// A server location is always tried, and an empty one never is.
bool SendJournal::mayHoldRun(const QString& location) {
    return !location.isEmpty() && (engine::isServerLocation(location) || QFile::exists(location));
}

// The run table's CHECK (id = 1) lets a record hold at most one run. recipient's seq is an INTEGER
// PRIMARY KEY, so SQLite numbers the rows when an insert leaves it out.
SendJournal::SendJournal(const QString& file) {
    if (engine::isServerLocation(file)) {
        pg_ = std::make_unique<engine::PgConnection>(file);
        // A statement waits at most 1.5 seconds for a lock another connection holds, the same wait
        // that sqlite3_busy_timeout gives the file below.
        pg_->exec(QStringLiteral("SET lock_timeout = '1500ms'"));
        engine::PgTable::ensureCompanions(*pg_);
        return;
    }
    // With SQLITE_OPEN_NOMUTEX the connection has no per-connection mutex, so one SendJournal must
    // not be used from two threads at once.
    db_ = std::make_unique<engine::Connection>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(db_->handle(), 1500);
    // WAL with NORMAL synchronisation: a commit is in the file as soon as it returns, so a killed
    // process loses nothing it committed, and a commit per message costs no disk flush.
    db_->exec(QStringLiteral(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS run (id INTEGER PRIMARY KEY CHECK (id = 1), "
        "state INTEGER NOT NULL, message TEXT NOT NULL, retry_offered INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS recipient (seq INTEGER PRIMARY KEY, email TEXT NOT NULL, "
        "name TEXT NOT NULL, state INTEGER NOT NULL DEFAULT 0, reply TEXT);"
        "CREATE INDEX IF NOT EXISTS recipient_state ON recipient (state, seq);"
        "CREATE TABLE IF NOT EXISTS several (email TEXT PRIMARY KEY);"));
}

SendJournal::~SendJournal() = default;

// Gives a default Summary when there is no run row. Otherwise one grouped count adds every state
// to total and fills sent, refused and failed; pending rows and any unknown state number count
// only toward total.
SendJournal::Summary SendJournal::summary() const {
    Summary s;
    if (pg_) {
        engine::PgResult r = pg_->query(QStringLiteral("SELECT state, message, retry_offered FROM send_run WHERE id = 1"));
        if (r.rows() == 0) return s;
        s.state = RunState(r.integer(0, 0));
        s.message = messageFromText(r.text(0, 1));
        s.retryOffered = r.integer(0, 2) != 0;
        engine::PgResult c = pg_->query(QStringLiteral("SELECT state, count(*) FROM send_recipient GROUP BY state"));
        for (int i = 0; i < c.rows(); ++i) {
            const qint64 n = c.integer(i, 1);
            s.total += n;
            switch (RowState(c.integer(i, 0))) {
                case RowState::Sent: s.sent = n; break;
                case RowState::Refused: s.refused = n; break;
                case RowState::Failed: s.failed = n; break;
                case RowState::Pending: break;
            }
        }
        return s;
    }
    engine::Statement st = db_->prepare(QStringLiteral("SELECT state, message, retry_offered FROM run WHERE id = 1"));
    if (!st.step()) return s;
    s.state = RunState(st.integer(0));
    s.message = messageFromText(st.text(1));
    s.retryOffered = st.integer(2) != 0;
    engine::Statement c = db_->prepare(QStringLiteral("SELECT state, count(*) FROM recipient GROUP BY state"));
    while (c.step()) {
        const qint64 n = c.integer(1);
        s.total += n;
        switch (RowState(c.integer(0))) {
            case RowState::Sent: s.sent = n; break;
            case RowState::Refused: s.refused = n; break;
            case RowState::Failed: s.failed = n; break;
            case RowState::Pending: break;
        }
    }
    return s;
}

// Runs work in one transaction and commits it; work must not open a transaction of its own. On
// SQLite, BEGIN IMMEDIATE takes the write lock at once, so a second writer waits on the busy
// timeout at the start. On any exception the work is rolled back, a failing ROLLBACK is swallowed,
// and the first exception is rethrown.
void SendJournal::inTransaction(const std::function<void()>& work) {
    auto exec = [&](const QString& sql) { pg_ ? pg_->exec(sql) : db_->exec(sql); };
    // On a server the transaction takes the record's row first: two machines never run one step
    // of the same mailing at once.
    exec(pg_ ? QStringLiteral("BEGIN; SELECT 1 FROM send_run FOR UPDATE") : QStringLiteral("BEGIN IMMEDIATE"));
    try {
        work();
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

// Replaces whatever run the record held with a new Running run, the message as JSON, the working
// table's recipients and the several addresses, all in one transaction, so a failure leaves the
// earlier run as it was.
void SendJournal::start(const JournalMessage& message, const engine::WorkingTable& temp) {
    if (pg_) {
        inTransaction([&] {
            pg_->exec(QStringLiteral("DELETE FROM send_run; DELETE FROM send_recipient; DELETE FROM send_several;"));
            pg_->query(QStringLiteral("INSERT INTO send_run (id, state, message) VALUES (1, $1, $2)"),
                       engine::PgParams().integer(qint64(RunState::Running)).text(messageToText(message)));
            // The recipients in one COPY, numbered in the working table's order.
            std::vector<std::pair<QString, QString>> rows;
            // Every recipient is held in memory before the COPY starts; the callback then hands
            // them out in order.
            temp.forEachRow([&](const QString& email, const QString& name) {
                rows.emplace_back(email, name);
                return true;
            });
            // The callback adds tab-separated rows to out until out reaches 1 MiB (a row begun
            // below that is finished) or the rows run out, and it returns true while rows remain.
            // seq is the 1-based position, so three rows get 1, 2 and 3.
            size_t at = 0;
            pg_->copyIn(QStringLiteral("COPY send_recipient (seq, email, name) FROM STDIN"), [&](QByteArray& out) {
                while (at < rows.size() && out.size() < (1 << 20)) {
                    out += QByteArray::number(qint64(at + 1)) + '\t';
                    engine::appendCopyValue(out, rows[at].first.toUtf8());
                    out += '\t';
                    engine::appendCopyValue(out, rows[at].second.toUtf8());
                    out += '\n';
                    ++at;
                }
                return at < rows.size();
            });
            std::vector<engine::PgParams> several;
            for (const QString& email : message.categories.several) several.push_back(engine::PgParams().text(email));
            pg_->pipeline(QStringLiteral("INSERT INTO send_several (email) VALUES ($1) ON CONFLICT DO NOTHING"), several);
        });
        return;
    }
    inTransaction([&] {
        db_->exec(QStringLiteral("DELETE FROM run; DELETE FROM recipient; DELETE FROM several;"));
        db_->prepare(QStringLiteral("INSERT INTO run (id, state, message) VALUES (1, ?1, ?2)"))
            .bind(1, qint64(RunState::Running))
            .bind(2, messageToText(message))
            .run();
        // seq is left out, and after the DELETE above the table is empty, so SQLite numbers the
        // rows 1, 2, 3 in the working table's order.
        temp.forEachRow([&](const QString& email, const QString& name) {
            db_->prepare(QStringLiteral("INSERT INTO recipient (email, name) VALUES (?1, ?2)"))
                .bind(1, email)
                .bind(2, name)
                .run();
            return true;
        });
        for (const QString& email : message.categories.several)
            db_->prepare(QStringLiteral("INSERT OR IGNORE INTO several (email) VALUES (?1)"))
                .bind(1, email)
                .run();
    });
}

// The several addresses that start stored. messageFromText never fills this set, so they come back
// only from here.
QSet<QString> SendJournal::severalCategories() const {
    QSet<QString> out;
    if (pg_) {
        engine::PgResult r = pg_->query(QStringLiteral("SELECT email FROM send_several"));
        for (int i = 0; i < r.rows(); ++i) out.insert(r.text(i, 0));
        return out;
    }
    engine::Statement st = db_->prepare(QStringLiteral("SELECT email FROM several"));
    while (st.step()) out.insert(st.text(0));
    return out;
}

// Puts every recipient at state 2 or 3 back to 0 with its reply cleared, and sets the run to state
// 1 with the retry offer cleared, so the next pending calls hand those recipients out again.
void SendJournal::retryUndelivered() {
    if (pg_) {
        inTransaction([&] {
            pg_->exec(QStringLiteral("UPDATE send_recipient SET state = 0, reply = NULL WHERE state IN (2, 3);"
                                     "UPDATE send_run SET state = 1, retry_offered = 0"));
        });
        return;
    }
    db_->exec(QStringLiteral("BEGIN IMMEDIATE; UPDATE recipient SET state = 0, reply = NULL WHERE state IN (2, 3);"
                             "UPDATE run SET state = 1, retry_offered = 0; COMMIT;"));
}

// One UPDATE outside inTransaction; with no run row it changes nothing.
void SendJournal::markRetryOffered() {
    if (pg_)
        pg_->exec(QStringLiteral("UPDATE send_run SET retry_offered = 1"));
    else
        db_->exec(QStringLiteral("UPDATE run SET retry_offered = 1"));
}

// Up to limit rows still at state 0 with seq above afterSeq, in seq order, which the
// recipient_state index on (state, seq) serves. A caller pages by passing the last seq it got:
// with nothing sent yet, afterSeq 0 and limit 100 give seqs 1 to 100, and afterSeq 100 then starts
// at 101.
std::vector<SendJournal::Row> SendJournal::pending(qint64 afterSeq, int limit) const {
    std::vector<Row> out;
    if (pg_) {
        engine::PgResult r = pg_->query(QStringLiteral("SELECT seq, email, name FROM send_recipient WHERE state = 0 AND "
                                                       "seq > $1 ORDER BY seq LIMIT $2"),
                                        engine::PgParams().integer(afterSeq).integer(limit));
        for (int i = 0; i < r.rows(); ++i) out.push_back({r.integer(i, 0), r.text(i, 1), r.text(i, 2)});
        return out;
    }
    engine::Statement st = db_->prepare(
        QStringLiteral("SELECT seq, email, name FROM recipient WHERE state = 0 AND seq > ?1 ORDER BY seq LIMIT ?2"));
    st.bind(1, afterSeq).bind(2, qint64(limit));
    while (st.step()) out.push_back({st.integer(0), st.text(1), st.text(2)});
    return out;
}

// Writes each result's state and reply to the row with its seq, in one transaction; an empty batch
// does nothing. An empty reply is stored as NULL. Through coalesce, an empty address keeps the
// stored email, and a non-empty one replaces it.
void SendJournal::record(const std::vector<Result>& results) {
    if (results.empty()) return;
    if (pg_) {
        inTransaction([&] {
            std::vector<engine::PgParams> batch;
            for (const Result& r : results) {
                engine::PgParams p;
                p.integer(qint64(r.state));
                // The parameters go in $1..$4 order (state, reply, seq, address) to match the
                // placeholders of the UPDATE below.
                if (r.reply.isEmpty()) p.null(); else p.text(r.reply);
                p.integer(r.seq);
                if (r.address.isEmpty()) p.null(); else p.text(r.address);
                batch.push_back(std::move(p));
            }
            pg_->pipeline(QStringLiteral("UPDATE send_recipient SET state = $1, reply = $2, email = coalesce($4, email) "
                                         "WHERE seq = $3"),
                          batch);
        });
        return;
    }
    inTransaction([&] {
        for (const Result& r : results) {
            engine::Statement st = db_->prepare(QStringLiteral(
                "UPDATE recipient SET state = ?1, reply = ?2, email = coalesce(?4, email) WHERE seq = ?3"));
            st.bind(1, qint64(r.state));
            if (r.reply.isEmpty())
                st.bindNull(2);
            else
                st.bind(2, r.reply);
            if (r.address.isEmpty())
                st.bindNull(4);
            else
                st.bind(4, r.address);
            // seq is bound last but fills ?3, because the numbered placeholders make the order of
            // binding free.
            st.bind(3, r.seq).run();
        }
    });
}

// The run row alone takes state 2; each recipient keeps its own state.
void SendJournal::finish() {
    if (pg_)
        pg_->exec(QStringLiteral("UPDATE send_run SET state = 2"));
    else
        db_->exec(QStringLiteral("UPDATE run SET state = 2"));
}

// Recipients at state 2 or 3 in seq order, with a NULL reply read as an empty string.
std::vector<SendJournal::Undelivered> SendJournal::undelivered() const {
    std::vector<Undelivered> out;
    if (pg_) {
        engine::PgResult r = pg_->query(QStringLiteral(
            "SELECT email, state, coalesce(reply, '') FROM send_recipient WHERE state IN (2, 3) ORDER BY seq"));
        for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), RowState(r.integer(i, 1)), r.text(i, 2)});
        return out;
    }
    engine::Statement st = db_->prepare(QStringLiteral(
        "SELECT email, state, coalesce(reply, '') FROM recipient WHERE state IN (2, 3) ORDER BY seq"));
    while (st.step()) out.push_back({st.text(0), RowState(st.integer(1)), st.text(2)});
    return out;
}

// Copies the whole run into target, replacing what target held, and returns the number of
// recipient rows. It returns 0 without touching target when this record has no run. Everything is
// read first and then written in target's transaction, so the two records may use different
// engines. seq numbers, states and the retry flag are kept as they were.
qint64 SendJournal::copyTo(SendJournal& target) const {
    struct Recipient {
        qint64 seq, state;
        QString email, name, reply;
        // Tells a NULL reply from an empty one, so the copy writes NULL only where the source had
        // it.
        bool hasReply;
    };
    qint64 state = 0, retryOffered = 0;
    QString message;
    std::vector<Recipient> rows;
    QStringList several;
    if (pg_) {
        engine::PgResult r = pg_->query(QStringLiteral("SELECT state, message, retry_offered FROM send_run WHERE id = 1"));
        if (r.rows() == 0) return 0;
        state = r.integer(0, 0);
        message = r.text(0, 1);
        retryOffered = r.integer(0, 2);
        engine::PgResult q =
            pg_->query(QStringLiteral("SELECT seq, email, name, state, reply FROM send_recipient ORDER BY seq"));
        for (int i = 0; i < q.rows(); ++i)
            rows.push_back({q.integer(i, 0), q.integer(i, 3), q.text(i, 1), q.text(i, 2), q.text(i, 4), !q.isNull(i, 4)});
        engine::PgResult v = pg_->query(QStringLiteral("SELECT email FROM send_several ORDER BY email"));
        for (int i = 0; i < v.rows(); ++i) several << v.text(i, 0);
    } else {
        engine::Statement r = db_->prepare(QStringLiteral("SELECT state, message, retry_offered FROM run WHERE id = 1"));
        if (!r.step()) return 0;
        state = r.integer(0);
        message = r.text(1);
        retryOffered = r.integer(2);
        engine::Statement q =
            db_->prepare(QStringLiteral("SELECT seq, email, name, state, reply, reply IS NOT NULL FROM recipient ORDER BY seq"));
        while (q.step()) rows.push_back({q.integer(0), q.integer(3), q.text(1), q.text(2), q.text(4), q.integer(5) != 0});
        engine::Statement v = db_->prepare(QStringLiteral("SELECT email FROM several ORDER BY email"));
        while (v.step()) several << v.text(0);
    }
    target.inTransaction([&] {
        if (target.pg_) {
            engine::PgConnection& to = *target.pg_;
            to.exec(QStringLiteral("DELETE FROM send_run; DELETE FROM send_recipient; DELETE FROM send_several;"));
            to.query(QStringLiteral("INSERT INTO send_run (id, state, message, retry_offered) VALUES (1, $1, $2, $3)"),
                     engine::PgParams().integer(state).text(message).integer(retryOffered));
            std::vector<engine::PgParams> batch;
            batch.reserve(rows.size());
            for (const Recipient& r : rows) {
                engine::PgParams p;
                p.integer(r.seq).text(r.email).text(r.name).integer(r.state);
                if (r.hasReply) p.text(r.reply); else p.null();
                batch.push_back(std::move(p));
            }
            to.pipeline(QStringLiteral("INSERT INTO send_recipient (seq, email, name, state, reply) VALUES ($1, $2, $3, "
                                       "$4, $5)"),
                        batch);
            std::vector<engine::PgParams> emails;
            for (const QString& e : std::as_const(several)) emails.push_back(engine::PgParams().text(e));
            to.pipeline(QStringLiteral("INSERT INTO send_several (email) VALUES ($1)"), emails);
            return;
        }
        engine::Connection& to = *target.db_;
        to.exec(QStringLiteral("DELETE FROM run; DELETE FROM recipient; DELETE FROM several;"));
        to.prepare(QStringLiteral("INSERT INTO run (id, state, message, retry_offered) VALUES (1, ?1, ?2, ?3)"))
            .bind(1, state)
            .bind(2, message)
            .bind(3, retryOffered)
            .run();
        for (const Recipient& r : rows) {
            engine::Statement st = to.prepare(
                QStringLiteral("INSERT INTO recipient (seq, email, name, state, reply) VALUES (?1, ?2, ?3, ?4, ?5)"));
            st.bind(1, r.seq).bind(2, r.email).bind(3, r.name).bind(4, r.state);
            if (r.hasReply) st.bind(5, r.reply); else st.bindNull(5);
            st.run();
        }
        for (const QString& e : std::as_const(several))
            to.prepare(QStringLiteral("INSERT INTO several (email) VALUES (?1)")).bind(1, e).run();
    });
    // The count is of rows read from this record; copyMailingRecord then checks target's own
    // counts against the source.
    return qint64(rows.size());
}

QStringList SendJournal::dump() const {
    QStringList out;
    if (pg_) {
        engine::PgResult r =
            pg_->query(QStringLiteral("SELECT email, state, coalesce(reply, '') FROM send_recipient ORDER BY seq"));
        for (int i = 0; i < r.rows(); ++i)
            out << QStringLiteral("%1|%2|%3").arg(r.text(i, 0)).arg(r.integer(i, 1)).arg(r.text(i, 2));
        return out;
    }
    engine::Statement st = db_->prepare(QStringLiteral("SELECT email, state, coalesce(reply, '') FROM recipient ORDER BY seq"));
    while (st.step()) out << QStringLiteral("%1|%2|%3").arg(st.text(0)).arg(st.integer(1)).arg(st.text(2));
    return out;
}

// Copies the last mailing's record from one location to another. When from holds no run, the
// result stays at its defaults. When to already holds a run, nothing is copied and from's display
// location is put in left. Otherwise the copy is made and checked.
MailingRecordCopy copyMailingRecord(const QString& from, const QString& to) {
    MailingRecordCopy result;
    const QString source = SendJournal::of(from);
    // Checked before opening, because opening a missing file location would create an empty record
    // there.
    if (!SendJournal::mayHoldRun(source)) return result;
    const SendJournal journal(source);
    const SendJournal::Summary was = journal.summary();
    if (was.state == SendJournal::RunState::None) return result;
    SendJournal into(SendJournal::of(to));
    // A target that already holds a run is never overwritten.
    if (into.summary().state != SendJournal::RunState::None) {
        result.left = engine::displayLocation(source);
        return result;
    }
    result.rows = journal.copyTo(into);
    const SendJournal::Summary now = into.summary();
    // The copy's total, sent and pending counts must equal the source's. On a mismatch EngineError
    // is thrown, and copied stays false.
    if (now.total != was.total || now.sent != was.sent || now.pending() != was.pending())
        throw engine::EngineError(engine::kGeneralError,
                                  QStringLiteral("The copy of the record of the last mailing does not match: %1 "
                                                 "recipients there, %2 here")
                                      .arg(now.total)
                                      .arg(was.total));
    result.copied = true;
    return result;
}

}  // namespace mv
