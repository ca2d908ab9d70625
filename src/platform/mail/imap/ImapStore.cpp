/*
 * Implements a mail store on an IMAP server. ImapStore keeps the server's LIST result and
 * hierarchy separator, and sends every command through the system's IMAP accounts, naming a folder
 * and the UIDVALIDITY it expects. ImapFolder builds one level of the folder tree from that list.
 * On first use it lists a folder's undeleted UIDs, then reads bodies a window at a time and sets
 * flags or removes messages by UID. ImapRemoval defers removals until the caller waits, and
 * HeldAppends holds appends until the system releases its Outbox. EntryIDs pair UIDVALIDITY with
 * UID, so findMessage can look for a message in any folder.
 */
#include "platform/mail/imap/ImapStore.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/imap/ImapAccounts.h"
#include "platform/mail/imap/ImapClient.h"
#include "platform/mail/imap/FolderWatch.h"
#include "platform/text/CaseFold.h"

namespace mv::mail {

namespace {

// Messages read per window, and UIDs per FETCH command (the client keeps a few in flight).
constexpr qsizetype kWindow = 200;
constexpr int kFetchBatch = 50;

const QString kInbox = QStringLiteral("INBOX");

// For example, UIDVALIDITY 7 and UID 42 give "imap:7:42"; parseEntryId turns that back into the
// pair (7, 42).
QString entryIdOf(quint32 uidValidity, quint32 uid) {
    return QStringLiteral("imap:%1:%2").arg(uidValidity).arg(uid);
}

// The UIDVALIDITY and UID of an EntryID made by entryIdOf.
std::optional<std::pair<quint32, quint32>> parseEntryId(const QString& id) {
    const QStringList parts = id.split(QLatin1Char(':'));
    if (parts.size() != 3 || parts[0] != QLatin1String("imap")) return std::nullopt;
    bool ok1 = false, ok2 = false;
    const uint v = parts[1].toUInt(&ok1), u = parts[2].toUInt(&ok2);
    // A zero in either part is refused, so no EntryID can match a folder whose uidValidity_ was
    // never set from the server.
    if (!ok1 || !ok2 || v == 0 || u == 0) return std::nullopt;
    return std::make_pair(quint32(v), quint32(u));
}

class ImapStore;

// Index arguments are positions in items_. count, entryIdAt and indexOf list the folder first, but
// seenAt, readAt, setSeenAt, removeAt and removeLaterAt do not, so one of the listing calls must
// come before them.
class ImapFolder final : public FolderKind, public std::enable_shared_from_this<ImapFolder> {
public:
    ImapFolder(std::shared_ptr<ImapStore> store, QString path, QString shown, bool selectable)
        : store_(std::move(store)), path_(std::move(path)), shown_(std::move(shown)), selectable_(selectable) {}

    QString name() const override { return shown_; }
    bool isContacts() const override { return false; }
    bool holdsItems() const override { return selectable_; }

    std::vector<std::shared_ptr<FolderKind>> children() override;
    std::shared_ptr<FolderKind> create(const QString& name) override;

    qsizetype count() override {
        list();
        return qsizetype(items_.size());
    }
    int unreadCount() override;
    QString entryIdAt(qsizetype i) override {
        list();
        return entryIdOf(uidValidity_, items_.at(size_t(i)).uid);
    }
    qsizetype indexOf(const QString& entryId, qsizetype hint) override;
    bool seenAt(qsizetype i) override { return items_.at(size_t(i)).seen; }
    QByteArray readAt(qsizetype i) override;
    void setSeenAt(qsizetype i, bool seen) override;
    // The server removal comes first, so if it throws, the item stays in the local list.
    void removeAt(qsizetype i) override {
        const quint32 uid = items_.at(size_t(i)).uid;
        remove({uid});
        forget(i);
    }
    void removeLaterAt(qsizetype i, BackgroundRemoval& removal) override;
    QList<Contact> contacts() override { return {}; }
    void keep(const BuiltMessage& message) override;
    std::unique_ptr<imap::FolderWatch> watch(QObject* receiver, std::function<void()> arrived,
                                             std::function<void(const QString&, bool)> unavailable) override;

