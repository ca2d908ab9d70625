#pragma once
// The Simple MAPI mail component TEmail, on the mail layer: recipient lists (To, CC, BCC), the
// attachment list, subject (at most 255 characters), text and the read-receipt flag, with
// logon, logoff, send, clear, name resolution and the address book. Results are the Simple MAPI
// codes. A session the component finds closed is opened for one operation and closed after it;
// an open session keeps its transport connection for every message sent in it.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/mail/MailNamespace.h"

namespace mv::mail {

// Simple MAPI result codes.
namespace mapi {
constexpr int SUCCESS_SUCCESS = 0;
constexpr int MAPI_USER_ABORT = 1;
constexpr int MAPI_E_FAILURE = 2;
constexpr int MAPI_E_LOGON_FAILURE = 3;
constexpr int MAPI_E_LOGIN_FAILURE = MAPI_E_LOGON_FAILURE;
constexpr int MAPI_E_DISK_FULL = 4;
constexpr int MAPI_E_INSUFFICIENT_MEMORY = 5;
constexpr int MAPI_E_ACCESS_DENIED = 6;
constexpr int MAPI_E_TOO_MANY_SESSIONS = 8;
constexpr int MAPI_E_TOO_MANY_FILES = 9;
constexpr int MAPI_E_TOO_MANY_RECIPIENTS = 10;
constexpr int MAPI_E_ATTACHMENT_NOT_FOUND = 11;
constexpr int MAPI_E_ATTACHMENT_OPEN_FAILURE = 12;
constexpr int MAPI_E_ATTACHMENT_WRITE_FAILURE = 13;
constexpr int MAPI_E_UNKNOWN_RECIPIENT = 14;
constexpr int MAPI_E_BAD_RECIPTYPE = 15;
constexpr int MAPI_E_NO_MESSAGES = 16;
constexpr int MAPI_E_INVALID_MESSAGE = 17;
constexpr int MAPI_E_TEXT_TOO_LARGE = 18;
constexpr int MAPI_E_INVALID_SESSION = 19;
constexpr int MAPI_E_TYPE_NOT_SUPPORTED = 20;
constexpr int MAPI_E_AMBIGUOUS_RECIPIENT = 21;
constexpr int MAPI_E_MESSAGE_IN_USE = 22;
constexpr int MAPI_E_NETWORK_FAILURE = 23;
constexpr int MAPI_E_INVALID_EDITFIELDS = 24;
constexpr int MAPI_E_INVALID_RECIPS = 25;
constexpr int MAPI_E_NOT_SUPPORTED = 26;
// Recipient classes.
constexpr int MAPI_ORIG = 0;
constexpr int MAPI_TO = 1;
constexpr int MAPI_CC = 2;
constexpr int MAPI_BCC = 3;
}  // namespace mapi

class TEmail {
public:
    // In the run's mail system (which must outlive the component).
    explicit TEmail(MailSystem& system);
    ~TEmail();
    TEmail(const TEmail&) = delete;
    TEmail& operator=(const TEmail&) = delete;

    // The component's lists and texts.
    QStringList Recipient;  // To
    QStringList CC;
    QStringList BCC;
    QStringList Attachment;    // file paths
    QString Text;              // the long text
    bool Acknowledge = false;  // ask for a read receipt
    // Header fields the program adds (see OutgoingMessage::extraHeaders); kept by Clear.
    QList<QPair<QByteArray, QString>> extraHeaders;
    // The envelope sender (see OutgoingMessage::envelopeFrom); empty: the profile's address.
    // Kept by Clear.
    QString envelopeFrom;
    // The component's defaults, kept as the program sets them (the profile is always the
    // operator's MailProfile.ini).
    bool ShowDialog = false;
    bool NewSession = false;
    QString Profile;
    QString Password;

    QString Subject() const { return subject_; }
    // Keeps at most 255 characters (never half of a surrogate pair).
    void setSubject(const QString& subject);

    int Logon();
    int Logoff();
    bool loggedOn() const { return ns_.has_value(); }
    // Resolves every non-empty To, CC and BCC text (once more through chooseRecipient when a
    // text is ambiguous or unknown; a text that still fails is left out), checks that every
    // attachment exists (MAPI_E_ATTACHMENT_NOT_FOUND sends nothing) and sends.
    int SendMail();
    // Empties the four lists, the subject and the text, and turns Acknowledge off.
    void Clear();
    // The resolved display name, or empty when resolution failed.
    QString ResolveName(const QString& name);
    // The address book with the current To, CC and BCC lists: 0 and the lists replaced when the
    // operator confirms, MAPI_USER_ABORT when cancelled.
    int Address();

    // The outcome of the last SendMail that reached a transport (refused recipients, errors).
    const SendResult& lastResult() const { return last_; }
    // The address each recipient text of the last SendMail resolved to.
    const QHash<QString, QString>& lastAddresses() const { return lastAddresses_; }

    // Dialogs, set by the windowed program (without them the component behaves as without a
    // mail program's dialogs): the address book, and the choice among candidates for a text
    // that did not resolve to one address (candidates: the contacts of that name, or every
    // contact when none has it).
    std::function<bool(QStringList& to, QStringList& cc, QStringList& bcc, const QList<Contact>& contacts)>
        addressBook;
    std::function<std::optional<Mailbox>(const QString& text, const QList<Contact>& candidates)>
        chooseRecipient;

private:
    std::optional<Mailbox> resolveWithRetry(Namespace& ns, const QString& text);
    MailSystem& system_;
    std::optional<Namespace> ns_;
    QString subject_;
    SendResult last_;
    QHash<QString, QString> lastAddresses_;
};

}  // namespace mv::mail
