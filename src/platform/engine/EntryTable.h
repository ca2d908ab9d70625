#pragma once
// The entry table: mailist.dat in a database folder, an SQLite file holding table "mailist"
// with the fields Index, Item, Category, Bounces, Comments, Name, Salutation, SendRights and
// the indexes ByCategory, ByBounce and ByItem (NOCASE, so any SQLite tool can open the file).
// The table layout is kept in PRAGMA user_version (10, 11, 20); only 20 opens.
//
// Comparisons "without regard to letter case" fold all of Unicode: NOCASE folds ASCII only, so
// where a key holds other letters the query goes through our own registered functions.
//
// A location is a database folder or a PostgreSQL server's connection URI (postgresql://...);
// on a server the same table and the same rules are kept by PgTable, and nothing above the
// engine sees which of the two it has.
//
// Locking: the file is kept in WAL mode. Opened exclusively, the connection takes the file's
// exclusive lock at once and holds it until it closes (no other process can read or write it).
// Opened shared, readers never block writers and the other way round; a writer waits for
// another copy's write lock 15 times, 100 ms apart (looking at the lock every 5 ms meanwhile),
// and then fails with kTableLocked; the count starts again whenever another copy commits, so a
// lock passed between busy copies is waited for, a lock that one copy keeps is not. A copy
// that commits a group and writes on lets waiting copies have their turn first. Every write is
// durable when the call
// returns (synchronous=FULL), except inside a WriteGroup, whose writes are durable when the group
// commits (every 500 writes or 200 ms, and at its end).
#include <QByteArrayView>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/EntryFields.h"

namespace mv::engine {

class Connection;
class DailyTally;
class PgTable;

// One row of the entry table.
struct Entry {
    qint64 Index = 0;
    QString Item;
    QString Category;
    int Bounces = 0;
    QString Comments;
    QString Name;
    QString Salutation;
    bool SendRights = true;
};

// The first Index ever given is one above this.
constexpr qint64 kLastAutoIncrement = 32159;

// The category filter in structured form: case-insensitive prefixes of Category. Include keeps
// entries whose category begins with any prefix; Exclude keeps those that begin with none.
struct CategoryFilter {
    enum class Mode { None, Include, Exclude };
    Mode mode = Mode::None;
    QStringList prefixes;
    bool active() const { return mode != Mode::None && !prefixes.isEmpty(); }
    bool operator==(const CategoryFilter&) const = default;
};

// One condition of a search: a field compared with a text.
struct FieldMatch {
    Field field = Field::Item;
    QString text;
};

// One look-up of many made at once: an address, and its category when the category must match too.
struct ItemLookup {
    QString item;
    std::optional<QString> category;
};

enum class OpenMode { Exclusive, Shared };

class EntryTable : public QObject {
    Q_OBJECT
public:
    // The clock times the commits of write groups.
    explicit EntryTable(QObject* parent = nullptr);
    explicit EntryTable(const Clock& clock, QObject* parent = nullptr);
    ~EntryTable() override;

    // --- The table in a folder or on a server ---------------------------------------------
    // True when the location names a PostgreSQL server rather than a folder.
    static bool isServer(const QString& location);
    // The location as it may be shown: a folder as it is, a server with any password masked.
    static QString displayName(const QString& location);
    // True when a server's location carries a password (which is never to be stored).
    static bool carriesPassword(const QString& location);
    // folder + "mailist.dat" (the folder with or without its trailing separator).
    static QString tableFile(const QString& folder);
    // On a server: whether its database holds the table (kConnectionFailed when it cannot be
    // reached or refuses the login).
    static bool exists(const QString& folder);
    // Creates the table with its schema, indexes and the auto-increment seed, unless the file
    // exists (then nothing happens). The folder must exist. Throws EngineError.
    static void create(const QString& folder);
    // The layout of the table file (10, 11, 20). Throws EngineError when the file is no SQLite
    // file or holds no table "mailist".
    static int layoutOf(const QString& folder);