    // Removes these messages from the server (see the top of ImapStore.h).
    void remove(const QList<quint32>& uids);

private:
    struct Item {
        quint32 uid = 0;
        bool seen = false;
    };
    void list();
    // Shifts lastRead_ together with the erased position: with lastRead_ 5, forgetting item 3
    // makes it 4.
    void forget(qsizetype i) {
        bodies_.remove(items_.at(size_t(i)).uid);
        items_.erase(items_.begin() + i);
        if (lastRead_ >= i) --lastRead_;
    }
    quint32 run(const std::function<void(imap::ImapClient&)>& fn);

    std::shared_ptr<ImapStore> store_;
    const QString path_;  // the server's name ("" for the store's top)
    const QString shown_;
    const bool selectable_;
    bool listed_ = false;
    // Stays 0 until list() learns the value from the server, and stays 0 for a folder that cannot
    // be selected.
    quint32 uidValidity_ = 0;
    // Ascending and free of duplicates, because list() sorts and dedupes; indexOf's binary search
    // depends on this order.
    std::vector<Item> items_;  // by UID
    QHash<quint32, QByteArray> bodies_;  // the window read last
    // -1 until the first successful readAt; readAt uses it to tell which way reading is moving.
    qsizetype lastRead_ = -1;
};

// The same ImapStore is shared by the root folder and every folder made from it, so they all use
// one cached folder list and separator.
class ImapStore final : public StoreKind, public std::enable_shared_from_this<ImapStore> {
public:
    ImapStore(MailSystem& system, StoreConfig config) : system(system), config(std::move(config)) {}

    std::shared_ptr<FolderKind> root() override {
        return std::make_shared<ImapFolder>(shared_from_this(), QString(), config.name, false);
    }
    void require() override { folders(); }
    QString storeId() const override { return config.url; }
    std::optional<QByteArray> findMessage(const QString& entryId) override;

    // Callers pass 0 when they do not yet know the UIDVALIDITY, and take the returned value as the
    // folder's current one.
    quint32 run(const QString& folder, quint32 uidValidity, const std::function<void(imap::ImapClient&)>& fn) {
        return system.imapAccounts().run(config, folder, uidValidity, fn);
    }
    // Every folder the server lists, asked once for the store object's life (and after a
    // creation).
    const QList<imap::Folder>& folders() {
        if (!folders_) {
            QList<imap::Folder> all;
            run(QString(), 0, [&](imap::ImapClient& c) { all = c.list(); });
            for (const imap::Folder& f : all)
                if (!f.separator.isNull()) separator_ = f.separator;
            folders_ = std::move(all);
        }
        return *folders_;
    }
    QChar separator() {
        folders();
        return separator_;
    }
    // The next folders() call asks the server again; create uses this so a new folder appears in
    // the list.
    void forgetFolders() { folders_.reset(); }

    MailSystem& system;
    const StoreConfig config;

private:
    std::optional<QList<imap::Folder>> folders_;
    QChar separator_ = QLatin1Char('/');
};

quint32 ImapFolder::run(const std::function<void(imap::ImapClient&)>& fn) {
    return store_->run(path_, uidValidity_, fn);
}

std::vector<std::shared_ptr<FolderKind>> ImapFolder::children() {
    const QList<imap::Folder>& all = store_->folders();
    const QChar sep = store_->separator();
    // The top gets an empty prefix, so every name matches it; the path "Work" with '/' gives the
    // prefix "Work/".
    const QString prefix = path_.isEmpty() ? QString() : path_ + sep;
    // Each child once, whether the server lists it or only folders below it.
    QHash<QString, bool> found;  // full name -> selectable
    QStringList order;
    for (const imap::Folder& f : all) {
        // Skips names outside this folder, and the folder's own entry.
        if (!f.name.startsWith(prefix) || f.name.size() == prefix.size()) continue;
        const QString rest = f.name.mid(prefix.size());
        const qsizetype cut = rest.indexOf(sep);
        // For example, with prefix "Work/", the name "Work/A/B" gives rest "A/B" and cut 1, so the
        // child is "Work/A". Only the server's own entry for "Work/A" can make that child
        // selectable.
        const QString full = prefix + (cut < 0 ? rest : rest.left(cut));
        if (!found.contains(full)) order << full;
        // operator[] inserts false the first time, so a child known only from deeper names stays
        // not selectable.
        bool& selectable = found[full];
        if (cut < 0 && f.selectable()) selectable = true;
    }
    // The inbox first, then by name without regard to letter case, as on Maildir.
    auto shown = [&](const QString& full) {
        return full == kInbox ? QStringLiteral("Inbox") : full.mid(prefix.size());
    };
    std::sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
        // The full name "INBOX" can only occur when the prefix is empty, so this ordering only
        // applies at the top.
        if ((a == kInbox) != (b == kInbox)) return a == kInbox;
        return foldCase(shown(a)) < foldCase(shown(b));
    });
    std::vector<std::shared_ptr<FolderKind>> out;
    for (const QString& full : order)
        out.push_back(std::make_shared<ImapFolder>(store_, full, shown(full), found.value(full)));
    return out;
}

