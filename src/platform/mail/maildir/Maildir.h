#pragma once
// Maildir on disk: one folder's cur/new/tmp, its listing, flags by rename, crash-safe delivery,
// and the folder tree of a store in the two layouts in common use (nested directories such as
// Lists/Requests/{cur,new,tmp}, and Maildir++ such as .Lists.Requests with names in IMAP modified
// UTF-7; KMail's .X.directory subfolder directories are read too).
//
// A directory listing read in pieces is not a snapshot while another program (a sync tool, a
// mail client) renames files: a message renamed for its flags can move behind the reader and be
// missed. Each of new/ and cur/ is therefore read in one system call with a buffer large enough
// for the whole directory (the kernel holds the directory still for the length of one call);
// new/ is read before cur/ (messages only move from new/ to cur/), entries are de-duplicated by
// their unique name (the later state wins), and a file that is missing when it is opened is
// looked for again by its unique name before it is treated as gone.
//
// Only regular files (or links to one) are messages: directories, dangling links, FIFOs and
// sockets are skipped, and files are opened without blocking. File names need not be UTF-8:
// bytes that are not are kept as escapes (see decodeName), so every message can still be read,
// flagged and deleted.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace mv {
class Clock;
}

namespace mv::mail::maildir {

// File names as text and back, without loss: a byte that is not part of valid UTF-8 becomes the
// lone surrogate U+DC80..U+DCFF and goes back to the same byte, so a name that is not UTF-8 still
// names its file. Every path the mail layer opens goes through encodePath.
QString decodeName(const QByteArray& bytes);
QByteArray encodePath(const QString& path);

// Where a listing is, for tests that change a folder at a chosen moment.
enum class ListingStage { AfterNew, AfterListing };
using ListingProbe = std::function<void(const QString& maildir, ListingStage stage)>;

// The unique part of a Maildir file name (before the ":2," info; ";" and "!" also separate info
// on file systems that do not allow ":").
QString uniqueOf(const QString& fileName);
// The flags of the name's ":2," info; empty when it has none.
QString flagsOf(const QString& fileName);
// The name with its flags replaced (kept sorted, other info before ":2," kept).
QString withFlags(const QString& fileName, const QString& flags);

struct Entry {
    QString unique;
    QString fileName;
    bool inNew = false;
    bool seen() const { return flagsOf(fileName).contains(QLatin1Char('S')); }
};

class Maildir {
public:
    explicit Maildir(QString dir, const ListingProbe* probe = nullptr)
        : dir_(std::move(dir)), probe_(probe) {}
    const QString& dir() const { return dir_; }
    QString pathOf(const Entry& e) const;

    // True when the directory has cur/ or new/.
    static bool isMaildir(const QString& dir);
    // Creates dir with cur/, new/ and tmp/ (and its parents). Throws MailError.
    static void create(const QString& dir);

    // The messages: new/ first, then cur/; one entry per unique name (cur/ wins). Dot files and
    // anything that is not a regular file are skipped. An unreadable or missing folder lists
    // nothing.
    QList<Entry> list() const;
    // The current file of a unique name, listing the folder up to twice; nullopt when gone.
    std::optional<Entry> find(const QString& unique) const;
    // The current file of a message last seen as known: first the names a flag change or the
    // move to cur/ gives it, then a listing (see find).
    std::optional<Entry> relocate(const Entry& known) const;

    // Sets (seen) or clears the S flag by renaming; a message in new/ moves to cur/. A file that
    // another program renamed meanwhile is found again first. Throws MailError when gone.
    Entry setSeen(const Entry& entry, bool seen) const;
    // Unlinks the message. A message that is already gone is not an error.
    void remove(const Entry& entry) const;

