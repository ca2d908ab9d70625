#include "platform/mail/MailNamespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <mutex>

#include "platform/text/CaseFold.h"
#include "platform/Clock.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/TextDecode.h"

namespace mv::mail {

namespace {

enum class ReadStatus { Ok, Missing, Failed };

// How often a message renamed under our hands is looked for again before we give up.
constexpr int kFindAttempts = 20;

// Reads a whole file (or only its header block when headersOnly).
ReadStatus readFile(const QString& path, QByteArray& out, bool headersOnly) {
    out.resize(0);  // keeps the room of a buffer used for file after file
    // Without blocking: a FIFO put where a message should be must not hold the scan for ever.
    const int fd = ::open(maildir::encodePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::Failed;
    }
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

}  // namespace

// ---------------------------------------------------------------------------------------------

class MailContext {
public:
    MailContext(MailSystem& s, MailProfile p) : system(s), profile(std::move(p)) {
        for (const StoreConfig& st : profile.stores) trees.emplace_back(st.root);
    }
    MailSystem& system;
    MailProfile profile;
    std::vector<maildir::Tree> trees;
    std::optional<QList<Contact>> contacts;
    std::unique_ptr<Transport> transport;
    bool rootsChecked = false;
    // The Outbox's directory, looked up on the first submit: finding it walks the store's
    // folders, which a scan that answers thousands of requests would otherwise do for each.
    QString outboxPath;

    const maildir::ListingProbe* probe() const { return system.probe(); }
    MessageIndex& index() { return system.index(); }

    // A configured store's root is the operator's (or a sync tool's) to make: one that does not
    // exist is an error, not an empty store that a later Add would create silently.
    void requireRoot(int store) {
        ensureRoots();
        const QString root = profile.stores.at(store).root;
        if (!QFileInfo(root).isDir())
            throw MailError(QStringLiteral("The mail store folder %1 does not exist").arg(root));
    }

    // The default store (Mail/ under the program folder) is made on first use; a configured
    // store elsewhere is the operator's (a sync tool's) to make.
    void ensureRoots() {
        if (rootsChecked) return;
        rootsChecked = true;
        const QString defaultRoot = QDir::cleanPath(system.programFolder() + QStringLiteral("/Mail"));
        for (const StoreConfig& s : profile.stores)
            if (profile.file.isEmpty() || QDir::cleanPath(s.root) == defaultRoot) QDir().mkpath(s.root);
    }
};

struct FolderState {
    std::shared_ptr<MailContext> ctx;
    int store = 0;
    maildir::Node node;
    QStringList names;
    bool storeRoot = false;

    bool listed = false;
    bool sorted = false;
    struct MailEntry {
        maildir::Entry entry;
        qint64 sent = 0;
    };
    std::vector<MailEntry> mail;
    QList<Contact> contacts;

    QString cachedUnique;
    std::shared_ptr<const MessageSummary> cachedSummary;

    bool isContacts() const { return node.contacts; }
    maildir::Maildir box() const { return maildir::Maildir(node.maildir, ctx->probe()); }
    QString storeName() const { return ctx->profile.stores.at(store).name; }

