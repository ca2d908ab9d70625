/*
 * Sends acknowledgements and the list's other messages to one address and logs the result of each.
 * SendAcknowledgement wraps a one-shot AcknowledgementSession. send checks the setting and the
 * address, builds the body and hands off to sendMessage, which picks Simple MAPI or CDO by
 * UseExternalMAPI. Each transport object is created on first use, reused for later sends in the
 * session, and logged off by the destructor.
 */
#include "processing/Acknowledgement.h"

#include "platform/mail/AutoReply.h"
#include "platform/mail/CdoSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SimpleMapi.h"
#include "processing/AddressRules.h"
#include "processing/ProcessingContext.h"

namespace mv {

namespace {
const QString kAcknowledgement = QStringLiteral("Acknowledgement");
QString successLine(const QString& kind, const QString& address) {
    return QStringLiteral("Successful send of ") + kind + QStringLiteral(" e-mail to ") + address;
}
QString errorLine(const QString& kind, const QString& address) {
    return QStringLiteral("Error sending ") + kind + QStringLiteral(" e-mail to ") + address;
}
// The transport failed during a check: the message waits in the Outbox (see MailSystem::keepUnsent).
QString keptLine(const QString& kind, const QString& address) {
    return QStringLiteral("%1 e-mail to %2 kept in the Outbox for the next check or mailing").arg(kind, address);
}

// Assigned to extraHeaders on both transports, so MAPI and CDO messages carry the same marker.
QList<QPair<QByteArray, QString>> automaticAnswerHeaders() {
    return {{QByteArray(mail::kAutoSubmittedHeader), QString::fromLatin1(mail::kAutoReplied)}};
}
}  // namespace

// With header lines ["A"], no footer lines and text "T", the result is "A\r\n\r\nT\r\n\r\n". Empty
// header lists leave the body starting with CR LF.
QString acknowledgementBody(const ProcessingContext& ctx, const QString& text) {
    const QString crlf = QStringLiteral("\r\n");
    QString body;
    for (const QString& line : ctx.lists.ackHeader) body += line + crlf;
    body += crlf;
    body += text + crlf;
    body += crlf;
    for (const QString& line : ctx.lists.ackFooter) body += line + crlf;
    return body;
}

void SendAcknowledgement(ProcessingContext& ctx, mail::MailSystem& mail, const QString& address,
                         const QString& text) {
    AcknowledgementSession session(ctx, mail);
    session.send(address, text);
}

AcknowledgementSession::AcknowledgementSession(ProcessingContext& ctx, mail::MailSystem& mail)
    : ctx_(ctx), mail_(mail) {}

// Logoff may throw, and an exception must not escape a destructor, so all of them are swallowed
// here. Only sessions still logged on are logged off.
AcknowledgementSession::~AcknowledgementSession() {
    try {
        if (cdo_ && cdo_->loggedOn()) cdo_->Logoff();
        if (mapi_ && mapi_->loggedOn()) mapi_->Logoff();
    } catch (...) {
    }
}

void AcknowledgementSession::send(const QString& address, const QString& text) {
    // Both tests run before any session is opened, so a rejected address never starts a transport.
    if (!ctx_.settings.SendAcknowledgement || !validemailaddress(ctx_.settings, ctx_.lists.except, address, false))
        return;
    sendMessage(kAcknowledgement, address, ctx_.settings.AcknowledgementSubject, acknowledgementBody(ctx_, text));
}

void AcknowledgementSession::sendMessage(const QString& kind, const QString& address, const QString& subject,
                                         const QString& body) {
    if (ctx_.settings.UseExternalMAPI) sendMapi(kind, address, subject, body);
    else sendCdo(kind, address, subject, body);
}

void AcknowledgementSession::sendMapi(const QString& kind, const QString& address, const QString& subject,
                                      const QString& body) {
    // Simple MAPI. Any failure other than the send's own result is swallowed.
    try {
        if (!mapi_) {
            mapi_ = std::make_unique<mail::TEmail>(mail_);
            // Logged on for the session's life; a failed logon is met again by SendMail.
            mapi_->Logon();
        }
        mail::TEmail& email = *mapi_;
        // Clearing first drops the previous send's recipient and text, because the same TEmail
        // serves every message in the session.
        email.Clear();
        email.extraHeaders = automaticAnswerHeaders();
        email.Recipient.append(address);
        email.Text = body;
        email.setSubject(subject);
        const int rc = email.SendMail();
        // A failed send shows a modal box before logging the error line. On success, the kept line
        // is logged when the transport held the message in the Outbox.
        if (rc != mail::mapi::SUCCESS_SUCCESS) {
            ctx_.ui.prompter.ask(ui::Icon::Error, QStringLiteral("MAPI Sendmail failed"), ui::Buttons::Abort);
            ctx_.AddToLog(errorLine(kind, address));
        } else {
            ctx_.AddToLog(email.lastResult().kept ? keptLine(kind, address) : successLine(kind, address));
        }
        email.Clear();
    } catch (const std::exception&) {
    }
}

void AcknowledgementSession::sendCdo(const QString& kind, const QString& address, const QString& subject,
                                     const QString& body) {
    try {
        // A session whose logon did not hold is replaced rather than reused.
        if (!cdo_ || !cdo_->loggedOn()) {
            cdo_ = std::make_unique<mail::cdo::Session>(mail_);
            cdo_->Logon(QString(), QString(), false, false, 0);
        }
        std::shared_ptr<mail::cdo::Message> message = cdo_->Outbox().Messages().Add();
        message->Subject = subject;
        message->Text = body;
        message->extraHeaders = automaticAnswerHeaders();
        std::shared_ptr<mail::cdo::Recipient> recipient = message->Recipients().Add();
        if (!ctx_.settings.AlwaysResolveAddresses && address.contains(QLatin1Char('@'))) {
            recipient->Address = address;
        } else {
            recipient->Name = address;
            recipient->Resolve();
        }
        message->Update();
        bool sent = true;
        // Only a MailError from Send counts as a failed send. It is logged and the session is
        // kept. Any other exception goes to the outer handler.
        try {
            message->Send();
        } catch (const mail::MailError&) {
            sent = false;
        }
        if (sent && message->lastResult().kept)
            ctx_.AddToLog(keptLine(kind, address));
        else
            ctx_.AddToLog(sent ? successLine(kind, address) : errorLine(kind, address));
    } catch (const std::exception&) {
        // Dropping the session makes the next send log on afresh. No log line is written for this
        // address.
        cdo_.reset();
        ctx_.ui.prompter.error(
            QStringLiteral("MAPI Sending Error.  Go to Advanced options and select the 'Use External MAPI' "
                           "sending option."));
    }
}

}  // namespace mv