    // --- Upgrades of a table file (the table must not be open anywhere) ----------------------
    // The engine's file upgrade: brings a table file written in an older file format (an older
    // SQLite file format number, a rollback journal) to the current one, keeping every entry.
    // A current file passes unchanged; returns whether the file was changed. Throws EngineError
    // when the file is no SQLite file, is damaged, cannot be written, holds no table "mailist",
    // has a layout other than 1.0, 1.1 or 2.0, or is open in another copy (kAccessDenied).
    static bool upgradeFile(const QString& folder);
    // Rebuilds a layout-1.0 table in layout 1.1 (Index added first; existing entries numbered
    // in their stored order after the last auto-increment value, which a layout-1.0 table keeps
    // at 0), and a layout-1.1 table in layout 2.0 (Name, Salutation and SendRights added,
    // SendRights of existing entries TRUE; the four indexes of today). Entries keep their
    // values; the last auto-increment value is kept. A back-up copy of the previous file is
    // written beside it first (mailist-1.0.bak / mailist-1.1.bak, or the first free
    // mailist-1.x-N.bak); its path is returned. The rebuild is one transaction: on any failure
    // the file stays as it was. Throws EngineError (also when the table has another layout).
    static QString upgradeTo11(const QString& folder);
    static QString upgradeTo20(const QString& folder);

    // --- Opening ---------------------------------------------------------------------------
    // Opens the table of the folder. Exclusive takes the file's lock at once: a table held by
    // another copy fails with kAccessDenied. Shared waits for a busy lock 15 times, 100 ms apart;
    // a table another copy holds exclusively then fails with kAccessDenied too. A file that is
    // no entry table of layout 20 (no SQLite file, a truncated one, no table "mailist",
    // another layout or other fields) fails with kNotATable. Throws EngineError.
    void open(const QString& folder, OpenMode mode);
    void close();
    bool isOpen() const;
    // The folder (with its trailing separator) or the server location the table was opened from.
    QString folder() const { return folder_; }
    bool onServer() const { return pg_ != nullptr; }
    OpenMode mode() const { return mode_; }

    // --- Reading ---------------------------------------------------------------------------
    qint64 recordCount(const CategoryFilter& filter = {}) const;
    std::optional<Entry> entry(qint64 index) const;
    // The first entry (in ByItem order, then Index) whose Item equals item, whole value,
    // without regard to letter case.
    std::optional<Entry> locateItem(const QString& item) const;
    // The same, also requiring Category to equal category (without regard to letter case).
    std::optional<Entry> locateItemCategory(const QString& item, const QString& category) const;
    // Whether an entry with this category (none: nullopt) passes the filter, decided by the same
    // condition the table's queries use. Throws EngineError.
    bool passes(const CategoryFilter& filter, const std::optional<QString>& category) const;
    // The Index values of the entries the filter keeps, ordered by a field (Index: the primary
    // order), with Index as tie-breaker.
    std::vector<qint64> indexes(const CategoryFilter& filter = {}, Field orderBy = Field::Index,
                                bool descending = false) const;
    // Reads the entries of a list of Index values (missing ones are skipped), in that order.
    std::vector<Entry> entries(const std::vector<qint64>& indexes) const;
    // The addresses (Item) of the entries whose Category equals category without regard to letter
    // case, or of every entry when category is empty; one statement over the ByCategory index.
    QStringList itemsInCategory(const QString& category) const;
    // Walks the entries the filter keeps in ByItem order; the callback returns false to stop.
    // The entries are read in chunks, so no read statement stays open while the callback runs
    // (the callback may write to the table, and other copies are never held up by the walk).
    void forEach(const CategoryFilter& filter, const std::function<bool(const Entry&)>& visit) const;
    // One consistent read of the whole table for a writer of files: the given fields of every
    // entry in Index order, as UTF-8 bytes (NULL as empty), inside one read transaction, so that
    // the walk sees one state of the table while other copies write. started receives the
    // number of entries in that state first; row returns false to stop. Inside a Group the walk
    // joins its transaction (and sees its own writes). Throws EngineError.
    void readSnapshot(const std::vector<Field>& fields, const std::function<void(qint64 total)>& started,
                      const std::function<bool(const std::vector<QByteArrayView>& values)>& row) const;
    // The first entry (in the given order) on which every condition holds: without regard to
    // letter case when caseInsensitive, as a prefix when partial, else the whole value.
    std::optional<Entry> findFirst(const std::vector<FieldMatch>& conditions, bool caseInsensitive,
                                   bool partial, const CategoryFilter& filter = {},
                                   Field orderBy = Field::Item) const;

