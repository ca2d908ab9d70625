#include "platform/engine/WorkingTable.h"

#include "platform/engine/CaseFunctions.h"
#include "platform/engine/Sqlite.h"

namespace mv::engine {

WorkingTable::WorkingTable() = default;
WorkingTable::~WorkingTable() = default;

void WorkingTable::create() {
    destroy();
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
    st.bind(1, email.left(80)).bind(2, name.left(50));
    try {
        st.run();
    } catch (const EngineError& e) {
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
    st.bind(1, email.left(80).toCaseFolded());
    return st.step();
}

std::vector<WorkingTable::Row> WorkingTable::rows() const {
    std::vector<Row> out;
    if (!db_) return out;
    Statement st = db_->prepare(QStringLiteral("SELECT Email, Name FROM TempTable ORDER BY Email, rowid"));
    while (st.step()) out.push_back({st.text(0), st.text(1)});
    return out;
}

void WorkingTable::empty() {
    if (db_) db_->exec(QStringLiteral("DELETE FROM TempTable"));
}

}  // namespace mv::engine
