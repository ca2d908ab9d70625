#pragma once
// The mail client's objects: the namespace with its top-level folders (one per store of the mail
// profile, each a Maildir tree or an IMAP account: see StoreKind.h), folders with their
// subfolders and items, mail items and contact items, replies, recipients and outgoing items.
// Member names are the mail client's, so that callers read as the operations they implement. Any
// member may fail with MailError; callers catch it.
//
// Items of a folder are numbered 1..Count in a stable order (on Maildir: sent time, then the
// file's unique name; on IMAP: the order of arrival, by UID). A folder's items are listed once,
// when first asked for, and that numbering holds for the folder object's life: deleting item i
// moves the items above it down by one, as in the mail client; new arrivals appear in a folder
// object taken afterwards.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include <optional>

#include "platform/mail/MailProfile.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/Message.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/transport/Transport.h"
#include "platform/mail/VCard.h"

class QObject;

namespace mv::mail {

namespace imap {
class FolderWatch;
}
class MailContext;
struct FolderState;
class Folder;
class FolderList;
class ItemList;
class MailItem;
class OutgoingItem;
class BackgroundRemoval;

// Item types of DefaultItemType.
enum ItemType { olMailItem = 0, olContactItem = 2 };
// Recipient types.
enum RecipientType { olTo = 1, olCC = 2, olBCC = 3 };

// How a recipient text resolved: to one address, to several contacts, or to nothing.
struct Resolution {
    enum Status { Resolved, Ambiguous, Unknown };
    Status status = Unknown;
    Mailbox mailbox;            // when Resolved
    QList<Contact> candidates;  // when Ambiguous: the contacts of that name
};

// The namespace: the stores of the mail profile and what they share in one operation (the
// contacts, the transport connection).
class Namespace {
public:
    // The stores of a profile, in the run's mail system (which must outlive the namespace).
    Namespace(MailSystem& system, MailProfile profile);
    // Another handle on the same namespace.
    explicit Namespace(std::shared_ptr<MailContext> ctx);
    // The namespace of the operator's mail profile. Throws MailError.
    static Namespace open(MailSystem& system);

    // The bytes of the received message with that EntryID, in the store with that StoreID (any
    // store when it is empty); nothing when it cannot be found. Throws MailError when it cannot
    // be read.
    std::optional<QByteArray> findMessage(const QString& entryId, const QString& storeId = QString()) const;

    // The top-level folders: one per store, in the profile's order. The default store is made
    // here on first use; a configured store whose root folder does not exist fails when its
    // folders or items are asked for (MailError naming the path).
    FolderList Folders() const;
    const MailProfile& profile() const;

    // The Outbox folder of the first store (created on first use).
    Folder outbox() const;
    // Every contact of every contacts folder of every store, in namespace order.
    QList<Contact> contacts() const;
    // A text holding one valid address resolves to it (with its display name); another text to
    // the contact whose display name it is (without regard to letter case); else nothing.
    Resolution resolve(const QString& text) const;
    // Builds and sends the message through the profile's transport (one connection for the
    // namespace's life), or keeps it in the Outbox folder when there is none.
    SendResult submit(const OutgoingMessage& message) const;

    std::shared_ptr<MailContext> context() const { return ctx_; }
    // The run's mail system the namespace was opened in.
    MailSystem& system() const;

private:
    std::shared_ptr<MailContext> ctx_;
};

class Folder {
public:
    QString Name() const;
    // olContactItem (2) for a contacts folder, else olMailItem (0).
    int DefaultItemType() const;
    FolderList Folders() const;
    ItemList Items() const;
    int UnReadItemCount() const;
    // What names the store (a Maildir store's root directory, an IMAP store's address), as the
    // CDO session's GetMessage takes it.
    QString StoreID() const;

