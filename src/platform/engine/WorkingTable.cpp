#include "platform/engine/WorkingTable.h"

#include "platform/engine/Sqlite.h"

namespace mv::engine {

namespace {
// The table lives only in memory on our own connection, so it may use a collation of ours that
// folds all of Unicode, not only ASCII.
int foldCollation(void*, int n1, const void* s1, int n2, const void* s2) {
    const QString a = QString::fromUtf8(static_cast<const char*>(s1), n1).toCaseFolded();
    const QString b = QString::fromUtf8(static_cast<const char*>(s2), n2).toCaseFolded();
    return a.compare(b);
}
}  // namespace

WorkingTable::WorkingTable() = default;
WorkingTable::~WorkingTable() = default;

void WorkingTable::create() {
    destroy();
    auto db = std::make_unique<Connection>(QStringLiteral(":memory:"),
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3_create_collation(db->handle(), "MVFOLD", SQLITE_UTF8, nullptr, foldCollation);
    db->exec(QStringLiteral("CREATE TABLE TempTable (Email VARCHAR(80) COLLATE MVFOLD PRIMARY KEY, Name VARCHAR(50))"));
    db_ = std::move(db);
}

void WorkingTable::destroy() { db_.reset(); }

bool WorkingTable::exists() const { return db_ != nullptr; }

void WorkingTable::append(const QString& email, const QString& name) {
    if (!db_) throw EngineError(kGeneralError, QStringLiteral("The working table does not exist"));
    Statement st = db_->prepare(QStringLiteral("INSERT INTO TempTable (Email, Name) VALUES (?1, ?2)"));
    st.bind(1, email.left(80)).bind(2, name.left(50));
    try {
        st.run();
    } catch (const EngineError& e) {
        if ((sqlite3_extended_errcode(db_->handle()) & 0xff) == SQLITE_CONSTRAINT)
            throw EngineError(kKeyViolation, QStringLiteral("Key violation: %1 is already in the table").arg(email));
        throw;
    }
}

qint64 WorkingTable::recordCount() const {
    if (!db_) return 0;
    return db_->queryInt(QStringLiteral("SELECT count(*) FROM TempTable"));
}

bool WorkingTable::contains(const QString& email) const {
    if (!db_) return false;
    Statement st = db_->prepare(QStringLiteral("SELECT 1 FROM TempTable WHERE Email = ?1"));
    st.bind(1, email.left(80));
    return st.step();
}

std::vector<WorkingTable::Row> WorkingTable::rows() const {
    std::vector<Row> out;
    if (!db_) return out;
    Statement st = db_->prepare(QStringLiteral("SELECT Email, Name FROM TempTable ORDER BY Email"));
    while (st.step()) out.push_back({st.text(0), st.text(1)});
    return out;
}

void WorkingTable::empty() {
    if (db_) db_->exec(QStringLiteral("DELETE FROM TempTable"));
}

}  // namespace mv::engine
