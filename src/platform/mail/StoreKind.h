#pragma once
// What the mail client's objects (MailNamespace.h) need of a store, whatever keeps its messages:
// a Maildir tree on disk or a folder tree on an IMAP server. The namespace holds one StoreKind
// per store of the profile and each Folder one FolderKind; callers above never see either.
//
// A folder lists its items once, when first asked for, in a stable order (index 0..count-1) that
// holds for the folder object's life; removing an item moves those above it down by one. Items
// are named by their EntryID, which a folder looks up again (indexOf) before each action, so that
// an action never lands on another message that came to hold the same index. Any member may fail
// with MailError.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mail/VCard.h"

class QObject;

namespace mv::mail {

namespace imap {
class FolderWatch;
}

class BackgroundRemoval;
class BuiltMessage;

class FolderKind {
public:
    virtual ~FolderKind() = default;

    virtual QString name() const = 0;
    virtual bool isContacts() const = 0;
    // False for a folder that only holds folders.
    virtual bool holdsItems() const = 0;
    // The directory of a folder kept on disk; empty for other kinds.
    virtual QString localPath() const { return {}; }

    virtual std::vector<std::shared_ptr<FolderKind>> children() = 0;
    virtual std::shared_ptr<FolderKind> create(const QString& name) = 0;

    // The listing (made on first use) and its order (sorted on first use).
    virtual qsizetype count() = 0;
    virtual int unreadCount() = 0;
    virtual QString entryIdAt(qsizetype i) = 0;
    // The index of the item with that EntryID (hint: where it was last), or -1.
    virtual qsizetype indexOf(const QString& entryId, qsizetype hint) = 0;
    virtual bool seenAt(qsizetype i) = 0;
    // The message's bytes as stored; throws MailError when it cannot be read or is gone.
    virtual QByteArray readAt(qsizetype i) = 0;
    virtual void setSeenAt(qsizetype i, bool seen) = 0;
    // Removes the message and its place in the listing.
    virtual void removeAt(qsizetype i) = 0;
    // The same, with the removal itself left to removal (the place goes at once).
    virtual void removeLaterAt(qsizetype i, BackgroundRemoval& removal) = 0;
    // A contacts folder's contacts.
    virtual QList<Contact> contacts() = 0;

    // Keeps a message the program made (the Outbox's content): no transport took it.
    virtual void keep(const BuiltMessage& message) = 0;

    // A watch that hears of arrivals in the folder as they happen (IDLE on an IMAP server), not
    // yet started; nothing for a kind that has none (a Maildir folder is only read when checked).
    virtual std::unique_ptr<imap::FolderWatch> watch(QObject* receiver, std::function<void()> arrived,
                                                     std::function<void(const QString&, bool)> unavailable);
};

class StoreKind {
public:
    virtual ~StoreKind() = default;
    // The store's top folder; its children are the store's folders.
    virtual std::shared_ptr<FolderKind> root() = 0;
    // Throws MailError when the store cannot be used (a configured folder that does not exist).
    virtual void require() = 0;
    // What names the store in the CDO session's GetMessage.
    virtual QString storeId() const = 0;
    // The bytes of the received message with that EntryID anywhere in the store, if it is there.
    virtual std::optional<QByteArray> findMessage(const QString& entryId) = 0;
};

}  // namespace mv::mail
