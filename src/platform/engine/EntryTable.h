#pragma once
// The entry table: mailist.dat in a database folder, an SQLite file holding table "mailist"
// with the fields Index, Item, Category, Bounces, Comments, Name, Salutation, SendRights and
// the indexes ByCategory, ByBounce and ByItem (NOCASE, so any SQLite tool can open the file).
// The table layout is kept in PRAGMA user_version (10, 11, 20); only 20 opens.
//
// Comparisons "without regard to letter case" fold all of Unicode: NOCASE folds ASCII only, so
// where a key holds other letters the query goes through our own registered functions.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/EngineError.h"

namespace mv::engine {

class Connection;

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

enum class Field { Index, Item, Category, Bounces, Comments, Name, Salutation, SendRights };

// Field sizes in characters; longer texts are cut on write.
constexpr int kItemSize = 80, kCategorySize = 80, kCommentsSize = 80, kNameSize = 50, kSalutationSize = 25;

// Layouts (PRAGMA user_version).
constexpr int kLayout10 = 10, kLayout11 = 11, kLayout20 = 20;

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

enum class OpenMode { Exclusive, Shared };

class EntryTable : public QObject {
    Q_OBJECT
public:
    explicit EntryTable(QObject* parent = nullptr);
    ~EntryTable() override;

    // --- The table in a folder -------------------------------------------------------------
    // folder + "mailist.dat" (the folder with or without its trailing separator).
    static QString tableFile(const QString& folder);
    static bool exists(const QString& folder);
    // Creates the table with its schema, indexes and the auto-increment seed, unless the file
    // exists (then nothing happens). The folder must exist. Throws EngineError.
    static void create(const QString& folder);
    // The layout of the table file (10, 11, 20). Throws EngineError when the file is no SQLite
    // file or holds no table "mailist".
    static int layoutOf(const QString& folder);

    // --- Opening ---------------------------------------------------------------------------
    // Opens the table of the folder. Exclusive takes the file's lock at once: a table held by
    // another copy fails with kAccessDenied. Shared waits for a busy lock 15 times, 100 ms apart.
    // A file that is no entry table of layout 20 fails with kNotATable. Throws EngineError.
    void open(const QString& folder, OpenMode mode);
    void close();
    bool isOpen() const;
    QString folder() const { return folder_; }
    OpenMode mode() const { return mode_; }

    // --- Reading ---------------------------------------------------------------------------
    qint64 recordCount(const CategoryFilter& filter = {}) const;
    std::optional<Entry> entry(qint64 index) const;
    // The first entry (in ByItem order, then Index) whose Item equals item, whole value,
    // without regard to letter case.
    std::optional<Entry> locateItem(const QString& item) const;
    // The same, also requiring Category to equal category (without regard to letter case).
    std::optional<Entry> locateItemCategory(const QString& item, const QString& category) const;
    // The Index values of the entries the filter keeps, ordered by a field (Index: the primary
    // order), with Index as tie-breaker.
    std::vector<qint64> indexes(const CategoryFilter& filter = {}, Field orderBy = Field::Index,
                                bool descending = false) const;
    // Reads the entries of a list of Index values (missing ones are skipped), in that order.
    std::vector<Entry> entries(const std::vector<qint64>& indexes) const;
    // Walks the entries the filter keeps in ByItem order; the callback returns false to stop.
    void forEach(const CategoryFilter& filter, const std::function<bool(const Entry&)>& visit) const;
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

    // Groups the writes of a long run into transactions, committed every 500 writes or 200 ms
    // and at the end. Nested groups join the outer one.
    void beginGroup();
    void endGroup();
    class Group {
    public:
        explicit Group(EntryTable& t) : t_(t) { t_.beginGroup(); }
        ~Group() { t_.endGroup(); }
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

    private:
        EntryTable& t_;
    };

    // Changes seen since the last call (this and other connections); for strict change detection.
    qint64 dataVersion() const;

    // The SQLite connection of the open table (engine layer only).
    Connection& connection() const;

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
    void afterWrite();
    QString whereFor(const CategoryFilter& filter, int& nextParam, QStringList& params) const;

    std::unique_ptr<Connection> db_;
    QString folder_;
    OpenMode mode_ = OpenMode::Exclusive;
    int groupDepth_ = 0;
    int groupWrites_ = 0;
    qint64 groupStarted_ = 0;
};

}  // namespace mv::engine
