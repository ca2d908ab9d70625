#include "platform/mail/maildir/MaildirStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <future>
#include <utility>

#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/TextDecode.h"
#include "platform/mail/maildir/Maildir.h"

namespace mv::mail {

namespace {

enum class ReadStatus { Ok, Missing, Failed };

// How often a message renamed under our hands is looked for again before we give up.
constexpr int kFindAttempts = 20;
// The bytes a send run's Outbox group holds at most before it is delivered.
constexpr qint64 kHeldOutboxBytes = 16 * 1024 * 1024;

// Sorting a folder by sent time reads the head of every message before the first is read. A
// message no larger than this is read whole then and kept until it is read, so that a scan reads
// each message once; up to this many bytes of a folder are kept so.
constexpr qint64 kKeptMessageBytes = 64 * 1024;
constexpr qint64 kKeptBytes = 64 * 1024 * 1024;

// Reads a whole file (or only its header block when headersOnly; then the whole file after all
// when it is no larger than wholeUpTo, and *whole says which).
ReadStatus readFile(const QString& path, QByteArray& out, bool headersOnly, qint64 wholeUpTo = 0,
                    bool* whole = nullptr) {
    out.resize(0);  // keeps the room of a buffer used for file after file
    // Without blocking: a FIFO put where a message should be must not hold the scan for ever.
    const int fd = ::open(maildir::encodePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::Failed;
    }
    if (headersOnly && st.st_size <= wholeUpTo) headersOnly = false;
    if (whole) *whole = !headersOnly;
    const qsizetype limit = headersOnly ? qMin<qsizetype>(st.st_size, 64 * 1024) : qsizetype(st.st_size);
    qsizetype chunk = headersOnly ? qMin<qsizetype>(limit, 8192) : limit;
    out.resize(limit);
    qsizetype done = 0;
    while (done < limit) {
        const ssize_t n = ::read(fd, out.data() + done, size_t(qMin(chunk, limit - done)));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        done += n;
        if (headersOnly) {
            const qsizetype from = qMax<qsizetype>(0, done - n - 3);
            const QByteArrayView seen(out.constData() + from, done - from);
            if (seen.contains("\n\n") || seen.contains("\n\r\n")) break;
            chunk = limit;
        }
    }
    ::close(fd);
    out.truncate(done);
    return ReadStatus::Ok;
}

QDateTime fallbackTime(const QString& path, const QString& unique) {
    const QDateTime fromName = maildir::timeFromUnique(unique);
    if (fromName.isValid()) return fromName;
    struct stat st {};
    if (::stat(maildir::encodePath(path).constData(), &st) == 0)
        return QDateTime::fromSecsSinceEpoch(st.st_mtime);
    return QDateTime::fromSecsSinceEpoch(0);
}

QString windowsSafeText(const QByteArray& bytes) {
    return decodeText(bytes, QByteArrayLiteral("utf-8"));
}

// Unlinks message files on a second thread. An unlink waits for the file system's journal, which
// for a scan that removes thousands of handled messages is most of its time; meanwhile the next
// messages can be read. A file that another program renamed in the meantime is looked for and
// removed the ordinary way by wait().
class Unlinking final : public BackgroundRemoval::Work {
public:
    ~Unlinking() override {
        if (unlinking_.valid()) unlinking_.wait();
    }
    void add(const maildir::Maildir& dir, const maildir::Entry& entry) { added_.push_back({dir, entry}); }

    void start() override {
        // Only the removals under way are waited for: those added since go to the thread.
        finishRunning();
        if (added_.empty()) return;
        running_.swap(added_);
        // Only the system call runs there: the paths are made here, and a file that moved is
        // looked for by wait(), on the caller's thread.
        std::vector<QByteArray> paths;
        paths.reserve(running_.size());
        for (const File& f : running_) paths.push_back(maildir::encodePath(f.dir.pathOf(f.entry)));
        try {
            unlinking_ = std::async(std::launch::async, [paths = std::move(paths)] {
                std::vector<size_t> failed;
                for (size_t i = 0; i < paths.size(); ++i)
                    if (::unlink(paths[i].constData()) != 0) failed.push_back(i);
                return failed;
            });
        } catch (const std::system_error&) {
            // No thread to be had: the files are deleted here.
            added_.swap(running_);
            wait();
        }
    }

    void wait() override {
        finishRunning();
        std::vector<File> added;
        added.swap(added_);
        for (const File& f : added) f.dir.remove(f.entry);
    }

private:
    // Waits for the thread's removals; a file it could not remove (renamed meanwhile) is looked
    // for and removed here.
    void finishRunning() {
        if (!unlinking_.valid()) return;
        std::vector<size_t> failed;
        try {
            failed = unlinking_.get();
        } catch (const std::exception&) {
            for (size_t i = 0; i < running_.size(); ++i) failed.push_back(i);
        }
        std::vector<File> running;
        running.swap(running_);
        for (size_t i : failed) running[i].dir.remove(running[i].entry);
    }

