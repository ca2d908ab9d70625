/*
 * Keeps the working table in a private in-memory SQLite database opened by create(): the table
 * exists exactly while db_ holds that connection, and every other method checks db_ first, either
 * throwing or answering empty. Single rows go in through append(), which turns a duplicate into a
 * kKeyViolation naming the address. Bulk loads go through an Appender, which holds one transaction
 * and one reused INSERT OR IGNORE statement and reports a duplicate as false. Reads come out in
 * Email order, with insertion order breaking ties.
 */
#include "platform/engine/WorkingTable.h"

#include "platform/engine/CaseFunctions.h"
#include "platform/engine/Sqlite.h"

namespace mv::engine {

WorkingTable::WorkingTable() = default;
WorkingTable::~WorkingTable() = default;

void WorkingTable::create() {
    destroy();
    // The connection is held in a local and moved into db_ only after the functions and schema are
    // in place, so a throw from any step leaves db_ null and exists() false.
    auto db = std::make_unique<Connection>(QStringLiteral(":memory:"),
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    registerCaseFunctions(db->handle());
    // Email is NOCASE like the entry table's addresses; its unique key folds all of Unicode
    // through our function (the table lives in memory on this connection only).
    db->exec(QStringLiteral(
        "CREATE TABLE TempTable (Email VARCHAR(80) COLLATE NOCASE NOT NULL, Name VARCHAR(50));\n"
        "CREATE UNIQUE INDEX TempTableEmail ON TempTable (mv_fold(Email));"));
    db_ = std::move(db);
}

void WorkingTable::destroy() {
    db_.reset();
}

bool WorkingTable::exists() const {
    return db_ != nullptr;
}

void WorkingTable::append(const QString& email, const QString& name) {
    if (!db_) throw EngineError(kGeneralError, QStringLiteral("The working table does not exist"));
    Statement st = db_->prepare(QStringLiteral("INSERT INTO TempTable (Email, Name) VALUES (?1, ?2)"));
    // Values are cut to the field sizes in characters (UTF-16 units) before binding, so an
    // over-long text is stored shortened rather than refused.
    st.bind(1, email.left(80)).bind(2, name.left(50));
    try {
        st.run();
    } catch (const EngineError& e) {
        // Only a unique-key failure is reworded, naming the address as given (untruncated); every
        // other failure passes through unchanged.
        if (e.code() == kKeyViolation)
            throw EngineError(kKeyViolation,
                              QStringLiteral("Key violation: %1 is already in the table").arg(email));
        throw;
    }
}

qint64 WorkingTable::recordCount() const {
    if (!db_) return 0;
    return db_->queryInt(QStringLiteral("SELECT count(*) FROM TempTable"));
}

bool WorkingTable::contains(const QString& email) const {
    if (!db_) return false;
    Statement st = db_->prepare(QStringLiteral("SELECT 1 FROM TempTable WHERE mv_fold(Email) = ?1"));
    // The argument is cut like a stored Email and folded on this side, to be compared with the
    // folded form that the unique index holds.
    st.bind(1, email.left(80).toCaseFolded());
    return st.step();
}

std::vector<WorkingTable::Row> WorkingTable::rows() const {
    std::vector<Row> out;
    if (!db_) return out;
    // NOCASE orders the addresses; rowid keeps rows whose Email compares equal in the order they
    // were added.
    Statement st = db_->prepare(QStringLiteral("SELECT Email, Name FROM TempTable ORDER BY Email, rowid"));
    while (st.step()) out.push_back({st.text(0), st.text(1)});
    return out;
}

void WorkingTable::forEachRow(const std::function<bool(const QString&, const QString&)>& visit) const {
    if (!db_) return;
    Statement st = db_->prepare(QStringLiteral("SELECT Email, Name FROM TempTable ORDER BY Email, rowid"));
    while (st.step())
        if (!visit(st.text(0), st.text(1))) return;
}

WorkingTable::Appender::Appender(WorkingTable& table) : table_(table) {
    if (!table_.db_) throw EngineError(kGeneralError, QStringLiteral("The working table does not exist"));
    table_.db_->exec(QStringLiteral("BEGIN"));
    open_ = true;
    // One statement is prepared for the appender's lifetime and rebound for each row.
    insert_ = std::make_unique<Statement>(
        table_.db_->prepare(QStringLiteral("INSERT OR IGNORE INTO TempTable (Email, Name) VALUES (?1, ?2)")));
}

WorkingTable::Appender::~Appender() {
    // The statement is released before the rollback, and a failing ROLLBACK is swallowed so that
    // the destructor never throws.
    insert_.reset();
    if (!open_) return;
    try {
        table_.db_->exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

bool WorkingTable::Appender::append(const QString& email, const QString& name) {
    Statement& st = *insert_;
    st.bind(1, email.left(80)).bind(2, name.left(50));
    st.run();
    // OR IGNORE turns a duplicate into no change instead of an error, so changes() of 0 is how a
    // key already there is reported.
    return table_.db_->changes() > 0;
}

bool WorkingTable::Appender::appendUtf8(QByteArrayView email, QByteArrayView name) {
    // The field sizes count characters; bytes are the same only for ASCII.
    const auto fits = [](QByteArrayView s, int size) {
        // A text no longer in bytes than the limit fits, since it cannot hold more characters than
        // bytes; a longer all-ASCII text does not; otherwise it is decoded and counted. For
        // example 90 bytes of 45 two-byte letters fits 80, while 85 ASCII bytes go to append(),
        // which truncates.
        if (s.size() <= size) return true;
        for (char c : s)
            if (uchar(c) >= 0x80) return QString::fromUtf8(s).size() <= size;
        return false;
    };
    if (!fits(email, 80) || !fits(name, 50)) return append(QString::fromUtf8(email), QString::fromUtf8(name));
    Statement& st = *insert_;
    // SQLITE_STATIC binds the caller's bytes without a copy; they stay valid through the run()
    // below, which reads them.
    sqlite3_bind_text(st.handle(), 1, email.data(), int(email.size()), SQLITE_STATIC);
    sqlite3_bind_text(st.handle(), 2, name.data(), int(name.size()), SQLITE_STATIC);
    st.run();
    return table_.db_->changes() > 0;
}

void WorkingTable::Appender::commit() {
    if (!open_) return;
    insert_.reset();
    // open_ is cleared only after COMMIT succeeds, so a failing commit still leaves the destructor
    // to roll back.
    table_.db_->exec(QStringLiteral("COMMIT"));
    open_ = false;
}

void WorkingTable::empty() {
    if (!db_) throw EngineError(kGeneralError, QStringLiteral("The working table does not exist"));
    // Removes the rows but keeps the table and its index; unlike the reads, a missing table is an
    // error here.
    db_->exec(QStringLiteral("DELETE FROM TempTable"));
}

}  // namespace mv::engine
