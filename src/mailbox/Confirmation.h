#pragma once
// Confirmed subscriptions. While ConfirmSubscriptions is on, a subscribe request read from the
// mailbox that would add an entry adds nothing: the address to be added is sent a message whose
// subject carries a one-time token, and the request waits in the table file. A later message
// from that address carrying the token (in its subject, or on a line of its text not quoted with
// ">") adds the entry as the request asked. Anything else that carries a token (a wrong one, one
// used or lapsed, one sent from another address, one in an automatic message) does nothing but
// leave one line in the activity log. Requests lapse after ConfirmDays days. Removals are never
// held back.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "mailbox/RequestRecord.h"
#include "store/PendingConfirmations.h"

namespace mv {

struct ProcessingContext;

// What a token looks like: this prefix and 32 hexadecimal digits (128 bits).
inline const QString kConfirmationTokenPrefix = QStringLiteral("MVC-");

// A new token, its 128 bits from the system's random source.
QString newConfirmationToken();

// The tokens that a message carries: on its subject (line 0) and on the lines of its text that
// are not quoted with ">", each once, in the order found, written as newConfirmationToken writes
// them (hexadecimal digits in small letters).
QStringList confirmationTokens(const QStringList& lines);

// A text of the confirmation message with its fields filled: %TOKEN%, %ADDRESS%, %CATEGORY%,
// %DAYS%.
QString confirmationFields(QString text, const QString& token, const engine::Entry& entry, int days);

class Confirmation {
public:
    // Sends one message of the list's own (a confirmation question) to an address.
    using SendFn = std::function<void(const QString& address, const QString& subject, const QString& body)>;

    // Creates the table of pending confirmations when it is missing and drops the requests that
    // have lapsed. Throws EngineError.
    Confirmation(ProcessingContext& ctx, SendFn send);

    // insertentry as a request read from the mailbox calls it: an addition that would add an
    // entry asks the owner of the address instead; everything else is done at once.
    void insertentry(bool add, const QString& address, const QString& category, const QString& name,
                     const QString& salutation, const QString& comments, int bounces, bool ignoreRules,
                     bool acknowledge);

    // A message that carries a token: applied when it confirms a pending request from its sender,
    // otherwise logged. False when the message carries no token (it is read as before).
    bool answer(const RequestRecord& rec, const QString& automatic);

private:
    QString hold(const engine::Entry& entry, bool acknowledge);
    qint64 now() const;
    ProcessingContext& ctx_;
    PendingConfirmations pending_;
    SendFn send_;
};

}  // namespace mv
