#pragma once
// The CDO session's objects, on the mail layer: a session that logs on to the mail profile, its
// Outbox with a message collection to add new messages to, messages with recipients and
// attachments, and GetMessage for the sender of a received message. Every member may fail with
// MailError; callers catch it.
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/mail/MailNamespace.h"

namespace mv::mail::cdo {

// Recipient types (To is left unset).
enum { CdoTo = 1, CdoCc = 2, CdoBcc = 3 };
// Attachment type 1: file data.
enum { CdoFileData = 1 };

class Session;

class Recipient {
public:
    int Type = CdoTo;
    QString Name;
    QString Address;
    // Resolves Name in the address book (see Namespace::resolve); throws MailError when it does
    // not resolve to one address.
    void Resolve();

private:
    friend class Message;
    std::shared_ptr<MailContext> ctx_;
    bool resolved_ = false;
};

class Attachment {
public:
    int Position = 0;
    int Type = 0;
    QString Source;
    // Reads the file's contents into the attachment; throws MailError when it cannot be read.
    void ReadFromFile(const QString& path);

private:
    friend class Message;
    QString path_;
    QByteArray data_;
    bool read_ = false;
};

template <class T>
class Collection {
public:
    // A new item at the end.
    std::shared_ptr<T> Add() {
        items_.append(std::make_shared<T>());
        if (init) init(*items_.last());
        return items_.last();
    }
    int Count() const { return int(items_.size()); }
    const QList<std::shared_ptr<T>>& items() const { return items_; }

    std::function<void(T&)> init;

private:
    QList<std::shared_ptr<T>> items_;
};

class Message {
public:
    QString Subject;
    QString Text;
    // Header fields the program adds (see OutgoingMessage::extraHeaders).
    QList<QPair<QByteArray, QString>> extraHeaders;
    // The envelope sender (see OutgoingMessage::envelopeFrom); empty: the profile's address.
    QString envelopeFrom;
    Collection<Recipient>& Recipients() { return recipients_; }
    Collection<Attachment>& Attachments() { return attachments_; }
    // Saves the message: checks every recipient and attachment. Throws MailError.
    void Update();
    // Sends it through the profile's transport (or keeps it in the Outbox). Throws MailError.
    void Send();
    // The sender of a received message; of a new message, the profile's identity.
    mail::AddressEntry Sender() const;

    // The outcome of the last Send.
    const SendResult& lastResult() const { return last_; }

private:
    friend class Session;
    friend class MessageCollection;
    OutgoingMessage build();
    void attach(std::shared_ptr<MailContext> ctx);
    std::shared_ptr<MailContext> ctx_;
    Collection<Recipient> recipients_;
    Collection<Attachment> attachments_;
    std::optional<Mailbox> sender_;
    SendResult last_;
};

class MessageCollection {
public:
    std::shared_ptr<Message> Add();

private:
    friend class Folder;
    std::shared_ptr<MailContext> ctx_;
};

class Folder {
public:
    MessageCollection Messages() const;

private:
    friend class Session;
    std::shared_ptr<MailContext> ctx_;
};

class Session {
public:
    // "MAPI.Session" in the run's mail system (which must outlive the session).
    explicit Session(MailSystem& system);
    // Joins the mail profile (the arguments are those of CDO; the profile is always the
    // operator's MailProfile.ini). Throws MailError when the profile cannot be used.
    void Logon(const QString& profileName = QString(), const QString& password = QString(),
               bool showDialog = false, bool newSession = false, qintptr parentWindow = 0);
    void Logoff();
    bool loggedOn() const { return ns_.has_value(); }

    Folder Outbox();
    // The received message with that EntryID, in the store with that StoreID (any store when
    // it is empty). Throws MailError when it cannot be found.
    std::shared_ptr<Message> GetMessage(const QString& entryId, const QString& storeId = QString());

    // The namespace of the session (for callers that want to share its connection).
    Namespace& mailNamespace();

private:
    MailSystem& system_;
    std::optional<Namespace> ns_;
};

}  // namespace mv::mail::cdo
