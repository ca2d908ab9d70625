/*
 * Sends one composed message at a time by either of two mail paths: the TEmail component when
 * UseExternalMAPI is set, otherwise a CDO session that is opened lazily and kept across the
 * messages of a run. SendMail builds the body from salutation, text and signature, then
 * dispatches. Each path returns a MessageOutcome with the sent flag, the addresses the recipients
 * resolved to, the transport result and the reply text. Send failures go through failed(), which
 * prompts only for failures that are neither a full account nor throttling. sendlog collects the
 * SEND OK and SEND FAILURE lines and, in debug mode, recipient details; endRun, also called from
 * the destructor, ends the CDO session.
 */
#include "sending/MessageWays.h"

#include <QUrl>

#include "platform/mail/CdoSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailProfile.h"
#include "platform/mail/MessageBuilder.h"
#include "platform/mail/SimpleMapi.h"

namespace mv {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The address a recipient's address text stands for ("SMTP:a@b", "Name <a@b>": a@b).
QString plainAddress(const QString& text) {
    // Example: " smtp: a@b " becomes "a@b". Text that is not a plain address is parsed as a single
    // mailbox; if that parse fails, the trimmed text is returned as it is.
    QString a = text.trimmed();
    if (a.startsWith(QLatin1String("SMTP:"), Qt::CaseInsensitive)) a = a.mid(5).trimmed();
    if (!mail::isPlainAddress(a))
        if (const std::optional<mail::Mailbox> box = mail::singleMailbox(a)) return box->address;
    return a;
}
}  // namespace

void greetingFix(QString& greeting) {
    // Appends one space unless the greeting is empty or already ends in one, so "Dear" plus the
    // name "Ann" gives "Dear Ann" followed by CR LF in Salutation.
    if (!greeting.isEmpty() && !greeting.endsWith(QLatin1Char(' '))) greeting += QLatin1Char(' ');
}

QString Salutation(const Composition& c, const QString& name) {
    // The salutation needs both the checked and the enabled flags and a non-empty name; otherwise
    // it contributes nothing to the body.
    if (!c.salutationChecked || !c.salutationEnabled || name.isEmpty()) return QString();
    return c.greeting + name + kCrLf;
}

QString messageBody(const Composition& c, const QString& name, bool signaturePrior, const QString& signature) {
    // When signaturePrior is true, the signature is left out of the body; otherwise it follows the
    // text after a CR LF.
    if (signaturePrior) return Salutation(c, name) + c.text;
    return Salutation(c, name) + c.text + kCrLf + signature;
}

QString listUnsubscribeValue(const QString& listAddress, const QString& word, const QString& category) {
    // Example: list "l@x", word "unsubscribe", category "News" gives
    // "<mailto:l@x?subject=unsubscribe%20News>". An empty category leaves just the word.
    const QString subject = category.isEmpty() ? word : word + QLatin1Char(' ') + category;
    return QStringLiteral("<mailto:%1?subject=%2>")
        .arg(listAddress, QString::fromLatin1(QUrl::toPercentEncoding(subject)));
}

bool isThrottled(const mail::SendResult& r) {
    // Only a failed result counts; a successful one is never throttled, whatever its code.
    return !r.ok && (r.later || r.smtpCode == 421 || r.smtpCode == 454);
}

MessageWays::MessageWays(mail::MailSystem& mail, const Settings& settings, ui::Prompter& prompter, bool debugMode)
    : mail_(mail),
      settings_(settings),
      prompter_(prompter),
      debug_(debugMode),
      email_(std::make_unique<mail::TEmail>(mail)) {}

MessageWays::~MessageWays() { endRun(); }

void MessageWays::logonAtCreate() {
    if (settings_.UseExternalMAPI && email_->Logon() != mail::mapi::SUCCESS_SUCCESS)
        prompter_.error(QStringLiteral("MAPI Logon failed"));
}

void MessageWays::logoffAtDestroy() {
    if (settings_.UseExternalMAPI && email_->loggedOn() && email_->Logoff() != mail::mapi::SUCCESS_SUCCESS)
        prompter_.error(QStringLiteral("MAPI Logoff failed"));
}

QString MessageWays::entryRule(const QString& text) {
    if (text.isEmpty()) return QString();
    // Addresses are passed through, cut to 255 characters, either with external MAPI or when the
    // text has an '@' and resolution is not forced; everything else is resolved by name through
    // the component.
    if (settings_.UseExternalMAPI || (!settings_.AlwaysResolveAddresses && text.contains(QLatin1Char('@'))))
        return text.left(255);
    return email_->ResolveName(text);
}

void MessageWays::debugLines(const QStringList& lines) {
    if (debug_) sendlog += lines;
}

void MessageWays::sendFailure() {
    sendlog << QString() << QStringLiteral("SEND FAILURE");
    // Offers only an Abort button.
    prompter_.ask(ui::Icon::Error, QStringLiteral("MAPI Sendmail failed"), ui::Buttons::Abort);
}

MessageOutcome MessageWays::failed(MessageOutcome out) {
    // A server that asks to wait, or accounts at their limits, show nothing: the run waits and
    // tries the message again.
    out.full = out.result.full;
    // A full account takes precedence, so it is never also marked throttled.
    out.throttled = !out.full && isThrottled(out.result);
    if (!out.throttled && !out.full) sendFailure();
    return out;
}

MessageOutcome MessageWays::SendMail(const Composition& c, const QStringList& bcc, const QString& name,
                                     bool signaturePrior, const QString& signature) {
    const QString body = messageBody(c, name, signaturePrior, signature);
    return settings_.UseExternalMAPI ? ExternalSend(c, bcc, body) : CDOSend(c, bcc, body);
}