std::unique_ptr<imap::FolderWatch> ImapFolder::watch(QObject* receiver, std::function<void()> arrived,
                                                     std::function<void(const QString&, bool)> unavailable) {
    // A folder that cannot be selected has nothing to watch, so no watch is made.
    if (!selectable_) return nullptr;
    const StoreConfig& config = store_->config;
    imap::WatchTarget target;
    // Stopping the watch waits for a connection under way: a short timeout keeps the window from
    // waiting long on a server that does not answer.
    target.server = imap::ServerConfig{config.url, config.caFile, qMin(config.timeoutSeconds, 20)};
    target.user = config.user;
    target.xoauth2 = config.auth == Auth::Xoauth2;
    // The run's secret: the password command is not run again for the watch.
    target.secret = [&system = store_->system, config](bool renew) {
        return system.imapAccounts().secret(config, renew && config.auth == Auth::Xoauth2);
    };
    target.folder = path_;
    return std::make_unique<imap::FolderWatch>(std::move(target), receiver, std::move(arrived),
                                               std::move(unavailable));
}

std::shared_ptr<FolderKind> ImapFolder::create(const QString& name) {
    const QChar sep = store_->separator();
    // Refuses blank names, and names containing the separator, which would make a deeper path than
    // one child.
    if (name.trimmed().isEmpty() || name.contains(sep))
        throw MailError(QStringLiteral("\"%1\" cannot be the name of a folder on the IMAP server").arg(name));
    const QString full = path_.isEmpty() ? name : path_ + sep + name;
    store_->run(QString(), 0, [&](imap::ImapClient& c) { c.create(full); });
    store_->forgetFolders();
    // The new folder is treated as selectable without listing the server again.
    return std::make_shared<ImapFolder>(store_, full, name, true);
}

void ImapFolder::list() {
    if (listed_) return;
    // Set before the searches, so each ImapFolder object lists at most once.
    listed_ = true;
    if (!selectable_) return;
    QList<quint32> all;
    QSet<quint32> unseen;
    // Both searches run in one session. A message counts as seen when it is not among the UNSEEN
    // results.
    uidValidity_ = store_->run(path_, 0, [&](imap::ImapClient& c) {
        all = c.uidSearch("UNDELETED");
        const QList<quint32> u = c.uidSearch("UNSEEN UNDELETED");
        unseen = QSet<quint32>(u.cbegin(), u.cend());
    });
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    items_.reserve(size_t(all.size()));
    for (quint32 uid : all) items_.push_back(Item{uid, !unseen.contains(uid)});
}

int ImapFolder::unreadCount() {
    // Once the folder is listed, the count comes from local flags, so setSeenAt and forgotten
    // items are reflected without a server call. Otherwise it asks STATUS, and a negative value is
    // clamped to 0.
    if (listed_) return int(std::count_if(items_.begin(), items_.end(), [](const Item& m) { return !m.seen; }));
    if (!selectable_) return 0;
    imap::FolderStatus st;
    store_->run(QString(), 0, [&](imap::ImapClient& c) { st = c.status(path_); });
    return int(qMax<qint64>(0, st.unseen));
}