    // The folder's names from the store's down, joined by "/".
    QString path() const;
    // The directory of a folder of a Maildir store (empty for a folder that only holds folders,
    // and for a folder of another kind of store).
    QString maildirPath() const;
    // A watch (not yet started) that hears of messages arriving in the folder as they come: IDLE
    // on an IMAP server that offers it. Nothing for a Maildir folder. arrived and unavailable run
    // on the receiver's thread (see FolderWatch); the run's mail system must outlive the watch.
    std::unique_ptr<imap::FolderWatch> watch(QObject* receiver, std::function<void()> arrived,
                                             std::function<void(const QString&, bool)> unavailable) const;

private:
    friend class FolderList;
    friend class ItemList;
    friend class Namespace;
    explicit Folder(std::shared_ptr<FolderState> d) : d_(std::move(d)) {}
    std::shared_ptr<FolderState> d_;
};

class FolderList {
public:
    int Count() const;
    // 1-based; throws MailError out of range.
    Folder Item(int index) const;
    // By name, without regard to letter case; throws MailError when there is none.
    Folder Item(const QString& name) const;
    // Creates a subfolder (on Maildir in the store's layout); throws MailError.
    Folder Add(const QString& name) const;

private:
    friend class Folder;
    friend class Namespace;
    std::shared_ptr<MailContext> ctx_;
    std::shared_ptr<FolderState> parent_;  // null: the namespace's list of stores
    QList<Folder> folders_;
};

// A folder's items as listed once (see the top of this file). A scan walks them by index and
// acts on each MailItem it read: the item keeps the message's unique name (EntryID) and every
// member finds the message by that name, so that a file another program renamed meanwhile (a
// flag set by a mail client) is still the one marked or deleted, and never the message that now
// holds the same index.
class ItemList {
public:
    int Count() const;
    // 1-based; throws MailError out of range.
    MailItem Item(int index) const;
    // The item with that EntryID, if the listing holds it.
    std::optional<MailItem> find(const QString& entryId) const;

private:
    friend class Folder;
    std::shared_ptr<FolderState> d_;
};

// A name and an address: a reply's recipient, an address entry.
struct AddressEntry {
    QString name;
    QString address;
    QString Name() const { return name; }
    QString Address() const { return address; }
};

class Recipient {
public:
    Recipient() = default;
    explicit Recipient(const Mailbox& m) : m_(m) {}
    // The display name (the address when the header gives no name).
    QString Name() const { return m_.displayName(); }
    QString Address() const { return m_.address; }
    mail::AddressEntry AddressEntry() const { return {m_.displayName(), m_.address}; }

private:
    Mailbox m_;
};

class RecipientList {
public:
    RecipientList() = default;
    explicit RecipientList(QList<Mailbox> boxes) : boxes_(std::move(boxes)) {}
    int Count() const { return int(boxes_.size()); }
    int count() const { return Count(); }
    // 1-based; throws MailError out of range.
    Recipient Item(int index) const;

private:
    QList<Mailbox> boxes_;
};

// A reply to a received message; only its recipients are used, and it is never saved or sent.
class ReplyItem {
public:
    explicit ReplyItem(QList<Mailbox> to) : recipients_(std::move(to)) {}
    const RecipientList& Recipients() const { return recipients_; }

private:
    RecipientList recipients_;
};

// One item of a folder: a mail item (a message) or a contact item (a vCard). The members of
// the other kind fail.
class MailItem {
public:
    bool isContact() const;

    // False when the message holds nothing that reads as a message (no header, no body). Throws
    // MailError when it cannot be read.
    bool readable() const;
    QString subject() const;
    // The text, lines separated by CR LF.
    QString body() const;
    // The Date header in local time; throws MailError when the message has none that can be read.
    QDateTime senton() const;
    // The sender's display name, or the sender's address when the message gives no name.
    QString sendername() const;
    // True when the message has not been read (no S flag).
    bool UnRead() const;
    void setUnRead(bool unread);
    // The message's unique name in its store (a Maildir file's unique name; on IMAP
    // "imap:UIDVALIDITY:UID", so that a folder renewed on the server never matches an old one).
    QString EntryID() const;
    // Removes the message from the store.
    void Delete();
    // The same, with the removal itself left to removal: the item is gone from its folder at
    // once, the message once removal.wait() returns.
    void DeleteLater(BackgroundRemoval& removal);
    // A reply: its recipient 1 is the Reply-To address, else the sender.
    ReplyItem Reply() const;
    // The Reply-To addresses (none when the message has no Reply-To).
    RecipientList Replyrecipients() const;
    // To and Cc.
    RecipientList RECIPIENTs() const;
    // A new outgoing item: subject "FW: " and the subject, the text, the message's attachments.
    OutgoingItem forward() const;