    struct File {
        maildir::Maildir dir;
        maildir::Entry entry;
    };
    std::vector<File> added_;
    std::vector<File> running_;
    std::future<std::vector<size_t>> unlinking_;  // the indexes in running_ that failed
};

const char kUnlinkingKey = 0;

class MaildirStore;

class MaildirFolder final : public FolderKind {
public:
    MaildirFolder(std::shared_ptr<MaildirStore> store, maildir::Node node)
        : store_(std::move(store)), node_(std::move(node)) {}

    QString name() const override { return node_.name; }
    bool isContacts() const override { return node_.contacts; }
    bool holdsItems() const override { return !node_.maildir.isEmpty(); }
    QString localPath() const override { return node_.maildir; }

    std::vector<std::shared_ptr<FolderKind>> children() override;
    std::shared_ptr<FolderKind> create(const QString& name) override;

    qsizetype count() override {
        list();
        return node_.contacts ? contacts_.size() : qsizetype(mail_.size());
    }
    int unreadCount() override {
        list();
        if (node_.contacts) return 0;
        int n = 0;
        for (const auto& m : mail_)
            if (!m.entry.seen()) ++n;
        return n;
    }
    QString entryIdAt(qsizetype i) override {
        sort();
        return mail_.at(size_t(i)).entry.unique;
    }
    qsizetype indexOf(const QString& unique, qsizetype hint) override {
        sort();
        if (hint >= 0 && hint < qsizetype(mail_.size()) && mail_[size_t(hint)].entry.unique == unique) return hint;
        for (size_t i = 0; i < mail_.size(); ++i)
            if (mail_[i].entry.unique == unique) return qsizetype(i);
        return -1;
    }
    bool seenAt(qsizetype i) override { return mail_.at(size_t(i)).entry.seen(); }
    QByteArray readAt(qsizetype i) override;
    void setSeenAt(qsizetype i, bool seen) override;
    void removeAt(qsizetype i) override;
    void removeLaterAt(qsizetype i, BackgroundRemoval& removal) override;
    QList<Contact> contacts() override {
        list();
        return contacts_;
    }
    void keep(const BuiltMessage& message) override;

private:
    struct MailEntry {
        maildir::Entry entry;
        qint64 sent = 0;
        // The message as the sorting read it whole, until it is read (see kKeptBytes).
        QByteArray bytes;
    };
    maildir::Maildir box() const;
    MessageIndex& index() const;
    void list();
    void sort();
    void listMail();
    void sortMail();
    void loadContacts();

    std::shared_ptr<MaildirStore> store_;
    maildir::Node node_;
    bool listed_ = false;
    bool sorted_ = false;
    std::vector<MailEntry> mail_;
    qint64 keptBytes_ = 0;  // the bytes of mail_ held
    QList<Contact> contacts_;
};

class MaildirStore final : public StoreKind, public std::enable_shared_from_this<MaildirStore> {
public:
    MaildirStore(MailSystem& system, StoreConfig config, bool makeRoot)
        : system(system), config(std::move(config)), tree(this->config.root), makeRoot_(makeRoot) {}

    std::shared_ptr<FolderKind> root() override {
        if (makeRoot_) {
            makeRoot_ = false;
            QDir().mkpath(config.root);
        }
        return std::make_shared<MaildirFolder>(shared_from_this(), tree.rootNode());
    }
    void require() override {
        if (makeRoot_) root();
        if (!QFileInfo(config.root).isDir())
            throw MailError(QStringLiteral("The mail store folder %1 does not exist").arg(config.root));
    }
    QString storeId() const override { return config.root; }
    std::optional<QByteArray> findMessage(const QString& entryId) override;

    maildir::Tree::Layout layout() const {
        maildir::Tree::Layout layout = tree.detectLayout();
        if (config.layout == StoreConfig::Layout::Nested) layout = maildir::Tree::Layout::Nested;
        if (config.layout == StoreConfig::Layout::MaildirPlusPlus) layout = maildir::Tree::Layout::MaildirPlusPlus;
        return layout;
    }