qsizetype ImapFolder::indexOf(const QString& entryId, qsizetype hint) {
    list();
    const auto id = parseEntryId(entryId);
    // A different UIDVALIDITY means the id names a message from before the folder was renewed, so
    // no position matches.
    if (!id || id->first != uidValidity_) return -1;
    // The caller's hint is returned when it still points at this UID; otherwise the UID is found
    // by binary search.
    if (hint >= 0 && hint < qsizetype(items_.size()) && items_[size_t(hint)].uid == id->second) return hint;
    const auto it = std::lower_bound(items_.begin(), items_.end(), id->second,
                                     [](const Item& m, quint32 uid) { return m.uid < uid; });
    return it != items_.end() && it->uid == id->second ? it - items_.begin() : -1;
}

QByteArray ImapFolder::readAt(qsizetype i) {
    const quint32 uid = items_.at(size_t(i)).uid;
    auto it = bodies_.constFind(uid);
    if (it == bodies_.constEnd()) {
        // The next window in the direction of reading: a scan goes from the last item down, a
        // harvest from the first up.
        const qsizetype n = qsizetype(items_.size());
        // Reading goes downward when it continues just below the last read, or when it starts at
        // the last item. With n 1000, a first read of 999 fetches 800..999. After reading 800, a
        // read of 799 fetches 600..799. Any other miss fetches upward, so a read of 0 fetches
        // 0..199.
        const bool down = lastRead_ == i + 1 || (lastRead_ < 0 && i == n - 1 && n > 1);
        const qsizetype from = down ? qMax<qsizetype>(0, i - kWindow + 1) : i;
        const qsizetype to = down ? i : qMin(n - 1, i + kWindow - 1);
        QList<quint32> uids;
        for (qsizetype k = from; k <= to; ++k) uids << items_[size_t(k)].uid;
        // Only one window is kept at a time.
        bodies_.clear();
        run([&](imap::ImapClient& c) {
            c.uidFetch(uids, [&](imap::FetchedMessage& m) { bodies_.insert(m.uid, std::move(m.body)); },
                       kFetchBatch);
        });
        it = bodies_.constFind(uid);
        // The server did not return this UID, so the message was removed elsewhere after listing.
        if (it == bodies_.constEnd()) throw MailError(QStringLiteral("The message is no longer in the folder"));
    }
    // Updated only after the body is in hand, so a failed fetch does not change the reading
    // direction.
    lastRead_ = i;
    return *it;
}

void ImapFolder::setSeenAt(qsizetype i, bool seen) {
    const quint32 uid = items_.at(size_t(i)).uid;
    // The local flag changes only after the server command returns.
    run([&](imap::ImapClient& c) { c.uidStoreFlag({uid}, "\\Seen", seen); });
    items_[size_t(i)].seen = seen;
}

void ImapFolder::remove(const QList<quint32>& uids) {
    if (uids.isEmpty()) return;
    QString server;
    bool expunged = true;
    run([&](imap::ImapClient& c) {
        server = c.server();
        // UID EXPUNGE removes exactly these UIDs. Without UIDPLUS, the messages are only flagged,
        // and the notice below reports it.
        if (c.hasUidPlus()) {
            c.uidStoreFlag(uids, "\\Deleted");
            c.uidExpunge(uids);
        } else {
            c.uidStoreFlag(uids, "\\Seen");
            c.uidStoreFlag(uids, "\\Deleted");
            expunged = false;
        }
    });
    // Sent after run returns, using the server name recorded inside the session.
    if (!expunged)
        store_->system.notice(
            QStringLiteral("The IMAP server %1 does not offer UIDPLUS, which removes single messages: %2 message(s) "
                           "in %3 were marked as read and left marked for deletion instead of removed")
                .arg(server)
                .arg(uids.size())
                .arg(path_));
}

// The removals of one folder go to the server together when the caller waits for them; until
// then they are only noted, so that a failure leaves the caller's notes in place.
class ImapRemoval final : public BackgroundRemoval::Work {
public:
    explicit ImapRemoval(std::shared_ptr<ImapFolder> folder) : folder_(std::move(folder)) {}
    void add(quint32 uid) { uids_ << uid; }
    void start() override {}
    // Swapping the list out first means a second wait has nothing left to send.
    void wait() override {
        const QList<quint32> uids = std::exchange(uids_, {});
        folder_->remove(uids);
    }

private:
    std::shared_ptr<ImapFolder> folder_;
    QList<quint32> uids_;
};

