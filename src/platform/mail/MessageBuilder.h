#pragma once
// Outgoing mail built with GMime: From (the profile's), To, Cc, Subject, Date, Message-ID, the
// text (UTF-8) and the attachments, and Disposition-Notification-To when a read receipt is
// asked for. Bcc recipients travel only in the envelope; the copy kept in a folder shows them,
// as a mail client's copy of a sent message does. An envelope sender other than the From
// address travels only in the envelope too; the copy kept in a folder holds it as Return-Path,
// so that the copy sent later from the Outbox leaves with it.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "platform/mail/Message.h"

namespace mv::mail {

struct OutgoingMessage {
    Mailbox from;
    QList<Mailbox> to, cc, bcc;
    QString subject;
    QString body;
    QList<AttachmentData> attachments;
    bool readReceipt = false;
    // Header fields the program adds (Auto-Submitted on automatic answers, List-Unsubscribe on
    // bulk mail). The names are the program's own; a line break or NUL in a value is dropped, so
    // that no value can add a header of its own.
    QList<QPair<QByteArray, QString>> extraHeaders;
    // The Date header; invalid: the time the message is built. Messages sent through a
    // namespace are dated by the run's clock.
    QDateTime date;
    // The envelope sender (SMTP MAIL FROM, sendmail -f), where failure notices go; empty: the
    // From address.
    QString envelopeFrom;
};

class BuiltMessage {
public:
    enum class Newlines { CrLf, Lf };
    // Builds the message. Throws MailError when an address cannot be used.
    explicit BuiltMessage(const OutgoingMessage& message);
    // A message kept in a folder (as bytes(..., true) wrote it, Bcc included) read back to be
    // sent: the envelope is its Return-Path (else its From) and its To, Cc and Bcc; the header
    // fields named in drop are left out. Throws MailError when the bytes hold no message with a
    // sender and a recipient.
    static std::unique_ptr<BuiltMessage> fromFolderCopy(const QByteArray& bytes,
                                                        const QList<QByteArray>& drop);
    ~BuiltMessage();
    BuiltMessage(const BuiltMessage&) = delete;
    BuiltMessage& operator=(const BuiltMessage&) = delete;

    // The message as it goes on the wire (no Bcc or Return-Path header) or into a folder (with
    // them).
    QByteArray bytes(Newlines newlines, bool withBcc) const;
    const QString& envelopeFrom() const { return envelopeFrom_; }
    // To, Cc and Bcc addresses, each once (compared without regard to letter case).
    const QStringList& recipients() const { return recipients_; }
    const QString& messageId() const { return messageId_; }
    QString subject() const;

private:
    BuiltMessage();
    struct Impl;
    std::unique_ptr<Impl> d_;
    QString envelopeFrom_;
    QStringList recipients_;
    QString messageId_;
};

// True when text is one plain address (local@domain, no blanks, no display name).
bool isPlainAddress(const QString& text);

// The one mailbox a typed recipient names ("a@b", "Name <a@b>", "a@b (Name)"), with a plain
// address; nothing when the text names none, several, or an address other than the one it shows
// (the header parser reads "a@b@c" as "a@b").
std::optional<Mailbox> singleMailbox(const QString& text);

}  // namespace mv::mail