    void list();
    void sort();
    void listMail();
    void sortMail();
    void loadContacts();
    qsizetype indexOf(const QString& unique, qsizetype hint) const {
        if (hint >= 0 && hint < qsizetype(mail.size()) && mail[size_t(hint)].entry.unique == unique)
            return hint;
        for (size_t i = 0; i < mail.size(); ++i)
            if (mail[i].entry.unique == unique) return qsizetype(i);
        return -1;
    }
};

void FolderState::list() {
    if (listed) return;
    ctx->requireRoot(store);
    listed = true;
    if (node.contacts)
        loadContacts();
    else
        listMail();
}

void FolderState::sort() {
    list();
    if (!sorted && !node.contacts) sortMail();
}

void FolderState::listMail() {
    if (node.maildir.isEmpty()) return;
    const maildir::Maildir md = box();
    for (const maildir::Entry& e : md.list()) {
        mail.push_back(MailEntry{e, 0});
        ctx->index().seen(md.dir(), e);
    }
}

void FolderState::sortMail() {
    sorted = true;
    const maildir::Maildir md = box();
    QByteArray head;
    QList<size_t> missing;
    auto dateOf = [&](MailEntry& m) -> bool {
        if (const auto cached = ctx->index().sent(m.entry.unique)) {
            m.sent = *cached;
            return true;
        }
        const QString path = md.pathOf(m.entry);
        const ReadStatus st = readFile(path, head, true);
        if (st == ReadStatus::Missing) return false;
        QDateTime t = st == ReadStatus::Ok ? dateFromHeaders(head) : QDateTime();
        if (!t.isValid()) t = fallbackTime(path, m.entry.unique);
        m.sent = t.toSecsSinceEpoch();
        ctx->index().setSent(m.entry.unique, m.sent);
        return true;
    };
    for (size_t i = 0; i < mail.size(); ++i)
        if (!dateOf(mail[i])) missing.append(i);
    if (!missing.isEmpty()) {
        // Renamed by another program while we listed: one more listing finds the new names.
        QHash<QString, maildir::Entry> now;
        for (const maildir::Entry& e : md.list()) now.insert(e.unique, e);
        for (size_t i : missing) {
            MailEntry& m = mail[i];
            const auto it = now.constFind(m.entry.unique);
            if (it != now.constEnd()) {
                m.entry = *it;
                ctx->index().seen(md.dir(), m.entry);
                if (dateOf(m)) continue;
            }
            // Gone for now; it keeps its place and is looked for again when it is read.
            m.sent = fallbackTime(QString(), m.entry.unique).toSecsSinceEpoch();
        }
    }
    std::stable_sort(mail.begin(), mail.end(), [](const MailEntry& a, const MailEntry& b) {
        return a.sent != b.sent ? a.sent < b.sent : a.entry.unique < b.entry.unique;
    });
}

void FolderState::loadContacts() {
    const QString dir = node.dir;
    if (!dir.isEmpty()) {
        QDir d(dir);
        const QStringList files =
            d.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF")}, QDir::Files, QDir::Name);
        QByteArray bytes;
        for (const QString& f : files) {
            if (readFile(d.filePath(f), bytes, false) != ReadStatus::Ok) continue;
            contacts += parseVCards(windowsSafeText(bytes));
        }
    }
    if (!node.maildir.isEmpty()) {
        // Contacts kept as messages (a vCard part or a vCard body), in the folder's item order.
        listMail();
        sortMail();
        const maildir::Maildir md = box();
        QByteArray bytes;
        for (const MailEntry& m : mail) {
            if (readFile(md.pathOf(m.entry), bytes, false) != ReadStatus::Ok) continue;
            for (const QString& card : extractVCards(bytes)) contacts += parseVCards(card);
        }
        mail.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Namespace

Namespace::Namespace(MailSystem& system, MailProfile profile)
    : ctx_(std::make_shared<MailContext>(system, std::move(profile))) {}

Namespace Namespace::open(MailSystem& system) {
    return Namespace(system, MailProfile::load(system.programFolder(), system.configFolder()));
}

MailSystem& Namespace::system() const {
    return ctx_->system;
}

const MailProfile& Namespace::profile() const {
    return ctx_->profile;
}

FolderList Namespace::Folders() const {
    ctx_->ensureRoots();
    FolderList list;
    list.ctx_ = ctx_;
    for (int i = 0; i < int(ctx_->trees.size()); ++i) {
        auto st = std::make_shared<FolderState>();
        st->ctx = ctx_;
        st->store = i;
        st->node = ctx_->trees[size_t(i)].rootNode();
        st->node.name = ctx_->profile.stores.at(i).name;
        st->names = {st->node.name};
        st->storeRoot = true;
        list.folders_.append(Folder(st));
    }
    return list;
}

Folder Namespace::outbox() const {
    const Folder store = Folders().Item(1);
    const FolderList sub = store.Folders();
    for (int i = 1; i <= sub.Count(); ++i) {
        const Folder f = sub.Item(i);
        if (sameText(f.Name(), ctx_->profile.outboxFolder) && !f.maildirPath().isEmpty()) return f;
    }
    return sub.Add(ctx_->profile.outboxFolder);
}

QList<Contact> Namespace::contacts() const {
    if (ctx_->contacts) return *ctx_->contacts;
    QList<Contact> all;
    std::function<void(const Folder&, int)> walk = [&](const Folder& f, int depth) {
        if (depth > 32) return;
        if (f.DefaultItemType() == olContactItem) {
            f.d_->list();
            all += f.d_->contacts;
        }
        const FolderList sub = f.Folders();
        for (int i = 1; i <= sub.Count(); ++i) walk(sub.Item(i), depth + 1);
    };
    const FolderList stores = Folders();
    for (int i = 1; i <= stores.Count(); ++i) walk(stores.Item(i), 0);
    ctx_->contacts = all;
    return all;
}

Resolution Namespace::resolve(const QString& textIn) const {
    Resolution r;
    QString text = textIn.trimmed();
    if (text.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive)) text = text.mid(5).trimmed();
    if (text.isEmpty()) return r;
    if (text.contains(QLatin1Char('@'))) {
        if (const std::optional<Mailbox> box = singleMailbox(text)) {
            r.status = Resolution::Resolved;
            r.mailbox = *box;
            return r;
        }
    }
    QList<Contact> matches;
    QSet<QString> addresses;
    for (const Contact& c : contacts()) {
        if (c.emails.isEmpty() || !sameText(c.displayName, text)) continue;
        matches.append(c);
        addresses.insert(foldCase(c.emails.first()));
    }
    if (addresses.size() == 1) {
        r.status = Resolution::Resolved;
        r.mailbox = Mailbox{matches.first().displayName, matches.first().emails.first()};
    } else if (addresses.size() > 1) {
        r.status = Resolution::Ambiguous;
        r.candidates = matches;
    }
    return r;
}

SendResult Namespace::submit(const OutgoingMessage& message) const {
    SendResult result;
    try {
        OutgoingMessage m = message;
        m.from = ctx_->profile.from();
        if (!m.date.isValid()) m.date = ctx_->system.clock().now();
        const BuiltMessage built(m);
        if (built.recipients().isEmpty()) {
            result.error = QStringLiteral("The message has no recipient");
            return result;
        }
        if (ctx_->profile.transport.kind == TransportConfig::Kind::None) {
            if (ctx_->outboxPath.isEmpty()) ctx_->outboxPath = outbox().maildirPath();
            if (maildir::HeldDelivery* group = ctx_->system.outboxGroup(ctx_->outboxPath)) {
                group->add(built.bytes(BuiltMessage::Newlines::Lf, true));
                result.ok = true;
                return result;
            }
        }
        if (!ctx_->transport) {
            const QString outboxDir = ctx_->profile.transport.kind == TransportConfig::Kind::None
                                          ? outbox().maildirPath()
                                          : QString();
            ctx_->transport = makeTransport(ctx_->profile, outboxDir, ctx_->system.clock(), &ctx_->system);
        }
        return ctx_->transport->send(built);
    } catch (const MailError& e) {
        result.error = e.message();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Folders

QString Folder::Name() const {
    return d_->storeRoot ? d_->storeName() : d_->node.name;
}
int Folder::DefaultItemType() const {
    return d_->node.contacts ? olContactItem : olMailItem;
}
QString Folder::StoreID() const {
    return d_->ctx->profile.stores.at(d_->store).root;
}
QString Folder::path() const {
    return d_->names.join(QLatin1Char('/'));
}
QString Folder::maildirPath() const {
    return d_->node.maildir;
}

FolderList Folder::Folders() const {
    d_->ctx->requireRoot(d_->store);
    FolderList list;
    list.ctx_ = d_->ctx;
    list.parent_ = d_;
    const maildir::Tree& tree = d_->ctx->trees.at(size_t(d_->store));
    for (const maildir::Node& n : tree.children(d_->node)) {
        auto st = std::make_shared<FolderState>();
        st->ctx = d_->ctx;
        st->store = d_->store;
        st->node = n;
        st->names = d_->names;
        st->names.append(n.name);
        list.folders_.append(Folder(st));
    }
    return list;
}

ItemList Folder::Items() const {
    ItemList items;
    items.d_ = d_;
    return items;
}

int Folder::UnReadItemCount() const {
    d_->list();
    if (d_->node.contacts) return 0;
    int n = 0;
    for (const auto& m : d_->mail)
        if (!m.entry.seen()) ++n;
    return n;
}

int FolderList::Count() const {
    return int(folders_.size());
}

Folder FolderList::Item(int index) const {
    if (index < 1 || index > folders_.size())
        throw MailError(QStringLiteral("There is no folder %1").arg(index));
    return folders_.at(index - 1);
}

Folder FolderList::Item(const QString& name) const {
    for (const Folder& f : folders_)
        if (sameText(f.Name(), name)) return f;
    throw MailError(QStringLiteral("The folder %1 cannot be found").arg(name));
}

Folder FolderList::Add(const QString& name) const {
    if (!parent_) throw MailError(QStringLiteral("A store is added in the mail profile, not here"));
    const StoreConfig& cfg = ctx_->profile.stores.at(parent_->store);
    const maildir::Tree& tree = ctx_->trees.at(size_t(parent_->store));
    ctx_->requireRoot(parent_->store);
    maildir::Tree::Layout layout = tree.detectLayout();
    if (cfg.layout == StoreConfig::Layout::Nested) layout = maildir::Tree::Layout::Nested;
    if (cfg.layout == StoreConfig::Layout::MaildirPlusPlus) layout = maildir::Tree::Layout::MaildirPlusPlus;
    auto st = std::make_shared<FolderState>();
    st->ctx = ctx_;
    st->store = parent_->store;
    st->node = tree.create(parent_->node, name, layout);
    st->names = parent_->names;
    st->names.append(name);
    ctx_->contacts.reset();
    return Folder(st);
}

// ---------------------------------------------------------------------------------------------
// Items

struct MailItem::State {
    std::shared_ptr<FolderState> folder;
    bool contact = false;
    Contact card;
    QString unique;
    qsizetype hint = -1;
    bool deleted = false;
    std::shared_ptr<const MessageSummary> summary;

    FolderState::MailEntry& entry() {
        if (deleted) throw MailError(QStringLiteral("The message has been deleted"));
        const qsizetype i = folder->indexOf(unique, hint);
        if (i < 0) throw MailError(QStringLiteral("The message is no longer in the folder"));
        hint = i;
        return folder->mail[size_t(i)];
    }
    // Reads the message file; a file renamed by another program is found again by its unique
    // name (two listings) before the message counts as gone.
    QByteArray read() {
        FolderState::MailEntry& m = entry();
        const maildir::Maildir md = folder->box();
        QByteArray bytes;
        ReadStatus st = readFile(md.pathOf(m.entry), bytes, false);
        // A program that keeps renaming the file can move it again between our listing and our
        // open: look again as long as a listing still finds it.
        for (int attempt = 0; st == ReadStatus::Missing && attempt < kFindAttempts; ++attempt) {
            const std::optional<maildir::Entry> now = md.relocate(m.entry);
            if (!now) {
                folder->ctx->index().gone(unique);
                throw MailError(QStringLiteral("The message is no longer in the folder"));
            }
            m.entry = *now;
            folder->ctx->index().seen(md.dir(), m.entry);
            st = readFile(md.pathOf(m.entry), bytes, false);
        }
        if (st != ReadStatus::Ok)
            throw MailError(QStringLiteral("The message %1 cannot be read").arg(unique));
        return bytes;
    }
};

int ItemList::Count() const {
    d_->list();
    return d_->node.contacts ? int(d_->contacts.size()) : int(d_->mail.size());
}

MailItem ItemList::Item(int index) const {
    d_->sort();
    const int count = Count();
    if (index < 1 || index > count)
        throw MailError(QStringLiteral("There is no item %1 in the folder").arg(index));
    MailItem item;
    item.d_ = std::make_shared<MailItem::State>();
    item.d_->folder = d_;
    if (d_->node.contacts) {
        item.d_->contact = true;
        item.d_->card = d_->contacts.at(index - 1);
    } else {
        item.d_->unique = d_->mail[size_t(index - 1)].entry.unique;
        item.d_->hint = index - 1;
    }
    return item;
}

std::optional<MailItem> ItemList::find(const QString& entryId) const {
    d_->sort();
    if (d_->node.contacts) return std::nullopt;
    const qsizetype i = d_->indexOf(entryId, -1);
    if (i < 0) return std::nullopt;
    return Item(int(i) + 1);
}

bool MailItem::isContact() const {
    return d_->contact;
}

void MailItem::requireMail() const {
    if (d_->contact) throw MailError(QStringLiteral("The item is a contact, not a message"));
}

const MessageSummary& MailItem::summary() const {
    requireMail();
    if (!d_->summary) {
        FolderState& f = *d_->folder;
        if (f.cachedSummary && f.cachedUnique == d_->unique) {
            d_->summary = f.cachedSummary;
        } else {
            d_->summary = std::make_shared<const MessageSummary>(parseMessage(d_->read()));
            f.cachedUnique = d_->unique;
            f.cachedSummary = d_->summary;
        }
    }
    return *d_->summary;
}

void MailItem::releaseContent() const {
    if (!d_->summary) return;
    FolderState& f = *d_->folder;
    if (f.cachedSummary == d_->summary) {
        f.cachedSummary.reset();
        f.cachedUnique.clear();
    }
    d_->summary.reset();
}

bool MailItem::readable() const {
    return summary().parsed;
}

QString MailItem::subject() const {
    return summary().subject;
}
QString MailItem::body() const {
    return summary().body;
}

QDateTime MailItem::senton() const {
    const QDateTime t = summary().sent;
    if (!t.isValid()) throw MailError(QStringLiteral("The message has no sent time"));
    return t;
}

QString MailItem::sendername() const {
    const MessageSummary& s = summary();
    return s.from.isEmpty() ? QString() : s.from.first().displayName();
}

bool MailItem::UnRead() const {
    requireMail();
    return !d_->entry().entry.seen();
}

void MailItem::setUnRead(bool unread) {
    requireMail();
    FolderState::MailEntry& m = d_->entry();
    const maildir::Maildir md = d_->folder->box();
    m.entry = md.setSeen(m.entry, !unread);
    d_->folder->ctx->index().seen(md.dir(), m.entry);
}

QString MailItem::EntryID() const {
    requireMail();
    return d_->unique;
}

void MailItem::Delete() {
    requireMail();
    FolderState::MailEntry& m = d_->entry();
    d_->folder->box().remove(m.entry);
    d_->folder->ctx->index().gone(d_->unique);
    d_->folder->mail.erase(d_->folder->mail.begin() + d_->hint);
    d_->deleted = true;
}

void MailItem::DeleteLater(BackgroundRemoval& removal) {
    requireMail();
    FolderState::MailEntry& m = d_->entry();
    removal.added_.push_back({d_->folder->box(), m.entry});
    d_->folder->ctx->index().gone(d_->unique);
    d_->folder->mail.erase(d_->folder->mail.begin() + d_->hint);
    d_->deleted = true;
}

BackgroundRemoval::~BackgroundRemoval() {
    if (unlinking_.valid()) unlinking_.wait();
}

void BackgroundRemoval::start() {
    wait();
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

void BackgroundRemoval::wait() {
    if (unlinking_.valid()) {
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
    for (const File& f : added_) f.dir.remove(f.entry);
    added_.clear();
}

ReplyItem MailItem::Reply() const {
    const MessageSummary& s = summary();
    return ReplyItem(s.replyTo.isEmpty() ? s.from : s.replyTo);
}

RecipientList MailItem::Replyrecipients() const {
    return RecipientList(summary().replyTo);
}

RecipientList MailItem::RECIPIENTs() const {
    const MessageSummary& s = summary();
    return RecipientList(s.to + s.cc);
}

OutgoingItem MailItem::forward() const {
    const MessageSummary& s = summary();
    OutgoingItem out(d_->folder->ctx);
    out.Subject = QStringLiteral("FW: ") + s.subject;
    out.body = s.body;
    out.attachments() = extractAttachments(d_->read());
    return out;
}

QString MailItem::Email1Address() const {
    if (!d_->contact) throw MailError(QStringLiteral("The item is a message, not a contact"));
    return d_->card.email1Address();
}

QString MailItem::filePath() const {
    if (d_->contact) return QString();
    return d_->folder->box().pathOf(d_->entry().entry);
}

Recipient RecipientList::Item(int index) const {
    if (index < 1 || index > boxes_.size())
        throw MailError(QStringLiteral("There is no recipient %1").arg(index));
    return Recipient(boxes_.at(index - 1));
}

// ---------------------------------------------------------------------------------------------
// Outgoing items

bool OutgoingRecipient::Resolve() {
    if (!ctx_) return false;
    const Resolution r = Namespace(ctx_).resolve(Name.isEmpty() ? Address : Name);
    resolved_ = r.status == Resolution::Resolved;
    if (resolved_) {
        Address = r.mailbox.address;
        Name = r.mailbox.name;
    }
    return resolved_;
}

OutgoingRecipient& OutgoingRecipients::Item(int index) {
    if (index < 1 || index > int(list_.size()))
        throw MailError(QStringLiteral("There is no recipient %1").arg(index));
    return list_[size_t(index - 1)];
}

OutgoingRecipient& OutgoingRecipients::Add(const QString& name) {
    OutgoingRecipient r;
    r.ctx_ = ctx_;
    r.Name = name;
    list_.push_back(r);
    return list_.back();
}

OutgoingRecipient& OutgoingRecipients::Add(const QString& name, const QString& address) {
    OutgoingRecipient& r = Add(name);
    r.Address = address;
    r.resolved_ = true;  // used as it stands
    return r;
}

OutgoingItem::OutgoingItem(std::shared_ptr<MailContext> ctx) : ctx_(std::move(ctx)) {
    recipients_.ctx_ = ctx_;
}

void OutgoingItem::Send() {
    OutgoingMessage m;
    m.subject = Subject;
    m.body = body;
    m.attachments = attachments_;
    m.readReceipt = ReadReceiptRequested;
    m.extraHeaders = extraHeaders;
    for (OutgoingRecipient& r : recipients_.list_) {
        if (!r.resolved_ && !r.Resolve())
            throw MailError(QStringLiteral("The recipient \"%1\" is not known").arg(r.Name));
        const Mailbox box{r.Name, r.Address.trimmed()};
        (r.Type == olBCC ? m.bcc : r.Type == olCC ? m.cc : m.to).append(box);
    }
    last_ = Namespace(ctx_).submit(m);
    if (!last_.ok) throw MailError(last_.error);
}

// ---------------------------------------------------------------------------------------------

QString locateMessage(MailSystem& system, const QString& storeRoot, const QString& entryId) {
    if (entryId.isEmpty() || entryId.contains(QLatin1Char('/'))) return {};
    const QString known = system.index().path(entryId);
    const QString root = QDir::cleanPath(storeRoot);
    if (!known.isEmpty() && (root.isEmpty() || known.startsWith(root + QLatin1Char('/'))) &&
        QFile::exists(known))
        return known;
    const maildir::ListingProbe* probe = system.probe();
    const maildir::Tree tree(root);
    for (int pass = 0; pass < 2; ++pass) {
        std::function<QString(const maildir::Node&, int)> walk = [&](const maildir::Node& n,
                                                                     int depth) -> QString {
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
            return p;
        }
    }
    return {};
}

bool readMessageFile(const QString& path, QByteArray& out) {
    return readFile(path, out, false) == ReadStatus::Ok;
}

// A namespace that shares an existing context (outgoing items resolve and send through it).
Namespace::Namespace(std::shared_ptr<MailContext> ctx) : ctx_(std::move(ctx)) {}

}  // namespace mv::mail