// The BackgroundRemoval keys its work by this folder, so all removals from one folder go into one
// ImapRemoval. The captured shared pointer keeps the folder alive until the work is waited for.
// The item leaves the local list at once.
void ImapFolder::removeLaterAt(qsizetype i, BackgroundRemoval& removal) {
    auto self = shared_from_this();
    auto& work = static_cast<ImapRemoval&>(
        removal.work(this, [self] { return std::make_unique<ImapRemoval>(self); }));
    work.add(items_.at(size_t(i)).uid);
    forget(i);
}

// Messages for the folder held while the system holds its Outbox: appended together, many to a
// command, when it releases them.
class HeldAppends final : public MailSystem::HeldOutbox {
public:
    HeldAppends(std::shared_ptr<ImapStore> store, QString folder) : store_(std::move(store)), folder_(std::move(folder)) {}
    void add(QByteArray message) { messages_ << std::move(message); }
    // Every held message goes to the server in one appendAll call.
    void release() override {
        if (messages_.isEmpty()) return;
        const QList<QByteArray> messages = std::exchange(messages_, {});
        store_->run(QString(), 0, [&](imap::ImapClient& c) { c.appendAll(folder_, messages); });
    }

private:
    std::shared_ptr<ImapStore> store_;
    QString folder_;
    QList<QByteArray> messages_;
};

void ImapFolder::keep(const BuiltMessage& message) {
    // IMAP transfers messages with CRLF line endings.
    const QByteArray bytes = message.bytes(BuiltMessage::Newlines::CrLf, true);
    const auto make = [this] { return std::make_unique<HeldAppends>(store_, path_); };
    // While heldOutbox returns a holder, the message is only queued; make creates the HeldAppends
    // when none exists yet for this folder.
    if (auto* held = static_cast<HeldAppends*>(store_->system.heldOutbox(this, make))) {
        held->add(bytes);
        return;
    }
    store_->run(QString(), 0, [&](imap::ImapClient& c) { c.append(path_, bytes); });
}

// Tries first the folder the accounts already link to this UIDVALIDITY, then every other
// selectable folder. A run with no work only learns a folder's UIDVALIDITY; the fetch happens only
// in a folder that matches. Returns nothing for an id that does not parse or a message that is not
// found.
std::optional<QByteArray> ImapStore::findMessage(const QString& entryId) {
    const auto id = parseEntryId(entryId);
    if (!id) return std::nullopt;
    QStringList candidates;
    const QString known = system.imapAccounts().folderOf(config, id->first);
    if (!known.isEmpty()) candidates << known;
    for (const imap::Folder& f : folders())
        if (f.selectable() && f.name != known) candidates << f.name;
    for (const QString& folder : candidates) {
        std::optional<QByteArray> found;
        // Only in a folder whose UIDVALIDITY is the one the EntryID names.
        const quint32 v = run(folder, 0, {});
        if (v != id->first) continue;
        run(folder, v, [&](imap::ImapClient& c) {
            c.uidFetch({id->second}, [&](imap::FetchedMessage& m) { found = std::move(m.body); });
        });
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<StoreKind> makeImapStore(MailSystem& system, const StoreConfig& config) {
    return std::make_shared<ImapStore>(system, config);
}

void appendToImapFolder(MailSystem& system, const StoreConfig& config, const QString& name,
                        const QByteArray& message, const QByteArrayList& flags) {
    // A new store here lists the server's folders afresh for this one append.
    auto store = std::make_shared<ImapStore>(system, config);
    QString folder;
    // Only top-level names match: those containing no separator, compared without regard to case.
    // If several match, the last one listed is used.
    for (const imap::Folder& f : store->folders())
        if (f.selectable() && f.name.compare(name, Qt::CaseInsensitive) == 0 &&
            (f.separator.isNull() || !f.name.contains(f.separator)))
            folder = f.name;
    store->run(QString(), 0, [&](imap::ImapClient& c) {
        // When no folder matched, it is created under the name as given, and the append follows in
        // the same session.
        if (folder.isEmpty()) {
            folder = name;
            c.create(folder);
        }
        c.append(folder, message, flags);
    });
}

}  // namespace mv::mail