    // --- Writing ---------------------------------------------------------------------------
    // Appends an entry (Index is given by the table) and returns its Index.
    qint64 append(const Entry& e);
    // Writes every field of the entry with e.Index.
    void update(const Entry& e);
    // Sets one field of one entry.
    void setField(qint64 index, Field field, const QVariant& value);
    // Sets one field of every entry (one statement).
    void setFieldAll(Field field, const QVariant& value);
    void remove(qint64 index);
    // Deletes every entry.
    void empty();

    // Many look-ups and writes at once (an import on a server): each as locateItem (with a
    // category: locateItemCategory), setField and append would do it one at a time, in one
    // statement each on a server. locateItems gives 0 where nothing is found; appendMany the new
    // Index values in the order of the entries; setTextMany takes each Index at most once.
    std::vector<qint64> locateItems(const std::vector<ItemLookup>& wanted) const;
    std::vector<qint64> appendMany(const std::vector<Entry>& entries);
    void setTextMany(Field field, const std::vector<std::pair<qint64, QString>>& values);

    // Entries with their Index as given (a copy of another list); the next Index given stays above
    // every one of them. Written in batches, within the caller's transaction if one is open.
    void appendWithIndex(const std::vector<Entry>& entries);
    // The last Index given (the auto-increment value), and setting it (never below the largest).
    qint64 lastAutoIncrement() const;
    void setLastAutoIncrement(qint64 value);

    // --- Transactions of a caller (the scan's notes and the changes they record) -------------
    bool inTransaction() const;
    // Begins a write transaction with the write lock (the busy retries of a shared table).
    void beginTransaction();
    // COMMIT of the open transaction (nothing when none is open), rolled back on a failure
    // (thrown).
    void commitTransaction();
    void rollbackTransaction() noexcept;

    // --- The scan's notes of applied messages (a table of their own beside the entries) ------
    void prepareNotes();
    void note(const QString& folder, const QString& entryId);
    QSet<QString> noted(const QString& folder) const;
    bool isNoted(const QString& folder, const QString& entryId) const;
    void forgetNotes(const QString& folder, const QStringList& entryIds);
    // Every note: (folder, message).
    std::vector<std::pair<QString, QString>> allNotes() const;

    // A failure of the last commit of a write group left without commit() (see WriteGroup),
    // taken once; nullopt when there was none.
    std::optional<EngineError> takeGroupFailure();

    // PRAGMA data_version of the connection: it changes when another connection (another copy
    // of the program) commits a change to the table.
    qint64 dataVersion() const;
    // True when another copy committed a change since the last call (or since the opening); a
    // view re-reads the table then.
    bool changedByOthers();
    // The session's strict change detection. SQLite reads always see every change committed by
    // other copies, so nothing else depends on it; a view may use it to poll changedByOthers()
    // before each read instead of on a timer.
    void setStrictChangeDetection(bool on) { strict_ = on; }
    bool strictChangeDetection() const { return strict_; }
    // The number of the group transactions committed so far (tests and writers that report
    // what is durable).
    qint64 groupCommits() const { return groupCommits_; }

    // The SQLite connection of the open table (engine layer only; a table on a server has none).
    Connection& connection() const;
    // The daily tally kept with the open table (DailyTally.h); null when the table is not open
    // or its file could not be given one.
    DailyTally* tally() const { return tally_.get(); }
    // The table on a server, or nullptr (engine layer only).
    PgTable* server() const { return pg_.get(); }

