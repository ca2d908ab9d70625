/*
 * Keeps the mailing list entries either in an SQLite file, mailist.dat in a folder, or, for a
 * server location, in a PgTable to which nearly every method hands the call. The static functions
 * create a file, read its layout, bring it to the current file format or rebuild it one layout
 * further after a back-up; open checks a file and switches it to WAL before any entry is read.
 * Writes go through beforeWrite and afterWrite. Inside a group (beginGroup/endGroup, or
 * WriteGroup) they share one transaction that commits after kGroupWrites writes or kGroupMs, or
 * when the timer fires. A step (WriteStep) keeps a sequence of writes in one transaction. A commit
 * that fails where it cannot throw is kept in pendingFailure_ and thrown at the next write or
 * endGroup.
 */
#include "platform/engine/EntryTable.h"

#include "platform/engine/DailyTally.h"

#include <fcntl.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>

#include "platform/text/CaseFold.h"
#include "platform/engine/CaseFunctions.h"
#include "platform/engine/PgTable.h"
#include "platform/engine/Sqlite.h"

namespace mv::engine {

namespace {

// The name bound in tableLayout's check and given to schemaSql at creation; the statements
// elsewhere spell mailist out, so the two must stay the same.
const QString kTableName = QStringLiteral("mailist");

// A write group commits after this many writes or this much time.
constexpr int kGroupWrites = 500;
// Also the interval of the single-shot commit timer, which starts when a group's transaction
// begins, so a group that stops writing still commits about 200 ms after its first write.
constexpr int kGroupMs = 200;

// The session's lock settings: a busy lock is retried 15 times, 100 ms apart. Each wait of
// 100 ms looks at the lock every 5 ms, so that a copy writing many short transactions cannot
// take the lock again each time before a waiting copy looks at it.
constexpr int kLockRetryCount = 15;
// 15 waits of 100 ms make a limit of 1.5 s without progress.
constexpr int kLockWaitMs = 100;
// kLockWaitMs / kLockPollMs is 20 polls per wait, so the limit is 15 × 20 = 300 polls.
constexpr int kLockPollMs = 5;

// The busy handler of a connection without LockWait (layoutOf, and open before its checks end):
// SQLite passes the number of earlier calls for this lock; each call sleeps 5 ms and asks for a
// retry until 300 calls, about 1.5 s, after which 0 makes the statement fail as busy.
int busyRetry(void*, int count) {
    if (count >= kLockRetryCount * (kLockWaitMs / kLockPollMs)) return 0;
    sqlite3_sleep(kLockPollMs);
    return 1;
}

// A copy that has just committed a group and has more to write waits this long before it takes
// the lock again, so that copies waiting for it (looking every kLockPollMs) get their turn.
constexpr int kYieldMs = kLockPollMs + 2;

}  // namespace

// The wait of a shared table for another copy's lock. The retries count the time during which
// no other copy commits: the lock of a copy that holds it is given up after 15 waits of 100 ms,
// but while copies pass the lock between them, each committing its group, the waiting copy is
// not stuck and waits on (its turn comes, see kYieldMs). Without this, copies importing at the
// same time failed each other's writes although none of them held the lock for long.
struct EntryTable::LockWait {
    // The table file; the watcher opens it on first use.
    QString file;
    Connection watcher;  // a read connection of our own: its data_version moves on others' commits
    // data_version at the start of the current wait or at the last progress seen; -1 when it could
    // not be read.
    qint64 seenVersion = -1;
    // Polls of 5 ms since the wait began or since another copy was last seen to commit.
    int quietPolls = 0;