    MailSystem& system;
    const StoreConfig config;
    const maildir::Tree tree;

private:
    bool makeRoot_;
};

maildir::Maildir MaildirFolder::box() const {
    return maildir::Maildir(node_.maildir, store_->system.probe());
}

MessageIndex& MaildirFolder::index() const {
    return store_->system.index();
}

std::vector<std::shared_ptr<FolderKind>> MaildirFolder::children() {
    store_->require();
    std::vector<std::shared_ptr<FolderKind>> out;
    for (const maildir::Node& n : store_->tree.children(node_))
        out.push_back(std::make_shared<MaildirFolder>(store_, n));
    return out;
}

std::shared_ptr<FolderKind> MaildirFolder::create(const QString& name) {
    store_->require();
    return std::make_shared<MaildirFolder>(store_, store_->tree.create(node_, name, store_->layout()));
}

void MaildirFolder::list() {
    if (listed_) return;
    store_->require();
    listed_ = true;
    if (node_.contacts)
        loadContacts();
    else
        listMail();
}

void MaildirFolder::sort() {
    list();
    if (!sorted_ && !node_.contacts) sortMail();
}

void MaildirFolder::listMail() {
    if (node_.maildir.isEmpty()) return;
    const maildir::Maildir md = box();
    for (const maildir::Entry& e : md.list()) {
        mail_.push_back(MailEntry{e, 0, {}});
        index().seen(md.dir(), e);
    }
}

void MaildirFolder::sortMail() {
    sorted_ = true;
    const maildir::Maildir md = box();
    QByteArray head;
    QList<size_t> missing;
    auto dateOf = [&](MailEntry& m) -> bool {
        if (const auto cached = index().sent(m.entry.unique)) {
            m.sent = *cached;
            return true;
        }
        const QString path = md.pathOf(m.entry);
        // A small message is read whole here and kept for its reading, so that it is read once.
        bool whole = false;
        const ReadStatus st =
            readFile(path, head, true, keptBytes_ < kKeptBytes ? kKeptMessageBytes : 0, &whole);
        if (st == ReadStatus::Missing) return false;
        if (st == ReadStatus::Ok && whole) {
            m.bytes = QByteArray(head.constData(), head.size());  // not the buffer's room
            keptBytes_ += m.bytes.size();
        }
        QDateTime t = st == ReadStatus::Ok ? dateFromHeaders(m.bytes.isEmpty() ? head : m.bytes) : QDateTime();
        if (!t.isValid()) t = fallbackTime(path, m.entry.unique);
        m.sent = t.toSecsSinceEpoch();
        index().setSent(m.entry.unique, m.sent);
        return true;
    };
    for (size_t i = 0; i < mail_.size(); ++i)
        if (!dateOf(mail_[i])) missing.append(i);
    if (!missing.isEmpty()) {
        // Renamed by another program while we listed: one more listing finds the new names.
        QHash<QString, maildir::Entry> now;
        for (const maildir::Entry& e : md.list()) now.insert(e.unique, e);
        for (size_t i : missing) {
            MailEntry& m = mail_[i];
            const auto it = now.constFind(m.entry.unique);
            if (it != now.constEnd()) {
                m.entry = *it;
                index().seen(md.dir(), m.entry);
                if (dateOf(m)) continue;
            }
            // Gone for now; it keeps its place and is looked for again when it is read.
            m.sent = fallbackTime(QString(), m.entry.unique).toSecsSinceEpoch();
        }
    }
    std::stable_sort(mail_.begin(), mail_.end(), [](const MailEntry& a, const MailEntry& b) {
        return a.sent != b.sent ? a.sent < b.sent : a.entry.unique < b.entry.unique;
    });
}

void MaildirFolder::loadContacts() {
    const QString dir = node_.dir;
    if (!dir.isEmpty()) {
        QDir d(dir);
        const QStringList files =
            d.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")}, QDir::Files, QDir::Name);
        QByteArray bytes;
        for (const QString& f : files) {
            if (readFile(d.filePath(f), bytes, false) != ReadStatus::Ok) continue;
            contacts_ += parseVCards(windowsSafeText(bytes));
        }
    }
    if (!node_.maildir.isEmpty()) {
        // Contacts kept as messages (a vCard part or a vCard body), in the folder's item order.
        listMail();
        sortMail();
        const maildir::Maildir md = box();
        QByteArray bytes;
        for (MailEntry& m : mail_) {
            if (!m.bytes.isNull())
                bytes = std::exchange(m.bytes, QByteArray());
            else if (readFile(md.pathOf(m.entry), bytes, false) != ReadStatus::Ok)
                continue;
            for (const QString& card : extractVCards(bytes)) contacts_ += parseVCards(card);
        }
        mail_.clear();
        keptBytes_ = 0;
    }
}

// A file renamed by another program is found again by its unique name (two listings) before the
// message counts as gone.
QByteArray MaildirFolder::readAt(qsizetype i) {
    MailEntry& m = mail_.at(size_t(i));
    if (!m.bytes.isNull()) {
        keptBytes_ -= m.bytes.size();
        return std::exchange(m.bytes, QByteArray());
    }
    const maildir::Maildir md = box();
    QByteArray bytes;
    ReadStatus st = readFile(md.pathOf(m.entry), bytes, false);
    // A program that keeps renaming the file can move it again between our listing and our
    // open: look again as long as a listing still finds it.
    for (int attempt = 0; st == ReadStatus::Missing && attempt < kFindAttempts; ++attempt) {
        const std::optional<maildir::Entry> now = md.relocate(m.entry);
        if (!now) {
            index().gone(m.entry.unique);
            throw MailError(QStringLiteral("The message is no longer in the folder"));
        }
        m.entry = *now;
        index().seen(md.dir(), m.entry);
        st = readFile(md.pathOf(m.entry), bytes, false);
    }
    if (st != ReadStatus::Ok) throw MailError(QStringLiteral("The message %1 cannot be read").arg(m.entry.unique));
    return bytes;
}

void MaildirFolder::setSeenAt(qsizetype i, bool seen) {
    MailEntry& m = mail_.at(size_t(i));
    const maildir::Maildir md = box();
    m.entry = md.setSeen(m.entry, seen);
    index().seen(md.dir(), m.entry);
}

void MaildirFolder::removeAt(qsizetype i) {
    MailEntry& m = mail_.at(size_t(i));
    box().remove(m.entry);
    index().gone(m.entry.unique);
    keptBytes_ -= m.bytes.size();
    mail_.erase(mail_.begin() + i);
}

void MaildirFolder::removeLaterAt(qsizetype i, BackgroundRemoval& removal) {
    MailEntry& m = mail_.at(size_t(i));
    auto& work = static_cast<Unlinking&>(
        removal.work(&kUnlinkingKey, [] { return std::make_unique<Unlinking>(); }));
    work.add(box(), m.entry);
    index().gone(m.entry.unique);
    keptBytes_ -= m.bytes.size();
    mail_.erase(mail_.begin() + i);
}

void MaildirFolder::keep(const BuiltMessage& message) {
    const QByteArray bytes = message.bytes(BuiltMessage::Newlines::Lf, true);
    if (maildir::HeldDelivery* group = store_->system.outboxGroup(node_.maildir)) {
        group->add(bytes);
        return;
    }
    if (maildir::HeldDelivery* group = store_->system.sentOutboxGroup(node_.maildir)) {
        // A send run's message, delivered with its group before the run records it as sent; a
        // large group goes at once, so that the memory held stays bounded.
        group->add(bytes);
        if (group->heldBytes() >= kHeldOutboxBytes) group->commit();
        return;
    }
    maildir::Maildir(node_.maildir).deliver(bytes, store_->system.clock());
}

std::optional<QByteArray> MaildirStore::findMessage(const QString& entryId) {
    if (entryId.isEmpty() || entryId.contains(QLatin1Char('/'))) return std::nullopt;
    QByteArray bytes;
    const QString known = system.index().path(entryId);
    const QString root = QDir::cleanPath(config.root);
    if (!known.isEmpty() && (root.isEmpty() || known.startsWith(root + QLatin1Char('/'))) && QFile::exists(known)) {
        if (readMessageFile(known, bytes)) return bytes;
    }
    const maildir::ListingProbe* probe = system.probe();
    for (int pass = 0; pass < 2; ++pass) {
        std::function<QString(const maildir::Node&, int)> walk = [&](const maildir::Node& n, int depth) -> QString {
            if (depth > 32) return {};
            if (!n.maildir.isEmpty()) {
                const maildir::Maildir md(n.maildir, probe);
                for (const maildir::Entry& e : md.list())
                    if (e.unique == entryId) return md.pathOf(e);
            }
            for (const maildir::Node& c : tree.children(n)) {
                const QString p = walk(c, depth + 1);
                if (!p.isEmpty()) return p;
            }
            return {};
        };
        const QString p = walk(tree.rootNode(), 0);
        if (!p.isEmpty()) {
            system.index().seen(entryId, p);
            if (!readMessageFile(p, bytes))
                throw MailError(QStringLiteral("The message %1 cannot be read").arg(entryId));
            return bytes;
        }
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<StoreKind> makeMaildirStore(MailSystem& system, const StoreConfig& config, bool makeRoot) {
    return std::make_shared<MaildirStore>(system, config, makeRoot);
}

bool readMessageFile(const QString& path, QByteArray& out) {
    return readFile(path, out, false) == ReadStatus::Ok;
}

}  // namespace mv::mail