    static QString fieldName(Field f);

Q_SIGNALS:
    // After an entry is added or changed (the after-post hook).
    void posted(qint64 index, bool added);
    // Before and after an entry is deleted.
    void aboutToDelete(qint64 index);
    void deleted(qint64 index);
    // After the table was opened, closed, emptied or changed as a whole.
    void tableReset();

private:
    friend class WriteGroup;
    friend class WriteStep;
    void beginGroup();
    // Throws when no table is open.
    void requireOpen() const;
    // Ends one level of grouping; the outermost commits what is left. Throws the failure of
    // that commit, or of a commit made meanwhile by the timer.
    void endGroup();
    // The same without throwing: a failure is kept for takeGroupFailure().
    void endGroupQuietly() noexcept;
    void beforeWrite();
    void afterWrite();
    // Commits the open group transaction; on a failure the transaction is rolled back (its
    // writes are lost and the failure thrown), so that the lock is never kept.
    void commitGroup();
    // See WriteStep.
    void beginStep();
    void endStep();
    void commitWhenIdle();
    QString whereFor(const CategoryFilter& filter, int& nextParam, QStringList& params) const;

    struct LockWait;
    std::unique_ptr<Connection> db_;
    std::unique_ptr<DailyTally> tally_;
    std::unique_ptr<PgTable> pg_;
    std::unique_ptr<LockWait> lockWait_;
    qint64 changesByOthers_ = 0;
    // When the last group committed (the clock's steady time), -1 when a group began since.
    qint64 lastGroupCommit_ = -1;
    QString folder_;
    OpenMode mode_ = OpenMode::Exclusive;
    bool strict_ = false;
    qint64 seenDataVersion_ = 0;
    int groupDepth_ = 0;
    int groupWrites_ = 0;
    // An open WriteStep (nested ones join it), and whether it began the transaction itself.
    int stepDepth_ = 0;
    bool stepOwnsTransaction_ = false;
    qint64 groupStarted_ = 0;
    const Clock& clock_;
    qint64 groupCommits_ = 0;
    QTimer commitTimer_;
    // A failure of a commit made by the timer, thrown by the next write or endGroup.
    std::optional<EngineError> pendingFailure_;
    // A failure of the last commit of a group ended by its destructor.
    std::optional<EngineError> groupFailure_;
};

// Groups the writes of a long run into transactions, committed every 500 writes or 200 ms (also
// when the run waits, for example on a question: the lock is never held longer) and at the end.
// The transaction begins at the group's first write. Nested groups join the outer one. On a
// table that is not open the group does nothing.
//
// commit() ends the group and commits what is left, throwing EngineError when that fails.
// A group destroyed without commit() (an exception on its way) also commits what is left and
// never throws; a failure of that commit is kept for EntryTable::takeGroupFailure(). It commits
// rather than rolls back because the writes before it were each reported as done (the activity
// log says so) and most of them are already durable by the periodic commits: rolling back only
// the tail would keep an arbitrary part of the run while the log claims all of it.
class WriteGroup {
public:
    explicit WriteGroup(EntryTable& t);
    ~WriteGroup();
    void commit();
    WriteGroup(const WriteGroup&) = delete;
    WriteGroup& operator=(const WriteGroup&) = delete;

private:
    EntryTable* table_;
};

// A look-up and the writes it decides on, as one step no other copy sharing the table comes
// between: the write lock is taken before the look-up (with the busy retries of a shared table),
// so that two copies cannot both find an address missing and both add it. Inside a write group
// the step takes the group's transaction (begun here if it is not yet) and the group commits
// only between steps; outside one the step is a transaction of its own, committed by finish().
// Inside a transaction the caller began itself, the step adds nothing. On a table that is not
// open the step does nothing.
class WriteStep {
public:
    // Throws EngineError when the lock cannot be had (kTableLocked) or a commit made earlier by
    // the group's timer failed.
    explicit WriteStep(EntryTable& t);
    // Ends the step if finish() did not: a failing commit is then thrown by the table's next write.
    ~WriteStep();
    // Ends the step: commits its own transaction, or lets the group commit when its time has come.
    // Throws EngineError when that commit fails (its writes are rolled back).
    void finish();
    WriteStep(const WriteStep&) = delete;
    WriteStep& operator=(const WriteStep&) = delete;

private:
    EntryTable* table_;
};

}  // namespace mv::engine