    qint64 version() {
        try {
            if (!watcher) {
                watcher = Connection(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
                sqlite3_busy_timeout(watcher.handle(), 0);
            }
            return watcher.queryInt(QStringLiteral("PRAGMA data_version"), -1);
        } catch (const EngineError&) {
            return -1;  // unknown: counts as no progress
        }
    }

    // Busy handler of a table opened in shared mode; self is the LockWait given to
    // sqlite3_busy_handler. Count 0 is a new wait: the version is taken as reference and the quiet
    // polls restart. Each call sleeps 5 ms; every 20th poll (each 100 ms) the version is read
    // again, and a readable value that differs means another copy committed, so the count starts
    // over. Example: copies commit every 50 ms; at each check the version has moved, so quietPolls
    // never passes 20 and the wait goes on.
    static int retry(void* self, int count) {
        auto* w = static_cast<LockWait*>(self);
        if (count == 0) {
            w->seenVersion = w->version();
            w->quietPolls = 0;
        }
        // 300 quiet polls, 1.5 s without another copy committing: 0 makes the statement fail busy.
        if (w->quietPolls >= kLockRetryCount * (kLockWaitMs / kLockPollMs)) return 0;
        sqlite3_sleep(kLockPollMs);
        ++w->quietPolls;
        if (w->quietPolls % (kLockWaitMs / kLockPollMs) == 0) {
            const qint64 v = w->version();
            // -1 counts as no progress, so with an unreadable watcher only the 1.5 s limit
            // applies.
            if (v != -1 && v != w->seenVersion) {
                w->seenVersion = v;
                w->quietPolls = 0;
            }
        }
        return 1;
    }
};

namespace {

// A field belongs to a layout when its sinceLayout is that layout or an earlier one; layouts are
// numbers that print as layout / 10 and layout % 10, e.g. 11 as 1.1.
bool inLayout(const FieldInfo& f, int layout) {
    return f.sinceLayout <= layout;
}

// The column definition of a field in CREATE TABLE.
QString columnDefinition(const FieldInfo& f) {
    // Example: a caseless Text field of size 40 with no default becomes its column name followed
    // by VARCHAR(40) COLLATE NOCASE; the AutoIncrement field becomes INTEGER PRIMARY KEY
    // AUTOINCREMENT, so its value is the rowid.
    QString type;
    switch (f.type) {
        case FieldType::AutoIncrement:
            type = QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
            break;
        case FieldType::Text:
            type = QStringLiteral("VARCHAR(%1)").arg(f.size);
            break;
        case FieldType::Integer:
            type = QStringLiteral("INTEGER");
            break;
        case FieldType::Boolean:
            type = QStringLiteral("BOOLEAN");
            break;
    }
    if (f.caseless) type += QStringLiteral(" COLLATE NOCASE");
    // The default is copied into the SQL as written in the field's description, not bound.
    if (f.sqlDefault) type += QStringLiteral(" DEFAULT ") + QLatin1String(f.sqlDefault);
    return columnSql(f.field) + QLatin1Char(' ') + type;
}

// The CREATE TABLE statement of a layout (1.1 or 2.0), for a table of the given name.
QString schemaSql(const QString& table, int layout) {
    // Only the fields of the layout, in kEntryFields order, so the created table has the column
    // order that checkColumns compares and readEntry reads by position.
    QStringList columns;
    for (const FieldInfo& f : kEntryFields)
        if (inLayout(f, layout)) columns << QStringLiteral("  ") + columnDefinition(f);
    return QStringLiteral("CREATE TABLE %1 (\n%2\n);\n").arg(table, columns.join(QStringLiteral(",\n")));
}

// One CREATE INDEX per kEntryIndexes entry, always on mailist; a caseless field's index carries
// COLLATE NOCASE, the collation orderClause and equalCondition use, so those orders and
// comparisons can be served by the index.
QString indexesSql() {
    QString sql;
    for (const IndexInfo& i : kEntryIndexes) {
        const FieldInfo& f = fieldInfo(i.field);
        sql += QStringLiteral("CREATE INDEX %1 ON mailist (%2%3);\n")
                   .arg(QLatin1String(i.name), columnSql(i.field),
                        f.caseless ? QStringLiteral(" COLLATE NOCASE") : QString());
    }
    return sql;
}

// The field names of each layout, in order.
QStringList layoutColumns(int layout) {
    // The names as kEntryFields spells them; checkColumns compares them with the file's without
    // regard to case.
    QStringList c;
    for (const FieldInfo& f : kEntryFields)
        if (inLayout(f, layout)) c << QLatin1String(f.name);
    return c;
}

// The columns of the fields given by the program (all but Index), for INSERT and UPDATE.
const std::vector<Field>& writtenFields() {
    // Built once on first call; leaves out the AutoIncrement field so SQLite assigns Index on
    // insert. Its order fixes the ?1.. numbering of insertSql, insertWithIndexSql, updateSql and
    // bindWritten, which must all agree.
    static const std::vector<Field> fields = [] {
        std::vector<Field> out;
        for (const FieldInfo& f : kEntryFields)
            if (f.type != FieldType::AutoIncrement) out.push_back(f.field);
        return out;
    }();
    return fields;
}

// Every column, in stored order (what readEntry expects).
const QString& allColumns() {
    // readEntry reads each field from column int(f.field), so this list, in kEntryFields order,
    // must put each field at the position of its Field value.
    static const QString columns = [] {
        QStringList c;
        for (const FieldInfo& f : kEntryFields) c << columnSql(f.field);
        return c.join(QStringLiteral(", "));
    }();
    return columns;
}

// Adds a slash only when missing, so file names can be appended; an empty folder gives "/".
QString folderPath(const QString& folder) {
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

QString accessDenied(const QString& file) {
    return QStringLiteral("Access denied to the table %1: another user has it open").arg(file);
}

// The first 100 bytes of an SQLite file (its header); throws kNotATable for anything else.
QByteArray readHeader(const QString& file) {
    // Checked before SQLite opens the file so that a file of another kind gives kNotATable instead
    // of an SQLite error; upgradeFile also reads the schema format from the bytes returned.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw EngineError(kGeneralError,
                          QStringLiteral("The table %1 cannot be read: %2").arg(file, f.errorString()));
    const QByteArray h = f.read(100);
    // A file shorter than 100 bytes, an empty one included, is not a table.
    if (h.size() < 100 || !h.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        throw EngineError(kNotATable,
                          QStringLiteral("%1 is not a table file (not an SQLite database)").arg(file));
    return h;
}

// A read-write connection on an existing table file, with our functions, trusting nothing that
// the file's schema might carry.
std::unique_ptr<Connection> openTableFile(const QString& file) {
    // Without SQLITE_OPEN_CREATE a missing file fails here. SQLite opens a file it may not write
    // read-only despite READWRITE; sqlite3_db_readonly then answers 1 and the table is refused
    // rather than failing at its first write.
    auto db = std::make_unique<Connection>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    registerCaseFunctions(db->handle());
    // With trusted_schema off, SQL functions not marked innocuous cannot run from triggers, views
    // or index expressions stored in the file.
    db->exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
    if (sqlite3_db_readonly(db->handle(), "main") == 1)
        throw EngineError(kGeneralError, QStringLiteral("The table %1 cannot be written").arg(file));
    return db;
}

// Takes the file's exclusive lock now and keeps it until the connection closes; another copy
// that holds the file makes this fail at once with kAccessDenied.
void lockExclusively(Connection& db, const QString& file) {
    // In exclusive locking mode a lock, once taken, is kept until the connection closes; the empty
    // BEGIN EXCLUSIVE ... COMMIT takes the write lock at once. No busy handler is set on the
    // connection before this call, so a lock held elsewhere fails it without waiting.
    db.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    try {
        db.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    } catch (const EngineError& e) {
        if (e.code() == kTableLocked) throw EngineError(kAccessDenied, accessDenied(file));
        throw;
    }
    db.exec(QStringLiteral("COMMIT"));
}

// The layout of the table "mailist" in the file; kNotATable when there is none.
int tableLayout(const Connection& db, const QString& file) {
    // Looks for mailist by name in sqlite_master; the layout is then the file's user_version,
    // which create and rebuild set.
    Statement st =
        db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?1"));
    st.bind(1, kTableName);
    if (!st.step() || st.integer(0) == 0)
        throw EngineError(kNotATable, QStringLiteral("%1 holds no mailing list table").arg(file));
    return int(db.queryInt(QStringLiteral("PRAGMA user_version")));
}

// The table must have the fields of its layout, in order.
void checkColumns(const Connection& db, const QString& file, int layout) {
    // Names in column order (cid); count and position must equal the layout's, case ignored, so a
    // table with an extra, missing or renamed column is kNotATable. Example: layout 11 with a
    // column too few gives the message for layout 1.1.
    Statement st = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info('mailist') ORDER BY cid"));
    QStringList names;
    while (st.step()) names << st.text(0);
    const QStringList want = layoutColumns(layout);
    if (names.size() != want.size())
        throw EngineError(kNotATable, QStringLiteral("The table %1 does not have the fields of layout %2.%3")
                                          .arg(file)
                                          .arg(layout / 10)
                                          .arg(layout % 10));
    for (qsizetype i = 0; i < want.size(); ++i)
        if (names.at(i).compare(want.at(i), Qt::CaseInsensitive) != 0)
            throw EngineError(kNotATable,
                              QStringLiteral("The table %1 does not have the fields of layout %2.%3")
                                  .arg(file)
                                  .arg(layout / 10)
                                  .arg(layout % 10));
}

bool isWal(const Connection& db) {
    Statement jm = db.prepare(QStringLiteral("PRAGMA journal_mode"));
    return jm.step() && jm.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

void makeWal(Connection& db) {
    if (isWal(db)) return;
    Statement st = db.prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!st.step() || st.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw EngineError(kTableLocked,
                          QStringLiteral("The table could not be switched to its journal mode"));
}

// Makes a file's contents (or a folder's entries) durable.
void syncPath(const QString& path, bool folder) {
    // A path that cannot be opened is skipped without error.
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Syncing the folder makes a new name in it, a created table or a back-up, durable as well as the
// file's data.
void syncFolder(const QString& dir) {
    syncPath(dir, true);
}

// The first free back-up name beside the table: mailist-1.0.bak, mailist-1.0-2.bak, ...
QString backupName(const QString& folder, int layout) {
    // Example: folder /data and layout 10 give /data/mailist-1.0.bak; when that exists,
    // /data/mailist-1.0-2.bak, then -3 and on until a name is free.
    const QString base =
        folderPath(folder) + QStringLiteral("mailist-%1.%2").arg(layout / 10).arg(layout % 10);
    QString name = base + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(name); ++n) name = base + QStringLiteral("-%1.bak").arg(n);
    return name;
}

// Rebuilds the table of a layout in the next one, after a back-up copy; see upgradeTo11.
QString rebuild(const QString& folder, int from, int to, const QString& copySql) {
    // The file must exist, be an SQLite file and hold mailist at exactly layout `from` with its
    // columns; the exclusive lock keeps other copies out until db closes at return. The whole file
    // is copied to the back-up first and synced with its folder, so the old data stay even when
    // the rebuild fails. The rebuild itself is one transaction; returns the back-up's path.
    const QString file = EntryTable::tableFile(folder);
    if (!QFileInfo(file).isFile())
        throw EngineError(kGeneralError, QStringLiteral("Table %1 does not exist").arg(file));
    readHeader(file);
    auto db = openTableFile(file);
    lockExclusively(*db, file);
    const int layout = tableLayout(*db, file);
    if (layout != from)
        throw EngineError(kNotATable, QStringLiteral("The table %1 has layout %2.%3, not %4.%5")
                                          .arg(file)
                                          .arg(layout / 10)
                                          .arg(layout % 10)
                                          .arg(from / 10)
                                          .arg(from % 10));
    checkColumns(*db, file, from);

    const QString backup = backupName(folder, from);
    {
        // VACUUM INTO writes a complete, compacted copy of the database to a new file; the name is
        // bound, not pasted into the SQL.
        Statement st = db->prepare(QStringLiteral("VACUUM INTO ?1"));
        st.bind(1, backup);
        st.run();
    }
    // VACUUM INTO does not sync what it wrote.
    syncPath(backup, false);
    syncFolder(folderPath(folder));
    // Read before the DROP, which removes mailist's row from sqlite_sequence; sqlite_sequence
    // exists only once some AUTOINCREMENT table has been created.
    qint64 lastAutoInc = 0;
    if (db->queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'")) > 0)
        lastAutoInc = db->queryInt(
            QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'mailist'"));
    db->exec(QStringLiteral("BEGIN"));
    try {
        db->exec(schemaSql(QStringLiteral("mailist_new"), to));
        db->exec(copySql);
        // The indexes follow the rename because indexesSql names mailist, and the old table's
        // indexes are gone with the DROP, leaving their names free.
        db->exec(QStringLiteral("DROP TABLE mailist; ALTER TABLE mailist_new RENAME TO mailist;"));
        db->exec(indexesSql());
        db->exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'mailist'"));
        // Example: old counter 120, highest copied Index 95: seq becomes 120, so the Index values
        // of entries deleted earlier are not handed out again.
        Statement ins =
            db->prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('mailist', max(?1, "
                                       "(SELECT coalesce(max(\"Index\"), 0) FROM mailist)))"));
        ins.bind(1, lastAutoInc);
        ins.run();
        // Set in the same transaction, so the layout number changes exactly when the table does.
        db->exec(QStringLiteral("PRAGMA user_version = %1").arg(to));
        db->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Rolls back only while a transaction is still open; a failure inside COMMIT may have
        // ended it already.
        if (!sqlite3_get_autocommit(db->handle()))
            sqlite3_exec(db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return backup;
}

// Puts a backslash before each backslash, % and _, the escape character the conditions name with
// ESCAPE; e.g. a_b% becomes a\_b\%.
QString likeEscape(const QString& s) {
    QString out;
    out.reserve(s.size() + 4);
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The ASCII part of a text before its first other character.
QString asciiHead(const QString& s) {
    // Example: "Müller" gives "M", "Émile" gives an empty text.
    qsizetype i = 0;
    while (i < s.size() && s.at(i).unicode() < 128) ++i;
    return s.left(i);
}

// A condition "column begins with prefix, without regard to letter case"; the index is used
// for the ASCII head of the prefix, our function checks the rest.
QString prefixCondition(const QString& column, const QString& prefix, int& next, QStringList& params) {
    // SQLite's LIKE ignores case for ASCII letters only, so an ASCII prefix needs LIKE alone.
    // Otherwise LIKE on the ASCII head narrows the rows and mv_prefix, registered by
    // registerCaseFunctions, gets the case-folded whole prefix. next is the next parameter number,
    // advanced by each parameter added, so conditions can share a statement. Example: prefix "Zü",
    // next 3: params "Z%" and the folded "zü", SQL "(col LIKE ?3 ESCAPE '\' AND mv_prefix(col,
    // ?4))", next becomes 5.
    if (isAscii(prefix)) {
        params << likeEscape(prefix) + QLatin1Char('%');
        return QStringLiteral("%1 LIKE ?%2 ESCAPE '\\'").arg(column).arg(next++);
    }
    params << likeEscape(asciiHead(prefix)) + QLatin1Char('%');
    params << prefix.toCaseFolded();
    const QString sql = QStringLiteral("(%1 LIKE ?%2 ESCAPE '\\' AND mv_prefix(%1, ?%3))")
                            .arg(column)
                            .arg(next)
                            .arg(next + 1);
    next += 2;
    return sql;
}

// "column equals value, without regard to letter case".
QString equalCondition(const QString& column, const QString& value, int& next, QStringList& params) {
    // As prefixCondition, with = COLLATE NOCASE for an ASCII value and mv_fold of the column
    // compared with the folded value otherwise. Example: "Émile" has an empty ASCII head, so the
    // LIKE pattern is "%", which keeps every non-NULL value and leaves the comparison to mv_fold.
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

// Index is unique, so it orders alone; any other field breaks ties by Index ascending, the
// direction applying to the field only. Bounces and SendRights sort as numbers, other fields with
// NOCASE. Example: Category descending gives ' ORDER BY Category COLLATE NOCASE DESC, "Index"'.
QString orderClause(Field f, bool descending) {
    const QString dir = descending ? QStringLiteral(" DESC") : QString();
    switch (f) {
        case Field::Index:
            return QStringLiteral(R"( ORDER BY "Index")") + dir;
        case Field::Bounces:
        case Field::SendRights:
            return QStringLiteral(" ORDER BY %1%2, \"Index\"").arg(columnSql(f), dir);
        default:
            return QStringLiteral(" ORDER BY %1 COLLATE NOCASE%2, \"Index\"")
                .arg(columnSql(f), dir);
    }
}

// Reads the field of a column into the entry.
void readField(Entry& e, Field f, const Statement& st, int col) {
    switch (f) {
        case Field::Index:
            e.Index = st.integer(col);
            break;
        case Field::Item:
            e.Item = st.text(col);
            break;
        case Field::Category:
            e.Category = st.text(col);
            break;
        case Field::Bounces:
            e.Bounces = int(st.integer(col));
            break;
        case Field::Comments:
            e.Comments = st.text(col);
            break;
        case Field::Name:
            e.Name = st.text(col);
            break;
        case Field::Salutation:
            e.Salutation = st.text(col);
            break;
        case Field::SendRights:
            // A missing value is the column's default.
            e.SendRights = st.isNull(col) ? true : st.integer(col) != 0;
            break;
    }
}

// An entry from a row of allColumns().
Entry readEntry(const Statement& st) {
    // Column int(f.field) for each field: the row must come from allColumns(), whose order matches
    // the Field values.
    Entry e;
    for (const FieldInfo& f : kEntryFields) readField(e, f.field, st, int(f.field));
    return e;
}

// Binds a value to a parameter as the field stores it: texts cut to the field's size.
void bindValue(Statement& st, int i, Field f, const QVariant& v) {
    // Converts as QVariant does: a value that is no number binds 0, and a text is cut to the
    // field's size, e.g. 50 characters for a field of size 40 keep the first 40.
    const FieldInfo& info = fieldInfo(f);
    switch (info.type) {
        case FieldType::AutoIncrement:
        case FieldType::Integer:
            st.bind(i, v.toLongLong());
            break;
        case FieldType::Boolean:
            st.bind(i, v.toBool());
            break;
        case FieldType::Text:
            st.bind(i, v.toString().left(info.size));
            break;
    }
}

// Binds a field of an entry.
void bindField(Statement& st, int i, Field f, const Entry& e) {
    // The same cut as bindValue, with each field's size constant, for the fields of a whole entry.
    switch (f) {
        case Field::Index:
            st.bind(i, e.Index);
            break;
        case Field::Item:
            st.bind(i, e.Item.left(kItemSize));
            break;
        case Field::Category:
            st.bind(i, e.Category.left(kCategorySize));
            break;
        case Field::Bounces:
            st.bind(i, e.Bounces);
            break;
        case Field::Comments:
            st.bind(i, e.Comments.left(kCommentsSize));
            break;
        case Field::Name:
            st.bind(i, e.Name.left(kNameSize));
            break;
        case Field::Salutation:
            st.bind(i, e.Salutation.left(kSalutationSize));
            break;
        case Field::SendRights:
            st.bind(i, e.SendRights);
            break;
    }
}

// Binds the written fields of an entry to ?1.. in writtenFields() order; returns the next number.
int bindWritten(Statement& st, const Entry& e) {
    // Example: with n written fields the entry fills ?1..?n and n + 1 is returned, the number
    // update and appendWithIndex bind Index to.
    int i = 1;
    for (Field f : writtenFields()) bindField(st, i++, f, e);
    return i;
}

// first lets a caller keep lower numbers for its own values, as passes does with ?1.
void bindParams(Statement& st, const QStringList& params, int first = 1) {
    for (int i = 0; i < params.size(); ++i) st.bind(first + i, params.at(i));
}

}  // namespace

namespace {
const SystemClock kSystemClock;
}  // namespace

EntryTable::EntryTable(QObject* parent) : EntryTable(kSystemClock, parent) {}

// The timer fires commitWhenIdle once, kGroupMs after beforeWrite starts it with a group's
// transaction.
EntryTable::EntryTable(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    commitTimer_.setSingleShot(true);
    commitTimer_.setInterval(kGroupMs);
    connect(&commitTimer_, &QTimer::timeout, this, &EntryTable::commitWhenIdle);
}

// Closing commits an unfinished group; a failure then is dropped.
EntryTable::~EntryTable() {
    close();
}

// Index is quoted because INDEX is an SQL keyword; other column names are used bare.
QString columnSql(Field f) {
    const QLatin1String name(fieldInfo(f).name);
    return f == Field::Index ? quoteIdent(name) : QString(name);
}

QString EntryTable::fieldName(Field f) {
    return columnSql(f);
}

// Example: "/data" gives "/data/mailist.dat".
QString EntryTable::tableFile(const QString& folder) {
    return folderPath(folder) + QStringLiteral("mailist.dat");
}

bool EntryTable::isServer(const QString& location) {
    return isServerLocation(location);
}

QString EntryTable::displayName(const QString& location) {
    return displayLocation(location);
}

bool EntryTable::carriesPassword(const QString& location) {
    return isServerLocation(location) && locationCarriesPassword(location);
}

namespace {

// A table on a server comes in one layout only, so each upgrade of one fails with kNotATable.
[[noreturn]] void noOlderLayouts(const QString& location) {
    throw EngineError(kNotATable, QStringLiteral("The table on %1 has no older layout to upgrade from")
                                      .arg(displayLocation(location)));
}

}  // namespace

bool EntryTable::exists(const QString& folder) {
    if (isServer(folder)) return PgTable::exists(folder);
    return QFileInfo(tableFile(folder)).isFile();
}

// Nothing happens when the table exists. The file gets the 2.0 schema, its indexes, the counter
// and user_version in one transaction and is set to WAL after, all under a temporary name, then
// put in place under its final one.
void EntryTable::create(const QString& folder) {
    if (isServer(folder)) return PgTable::create(folder);
    if (exists(folder)) return;
    const QString dir = folderPath(folder);
    if (!QFileInfo(dir).isDir())
        throw EngineError(kGeneralError, QStringLiteral("The folder %1 does not exist").arg(folder));
    // Built under a temporary name and moved into place complete, so that a failure or a crash
    // never leaves a half-made mailist.dat behind.
    const QString file = tableFile(folder);
    // The process id in the hidden name keeps two processes creating at the same time on separate
    // files.
    const QString temp = dir + QStringLiteral(".mailist.dat.%1.new").arg(QCoreApplication::applicationPid());
    // Also SQLite's side files of the temporary name: rollback journal, WAL and shared memory.
    auto removeTemp = [&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(temp + QLatin1String(suffix));
    };
    // Leftovers of an earlier attempt under the same name would otherwise be opened as the new
    // table.
    removeTemp();
    try {
        {
            Connection db(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
            db.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            // sqlite_sequence exists once the AUTOINCREMENT table is created, so the counter can
            // be seeded: the first appended entry gets Index kLastAutoIncrement + 1.
            db.exec(QStringLiteral("BEGIN IMMEDIATE;\n") + schemaSql(kTableName, kLayout20) + indexesSql() +
                    QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('mailist', %1);\n"
                                   "PRAGMA user_version = %2;\nCOMMIT;")
                        .arg(kLastAutoIncrement)
                        .arg(kLayout20));
            // WAL mode is kept in the file; the connection closes at the end of the block, so the
            // file is complete before it is linked.
            db.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        // link() refuses to replace a table that another copy made meanwhile; a file system
        // without hard links gets a rename, which QFile also refuses over an existing file.
        if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0) {
            int err = errno;
            // Only errors meaning the file system makes no hard links fall back to the rename, and
            // only while no table exists under the name.
            if ((err == EPERM || err == EOPNOTSUPP || err == ENOSYS) && !QFileInfo::exists(file) &&
                QFile::rename(temp, file))
                err = 0;
            if (err == 0) {
                removeTemp();
                syncFolder(dir);
                return;
            }
            // Another copy made the table meanwhile: that table is kept and ours dropped.
            if (err == EEXIST && exists(folder)) {
                removeTemp();
                return;
            }
            throw EngineError(kGeneralError, QStringLiteral("The table %1 cannot be created: %2")
                                                 .arg(file, QString::fromLocal8Bit(strerror(err))));
        }
    } catch (...) {
        removeTemp();
        throw;
    }
    // After a successful link both names are the same file, so removing the temporary name leaves
    // the table.
    removeTemp();
    syncFolder(dir);
}

// Opens read-only with the plain busy retries and reads user_version; the columns are not checked
// here.
int EntryTable::layoutOf(const QString& folder) {
    if (isServer(folder)) return PgTable::layoutOf(folder);
    if (!exists(folder))
        throw EngineError(kGeneralError, QStringLiteral("Table %1 does not exist").arg(tableFile(folder)));
    readHeader(tableFile(folder));
    Connection db(tableFile(folder), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_handler(db.handle(), busyRetry, nullptr);
    return tableLayout(db, tableFile(folder));
}

// For a file of any known layout (1.0, 1.1 or 2.0): checks its columns and runs quick_check, then
// rewrites it in the current schema format if it is older and switches it to WAL. Returns true
// when either was done, false when the file was already current. The exclusive lock is held until
// db closes at return.
bool EntryTable::upgradeFile(const QString& folder) {
    if (isServer(folder)) noOlderLayouts(folder);
    const QString file = tableFile(folder);
    if (!QFileInfo(file).isFile())
        throw EngineError(kGeneralError, QStringLiteral("Table %1 does not exist").arg(file));
    const QByteArray header = readHeader(file);
    auto db = openTableFile(file);
    lockExclusively(*db, file);
    const int layout = tableLayout(*db, file);
    if (layout != kLayout10 && layout != kLayout11 && layout != kLayout20)
        throw EngineError(kNotATable,
                          QStringLiteral("The table %1 has an unknown layout (%2)").arg(file).arg(layout));
    checkColumns(*db, file, layout);
    {
        // quick_check(1) reports at most one problem, and answers "ok" when there is none; no
        // answer counts as damage.
        Statement check = db->prepare(QStringLiteral("PRAGMA quick_check(1)"));
        const QString result = check.step() ? check.text(0) : QString();
        if (result != QLatin1String("ok"))
            throw EngineError(kNotATable, QStringLiteral("The table %1 is damaged: %2").arg(file, result));
    }
    bool changed = false;
    // Schema format 4 (the big-endian number at offset 44 of the header) is the current one;
    // VACUUM rewrites older files in it.
    const quint32 schemaFormat = (quint32(quint8(header.at(44))) << 24) |
                                 (quint32(quint8(header.at(45))) << 16) |
                                 (quint32(quint8(header.at(46))) << 8) | quint32(quint8(header.at(47)));
    if (schemaFormat < 4) {
        db->exec(QStringLiteral("VACUUM"));
        changed = true;
    }
    if (!isWal(*db)) {
        makeWal(*db);
        changed = true;
    }
    return changed;
}

namespace {

// Copies the entries of a table of one layout into mailist_new of the next: the fields of the
// older layout, texts cut to their sizes, in stored order; new fields take their defaults.
QString copySql(int from) {
    // Example: a Text field Name of size 40 in the older layout is copied as substr(Name, 1, 40);
    // other fields are copied as they are. rowid order keeps the entries in the order they were
    // stored.
    QStringList columns, values;
    for (const FieldInfo& f : kEntryFields) {
        if (!inLayout(f, from)) continue;
        columns << columnSql(f.field);
        values << (f.type == FieldType::Text ? QStringLiteral("substr(%1, 1, %2)").arg(columnSql(f.field)).arg(f.size)
                                             : columnSql(f.field));
    }
    return QStringLiteral("INSERT INTO mailist_new (%1) SELECT %2 FROM mailist ORDER BY rowid")
        .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

}  // namespace

// Only a table at exactly layout 1.0 is rebuilt; returns the back-up's path. A 1.0 table reaches
// 2.0 through upgradeTo11 and then upgradeTo20.
QString EntryTable::upgradeTo11(const QString& folder) {
    if (isServer(folder)) noOlderLayouts(folder);
    return rebuild(folder, kLayout10, kLayout11, copySql(kLayout10));
}

QString EntryTable::upgradeTo20(const QString& folder) {
    if (isServer(folder)) noOlderLayouts(folder);
    return rebuild(folder, kLayout11, kLayout20, copySql(kLayout11));
}

// Any open table is closed first, committing its group, so a failed open leaves the object closed.
// A file must hold layout 2.0 exactly with its columns. Exclusive mode takes the lock at once;
// shared mode waits with the plain retries while the file is checked and switched to WAL. Members
// are set only after every check, so a throw leaves db_ empty.
void EntryTable::open(const QString& folder, OpenMode mode) {
    close();
    if (isServer(folder)) {
        pg_ = std::make_unique<PgTable>(folder, mode);
        try {
            tally_ = std::make_unique<DailyTally>(*pg_, clock_);
        } catch (const EngineError&) {
            // As for a file: the list opens without its tally rather than not at all.
            tally_.reset();
        }
        folder_ = folder;
        mode_ = mode;
        changesByOthers_ = 0;
        // Both start at 0 so that changedByOthers first answers false.
        seenDataVersion_ = 0;
        Q_EMIT tableReset();
        return;
    }
    const QString file = tableFile(folder);
    if (!QFileInfo(file).isFile())
        throw EngineError(kGeneralError, QStringLiteral("Table %1 does not exist").arg(file));
    readHeader(file);
    auto db = openTableFile(file);
    if (mode == OpenMode::Exclusive) {
        lockExclusively(*db, file);
    } else {
        // During the checks and the switch to WAL a busy lock is waited for up to 1.5 s.
        sqlite3_busy_handler(db->handle(), busyRetry, nullptr);
    }
    try {
        const int layout = tableLayout(*db, file);
        if (layout != kLayout20)
            throw EngineError(kNotATable, QStringLiteral("The table %1 has layout %2.%3, not 2.0")
                                              .arg(file)
                                              .arg(layout / 10)
                                              .arg(layout % 10));
        checkColumns(*db, file, kLayout20);
        // WAL: readers of other copies go on while one copy writes, and a reader never holds
        // up a writer.
        makeWal(*db);
        // In WAL mode FULL syncs the WAL at every commit, so a committed group survives a power
        // loss.
        db->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    } catch (const EngineError& e) {
        // In shared mode a lock that stays taken is another copy holding the table exclusively.
        if (e.code() == kTableLocked) throw EngineError(kAccessDenied, accessDenied(file));
        throw;
    }
    if (mode == OpenMode::Shared) {
        // Opened: from now on a wait for the lock goes on while other copies make progress.
        lockWait_ = std::make_unique<LockWait>();
        lockWait_->file = file;
        sqlite3_busy_handler(db->handle(), &LockWait::retry, lockWait_.get());
    }
    try {
        tally_ = std::make_unique<DailyTally>(*db, clock_);
    } catch (const EngineError&) {
        // The list opens without its tally rather than not at all (another copy holding the
        // write lock while the tally table is first made).
        tally_.reset();
    }
    db_ = std::move(db);
    folder_ = folderPath(folder);
    mode_ = mode;
    // After db_ is set, since dataVersion reads through connection(); later changes by others are
    // measured from here.
    seenDataVersion_ = dataVersion();
    Q_EMIT tableReset();
}

// The depths are cleared first so that commitGroup commits even inside an open group or step. Any
// pending failure is dropped with the table, and tableReset tells views the table is gone.
void EntryTable::close() {
    if (!isOpen()) return;
    groupDepth_ = 0;
    stepDepth_ = 0;
    stepOwnsTransaction_ = false;
    try {
        commitGroup();
    } catch (const EngineError&) {
        // Closing cannot report; the writes of an unfinished group are lost with the failure.
    }
    pendingFailure_.reset();
    groupFailure_.reset();
    db_.reset();
    tally_.reset();
    pg_.reset();
    lockWait_.reset();
    folder_.clear();
    Q_EMIT tableReset();
}

bool EntryTable::isOpen() const {
    return db_ != nullptr || pg_ != nullptr;
}

// Only for a table file; callers check pg_ before calling it.
Connection& EntryTable::connection() const {
    if (!db_) {
        if (pg_) throw EngineError(kGeneralError, QStringLiteral("The mailing list table is on a server"));
        throw EngineError(kGeneralError, QStringLiteral("The mailing list table is not open"));
    }
    return *db_;
}

// Include: Category must begin with one of the prefixes, joined by OR; NULL fails LIKE, so entries
// without a category are left out. Exclude: it must begin with none, joined by AND; NULL is read
// as '', so entries without a category stay. An inactive filter gives no clause. Example: Include
// "A" and "B": WHERE (Category LIKE ?1 ESCAPE '\' OR Category LIKE ?2 ESCAPE '\') with "A%" and
// "B%".
QString EntryTable::whereFor(const CategoryFilter& filter, int& next, QStringList& params) const {
    if (!filter.active()) return {};
    QStringList parts;
    for (const QString& p : filter.prefixes) {
        if (filter.mode == CategoryFilter::Mode::Include) {
            parts << prefixCondition(QStringLiteral("Category"), p, next, params);
        } else {
            // coalesce(..., 0) turns a NULL from mv_prefix into false before NOT, so an entry is
            // excluded only by a real match.
            parts << QStringLiteral("NOT coalesce(%1, 0)")
                         .arg(prefixCondition(QStringLiteral("coalesce(Category, '')"), p, next, params));
        }
    }
    const QString join =
        filter.mode == CategoryFilter::Mode::Include ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
    return QStringLiteral(" WHERE (") + parts.join(join) + QLatin1Char(')');
}

qint64 EntryTable::recordCount(const CategoryFilter& filter) const {
    if (pg_) return pg_->recordCount(filter);
    int next = 1;
    QStringList params;
    const QString where = whereFor(filter, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT count(*) FROM mailist") + where);
    bindParams(st, params);
    return st.step() ? st.integer(0) : 0;
}

std::optional<Entry> EntryTable::entry(qint64 index) const {
    if (pg_) return pg_->entry(index);
    Statement st =
        connection().prepare(QStringLiteral("SELECT %1 FROM mailist WHERE \"Index\" = ?1").arg(allColumns()));
    st.bind(1, index);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

// Among entries with the same item in any letter case, the first in Item (NOCASE) and then Index
// order.
std::optional<Entry> EntryTable::locateItem(const QString& item) const {
    if (pg_) return pg_->locateItem(item);
    int next = 1;
    QStringList params;
    const QString cond = equalCondition(QStringLiteral("Item"), item, next, params);
    Statement st = connection().prepare(
        QStringLiteral("SELECT %1 FROM mailist WHERE %2 ORDER BY Item COLLATE NOCASE, \"Index\" LIMIT 1")
            .arg(allColumns(), cond));
    bindParams(st, params);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

// Category goes through coalesce, so an empty category finds an entry without one.
std::optional<Entry> EntryTable::locateItemCategory(const QString& item, const QString& category) const {
    if (pg_) return pg_->locateItemCategory(item, category);
    int next = 1;
    QStringList params;
    const QString c1 = equalCondition(QStringLiteral("Item"), item, next, params);
    const QString c2 = equalCondition(QStringLiteral("coalesce(Category, '')"), category, next, params);
    Statement st = connection().prepare(
        QStringLiteral(
            "SELECT %1 FROM mailist WHERE %2 AND %3 ORDER BY Item COLLATE NOCASE, \"Index\" LIMIT 1")
            .arg(allColumns(), c1, c2));
    bindParams(st, params);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

// Whether an entry with this category would pass the filter. For a file, the filter's own WHERE
// runs over a one-row select of the category bound to ?1, so the answer follows SQLite's LIKE and
// the case functions exactly; the filter's parameters start at 2. For a server, computed here.
// Example: Include "ne" and category "News": folded "news" begins with "ne", true. Without a
// category Include fails and Exclude passes.
bool EntryTable::passes(const CategoryFilter& filter, const std::optional<QString>& category) const {
    if (!filter.active()) return true;
    if (pg_) {
        // The keys' rule, without a round trip: a prefix of the folded category.
        const QString folded = category ? category->toCaseFolded() : QString();
        bool any = false;
        for (const QString& p : filter.prefixes) any = any || folded.startsWith(p.toCaseFolded());
        return filter.mode == CategoryFilter::Mode::Include ? (category && any) : !any;
    }
    int next = 2;
    QStringList params;
    const QString where = whereFor(filter, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT 1 FROM (SELECT ?1 AS Category)") + where);
    if (category)
        st.bind(1, *category);
    else
        st.bindNull(1);
    bindParams(st, params, 2);
    return st.step();
}

// The whole list in one statement, kept in memory.
std::vector<qint64> EntryTable::indexes(const CategoryFilter& filter, Field orderBy, bool descending) const {
    if (pg_) return pg_->indexes(filter, orderBy, descending);
    int next = 1;
    QStringList params;
    const QString where = whereFor(filter, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT \"Index\" FROM mailist") + where +
                                        orderClause(orderBy, descending));
    bindParams(st, params);
    std::vector<qint64> out;
    while (st.step()) out.push_back(st.integer(0));
    return out;
}

// Results follow the order of `indexes`. An Index not found, e.g. deleted meanwhile, is skipped,
// so the result can be shorter; an Index given twice yields its entry twice. Example: 1200 values
// make three queries of 500, 500 and 200.
std::vector<Entry> EntryTable::entries(const std::vector<qint64>& indexes) const {
    if (pg_) return pg_->entries(indexes);
    // One query per chunk of Index values, not one per entry.
    constexpr size_t kChunk = 500;
    std::vector<Entry> out;
    out.reserve(indexes.size());
    for (size_t at = 0; at < indexes.size(); at += kChunk) {
        const size_t n = std::min(kChunk, indexes.size() - at);
        QString marks;
        marks.reserve(int(n) * 2);
        // Example: n = 3 gives "?,?,?", numbered by position, ?1 to ?3.
        for (size_t i = 0; i < n; ++i) marks += i ? QStringLiteral(",?") : QStringLiteral("?");
        Statement st = connection().prepare(
            QStringLiteral("SELECT %1 FROM mailist WHERE \"Index\" IN (%2)").arg(allColumns(), marks));
        for (size_t i = 0; i < n; ++i) st.bind(int(i) + 1, indexes[at + i]);
        QHash<qint64, Entry> found;
        found.reserve(qsizetype(n));
        while (st.step()) {
            Entry e = readEntry(st);
            found.insert(e.Index, std::move(e));
        }
        for (size_t i = 0; i < n; ++i) {
            auto it = found.constFind(indexes[at + i]);
            if (it != found.constEnd()) out.push_back(*it);
        }
    }
    return out;
}

// An empty category gives every entry's item, with no order asked for.
QStringList EntryTable::itemsInCategory(const QString& category) const {
    if (pg_) return pg_->itemsInCategory(category);
    int next = 1;
    QStringList params;
    const QString where =
        category.isEmpty() ? QString()
                           : QStringLiteral(" WHERE ") + equalCondition(QStringLiteral("Category"), category, next, params);
    Statement st = connection().prepare(QStringLiteral("SELECT Item FROM mailist") + where);
    bindParams(st, params);
    QStringList out;
    while (st.step()) out << st.text(0);
    return out;
}

// In Item order, ascending. Entries deleted after the list was read are skipped; visit returning
// false stops the walk.
void EntryTable::forEach(const CategoryFilter& filter, const std::function<bool(const Entry&)>& visit) const {
    // The order first, then the entries in chunks: no statement stays open across the callback.
    const std::vector<qint64> order = indexes(filter, Field::Item, false);
    constexpr size_t kChunk = 500;
    for (size_t at = 0; at < order.size(); at += kChunk) {
        const std::vector<qint64> part(order.begin() + qsizetype(at),
                                       order.begin() + qsizetype(std::min(at + kChunk, order.size())));
        for (const Entry& e : entries(part))
            if (!visit(e)) return;
    }
}

void EntryTable::readSnapshot(const std::vector<Field>& fields, const std::function<void(qint64)>& started,
                              const std::function<bool(const std::vector<QByteArrayView>&)>& row) const {
    if (pg_) return pg_->readSnapshot(fields, false, started, row);
    Connection& db = connection();
    // A read transaction of our own unless a group's transaction is already open on this
    // connection; in WAL mode it holds no lock that keeps other copies from writing.
    const bool own = sqlite3_get_autocommit(db.handle()) != 0;
    if (own) db.exec(QStringLiteral("BEGIN"));
    try {
        // The count comes from the same transaction as the rows, so it equals the number the full
        // walk delivers.
        started(db.queryInt(QStringLiteral("SELECT count(*) FROM mailist")));
        QStringList cols;
        for (Field f : fields) cols << QStringLiteral("coalesce(%1, '')").arg(fieldName(f));
        Statement st = db.prepare(QStringLiteral("SELECT %1 FROM mailist ORDER BY \"Index\"")
                                      .arg(cols.isEmpty() ? QStringLiteral("1") : cols.join(QLatin1Char(','))));
        std::vector<QByteArrayView> values(fields.size());
        while (st.step()) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const int c = int(i);
                // sqlite3_column_text must come before sqlite3_column_bytes so the length is that
                // of the UTF-8 text; the views point into SQLite's row and are valid only until
                // the next step.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), c));
                values[i] = QByteArrayView(text, sqlite3_column_bytes(st.handle(), c));
            }
            if (!row(values)) break;
        }
    } catch (...) {
        // The transaction only read, so COMMIT ends it; a failure of that is ignored so the first
        // error is the one thrown.
        if (own) {
            try {
                db.exec(QStringLiteral("COMMIT"));
            } catch (...) {
            }
        }
        throw;
    }
    if (own) db.exec(QStringLiteral("COMMIT"));
}

// The first entry, in orderBy ascending, that meets every condition and passes the filter.
// Case-insensitive: prefixCondition or equalCondition; otherwise a binary comparison, of the
// leading characters as long as the search text when partial. Example: Bounces 12 shows as "12",
// so a partial search for "1" matches it.
std::optional<Entry> EntryTable::findFirst(const std::vector<FieldMatch>& conditions, bool caseInsensitive,
                                           bool partial, const CategoryFilter& filter, Field orderBy) const {
    if (pg_) return pg_->findFirst(conditions, caseInsensitive, partial, filter, orderBy);
    int next = 1;
    QStringList params;
    QString where = whereFor(filter, next, params);
    QStringList conds;
    for (const FieldMatch& m : conditions) {
        // Numbers are compared as the text they show.
        const bool number =
            m.field == Field::Index || m.field == Field::Bounces || m.field == Field::SendRights;
        // A missing text counts as empty; a non-empty search text never matches one, so the column
        // is used bare then, which lets the ByItem and ByCategory indexes serve the search.
        const QString col = number             ? QStringLiteral("CAST(%1 AS TEXT)").arg(fieldName(m.field))
                            : m.text.isEmpty() ? QStringLiteral("coalesce(%1, '')").arg(fieldName(m.field))
                                               : fieldName(m.field);
        if (caseInsensitive && partial) {
            conds << prefixCondition(col, m.text, next, params);
        } else if (caseInsensitive) {
            conds << equalCondition(col, m.text, next, params);
        } else if (partial) {
            params << m.text;
            // ?N appears twice but binds one value, used for its length and for the comparison.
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
    Statement st = connection().prepare(QStringLiteral("SELECT %1 FROM mailist").arg(allColumns()) + where +
                                        orderClause(orderBy, false) + QStringLiteral(" LIMIT 1"));
    bindParams(st, params);
    if (!st.step()) return std::nullopt;
    return readEntry(st);
}

namespace {

// Example: written fields Item, Category, ... give INSERT INTO mailist (Item, Category, ...)
// VALUES (?1,?2,...), numbered as bindWritten fills them.
const QString& insertSql() {
    static const QString sql = [] {
        QStringList columns, marks;
        for (Field f : writtenFields()) {
            columns << columnSql(f);
            marks << QStringLiteral("?%1").arg(marks.size() + 1);
        }
        return QStringLiteral("INSERT INTO mailist (%1) VALUES (%2)")
            .arg(columns.join(QStringLiteral(", ")), marks.join(QLatin1Char(',')));
    }();
    return sql;
}

// insertSql() with Index given last (?N after the written fields).
const QString& insertWithIndexSql() {
    // Index takes ?n + 1, the number bindWritten returns for n written fields.
    static const QString sql = [] {
        QStringList columns, marks;
        for (Field f : writtenFields()) {
            columns << columnSql(f);
            marks << QStringLiteral("?%1").arg(marks.size() + 1);
        }
        columns << columnSql(Field::Index);
        marks << QStringLiteral("?%1").arg(marks.size() + 1);
        return QStringLiteral("INSERT INTO mailist (%1) VALUES (%2)")
            .arg(columns.join(QStringLiteral(", ")), marks.join(QLatin1Char(',')));
    }();
    return sql;
}

// The WHERE takes ?n + 1 for Index, after the n SET values.
const QString& updateSql() {
    static const QString sql = [] {
        QStringList sets;
        for (Field f : writtenFields()) sets << QStringLiteral("%1=?%2").arg(columnSql(f)).arg(sets.size() + 1);
        return QStringLiteral("UPDATE mailist SET %1 WHERE %2=?%3")
            .arg(sets.join(QStringLiteral(", ")), columnSql(Field::Index))
            .arg(sets.size() + 1);
    }();
    return sql;
}

}  // namespace

// beforeWrite may throw a pending failure before anything is written, or begin the group's
// transaction. For a file, Index is the new rowid, which INTEGER PRIMARY KEY makes the Index
// column. posted(index, true) marks an added entry.
qint64 EntryTable::append(const Entry& e) {
    qint64 index = 0;
    if (pg_) {
        beforeWrite();
        index = pg_->append(e);
    } else {
        Connection& db = connection();
        beforeWrite();
        Statement st = db.prepare(insertSql());
        bindWritten(st, e);
        st.run();
        index = db.lastInsertRowId();
    }
    afterWrite();
    Q_EMIT posted(index, true);
    return index;
}

// No row changed means the entry is gone: EngineError is thrown, and afterWrite and posted are
// skipped. SQLite counts a matched row as changed even when its values stay the same.
void EntryTable::update(const Entry& e) {
    beforeWrite();
    bool found = false;
    if (pg_) {
        found = pg_->update(e);
    } else {
        Statement st = connection().prepare(updateSql());
        st.bind(bindWritten(st, e), e.Index);
        st.run();
        found = connection().changes() > 0;
    }
    if (!found)
        throw EngineError(kGeneralError, QStringLiteral("Record %1 no longer exists").arg(e.Index));
    afterWrite();
    Q_EMIT posted(e.Index, false);
}

// bindValue converts and cuts the value as the field stores it; a missing entry throws as update
// does.
void EntryTable::setField(qint64 index, Field field, const QVariant& value) {
    if (field == Field::Index) throw EngineError(kGeneralError, QStringLiteral("Index cannot be changed"));
    beforeWrite();
    bool found = false;
    if (pg_) {
        found = pg_->setField(index, field, value);
    } else {
        Statement st = connection().prepare(
            QStringLiteral("UPDATE mailist SET %1 = ?1 WHERE \"Index\" = ?2").arg(fieldName(field)));
        bindValue(st, 1, field, value);
        st.bind(2, index);
        st.run();
        found = connection().changes() > 0;
    }
    if (!found)
        throw EngineError(kGeneralError, QStringLiteral("Record %1 no longer exists").arg(index));
    afterWrite();
    Q_EMIT posted(index, false);
}

// Every entry gets the value; posted with Index 0 and tableReset tell views that all rows changed.
void EntryTable::setFieldAll(Field field, const QVariant& value) {
    if (field == Field::Index) throw EngineError(kGeneralError, QStringLiteral("Index cannot be changed"));
    beforeWrite();
    if (pg_) {
        pg_->setFieldAll(field, value);
    } else {
        Statement st = connection().prepare(QStringLiteral("UPDATE mailist SET %1 = ?1").arg(fieldName(field)));
        bindValue(st, 1, field, value);
        st.run();
    }
    afterWrite();
    Q_EMIT posted(0, false);
    Q_EMIT tableReset();
}

// aboutToDelete comes before the write, also for an Index that turns out missing, which then
// throws before deleted is emitted.
void EntryTable::remove(qint64 index) {
    requireOpen();
    Q_EMIT aboutToDelete(index);
    beforeWrite();
    bool found = false;
    if (pg_) {
        found = pg_->remove(index);
    } else {
        Statement st = connection().prepare(QStringLiteral("DELETE FROM mailist WHERE \"Index\" = ?1"));
        st.bind(1, index);
        st.run();
        found = connection().changes() > 0;
    }
    if (!found)
        throw EngineError(kGeneralError, QStringLiteral("Record %1 no longer exists").arg(index));
    afterWrite();
    Q_EMIT deleted(index);
}

// DELETE leaves sqlite_sequence as it is, so Index values are not reused after emptying a file.
void EntryTable::empty() {
    requireOpen();
    beforeWrite();
    if (pg_)
        pg_->empty();
    else
        connection().exec(QStringLiteral("DELETE FROM mailist"));
    afterWrite();
    Q_EMIT tableReset();
}

// One Index per lookup, in the same order, 0 where none matches; for a file, one query per lookup.
std::vector<qint64> EntryTable::locateItems(const std::vector<ItemLookup>& wanted) const {
    if (pg_) return pg_->locateItems(wanted);
    std::vector<qint64> out;
    out.reserve(wanted.size());
    for (const ItemLookup& w : wanted) {
        const std::optional<Entry> e = w.category ? locateItemCategory(w.item, *w.category) : locateItem(w.item);
        out.push_back(e ? e->Index : 0);
    }
    return out;
}

// For a file each entry is an append of its own, emitting its own signal. For a server one call
// writes them all, counted as one write per entry: 300 entries add 299 here and 1 in afterWrite.
std::vector<qint64> EntryTable::appendMany(const std::vector<Entry>& entries) {
    if (!pg_) {
        std::vector<qint64> out;
        out.reserve(entries.size());
        for (const Entry& e : entries) out.push_back(append(e));
        return out;
    }
    if (entries.empty()) return {};
    beforeWrite();
    std::vector<qint64> out = pg_->appendMany(entries);
    // Each entry counts as one write of the group.
    groupWrites_ += int(entries.size()) - 1;
    afterWrite();
    for (qint64 index : out) Q_EMIT posted(index, true);
    return out;
}

// Counted and signalled as appendMany does: one write and one posted per value.
void EntryTable::setTextMany(Field field, const std::vector<std::pair<qint64, QString>>& values) {
    if (!pg_) {
        for (const auto& [index, value] : values) setField(index, field, value);
        return;
    }
    if (values.empty()) return;
    beforeWrite();
    pg_->setTextMany(field, values);
    groupWrites_ += int(values.size()) - 1;
    afterWrite();
    for (const auto& v : values) Q_EMIT posted(v.first, false);
}

// Only counts; the transaction begins at the group's first write, in beforeWrite.
void EntryTable::beginGroup() {
    requireOpen();
    ++groupDepth_;
}

// An endGroup without beginGroup is ignored, and only the outermost one commits. A failure of an
// earlier timer commit is thrown after the rest is committed.
void EntryTable::endGroup() {
    if (groupDepth_ == 0) return;
    if (--groupDepth_ > 0) return;
    commitGroup();
    if (pendingFailure_) {
        const EngineError e = *pendingFailure_;
        pendingFailure_.reset();
        throw e;
    }
}

// For destructors, which must not throw: the failure waits for takeGroupFailure.
void EntryTable::endGroupQuietly() noexcept {
    try {
        endGroup();
    } catch (const EngineError& e) {
        groupFailure_ = e;
    } catch (...) {
        groupFailure_ = EngineError(kGeneralError, QStringLiteral("The last writes could not be committed"));
    }
}

// Returns the kept failure and clears it, so each one is reported once.
std::optional<EngineError> EntryTable::takeGroupFailure() {
    return std::exchange(groupFailure_, std::nullopt);
}

// Every write starts here. A failure kept from a commit that could not throw is thrown first,
// before anything is written. Outside a group or inside an open transaction nothing more happens,
// and the write runs on its own or in that transaction. Otherwise the group's transaction begins,
// its write count and start time reset.
void EntryTable::beforeWrite() {
    if (pendingFailure_) {
        const EngineError e = *pendingFailure_;
        pendingFailure_.reset();
        throw e;
    }
    // A table on a server is told, before each write, the tally's day as an ISO date and whether
    // bounceDepth is above 0.
    if (pg_ && tally_) pg_->countChangesAs(tally_->today().toString(Qt::ISODate), tally_->bounceDepth > 0);
    if (groupDepth_ == 0 || inTransaction()) return;
    // In shared mode, a transaction begun within kYieldMs (7 ms) of our last commit waits out the
    // rest: committed 3 ms ago, it sleeps 4 ms. lastGroupCommit_ is then cleared, so only the
    // first transaction after a commit waits.
    if (mode_ == OpenMode::Shared && lastGroupCommit_ >= 0) {
        const qint64 since = clock_.steadyMs() - lastGroupCommit_;
        if (since >= 0 && since < kYieldMs) sqlite3_sleep(int(kYieldMs - since));
        lastGroupCommit_ = -1;
    }
    beginTransaction();
    groupWrites_ = 0;
    groupStarted_ = clock_.steadyMs();
    commitTimer_.start();
}

// Outside a group each write has already committed on its own. Example: the 500th write of a
// group, or one 200 ms after its transaction began, commits it.
void EntryTable::afterWrite() {
    if (groupDepth_ == 0) return;
    ++groupWrites_;
    // Within a step the group commits when the step ends.
    if (stepDepth_ > 0) return;
    if (groupWrites_ >= kGroupWrites || clock_.steadyMs() - groupStarted_ >= kGroupMs) commitGroup();
}

// For a file, autocommit off means a transaction is open.
bool EntryTable::inTransaction() const {
    if (pg_) return pg_->inTransaction();
    return db_ && !sqlite3_get_autocommit(db_->handle());
}

void EntryTable::beginTransaction() {
    requireOpen();
    if (pg_) {
        pg_->beginWrite();
        return;
    }
    // IMMEDIATE: the write lock is taken here, with the busy retries, never by upgrading a read.
    db_->exec(QStringLiteral("BEGIN IMMEDIATE"));
}

// Only a transaction still open is rolled back; the result is ignored so it can run while an error
// is being handled.
void EntryTable::rollbackTransaction() noexcept {
    if (pg_) {
        pg_->rollback();
        return;
    }
    if (db_ && !sqlite3_get_autocommit(db_->handle())) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// With nothing open there is nothing to commit and no error.
void EntryTable::commitTransaction() {
    if (!inTransaction()) return;
    if (pg_) {
        pg_->commit();
        return;
    }
    try {
        db_->exec(QStringLiteral("COMMIT"));
    } catch (const EngineError&) {
        // A transaction left open would keep the write lock from every other copy and take the
        // next writes into a transaction nobody commits.
        if (!sqlite3_get_autocommit(db_->handle()))
            sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// The timer stops even when nothing is open. The count and time of the commit feed the yield in
// beforeWrite.
void EntryTable::commitGroup() {
    commitTimer_.stop();
    if (!inTransaction()) return;
    commitTransaction();
    ++groupCommits_;
    lastGroupCommit_ = clock_.steadyMs();
}

// Nested steps only count. Inside a group the step uses the group's transaction, begun here if
// needed; beforeWrite can then throw a pending failure or wait its turn. Outside a group it opens
// a transaction of its own, which endStep commits; one already open is joined and left to its
// owner.
void EntryTable::beginStep() {
    requireOpen();
    if (stepDepth_ > 0) {
        ++stepDepth_;
        return;
    }
    if (groupDepth_ > 0) {
        // The group's transaction, begun now if it is not open (a step is the group's write).
        beforeWrite();
    } else if (!inTransaction()) {
        beginTransaction();
        stepOwnsTransaction_ = true;
    }
    stepDepth_ = 1;
}

void EntryTable::endStep() {
    if (stepDepth_ == 0 || --stepDepth_ > 0) return;
    // The flag is cleared in the same move, so a commit that throws leaves no step owning a
    // transaction.
    if (std::exchange(stepOwnsTransaction_, false)) {
        commitTransaction();
        return;
    }
    // Steps that only looked keep the group's transaction too: it commits on the group's rule.
    if (groupDepth_ > 0 && inTransaction() &&
        (groupWrites_ >= kGroupWrites || clock_.steadyMs() - groupStarted_ >= kGroupMs))
        commitGroup();
}

// A failure here cannot reach a caller, so it is kept as pendingFailure_ and thrown at the next
// write or at endGroup.
void EntryTable::commitWhenIdle() {
    // A step waiting on something is not cut in two; the group commits when it ends.
    if (stepDepth_ > 0) {
        // Started again so the check repeats 200 ms later.
        commitTimer_.start();
        return;
    }
    try {
        commitGroup();
    } catch (const EngineError& e) {
        pendingFailure_ = e;
    }
}

qint64 EntryTable::dataVersion() const {
    if (pg_) {
        // Every commit of another copy comes as a notification; the count of them is the version.
        auto* self = const_cast<EntryTable*>(this);
        self->changesByOthers_ += pg_->takeChangesByOthers();
        return changesByOthers_;
    }
    return connection().queryInt(QStringLiteral("PRAGMA data_version"));
}

void EntryTable::requireOpen() const {
    if (!isOpen()) throw EngineError(kGeneralError, QStringLiteral("The mailing list table is not open"));
}

// Entries whose Index is given, written outside the group rules: beforeWrite and afterWrite are
// not called and no posted signal comes, only tableReset at the end. A transaction of its own is
// opened and rolled back on failure unless one is open; an Index already in use fails its insert.
// The statement is prepared once and reset after each entry.
void EntryTable::appendWithIndex(const std::vector<Entry>& entries) {
    requireOpen();
    if (entries.empty()) return;
    if (pg_) {
        if (tally_) pg_->countChangesAs(tally_->today().toString(Qt::ISODate), false);
        pg_->appendWithIndex(entries);
    } else {
        const bool own = !inTransaction();
        if (own) beginTransaction();
        try {
            Statement st = connection().prepare(insertWithIndexSql());
            for (const Entry& e : entries) {
                st.bind(bindWritten(st, e), e.Index);
                st.run();
                st.reset();
            }
            if (own) commitTransaction();
        } catch (...) {
            if (own) rollbackTransaction();
            throw;
        }
    }
    Q_EMIT tableReset();
}

// 0 when sqlite_sequence has no row for mailist.
qint64 EntryTable::lastAutoIncrement() const {
    requireOpen();
    if (pg_) return pg_->lastAutoIncrement();
    return connection().queryInt(
        QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'mailist'"));
}

// Never lowers the counter: it becomes the largest of the current value, the one given and the
// highest Index. Example: seq 50, value 40, highest Index 60: 60. For a file only an existing row
// is updated.
void EntryTable::setLastAutoIncrement(qint64 value) {
    requireOpen();
    if (pg_) {
        pg_->setLastAutoIncrement(std::max(value, pg_->lastAutoIncrement()));
        return;
    }
    Statement st = connection().prepare(QStringLiteral(
        "UPDATE sqlite_sequence SET seq = max(seq, ?1, (SELECT coalesce(max(\"Index\"), 0) FROM mailist)) "
        "WHERE name = 'mailist'"));
    st.bind(1, value);
    st.run();
}

// The key (folder, entry_id) keeps each note once; note relies on it with INSERT OR IGNORE.
void EntryTable::prepareNotes() {
    requireOpen();
    // A table on a server has its notes from its opening on.
    if (pg_) return;
    connection().exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS scan_journal (entry_id TEXT NOT NULL, folder TEXT NOT NULL, "
                       "PRIMARY KEY (folder, entry_id))"));
}

void EntryTable::note(const QString& folder, const QString& entryId) {
    requireOpen();
    if (pg_) return pg_->note(folder, entryId);
    connection()
        .prepare(QStringLiteral("INSERT OR IGNORE INTO scan_journal (entry_id, folder) VALUES (?1, ?2)"))
        .bind(1, entryId)
        .bind(2, folder)
        .run();
}

// Every entry id noted for the folder, in no order.
QSet<QString> EntryTable::noted(const QString& folder) const {
    requireOpen();
    if (pg_) return pg_->noted(folder);
    QSet<QString> out;
    Statement st = connection().prepare(QStringLiteral("SELECT entry_id FROM scan_journal WHERE folder = ?1"));
    st.bind(1, folder);
    while (st.step()) out.insert(st.text(0));
    return out;
}

bool EntryTable::isNoted(const QString& folder, const QString& entryId) const {
    requireOpen();
    if (pg_) return pg_->isNoted(folder, entryId);
    Statement st =
        connection().prepare(QStringLiteral("SELECT 1 FROM scan_journal WHERE folder = ?1 AND entry_id = ?2"));
    st.bind(1, folder).bind(2, entryId);
    return st.step();
}

// All ids in one transaction, opened here unless one is open and rolled back on failure; one
// DELETE is prepared per id.
void EntryTable::forgetNotes(const QString& folder, const QStringList& entryIds) {
    requireOpen();
    if (entryIds.isEmpty()) return;
    const bool own = !inTransaction();
    if (own) beginTransaction();
    try {
        if (pg_) {
            pg_->forget(folder, entryIds);
        } else {
            for (const QString& id : entryIds)
                connection()
                    .prepare(QStringLiteral("DELETE FROM scan_journal WHERE folder = ?1 AND entry_id = ?2"))
                    .bind(1, folder)
                    .bind(2, id)
                    .run();
        }
        if (own) commitTransaction();
    } catch (...) {
        if (own) rollbackTransaction();
        throw;
    }
}

std::vector<std::pair<QString, QString>> EntryTable::allNotes() const {
    requireOpen();
    if (pg_) return pg_->allNotes();
    std::vector<std::pair<QString, QString>> out;
    // Before prepareNotes has made the table there are no notes, not an error.
    if (connection().queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'scan_journal'")) == 0)
        return out;
    Statement st = connection().prepare(QStringLiteral("SELECT folder, entry_id FROM scan_journal ORDER BY folder, entry_id"));
    while (st.step()) out.emplace_back(st.text(0), st.text(1));
    return out;
}

// Compares with the version seen at open or at the last call, then keeps the new one, so each
// change by others is reported once.
bool EntryTable::changedByOthers() {
    const qint64 v = dataVersion();
    const bool changed = v != seenDataVersion_;
    seenDataVersion_ = v;
    return changed;
}

// On a closed table the group does nothing. The destructor ends it without throwing; commit ends
// it and lets the error through, after which the destructor does nothing.
WriteGroup::WriteGroup(EntryTable& t) : table_(t.isOpen() ? &t : nullptr) {
    if (table_) table_->beginGroup();
}

WriteGroup::~WriteGroup() {
    if (table_) table_->endGroupQuietly();
}

void WriteGroup::commit() {
    EntryTable* t = std::exchange(table_, nullptr);
    if (t) t->endGroup();
}

// On a closed table the step does nothing. The destructor cannot throw, so a failure to end the
// step becomes the table's pending failure, thrown at its next write or endGroup.
WriteStep::WriteStep(EntryTable& t) : table_(t.isOpen() ? &t : nullptr) {
    if (table_) table_->beginStep();
}

WriteStep::~WriteStep() {
    if (!table_) return;
    try {
        finish();
    } catch (const EngineError& e) {
        table_->pendingFailure_ = e;
    } catch (...) {
        table_->pendingFailure_ =
            EngineError(kGeneralError, QStringLiteral("The last writes could not be committed"));
    }
}

// table_ is cleared first, so a step is ended at most once, by finish or by the destructor.
void WriteStep::finish() {
    EntryTable* t = std::exchange(table_, nullptr);
    if (t) t->endStep();
}

}  // namespace mv::engine
