#pragma once
// What the mail layer keeps of a received message: a small summary of plain Qt values, taken from
// one GMime parse and then released, so that a folder of 10,000 messages never holds 10,000 live
// GMime objects. A file GMime cannot read is still a message, with empty texts.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace mv::mail {

// One address of a header: the display name (decoded) and the address proper.
struct Mailbox {
    QString name;
    QString address;
    // The name as a mail client shows it: the display name, or the address when there is none.
    QString displayName() const { return name.isEmpty() ? address : name; }
    bool operator==(const Mailbox&) const = default;
};

struct MessageSummary {
    bool parsed = false;  // false: GMime found no message in the bytes
    QString subject;
    // The text of the message: its first text/plain part that is not an attachment, else the text
    // of its first HTML part; lines separated by CR LF.
    QString body;
    QDateTime sent;  // invalid when the Date header is missing or malformed
    QList<Mailbox> from, replyTo, to, cc;
    QString messageId;
};

// Parses raw message bytes (never throws; malformed input gives parsed == false or empty fields).
MessageSummary parseMessage(const QByteArray& raw);

// The message without the header fields that nothing here reads (all but From, Reply-To, To,
// Cc, Subject, Date, Message-ID and the Content- fields): GMime makes and releases an object for
// every field, and a received message carries twenty or more (Received, signatures, list and
// filter fields). Only a line that is plainly a field ("Name: value", the name of letters,
// digits and dashes) goes, with its continuation lines; anything else in the header block, and
// the block's end, stay where they are. The bytes themselves when nothing goes.
QByteArray withUsedHeaders(const QByteArray& raw);

// A part of a message that travels with a forward: its file name, its MIME type and its bytes
// with the transfer encoding removed.
struct AttachmentData {
    QString fileName;
    QByteArray mimeType;
    QByteArray data;
};
// Every leaf part of the message that is not its text (the part parseMessage reads the body from).
QList<AttachmentData> extractAttachments(const QByteArray& raw);

// The text of every text/vcard or text/x-vcard part of the message, or its whole body when that
// is itself a vCard.
QStringList extractVCards(const QByteArray& raw);

// Parses one address-list header value (display names decoded). Groups are flattened.
QList<Mailbox> parseAddressList(const QString& text);

// The Date header of a message's header block, read without a full parse (the listing of a
// folder needs only this). Invalid when absent or malformed.
QDateTime dateFromHeaders(const QByteArray& headerBlock);

}  // namespace mv::mail