void MessageWays::holdSentCopies(bool on) { mail_.holdSentCopies(on); }

void MessageWays::holdSentOutbox(bool on) { mail_.holdSentOutbox(on); }

void MessageWays::releaseSentOutbox() { mail_.releaseSentOutbox(); }

bool MessageWays::sentOutboxHeld() const { return mail_.sentOutboxHeld(); }

void MessageWays::deliverUnsent() {
    try {
        const mail::MailProfile profile =
            mail::MailProfile::load(mail_.programFolder(), mail_.configFolder());
        // Each progress line of the delivery is appended to sendlog.
        mail::deliverUnsent(mail_, profile, [this](const QString& line) { sendlog << line; });
    } catch (const mail::MailError&) {
        // A profile that cannot be read fails the run's first message, which says why.
    }
}

void MessageWays::endRun() {
    // Logoff errors are swallowed, and the session is dropped in every case, so the next CDOSend
    // opens a fresh one.
    if (cdo_ && cdo_->loggedOn()) {
        try {
            cdo_->Logoff();
        } catch (const mail::MailError&) {
        }
    }
    cdo_.reset();
}

MessageOutcome MessageWays::CDOSend(const Composition& c, const QStringList& bcc, const QString& body) {
    namespace cdo = mail::cdo;
    MessageOutcome out;
    debugLines({QString(), QString(), QStringLiteral("Sending Message:")});
    std::shared_ptr<cdo::Message> msg;
    try {
        if (!cdo_ || !cdo_->loggedOn()) {
            cdo_ = std::make_unique<cdo::Session>(mail_);
            cdo_->Logon();
        }
        msg = cdo_->Outbox().Messages().Add();
        msg->Subject = c.subject;
        msg->Text = body;
        msg->extraHeaders = c.extraHeaders;
        msg->envelopeFrom = c.envelopeFrom;
        const struct {
            const QStringList* texts;
            int type;
            QString label;
        } groups[] = {{&c.to, cdo::CdoTo, QStringLiteral("To:")},
                      {&c.cc, cdo::CdoCc, QStringLiteral("CC:")},
                      {&bcc, cdo::CdoBcc, QStringLiteral("BCC:")}};
        for (const auto& g : groups) {
            for (const QString& text : *g.texts) {
                auto r = msg->Recipients().Add();
                // To is the recipient's default type, so only CC and BCC are set explicitly.
                if (g.type != cdo::CdoTo) r->Type = g.type;
                // Resolve can throw MailError for an unknown name; the catch below then abandons
                // the whole message.
                if (!settings_.AlwaysResolveAddresses && text.contains(QLatin1Char('@'))) {
                    r->Address = text;
                } else {
                    r->Name = text;
                    r->Resolve();
                }
                // The map is keyed by the text as entered and holds the address CDO ended up with.
                out.addresses.insert(text, plainAddress(r->Address));
                debugLines({QString(), g.label, text});
            }
        }
        for (const QString& path : c.attachments) {
            auto a = msg->Attachments().Add();
            a->Position = -1;
            a->Type = cdo::CdoFileData;
            a->ReadFromFile(path);
            a->Source = path;
        }
        msg->Update();
    } catch (const mail::MailError& e) {
        out.reply = e.message();
        prompter_.error(QStringLiteral(
            "MAPI Sending Error.  Go to Advanced options and select the 'Use External MAPI' sending option."));
        return out;
    }
    try {
        msg->Send();
    } catch (const mail::MailError& e) {
        // The result is captured before the session is reset.
        out.result = msg->lastResult();
        out.reply = e.message();
        // The session is released without Logoff; the next message opens a new one.
        cdo_.reset();
        return failed(out);
    }
    out.sent = true;
    out.result = msg->lastResult();
    sendlog << QString() << QStringLiteral("SEND OK");
    return out;
}

MessageOutcome MessageWays::ExternalSend(const Composition& c, const QStringList& bcc, const QString& body) {
    MessageOutcome out;
    debugLines({QString(), QString(), QStringLiteral("Sending Message:")});
    mail::TEmail& e = *email_;
    e.Acknowledge = settings_.Acknowledge;
    e.Recipient.clear();
    e.CC.clear();
    e.BCC.clear();
    e.Attachment.clear();
    e.Recipient = c.to;
    e.CC = c.cc;
    e.BCC = bcc;
    e.Attachment = c.attachments;
    const struct {
        const QStringList* texts;
        QString label;
    } groups[] = {{&c.to, QStringLiteral("To:")}, {&c.cc, QStringLiteral("CC:")}, {&bcc, QStringLiteral("BCC:")}};
    for (const auto& g : groups)
        if (!g.texts->isEmpty()) debugLines(QStringList{QString(), g.label} + *g.texts);
    e.Text = body;
    e.setSubject(c.subject);
    e.extraHeaders = c.extraHeaders;
    e.envelopeFrom = c.envelopeFrom;
    const int rc = e.SendMail();
    // Addresses are taken whether or not the send succeeded.
    out.addresses = e.lastAddresses();
    if (rc != mail::mapi::SUCCESS_SUCCESS) {
        // Only a failure at the transport leaves a fresh result in the component.
        if (rc == mail::mapi::MAPI_E_FAILURE || rc == mail::mapi::MAPI_E_LOGON_FAILURE) {
            out.result = e.lastResult();
            out.reply = out.result.error;
        } else {
            // For other codes the result keeps its default, and the reply just names the code.
            out.reply = QStringLiteral("MAPI error %1").arg(rc);
        }
        return failed(out);
    }
    out.sent = true;
    out.result = e.lastResult();
    sendlog << QString() << QStringLiteral("SEND OK");
    // The component is cleared only after a success.
    e.Clear();
    return out;
}

}  // namespace mv
