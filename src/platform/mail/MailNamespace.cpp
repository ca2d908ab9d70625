/*
 * Implements the mail client's object model over the profile's stores. A shared MailContext holds
 * the stores, the cached contacts, the transport and the Outbox, and every namespace, folder, list
 * and outgoing item made from it points back to it. FolderState records where one folder sits
 * (store index, store kind, names from the store down) and caches the last message read through
 * it. Namespace::Folders makes one store-root state per store, Folder::Folders derives children
 * through FolderState::child, and ItemList::Item makes a MailItem::State that finds its message
 * again by unique name and reads its bytes at most once until released. Outgoing items resolve
 * recipients and submit through a Namespace that shares the same context.
 */
#include "platform/mail/MailNamespace.h"

#include <QDir>
#include <QSet>
#include <algorithm>

#include "platform/text/CaseFold.h"
#include "platform/Clock.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/StoreKind.h"
#include "platform/mail/imap/FolderWatch.h"
#include "platform/mail/imap/ImapStore.h"
#include "platform/mail/maildir/MaildirStore.h"

namespace mv::mail {

// ---------------------------------------------------------------------------------------------

class MailContext {
public:
    // makeRoot is true for every store when the profile has no file, and otherwise only for a
    // store whose cleaned root equals the program folder's Mail directory: "prog/Mail/" and
    // "prog/./Mail" both clean to "prog/Mail".
    MailContext(MailSystem& s, MailProfile p) : system(s), profile(std::move(p)) {
        // The default store (Mail/ under the program folder) is made on first use; a configured
        // store elsewhere is the operator's (a sync tool's) to make.
        const QString defaultRoot = QDir::cleanPath(system.programFolder() + QStringLiteral("/Mail"));
        // The stores vector keeps the profile's order, so the index held in FolderState::store
        // picks the same entry in both stores and profile.stores.
        for (const StoreConfig& st : profile.stores) {
            const bool makeRoot = profile.file.isEmpty() || QDir::cleanPath(st.root) == defaultRoot;
            stores.push_back(st.kind == StoreConfig::Kind::Imap ? makeImapStore(system, st)
                                                                 : makeMaildirStore(system, st, makeRoot));
        }
    }
    MailSystem& system;
    MailProfile profile;
    std::vector<std::shared_ptr<StoreKind>> stores;
    // Filled by contacts() and reset by FolderList::Add, so a folder created later is still
    // walked.
    std::optional<QList<Contact>> contacts;
    // Made on the first submit that has a transport and reused by every later one.
    std::unique_ptr<Transport> transport;
    // The Outbox, looked up on the first submit: finding it walks the store's folders, which a
    // scan that answers thousands of requests would otherwise do for each.
    std::shared_ptr<FolderKind> outbox;
};

// One folder's place in the namespace, shared by the Folder, its FolderList and ItemList, and
// every MailItem read from it.
struct FolderState {
    std::shared_ptr<MailContext> ctx;
    int store = 0;
    std::shared_ptr<FolderKind> kind;
    // The store's name first, then each folder's name on the way down; path() joins them.
    QStringList names;
    // Set only for the states Namespace::Folders makes; Name then gives the store's name instead
    // of the kind's.
    bool storeRoot = false;

    // The last message read, for another item object of the same message.
    QString cachedUnique;
    // Valid only while cachedUnique names the same message; a new state comes from each Folders
    // call, so the cache lasts as long as that folder object.
    std::shared_ptr<const MessageSummary> cachedSummary;
    QByteArray cachedBytes;

