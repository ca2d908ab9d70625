/*
 * Implements the Simple MAPI component on top of the mail namespace. Each public operation wraps
 * its work in a OneOperation guard, which logs on only when no session is open and logs off only a
 * session it opened itself. SendMail builds an OutgoingMessage from the component's fields and
 * reads every attachment. It then resolves recipients through resolveWithRetry, falls back to the
 * addressBook callback when none resolved, and submits. A MailError from the mail layer is turned
 * into a MAPI code here instead of leaving the component.
 */
#include "platform/mail/SimpleMapi.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "platform/mail/MailError.h"

namespace mv::mail {

namespace {

// Opens the component's session for one operation when it is closed, and closes it after.
class OneOperation {
public:
    // When Logon fails, opened_ is still set but rc_ holds the failure, so ns_ stays empty;
    // callers must check rc() before touching ns_.
    explicit OneOperation(TEmail& e) : e_(e) {
        if (!e_.loggedOn()) {
            opened_ = true;
            rc_ = e_.Logon();
        }
    }
    // A session that was open before the operation is left open, so its transport connection
    // carries over to later sends.
    ~OneOperation() {
        if (opened_ && rc_ == mapi::SUCCESS_SUCCESS) e_.Logoff();
    }
    int rc() const { return rc_; }

private:
    TEmail& e_;
    bool opened_ = false;
    int rc_ = mapi::SUCCESS_SUCCESS;
};

}  // namespace

TEmail::TEmail(MailSystem& system) : system_(system) {}

TEmail::~TEmail() = default;

void TEmail::setSubject(const QString& subject) {
    qsizetype n = qMin<qsizetype>(subject.size(), 255);
    // Example: with 300 UTF-16 units and a pair at indices 254–255, n starts at 255, at(254) is a
    // high surrogate, so n becomes 254.
    if (n < subject.size() && n > 0 && subject.at(n - 1).isHighSurrogate()) --n;
    subject_ = subject.left(n);
}

int TEmail::Logon() {
    // An open session is reused, not reopened.
    if (ns_) return mapi::SUCCESS_SUCCESS;
    // MAPILogon, and once more as with MAPI_LOGON_UI (the profile file is read again).
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Namespace ns = Namespace::open(system_);
            ns.Folders();  // the default store is made here
            // ns_ is set only after Folders() succeeded, so a throw leaves loggedOn() false for
            // the next attempt.
            ns_.emplace(std::move(ns));
            return mapi::SUCCESS_SUCCESS;
        } catch (const MailError&) {
        }
    }
    return mapi::MAPI_E_LOGON_FAILURE;
}

int TEmail::Logoff() {
    ns_.reset();
    return mapi::SUCCESS_SUCCESS;
}

void TEmail::Clear() {
    Recipient.clear();
    CC.clear();
    BCC.clear();
    Attachment.clear();
    subject_.clear();
    Text.clear();
    Acknowledge = false;
}

std::optional<Mailbox> TEmail::resolveWithRetry(Namespace& ns, const QString& text) {
    const Resolution r = ns.resolve(text);
    if (r.status == Resolution::Resolved) return r.mailbox;
    // MAPI_E_AMBIGUOUS_RECIPIENT or MAPI_E_UNKNOWN_RECIPIENT: once more with the dialog.
    if (!chooseRecipient) return std::nullopt;
    // ns.contacts() may throw MailError; ResolveName and SendMail catch it.
    return chooseRecipient(text, r.status == Resolution::Ambiguous ? r.candidates : ns.contacts());
}

QString TEmail::ResolveName(const QString& name) {
    OneOperation op(*this);
    if (op.rc() != mapi::SUCCESS_SUCCESS) return QString();
    try {
        const std::optional<Mailbox> m = resolveWithRetry(*ns_, name);
        return m ? m->displayName() : QString();
    } catch (const MailError&) {
        return QString();
    }
}

