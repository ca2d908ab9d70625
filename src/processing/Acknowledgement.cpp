#include "processing/Acknowledgement.h"

#include "processing/ProcessingContext.h"
#include "platform/mail/CdoSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SimpleMapi.h"
#include "processing/AddressRules.h"

namespace mv {

namespace {
const QString kSuccess = QStringLiteral("Successful send of Acknowledgement e-mail to ");
const QString kError = QStringLiteral("Error sending Acknowledgement e-mail to ");
}  // namespace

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
    if (!ctx.settings.SendAcknowledgement || !validemailaddress(ctx.settings, ctx.lists.except, address, false)) return;
    if (!ctx.settings.UseExternalMAPI) {
        CDOSendAcknowledgement(ctx, mail, address, text);
        return;
    }
    // Simple MAPI. Any failure other than the send's own result is swallowed.
    try {
        mail::TEmail email(mail);
        email.Clear();
        email.Recipient.append(address);
        email.Text = acknowledgementBody(ctx, text);
        email.setSubject(ctx.settings.AcknowledgementSubject);
        const int rc = email.SendMail();
        if (rc != mail::mapi::SUCCESS_SUCCESS) {
            ctx.ui.prompter.ask(ui::Icon::Error, QStringLiteral("MAPI Sendmail failed"), ui::Buttons::Abort);
            ctx.AddToLog(kError + address);
        } else {
            ctx.AddToLog(kSuccess + address);
        }
        email.Clear();
    } catch (const std::exception&) {
    }
}

void CDOSendAcknowledgement(ProcessingContext& ctx, mail::MailSystem& mail, const QString& address,
                            const QString& text) {
    try {
        mail::cdo::Session session(mail);
        session.Logon(QString(), QString(), false, false, 0);
        std::shared_ptr<mail::cdo::Message> message = session.Outbox().Messages().Add();
        message->Subject = ctx.settings.AcknowledgementSubject;
        message->Text = acknowledgementBody(ctx, text);
        std::shared_ptr<mail::cdo::Recipient> recipient = message->Recipients().Add();
        if (!ctx.settings.AlwaysResolveAddresses && address.contains(QLatin1Char('@'))) {
            recipient->Address = address;
        } else {
            recipient->Name = address;
            recipient->Resolve();
        }
        message->Update();
        bool sent = true;
        try {
            message->Send();
        } catch (const mail::MailError&) {
            sent = false;
        }
        ctx.AddToLog((sent ? kSuccess : kError) + address);
        session.Logoff();
    } catch (const std::exception&) {
        ctx.ui.prompter.error(
            QStringLiteral("MAPI Sending Error.  Go to Advanced options and select the 'Use External MAPI' "
                           "sending option."));
    }
}

}  // namespace mv