    QString storeName() const { return ctx->profile.stores.at(store).name; }
    // The child copies the context, store index and names but none of the message cache, and is
    // never a store root.
    std::shared_ptr<FolderState> child(std::shared_ptr<FolderKind> k) const {
        auto st = std::make_shared<FolderState>();
        st->ctx = ctx;
        st->store = store;
        st->names = names;
        st->names.append(k->name());
        st->kind = std::move(k);
        return st;
    }
};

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

// Builds fresh states on each call, so two calls give folder objects that share no message cache.
FolderList Namespace::Folders() const {
    FolderList list;
    list.ctx_ = ctx_;
    for (int i = 0; i < int(ctx_->stores.size()); ++i) {
        auto st = std::make_shared<FolderState>();
        st->ctx = ctx_;
        st->store = i;
        st->kind = ctx_->stores[size_t(i)]->root();
        st->names = {ctx_->profile.stores.at(i).name};
        st->storeRoot = true;
        list.folders_.append(Folder(st));
    }
    return list;
}

// Both ids are compared after cleanPath, so "/m/store/" matches "/m/store"; the first store that
// returns bytes wins, and an empty storeId searches each store in profile order.
std::optional<QByteArray> Namespace::findMessage(const QString& entryId, const QString& storeId) const {
    for (const std::shared_ptr<StoreKind>& s : ctx_->stores) {
        if (!storeId.isEmpty() && QDir::cleanPath(storeId) != QDir::cleanPath(s->storeId())) continue;
        if (std::optional<QByteArray> bytes = s->findMessage(entryId)) return bytes;
    }
    return std::nullopt;
}

Folder Namespace::outbox() const {
    // Item(1) throws MailError when the profile has no store.
    const Folder store = Folders().Item(1);
    const FolderList sub = store.Folders();
    for (int i = 1; i <= sub.Count(); ++i) {
        const Folder f = sub.Item(i);
        // A folder of the right name that only holds folders is passed over; if none qualifies,
        // Add creates one, which also clears the contacts cache.
        if (sameText(f.Name(), ctx_->profile.outboxFolder) && f.d_->kind->holdsItems()) return f;
    }
    return sub.Add(ctx_->profile.outboxFolder);
}

// Walks store roots at depth 0 through subfolders down to depth 32, adding the cards of each
// contacts folder; the result is cached until a folder is added.
QList<Contact> Namespace::contacts() const {
    if (ctx_->contacts) return *ctx_->contacts;
    QList<Contact> all;
    std::function<void(const Folder&, int)> walk = [&](const Folder& f, int depth) {
        if (depth > 32) return;
        if (f.DefaultItemType() == olContactItem) {
            all += f.d_->kind->contacts();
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

// Works on a copy: the sender always comes from the profile and a missing date from the system
// clock. Only MailError is turned into result.error; any other exception reaches the caller.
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
            // No transport: the message is kept in the Outbox folder.
            if (!ctx_->outbox) ctx_->outbox = outbox().d_->kind;
            ctx_->outbox->keep(built);
            result.ok = true;
            result.recipients = built.recipients();
            return result;
        }
        if (!ctx_->transport)
            ctx_->transport = makeTransport(ctx_->profile, QString(), ctx_->system.clock(), &ctx_->system);
        return ctx_->transport->send(built);
    } catch (const MailError& e) {
        result.error = e.message();
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Folders

QString Folder::Name() const {
    return d_->storeRoot ? d_->storeName() : d_->kind->name();
}
int Folder::DefaultItemType() const {
    return d_->kind->isContacts() ? olContactItem : olMailItem;
}
QString Folder::StoreID() const {
    return d_->ctx->stores.at(size_t(d_->store))->storeId();
}
QString Folder::path() const {
    return d_->names.join(QLatin1Char('/'));
}
QString Folder::maildirPath() const {
    return d_->kind->localPath();
}

// The default for store kinds that cannot hear of arrivals: no watch.
std::unique_ptr<imap::FolderWatch> FolderKind::watch(QObject*, std::function<void()>,
                                                     std::function<void(const QString&, bool)>) {
    return nullptr;
}

std::unique_ptr<imap::FolderWatch> Folder::watch(QObject* receiver, std::function<void()> arrived,
                                                 std::function<void(const QString&, bool)> unavailable) const {
    return d_->kind->watch(receiver, std::move(arrived), std::move(unavailable));
}

// parent_ is set so that Add on this list creates under this folder; each child gets a new state.
FolderList Folder::Folders() const {
    FolderList list;
    list.ctx_ = d_->ctx;
    list.parent_ = d_;
    for (std::shared_ptr<FolderKind>& k : d_->kind->children()) list.folders_.append(Folder(d_->child(std::move(k))));
    return list;
}

ItemList Folder::Items() const {
    ItemList items;
    items.d_ = d_;
    return items;
}

int Folder::UnReadItemCount() const {
    return d_->kind->unreadCount();
}

int FolderList::Count() const {
    return int(folders_.size());
}

// 1-based: index 0 and Count()+1 both throw.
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

// The namespace's list of stores has no parent_. Contacts are reset because the new folder may
// hold cards.
Folder FolderList::Add(const QString& name) const {
    if (!parent_) throw MailError(QStringLiteral("A store is added in the mail profile, not here"));
    auto st = parent_->child(parent_->kind->create(name));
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
    // The index where the message was last found, passed to indexOf as a starting guess; -1 means
    // none yet.
    qsizetype hint = -1;
    bool deleted = false;
    std::shared_ptr<const MessageSummary> summary;
    // The bytes the summary was read from: the message is read once, whatever is asked of it.
    QByteArray bytes;
    bool haveBytes = false;

    // Where the message is in its folder's listing now.
    qsizetype index() {
        if (deleted) throw MailError(QStringLiteral("The message has been deleted"));
        const qsizetype i = folder->kind->indexOf(unique, hint);
        if (i < 0) throw MailError(QStringLiteral("The message is no longer in the folder"));
        hint = i;
        return i;
    }
    // haveBytes is set only after readAt returns, so a read that throws is tried again on the next
    // call.
    const QByteArray& read() {
        if (!haveBytes) {
            bytes = folder->kind->readAt(index());
            haveBytes = true;
        }
        return bytes;
    }
};

int ItemList::Count() const {
    return int(d_->kind->count());
}

// Count is asked of the store kind on each call. A contact item keeps a copy of the card taken
// from the folder's current contact list.
MailItem ItemList::Item(int index) const {
    const int count = Count();
    if (index < 1 || index > count)
        throw MailError(QStringLiteral("There is no item %1 in the folder").arg(index));
    MailItem item;
    item.d_ = std::make_shared<MailItem::State>();
    item.d_->folder = d_;
    if (d_->kind->isContacts()) {
        item.d_->contact = true;
        item.d_->card = d_->kind->contacts().at(index - 1);
    } else {
        item.d_->unique = d_->kind->entryIdAt(index - 1);
        item.d_->hint = index - 1;
    }
    return item;
}

// Goes through Item, so the item is made exactly as one taken by index; a contacts folder never
// matches.
std::optional<MailItem> ItemList::find(const QString& entryId) const {
    if (d_->kind->isContacts()) return std::nullopt;
    const qsizetype i = d_->kind->indexOf(entryId, -1);
    if (i < 0) return std::nullopt;
    return Item(int(i) + 1);
}

bool MailItem::isContact() const {
    return d_->contact;
}

void MailItem::requireMail() const {
    if (d_->contact) throw MailError(QStringLiteral("The item is a contact, not a message"));
}

// A second MailItem of the folder's last-read message takes the folder's summary and bytes instead
// of reading and parsing again; otherwise this item's summary and bytes become the folder's cache.
const MessageSummary& MailItem::summary() const {
    requireMail();
    if (!d_->summary) {
        FolderState& f = *d_->folder;
        if (f.cachedSummary && f.cachedUnique == d_->unique) {
            d_->summary = f.cachedSummary;
            if (!d_->haveBytes) {
                d_->bytes = f.cachedBytes;
                d_->haveBytes = true;
            }
        } else {
            d_->summary = std::make_shared<const MessageSummary>(parseMessage(d_->read()));
            f.cachedUnique = d_->unique;
            f.cachedSummary = d_->summary;
            f.cachedBytes = d_->bytes;
        }
    }
    return *d_->summary;
}

// The folder cache is cleared only when it holds this item's summary, so another message's cached
// summary survives.
void MailItem::releaseContent() const {
    d_->bytes = QByteArray();
    d_->haveBytes = false;
    if (!d_->summary) return;
    FolderState& f = *d_->folder;
    if (f.cachedSummary == d_->summary) {
        f.cachedSummary.reset();
        f.cachedUnique.clear();
        f.cachedBytes = QByteArray();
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

// The seen flag is read from the store at the message's current index, not from the stored bytes.
bool MailItem::UnRead() const {
    requireMail();
    return !d_->folder->kind->seenAt(d_->index());
}

void MailItem::setUnRead(bool unread) {
    requireMail();
    d_->folder->kind->setSeenAt(d_->index(), !unread);
}

QString MailItem::EntryID() const {
    requireMail();
    return d_->unique;
}

// Once deleted, index() throws, so flag, read and delete calls fail; a summary already read is
// kept and still answers subject, body and the like.
void MailItem::Delete() {
    requireMail();
    d_->folder->kind->removeAt(d_->index());
    d_->deleted = true;
    d_->bytes = QByteArray();
    d_->haveBytes = false;
}

void MailItem::DeleteLater(BackgroundRemoval& removal) {
    requireMail();
    d_->folder->kind->removeLaterAt(d_->index(), removal);
    d_->deleted = true;
    d_->bytes = QByteArray();
    d_->haveBytes = false;
}

BackgroundRemoval::~BackgroundRemoval() = default;

// Looks the key up linearly and calls make only when it is not yet there, so all items of one
// store share one Work.
BackgroundRemoval::Work& BackgroundRemoval::work(const void* key, const std::function<std::unique_ptr<Work>()>& make) {
    for (auto& [k, w] : works_)
        if (k == key) return *w;
    works_.emplace_back(key, make());
    return *works_.back().second;
}

void BackgroundRemoval::start() {
    // Each work is started in the order it was first asked for.
    for (auto& [k, w] : works_) w->start();
}

void BackgroundRemoval::wait() {
    for (auto& [k, w] : works_) w->wait();
}

// The Reply-To addresses when the message has any, else the From addresses.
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

// Attachments come from the raw bytes, which summary() has already read, so the message is not
// read again.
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

// Never throws MailError: a contact, a deleted message or a failing read gives empty bytes; a
// limit of zero or less returns them whole.
QByteArray MailItem::source(qint64 limit) const {
    if (d_->contact) return {};
    try {
        if (d_->deleted) return {};
        QByteArray bytes = d_->read();
        if (limit > 0 && bytes.size() > limit) bytes.truncate(limit);
        return bytes;
    } catch (const MailError&) {
        return {};
    }
}

Recipient RecipientList::Item(int index) const {
    if (index < 1 || index > boxes_.size())
        throw MailError(QStringLiteral("There is no recipient %1").arg(index));
    return Recipient(boxes_.at(index - 1));
}

// ---------------------------------------------------------------------------------------------
// Outgoing items

bool OutgoingRecipient::Resolve() {
    // A recipient with no context (not made through OutgoingRecipients::Add) never resolves. The
    // name is looked up when given, else the address; on success both are replaced by the resolved
    // mailbox.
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

// A deque keeps references to earlier recipients valid when push_back adds one, so the reference
// returned stays usable.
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

// Any recipient not yet resolved is resolved first, and one that fails throws before anything is
// submitted. A type that is neither olBCC nor olCC goes to To. last_ is set before a failed submit
// throws, so lastResult still reports it.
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

// A namespace that shares an existing context (outgoing items resolve and send through it).
Namespace::Namespace(std::shared_ptr<MailContext> ctx) : ctx_(std::move(ctx)) {}

}  // namespace mv::mail