int TEmail::Address() {
    OneOperation op(*this);
    if (op.rc() != mapi::SUCCESS_SUCCESS) return op.rc();
    if (!addressBook) return mapi::MAPI_E_NOT_SUPPORTED;
    // Copies, so a cancelled dialog leaves the component's lists untouched.
    QStringList to = Recipient, cc = CC, bcc = BCC;
    QList<Contact> contacts;
    try {
        contacts = ns_->contacts();
    } catch (const MailError&) {
        return mapi::MAPI_E_FAILURE;
    }
    if (!addressBook(to, cc, bcc, contacts)) return mapi::MAPI_USER_ABORT;
    Recipient = to;
    CC = cc;
    BCC = bcc;
    return mapi::SUCCESS_SUCCESS;
}

int TEmail::SendMail() {
    // Cleared before logon, so a failed logon leaves it empty; last_ keeps the previous result
    // until submit or an exception.
    lastAddresses_.clear();
    OneOperation op(*this);
    if (op.rc() != mapi::SUCCESS_SUCCESS) return op.rc();
    try {
        OutgoingMessage m;
        m.subject = subject_;
        m.body = Text;
        m.readReceipt = Acknowledge;
        m.extraHeaders = extraHeaders;
        m.envelopeFrom = envelopeFrom;
        static const QMimeDatabase mimeTypes;
        for (const QString& path : Attachment) {
            // Attachments are checked before any recipient is resolved, so a missing file returns
            // before any chooseRecipient dialog opens.
            if (!QFileInfo(path).isFile()) return mapi::MAPI_E_ATTACHMENT_NOT_FOUND;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return mapi::MAPI_E_ATTACHMENT_OPEN_FAILURE;
            AttachmentData a;
            a.fileName = QFileInfo(path).fileName();
            a.mimeType = mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
            a.data = f.readAll();
            if (f.error() != QFileDevice::NoError) return mapi::MAPI_E_ATTACHMENT_OPEN_FAILURE;
            m.attachments.append(a);
        }
        const struct {
            const QStringList* texts;
            QList<Mailbox>* target;
        } classes[] = {{&Recipient, &m.to}, {&CC, &m.cc}, {&BCC, &m.bcc}};
        for (const auto& c : classes)
            for (const QString& text : *c.texts) {
                if (text.trimmed().isEmpty()) continue;
                if (const std::optional<Mailbox> box = resolveWithRetry(*ns_, text)) {
                    c.target->append(*box);
                    // Keyed by the text as given, so a repeated text keeps its last resolution.
                    lastAddresses_.insert(text, box->address);
                }
            }
        if (m.to.isEmpty() && m.cc.isEmpty() && m.bcc.isEmpty()) {
            // No recipient resolved: the mail program would open its own addressing dialog.
            if (!addressBook) return mapi::MAPI_E_UNKNOWN_RECIPIENT;
            QStringList to, cc, bcc;
            // The dialog starts from empty lists, and what it returns is not written back into
            // Recipient, CC or BCC.
            if (!addressBook(to, cc, bcc, ns_->contacts())) return mapi::MAPI_USER_ABORT;
            for (const QString& t : to)
                if (const auto b = resolveWithRetry(*ns_, t)) m.to.append(*b);
            for (const QString& t : cc)
                if (const auto b = resolveWithRetry(*ns_, t)) m.cc.append(*b);
            for (const QString& t : bcc)
                if (const auto b = resolveWithRetry(*ns_, t)) m.bcc.append(*b);
            if (m.to.isEmpty() && m.cc.isEmpty() && m.bcc.isEmpty()) return mapi::MAPI_E_UNKNOWN_RECIPIENT;
        }
        last_ = ns_->submit(m);
        if (last_.ok) return mapi::SUCCESS_SUCCESS;
        // These two transport codes become MAPI_E_LOGON_FAILURE; every other failed submit gives
        // MAPI_E_FAILURE.
        if (last_.curlCode == 67 || last_.smtpCode == 535) return mapi::MAPI_E_LOGON_FAILURE;
        return mapi::MAPI_E_FAILURE;
    } catch (const MailError& e) {
        // The previous result is dropped, leaving only the error text.
        last_ = SendResult{};
        last_.error = e.message();
        return mapi::MAPI_E_FAILURE;
    }
}

}  // namespace mv::mail
