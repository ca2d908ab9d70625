#include "platform/engine/EntryTable.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "app/CaseFold.h"
#include "platform/engine/Sqlite.h"

namespace mv::engine {

namespace {

const QString kColumns = QStringLiteral(R"("Index", Item, Category, Bounces, Comments, Name, Salutation, SendRights)");

int busyRetry(void*, int count) {
    // A shared table waits for another copy's lock 15 times, 100 ms apart.
    if (count >= 15) return 0;
    sqlite3_sleep(100);
    return 1;
}

void foldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!p) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray folded = QString::fromUtf8(p, sqlite3_value_bytes(argv[0])).toCaseFolded().toUtf8();
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// mv_prefix(value, foldedPrefix): 1 when the folded value begins with the (folded) prefix.
void prefixFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const QString value = v ? QString::fromUtf8(v, sqlite3_value_bytes(argv[0])) : QString();
    const QString prefix = p ? QString::fromUtf8(p, sqlite3_value_bytes(argv[1])) : QString();
    sqlite3_result_int(ctx, value.toCaseFolded().startsWith(prefix) ? 1 : 0);
}

void registerFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "mv_fold", 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "mv_prefix", 2, flags, nullptr, prefixFunction, nullptr, nullptr, nullptr);
}

QString likeEscape(const QString& s) {
    QString out;
    out.reserve(s.size() + 4);
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The ASCII part of a text before its first other character.
QString asciiHead(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i).unicode() < 128) ++i;
    return s.left(i);
}

// A condition "column begins with prefix, without regard to letter case"; the index is used
// for the ASCII head of the prefix, our function checks the rest.
QString prefixCondition(const QString& column, const QString& prefix, int& next, QStringList& params) {
    if (isAscii(prefix)) {
        params << likeEscape(prefix) + QLatin1Char('%');
        return QStringLiteral("%1 LIKE ?%2 ESCAPE '\\'").arg(column).arg(next++);
    }
    params << likeEscape(asciiHead(prefix)) + QLatin1Char('%');
    params << prefix.toCaseFolded();
    const QString sql = QStringLiteral("(%1 LIKE ?%2 ESCAPE '\\' AND mv_prefix(%1, ?%3))").arg(column).arg(next).arg(next + 1);
    next += 2;
    return sql;
}

// "column equals value, without regard to letter case".
QString equalCondition(const QString& column, const QString& value, int& next, QStringList& params) {
    if (isAscii(value)) {
        params << value;
        return QStringLiteral("%1 = ?%2 COLLATE NOCASE").arg(column).arg(next++);
    }
    params << likeEscape(asciiHead(value)) + QLatin1Char('%');
    params << value.toCaseFolded();
    const QString sql =
        QStringLiteral("(%1 LIKE ?%2 ESCAPE '\\' AND mv_fold(%1) = ?%3)").arg(column).arg(next).arg(next + 1);
    next += 2;
    return sql;
}

QString orderClause(Field f, bool descending) {
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    switch (f) {
        case Field::Index: return QStringLiteral(R"( ORDER BY "Index")") + dir;
        case Field::Bounces:
        case Field::SendRights:
            return QStringLiteral(" ORDER BY %1%2, \"Index\"").arg(EntryTable::fieldName(f), dir);
        default: return QStringLiteral(" ORDER BY %1 COLLATE NOCASE%2, \"Index\"").arg(EntryTable::fieldName(f), dir);
    }
}

Entry readEntry(const Statement& st) {
    Entry e;
    e.Index = st.integer(0);
    e.Item = st.text(1);
    e.Category = st.text(2);
    e.Bounces = int(st.integer(3));
    e.Comments = st.text(4);
    e.Name = st.text(5);
    e.Salutation = st.text(6);
    e.SendRights = st.isNull(7) ? true : st.integer(7) != 0;
    return e;
}

void bindParams(Statement& st, const QStringList& params, int first = 1) {
    for (int i = 0; i < params.size(); ++i) st.bind(first + i, params.at(i));
}

QString folderPath(const QString& folder) {
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')) && !f.endsWith(QLatin1Char('\\'))) f += QLatin1Char('/');
    return f;
}

}  // namespace

EntryTable::EntryTable(QObject* parent) : QObject(parent) {}

EntryTable::~EntryTable() { close(); }

QString EntryTable::fieldName(Field f) {
    switch (f) {
        case Field::Index: return QStringLiteral("\"Index\"");
        case Field::Item: return QStringLiteral("Item");
        case Field::Category: return QStringLiteral("Category");
        case Field::Bounces: return QStringLiteral("Bounces");
        case Field::Comments: return QStringLiteral("Comments");
        case Field::Name: return QStringLiteral("Name");
        case Field::Salutation: return QStringLiteral("Salutation");
        case Field::SendRights: return QStringLiteral("SendRights");
    }
    return {};
}