    // A contact item's e-mail addresses joined by ";".
    QString Email1Address() const;

    // The message's bytes as stored (the first limit bytes when limit > 0); empty when it
    // cannot be read.
    QByteArray source(qint64 limit = 0) const;

    // Drops what was read of the message, keeping only what finds it again: an item held for
    // later (marking or deleting after a commit) then costs a few bytes, not its text.
    void releaseContent() const;

private:
    friend class ItemList;
    struct State;
    std::shared_ptr<State> d_;
    const MessageSummary& summary() const;
    void requireMail() const;
};

// Removals left for later: on Maildir the unlinks run on a second thread (an unlink waits for the
// file system's journal, which for a scan that removes thousands of handled messages is most of
// its time; meanwhile the next messages can be read); on IMAP they go to the server together.
class BackgroundRemoval {
public:
    BackgroundRemoval() = default;
    // Waits for what is under way; its failures are not reported any more.
    ~BackgroundRemoval();
    BackgroundRemoval(const BackgroundRemoval&) = delete;
    BackgroundRemoval& operator=(const BackgroundRemoval&) = delete;

    // Starts the removals added since the last start (they run while the caller goes on).
    void start();
    // Returns once every removal started or added is done. Throws MailError for a message that
    // could not be removed.
    void wait();

    // What one kind of store does with the removals left to it.
    class Work {
    public:
        virtual ~Work() = default;
        virtual void start() = 0;
        virtual void wait() = 0;
    };
    // The work under key, made by make on first use.
    Work& work(const void* key, const std::function<std::unique_ptr<Work>()>& make);

private:
    std::vector<std::pair<const void*, std::unique_ptr<Work>>> works_;
};

class OutgoingItem;

class OutgoingRecipient {
public:
    int Type = olTo;
    QString Name;
    QString Address;
    // Looks the name up (see Namespace::resolve); true when it resolved to one address.
    bool Resolve();
    bool Resolved() const { return resolved_; }

private:
    friend class OutgoingItem;
    friend class OutgoingRecipients;
    std::shared_ptr<MailContext> ctx_;
    bool resolved_ = false;
};

class OutgoingRecipients {
public:
    int Count() const { return int(list_.size()); }
    OutgoingRecipient& Item(int index);
    // With a name: a recipient to resolve. With a name and an address: used as it stands.
    OutgoingRecipient& Add(const QString& name);
    OutgoingRecipient& Add(const QString& name, const QString& address);

private:
    friend class OutgoingItem;
    std::shared_ptr<MailContext> ctx_;
    std::deque<OutgoingRecipient> list_;
};

// A new message to send (a forward).
class OutgoingItem {
public:
    explicit OutgoingItem(std::shared_ptr<MailContext> ctx);
    QString Subject;
    QString body;
    bool ReadReceiptRequested = false;
    // Header fields the program adds (see OutgoingMessage::extraHeaders).
    QList<QPair<QByteArray, QString>> extraHeaders;
    OutgoingRecipients& Recipients() { return recipients_; }
    QList<AttachmentData>& attachments() { return attachments_; }
    // Resolves recipients given by name only, builds the message and sends it. Throws MailError
    // when a recipient does not resolve, there is none, or the transport fails.
    void Send();
    // The outcome of the last Send (refused recipients, for instance).
    const SendResult& lastResult() const { return last_; }

private:
    std::shared_ptr<MailContext> ctx_;
    OutgoingRecipients recipients_;
    QList<AttachmentData> attachments_;
    SendResult last_;
};

}  // namespace mv::mail