    // Writes the message to tmp/ (exclusive create), syncs it, links it into new/ (cur/ with the
    // flags when flags are given), removes the tmp/ name and syncs the directory. A crash at any
    // point leaves at most a file in tmp/, never a partial message. The unique name starts with
    // the clock's time. Returns the entry. Throws MailError.
    Entry deliver(const QByteArray& data, const Clock& clock, const QString& flags = QString()) const;

private:
    friend class HeldDelivery;
    void makeSubfolders() const;
    // Writes the message to tmp/ under a fresh unique name (synced when sync) and gives the name.
    QString writeTemporary(const QByteArray& data, const Clock& clock, bool sync) const;
    // Links tmp/NAME into new/ (cur/ with flags) and removes the tmp/ name; nullopt when the
    // name is taken there (the tmp/ file is then removed too).
    std::optional<Entry> linkTemporary(const QString& base, const QString& flags) const;

    QString dir_;
    const ListingProbe* probe_;
};

// Messages delivered to one folder as a group: each is written to tmp/ when added, and commit()
// makes them all durable with syncs that wait together (one journal commit for the group),
// links them into new/ and syncs the directory once. Delivering one by one costs two journal
// commits per message, which is most of the time of a scan that answers thousands of requests. Until commit() the messages are only in tmp/: a
// crash leaves files there (which Maildir readers ignore), never a partial message in new/. The
// destructor commits what is still held. With flags the messages go to cur/ with those flags
// (a copy of a sent message is kept read: "S").
class HeldDelivery {
public:
    HeldDelivery(QString dir, const Clock& clock, QString flags = QString());
    ~HeldDelivery();
    HeldDelivery(const HeldDelivery&) = delete;
    HeldDelivery& operator=(const HeldDelivery&) = delete;

    // Writes the message to tmp/. Throws MailError.
    void add(const QByteArray& data);
    // Delivers every held message and gives them. Throws MailError when the group cannot be made
    // durable (none is delivered then) or a message cannot be linked (the others are delivered).
    QList<Entry> commit();
    int held() const { return int(held_.size()); }
    qint64 heldBytes() const { return heldBytes_; }

private:
    struct Held {
        QByteArray data;
        QString base;
    };
    Maildir dir_;
    const Clock& clock_;
    QString flags_;
    std::vector<Held> held_;
    qint64 heldBytes_ = 0;
};

// The time a message was received according to its unique name (the seconds that start it),
// else invalid.
QDateTime timeFromUnique(const QString& unique);

// IMAP modified UTF-7 (folder names of Maildir++).
QString decodeModifiedUtf7(const QString& encoded);
QString encodeModifiedUtf7(const QString& name);

// One folder of a store's tree.
struct Node {
    QString name;           // as shown
    QString maildir;        // its Maildir directory, empty for a folder that only holds folders
    QString nestedDir;      // where nested subfolders live (empty: none)
    QString kmailDir;       // KMail's .NAME.directory beside it (empty: none)
    QString plusName;       // Maildir++ name (".Lists.Requests"; "" for the store root)
    bool plusPlus = false;  // children are looked for as Maildir++ names below plusName
    bool contacts = false;
    // The directory that holds the folder's own files (.contacts marker, .vcf files); empty
    // for a Maildir++ folder that exists only as the parent of others.
    QString dir;
};

// The tree of one store rooted at a directory.
class Tree {
public:
    enum class Layout { Nested, MaildirPlusPlus };
    explicit Tree(QString root) : root_(std::move(root)) {}
    const QString& root() const { return root_; }

    // The store's own node (its subfolders are the store's top folders).
    Node rootNode() const;
    // The subfolders of a node, sorted: a root Maildir's "Inbox" first, then by name without
    // regard to letter case.
    QList<Node> children(const Node& node) const;
    // Which layout the store uses: Maildir++ when the root is itself a Maildir (its INBOX) or any
    // ".Name" Maildir exists at the root; else nested.
    Layout detectLayout() const;
    // Creates the subfolder name of node in the layout given. Throws MailError for a name that
    // cannot be a folder name, a folder that exists, or a directory that cannot be made.
    Node create(const Node& parent, const QString& name, Layout layout) const;

private:
    Node nodeForDir(const QString& name, const QString& dir) const;
    QString root_;
};

// True when the directory is a contacts folder: a ".contacts" marker, or ".vcf" files in it.
bool isContactsDir(const QString& dir);

}  // namespace mv::mail::maildir