QString EntryTable::tableFile(const QString& folder) { return folderPath(folder) + QStringLiteral("mailist.dat"); }

bool EntryTable::exists(const QString& folder) { return QFileInfo(tableFile(folder)).isFile(); }

void EntryTable::create(const QString& folder) {
    if (exists(folder)) return;
    if (!QFileInfo(folderPath(folder)).isDir())
        throw EngineError(kGeneralError, QStringLiteral("The folder %1 does not exist").arg(folder));
    Connection db(tableFile(folder), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    db.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"));
    db.exec(QStringLiteral(R"(BEGIN IMMEDIATE;
CREATE TABLE mailist (
  "Index" INTEGER PRIMARY KEY AUTOINCREMENT,
  Item VARCHAR(80) COLLATE NOCASE,
  Category VARCHAR(80) COLLATE NOCASE,
  Bounces INTEGER DEFAULT 0,
  Comments VARCHAR(80),
  Name VARCHAR(50),
  Salutation VARCHAR(25),
  SendRights BOOLEAN DEFAULT 1
);
CREATE INDEX ByCategory ON mailist (Category COLLATE NOCASE);
CREATE INDEX ByBounce ON mailist (Bounces);
CREATE INDEX ByItem ON mailist (Item COLLATE NOCASE);
INSERT INTO sqlite_sequence (name, seq) VALUES ('mailist', %1);
PRAGMA user_version = 20;
COMMIT;)")
                .arg(kLastAutoIncrement));
}

int EntryTable::layoutOf(const QString& folder) {
    if (!exists(folder))
        throw EngineError(kGeneralError, QStringLiteral("Table %1 does not exist").arg(tableFile(folder)));
    Connection db(tableFile(folder), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_handler(db.handle(), busyRetry, nullptr);
    if (db.queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='mailist'")) == 0)
        throw EngineError(kNotATable, QStringLiteral("%1 holds no mailing list table").arg(tableFile(folder)));
    return int(db.queryInt(QStringLiteral("PRAGMA user_version")));
}

void EntryTable::open(const QString& folder, OpenMode mode) {
    close();
    const QString file = tableFile(folder);
    if (!QFileInfo(file).isFile())
        throw EngineError(kGeneralError, QStringLiteral("Table %1 does not exist").arg(file));
    auto db = std::make_unique<Connection>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    registerFunctions(db->handle());
    try {
        if (mode == OpenMode::Exclusive) {
            db->exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
            // Take the lock now: another copy that holds the table makes this fail at once.
            try {
                db->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            } catch (const EngineError& e) {
                if (e.code() == kTableLocked)
                    throw EngineError(kAccessDenied,
                                      QStringLiteral("Access denied to table %1: another user has it open").arg(file));
                throw;
            }
            db->exec(QStringLiteral("COMMIT"));
        } else {
            sqlite3_busy_handler(db->handle(), busyRetry, nullptr);
        }
        if (db->queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='mailist'")) == 0)
            throw EngineError(kNotATable, QStringLiteral("%1 holds no mailing list table").arg(file));
        const qint64 layout = db->queryInt(QStringLiteral("PRAGMA user_version"));
        if (layout != kLayout20)
            throw EngineError(kNotATable,
                              QStringLiteral("The table %1 has layout %2.%3, not 2.0").arg(file).arg(layout / 10).arg(layout % 10));
        // WAL lets readers of other copies go on while one copy writes.
        {
            Statement jm = db->prepare(QStringLiteral("PRAGMA journal_mode"));
            const bool wal = jm.step() && jm.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            jm = Statement();
            if (!wal) db->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        db->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    } catch (const EngineError& e) {
        if (e.code() == kTableLocked && mode == OpenMode::Shared)
            throw EngineError(kAccessDenied,
                              QStringLiteral("Access denied to table %1: another user has it open exclusively").arg(file));
        throw;
    }
    db_ = std::move(db);
    folder_ = folderPath(folder);
    mode_ = mode;
    Q_EMIT tableReset();
}

void EntryTable::close() {
    if (!db_) return;
    while (groupDepth_ > 0) endGroup();
    db_.reset();
    folder_.clear();
    Q_EMIT tableReset();
}

bool EntryTable::isOpen() const { return db_ != nullptr; }

Connection& EntryTable::connection() const {
    if (!db_) throw EngineError(kGeneralError, QStringLiteral("The mailing list table is not open"));
    return *db_;
}

QString EntryTable::whereFor(const CategoryFilter& filter, int& next, QStringList& params) const {
    if (!filter.active()) return {};
    QStringList parts;
    for (const QString& p : filter.prefixes) {
        if (filter.mode == CategoryFilter::Mode::Include) {
            parts << prefixCondition(QStringLiteral("Category"), p, next, params);
        } else {
            parts << QStringLiteral("NOT coalesce(%1, 0)")
                         .arg(prefixCondition(QStringLiteral("coalesce(Category, '')"), p, next, params));
        }
    }
    const QString join = filter.mode == CategoryFilter::Mode::Include ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
    return QStringLiteral(" WHERE (") + parts.join(join) + QLatin1Char(')');
}

qint64 EntryTable::recordCount(const CategoryFilter& filter) const {
    int next = 1;
    QStringList params;
    const QString where = whereFor(filter, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT count(*) FROM mailist") + where);
    bindParams(st, params);
    return st.step() ? st.integer(0) : 0;
}

std::optional<Entry> EntryTable::entry(qint64 index) const {
    Statement st = connection().prepare(QStringLiteral("SELECT %1 FROM mailist WHERE \"Index\" = ?1").arg(kColumns));
    st.bind(1, index);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

std::optional<Entry> EntryTable::locateItem(const QString& item) const {
    int next = 1;
    QStringList params;
    const QString cond = equalCondition(QStringLiteral("Item"), item, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT %1 FROM mailist WHERE %2 ORDER BY Item COLLATE NOCASE, \"Index\" LIMIT 1")
                                            .arg(kColumns, cond));
    bindParams(st, params);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

std::optional<Entry> EntryTable::locateItemCategory(const QString& item, const QString& category) const {
    int next = 1;
    QStringList params;
    const QString c1 = equalCondition(QStringLiteral("Item"), item, next, params);
    const QString c2 = equalCondition(QStringLiteral("coalesce(Category, '')"), category, next, params);
    Statement st =
        connection().prepare(QStringLiteral("SELECT %1 FROM mailist WHERE %2 AND %3 ORDER BY Item COLLATE NOCASE, \"Index\" LIMIT 1")
                                 .arg(kColumns, c1, c2));
    bindParams(st, params);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

std::vector<qint64> EntryTable::indexes(const CategoryFilter& filter, Field orderBy, bool descending) const {
    int next = 1;
    QStringList params;
    const QString where = whereFor(filter, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT \"Index\" FROM mailist") + where + orderClause(orderBy, descending));
    bindParams(st, params);
    std::vector<qint64> out;
    while (st.step()) out.push_back(st.integer(0));
    return out;
}

std::vector<Entry> EntryTable::entries(const std::vector<qint64>& indexes) const {
    std::vector<Entry> out;
    out.reserve(indexes.size());
    Statement st = connection().prepare(QStringLiteral("SELECT %1 FROM mailist WHERE \"Index\" = ?1").arg(kColumns));
    for (qint64 i : indexes) {
        st.reset();
        st.bind(1, i);
        if (st.step()) out.push_back(readEntry(st));
    }
    return out;
}

void EntryTable::forEach(const CategoryFilter& filter, const std::function<bool(const Entry&)>& visit) const {
    int next = 1;
    QStringList params;
    const QString where = whereFor(filter, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT %1 FROM mailist").arg(kColumns) + where +
                                        orderClause(Field::Item, false));
    bindParams(st, params);
    while (st.step())
        if (!visit(readEntry(st))) break;
}

std::optional<Entry> EntryTable::findFirst(const std::vector<FieldMatch>& conditions, bool caseInsensitive,
                                           bool partial, const CategoryFilter& filter, Field orderBy) const {
    int next = 1;
    QStringList params;
    QString where = whereFor(filter, next, params);
    QStringList conds;
    for (const FieldMatch& m : conditions) {
        const QString col = QStringLiteral("coalesce(%1, '')").arg(fieldName(m.field));
        if (caseInsensitive && partial) {
            conds << prefixCondition(col, m.text, next, params);
        } else if (caseInsensitive) {
            conds << equalCondition(col, m.text, next, params);
        } else if (partial) {
            params << m.text;
            conds << QStringLiteral("substr(%1, 1, length(?%2)) = ?%2 COLLATE BINARY").arg(col).arg(next++);
        } else {
            params << m.text;
            conds << QStringLiteral("%1 = ?%2 COLLATE BINARY").arg(col).arg(next++);
        }
    }
    if (!conds.isEmpty()) {
        where += where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        where += conds.join(QStringLiteral(" AND "));
    }
    Statement st = connection().prepare(QStringLiteral("SELECT %1 FROM mailist").arg(kColumns) + where +
                                        orderClause(orderBy, false) + QStringLiteral(" LIMIT 1"));
    bindParams(st, params);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

qint64 EntryTable::append(const Entry& e) {
    Connection& db = connection();
    Statement st = db.prepare(QStringLiteral(
        "INSERT INTO mailist (Item, Category, Bounces, Comments, Name, Salutation, SendRights) VALUES (?1,?2,?3,?4,?5,?6,?7)"));
    st.bind(1, e.Item.left(kItemSize))
        .bind(2, e.Category.left(kCategorySize))
        .bind(3, e.Bounces)
        .bind(4, e.Comments.left(kCommentsSize))
        .bind(5, e.Name.left(kNameSize))
        .bind(6, e.Salutation.left(kSalutationSize))
        .bind(7, e.SendRights);
    st.run();
    const qint64 index = db.lastInsertRowId();
    afterWrite();
    Q_EMIT posted(index, true);
    return index;
}

void EntryTable::update(const Entry& e) {
    Statement st = connection().prepare(QStringLiteral(
        "UPDATE mailist SET Item=?1, Category=?2, Bounces=?3, Comments=?4, Name=?5, Salutation=?6, SendRights=?7 WHERE \"Index\"=?8"));
    st.bind(1, e.Item.left(kItemSize))
        .bind(2, e.Category.left(kCategorySize))
        .bind(3, e.Bounces)
        .bind(4, e.Comments.left(kCommentsSize))
        .bind(5, e.Name.left(kNameSize))
        .bind(6, e.Salutation.left(kSalutationSize))
        .bind(7, e.SendRights)
        .bind(8, e.Index);
    st.run();
    if (connection().changes() == 0)
        throw EngineError(kGeneralError, QStringLiteral("Record %1 no longer exists").arg(e.Index));
    afterWrite();
    Q_EMIT posted(e.Index, false);
}

namespace {
int fieldSize(Field f) {
    switch (f) {
        case Field::Item: return kItemSize;
        case Field::Category: return kCategorySize;
        case Field::Comments: return kCommentsSize;
        case Field::Name: return kNameSize;
        case Field::Salutation: return kSalutationSize;
        default: return -1;
    }
}

void bindValue(Statement& st, int i, Field f, const QVariant& v) {
    if (f == Field::Bounces) {
        st.bind(i, v.toLongLong());
    } else if (f == Field::SendRights) {
        st.bind(i, v.toBool());
    } else {
        st.bind(i, v.toString().left(fieldSize(f)));
    }
}
}  // namespace

void EntryTable::setField(qint64 index, Field field, const QVariant& value) {
    if (field == Field::Index) throw EngineError(kGeneralError, QStringLiteral("Index cannot be changed"));
    Statement st = connection().prepare(QStringLiteral("UPDATE mailist SET %1 = ?1 WHERE \"Index\" = ?2").arg(fieldName(field)));
    bindValue(st, 1, field, value);
    st.bind(2, index);
    st.run();
    if (connection().changes() == 0)
        throw EngineError(kGeneralError, QStringLiteral("Record %1 no longer exists").arg(index));
    afterWrite();
    Q_EMIT posted(index, false);
}

void EntryTable::setFieldAll(Field field, const QVariant& value) {
    if (field == Field::Index) throw EngineError(kGeneralError, QStringLiteral("Index cannot be changed"));
    Statement st = connection().prepare(QStringLiteral("UPDATE mailist SET %1 = ?1").arg(fieldName(field)));
    bindValue(st, 1, field, value);
    st.run();
    afterWrite();
    Q_EMIT posted(0, false);
    Q_EMIT tableReset();
}

void EntryTable::remove(qint64 index) {
    Q_EMIT aboutToDelete(index);
    Statement st = connection().prepare(QStringLiteral("DELETE FROM mailist WHERE \"Index\" = ?1"));
    st.bind(1, index);
    st.run();
    if (connection().changes() == 0)
        throw EngineError(kGeneralError, QStringLiteral("Record %1 no longer exists").arg(index));
    afterWrite();
    Q_EMIT deleted(index);
}

void EntryTable::empty() {
    connection().exec(QStringLiteral("DELETE FROM mailist"));
    afterWrite();
    Q_EMIT tableReset();
}

void EntryTable::beginGroup() {
    if (groupDepth_++ > 0) return;
    connection().exec(QStringLiteral("BEGIN IMMEDIATE"));
    groupWrites_ = 0;
    groupStarted_ = QDateTime::currentMSecsSinceEpoch();
}

void EntryTable::endGroup() {
    if (groupDepth_ == 0) return;
    if (--groupDepth_ > 0) return;
    if (db_ && !sqlite3_get_autocommit(db_->handle())) db_->exec(QStringLiteral("COMMIT"));
}

void EntryTable::afterWrite() {
    if (groupDepth_ == 0) return;
    ++groupWrites_;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (groupWrites_ >= 500 || now - groupStarted_ >= 200) {
        if (!sqlite3_get_autocommit(db_->handle())) db_->exec(QStringLiteral("COMMIT"));
        db_->exec(QStringLiteral("BEGIN IMMEDIATE"));
        groupWrites_ = 0;
        groupStarted_ = now;
    }
}

qint64 EntryTable::dataVersion() const { return connection().queryInt(QStringLiteral("PRAGMA data_version")); }

}  // namespace mv::engine
