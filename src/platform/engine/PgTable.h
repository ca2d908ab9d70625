#pragma once
// The entry table on a PostgreSQL server: what EntryTable does on a table file, for a list kept
// in a database several machines share. EntryTable hands its work here when its location is a
// server; nothing above the engine sees this class.
//
// Letter case: the server's lower(), citext and collations fold by its locale, which differs from
// the program's fold on some letters. So each compared text has beside it a key that the program
// computes with its own fold (item_key, category_key, ...), and every comparison "without regard
// to letter case" is made on the keys: equality as equality, a prefix as a range of keys. The
// order of a text field is the table file's (ASCII letters folded, then the bytes, Index breaking
// ties), which lower() under the "C" collation gives exactly.
//
// Use: exclusive holds a session advisory lock that every other copy, on any machine, meets as
// access denied; shared holds the same lock shared. Each write transaction takes a transaction
// advisory lock first, so that a look-up and the writes it decides on are one step no other copy
// comes between (the table file's write lock); a lock not had within 1.5 s is kTableLocked.
// Changes made by other copies arrive as notifications (changedByOthers).
//
// Adding a table: its CREATE statements go into createSql() (new databases) and, with IF NOT
// EXISTS, into ensureSql() (databases made before it), its name into kCompanionNames; its
// statements are run on db().
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/engine/EntryScan.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/Postgres.h"

namespace mv::engine {

class PgTable {
public:
    // Whether the database holds the entry table. Throws kConnectionFailed.
    static bool exists(const QString& location);
    // Creates the entry table and its companions in one transaction, unless it exists.
    static void create(const QString& location);
    // 20 when the table is there; kNotATable otherwise.
    static int layoutOf(const QString& location);
    // Makes the tables beside the entry table that a database made before them lacks (the scan's
    // notes, pending confirmations, send counts, the mailing's record); also for connections of
    // their own, such as the send counts'. Throws EngineError.
    static void ensureCompanions(PgConnection& db);

    // Opens: connects, checks the table, takes the advisory lock of the mode.
    PgTable(const QString& location, OpenMode mode);

    PgConnection& db() { return *db_; }

    // --- Transactions -------------------------------------------------------------------------
    bool inTransaction() const { return db_->inTransaction(); }
    // BEGIN and the write lock (kTableLocked when another copy keeps it).
    void beginWrite();
    // BEGIN of a read transaction that sees one state of the table.
    void beginRead();
    // COMMIT; a transaction that failed is rolled back and its failure thrown.
    void commit();
    void rollback() noexcept;

    // --- Reading ------------------------------------------------------------------------------
    qint64 recordCount(const CategoryFilter& filter);
    std::optional<Entry> entry(qint64 index);
    std::optional<Entry> locateItem(const QString& item);
    std::optional<Entry> locateItemCategory(const QString& item, const QString& category);
    std::vector<qint64> indexes(const CategoryFilter& filter, Field orderBy, bool descending);
    std::vector<Entry> entries(const std::vector<qint64>& indexes);
    QStringList itemsInCategory(const QString& category);
    // One consistent read, in Index order or in the address order.
    void readSnapshot(const std::vector<Field>& fields, bool byAddress, const std::function<void(qint64)>& started,
                      const std::function<bool(const std::vector<QByteArrayView>&)>& row);
    // The same read in the address order, each entry as its line of delimited text made by the
    // server (see readSnapshotLinesByAddress); false, having read nothing, for a delimiter the
    // server's CSV cannot take as it is.
    bool readSnapshotLines(const std::vector<Field>& fields, QByteArrayView delimiter,
                           const std::function<void(qint64)>& started, const std::function<bool(QByteArrayView)>& line);
    std::optional<Entry> findFirst(const std::vector<FieldMatch>& conditions, bool caseInsensitive, bool partial,
                                   const CategoryFilter& filter, Field orderBy);
    bool scanEntries(qint64 after, const std::function<bool(const RawEntry&)>& visit);
    bool scanCategories(qint64 after, const std::function<bool(qint64, std::optional<std::string_view>)>& visit);
    bool scanByAddress(AddressPlace& place, const std::function<bool(qint64)>& visit);
    // The orders indexPage reads from an index: Index either way, Item or Category ascending.
    static bool pagesOrder(Field orderBy, bool descending);
    std::vector<qint64> indexPage(const CategoryFilter& filter, Field orderBy, bool descending, OrderPlace& place,
                                  int limit);

    // --- Writing ------------------------------------------------------------------------------
    qint64 append(const Entry& e);
    // false when the entry does not exist.
    bool update(const Entry& e);
    bool setField(qint64 index, Field field, const QVariant& value);
    void setFieldAll(Field field, const QVariant& value);
    bool remove(qint64 index);
    void empty();
    // Entries with their Index as given, in batches through COPY; the next Index given stays above
    // every one of them.
    void appendWithIndex(const std::vector<Entry>& entries);
    // For each address (with its category when one is given) the Index of the entry
    // locateItem (locateItemCategory) finds, 0 for none: one statement for all of them.
    std::vector<qint64> locateItems(const std::vector<ItemLookup>& wanted);
    // Appends entries in their order through COPY into a staging table and one INSERT from it;
    // their Index values, in the same order.
    std::vector<qint64> appendMany(const std::vector<Entry>& entries);
    // Sets one text field of many entries in one statement (each Index at most once).
    void setTextMany(Field field, const std::vector<std::pair<qint64, QString>>& values);
    qint64 lastAutoIncrement();
    void setLastAutoIncrement(qint64 value);

    // Changes committed by other copies since the last call.
    int takeChangesByOthers() { return db_->takeNotifications(); }

    // --- The daily tally (DailyTally.h) --------------------------------------------------------
    // Makes the tally table and the triggers that keep it when the database has none (its start
    // rows dated today: one per category present, nothing counted). Throws EngineError.
    void ensureTally(const QString& today);
    // The day the changes of this connection are counted on, and whether they are bounces being
    // counted; sent to the server only when they differ from what it has.
    void countChangesAs(const QString& day, bool bounces);

    // --- The scan's notes ---------------------------------------------------------------------
    void note(const QString& folder, const QString& entryId);
    QSet<QString> noted(const QString& folder);
    bool isNoted(const QString& folder, const QString& entryId);
    void forget(const QString& folder, const QStringList& entryIds);
    std::vector<std::pair<QString, QString>> allNotes();

private:
    std::unique_ptr<PgConnection> db_;
    // What countChangesAs last sent (a rollback may undo it: cleared then).
    QString countedDay_;
    bool countedBounces_ = false;
};

}  // namespace mv::engine
