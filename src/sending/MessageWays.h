#pragma once
// One message of the bulk-mail dialog on its way out: the body with the salutation and the
// signature, the entry rule by which a typed text joins a recipient list, and the two ways a
// message leaves (CDOSend through a CDO session, ExternalSend through the Simple MAPI component
// Email1), each writing its lines into the send log and reporting a failure in a box.
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "records/Settings.h"
#include "platform/mail/transport/Transport.h"
#include "platform/ui/Ui.h"

namespace mv::mail {
class MailSystem;
class TEmail;
namespace cdo {
class Session;
}
}  // namespace mv::mail

namespace mv {

// What the operator composed: the dialog's boxes and lists that every message of a run uses.
struct Composition {
    QString subject;   // edtMessageSubject
    QString text;      // edtMessageText
    QString greeting;  // edtGreeting
    bool salutationEnabled = true, salutationChecked = false;  // chkAddSalutation
    QStringList to, cc;                                        // the picker's lbTo and lbCC
    QStringList attachments;                                   // lbAttach
    // Extra header fields of bulk messages (List-Id, Precedence, List-Unsubscribe), and the
    // envelope sender of the next message (empty: the profile's address); both set per message.
    QList<QPair<QByteArray, QString>> extraHeaders;
    QString envelopeFrom;
    // {FirstName}, {FullName}, {Email}, {Category} in the subject and text are each recipient's
    // own (one message per recipient only; see PersonalFields.h).
    bool personalFields = false;
};

// The greeting box gets a trailing space when it is not empty and has none.
void greetingFix(QString& greeting);
// The greeting, the name and CR LF when a salutation is written for that name; else empty.
QString Salutation(const Composition& c, const QString& name);
// The message text for a name: with the signature already in the text box (signaturePrior) the
// salutation and the text; otherwise the salutation, the text, CR LF and the signature.
QString messageBody(const Composition& c, const QString& name, bool signaturePrior, const QString& signature);

// The List-Unsubscribe value of a bulk message: a mailto: link to the list's address whose
// subject is the unsubscribe word and the category, so that a reader's one click makes a request
// the mailbox check carries out.
QString listUnsubscribeValue(const QString& listAddress, const QString& word, const QString& category);

// How one message went.
struct MessageOutcome {
    bool sent = false;
    // The server asked to wait (421, 454): nothing was sent, the message may be tried again.
    bool throttled = false;
    // Every transport account is at a limit of its windows: nothing was tried (result.opensAt
    // says when one has room again).
    bool full = false;
    QString reply;               // the error or the server's reply when not sent
    mail::SendResult result;     // what the transport said (recipients, refusals)
    // The address each recipient text of the message resolved to (a contact's name, an address
    // with its display name).
    QHash<QString, QString> addresses;
};

class MessageWays {
public:
    // debugMode adds the debug lines to the send log; the component Email1 lives as long as this
    // object (the dialog).
    MessageWays(mail::MailSystem& mail, const Settings& settings, ui::Prompter& prompter, bool debugMode);
    ~MessageWays();
    MessageWays(const MessageWays&) = delete;
    MessageWays& operator=(const MessageWays&) = delete;

    // FormCreate and FormDestroy: the component's session with UseExternalMAPI on.
    void logonAtCreate();
    void logoffAtDestroy();

    // The entry rule: the text as it joins a list (empty: dropped). Typed texts are taken as they
    // are with UseExternalMAPI on, or with AlwaysResolveAddresses off when they hold "@"; others
    // are resolved by name.
    QString entryRule(const QString& text);

    // SendMail: one message to c's To and CC lists and the blind copies bcc, with the body for
    // name, through CDOSend or ExternalSend as UseExternalMAPI says. A throttled message shows
    // nothing and logs nothing: the caller waits and tries it again.
    MessageOutcome SendMail(const Composition& c, const QStringList& bcc, const QString& name,
                            bool signaturePrior, const QString& signature);
    // The end of a run: the CDO session of the run logs off.
    void endRun();
    // While a run goes on, the copies of sent messages are kept in groups (see
    // MailSystem::holdSentCopies); off delivers what is held.
    void holdSentCopies(bool on);
    // The same for the messages a run without a transport puts in the Outbox (see
    // MailSystem::holdSentOutbox); releaseSentOutbox delivers them. Throws MailError.
    void holdSentOutbox(bool on);
    void releaseSentOutbox();
    bool sentOutboxHeld() const;
    // "SEND FAILURE" in the log and the failure box (a throttled message that was given up).
    void sendFailure();
    // Sends first what a check kept in the Outbox because the transport failed (see
    // mail::deliverUnsent), each message's line in the send log.
    void deliverUnsent();

    mail::TEmail& Email1() { return *email_; }
    // The send log (the dialog's hidden list sendlog), one line an item.
    QStringList sendlog;

private:
    MessageOutcome CDOSend(const Composition& c, const QStringList& bcc, const QString& body);
    MessageOutcome ExternalSend(const Composition& c, const QStringList& bcc, const QString& body);
    void debugLines(const QStringList& lines);
    MessageOutcome failed(MessageOutcome out);

    mail::MailSystem& mail_;
    const Settings& settings_;
    ui::Prompter& prompter_;
    bool debug_;
    std::unique_ptr<mail::TEmail> email_;
    // One CDO session for a run, so that its messages share one connection and one password
    // look-up; a failed send releases it.
    std::unique_ptr<mail::cdo::Session> cdo_;
};

// 421 (service not available, too many messages), 454 (temporary failure) and a mail program's
// EX_TEMPFAIL ask the sender to come back later: nobody was refused.
bool isThrottled(const mail::SendResult& r);

}  // namespace mv
