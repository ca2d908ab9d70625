#include "processing/Acknowledgement.h"

#include "app/App.h"
#include "platform/mail/CdoSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/SimpleMapi.h"
#include "processing/AddressRules.h"

namespace mv {

namespace {
const QString kSuccess = QStringLiteral("Successful send of Acknowledgement e-mail to ");
const QString kError = QStringLiteral("Error sending Acknowledgement e-mail to ");
}  // namespace

QString acknowledgementBody(const App& app, const QString& text) {
    const QString crlf = QStringLiteral("\r\n");
    QString body;
    for (const QString& line : app.lists.ackHeader) body += line + crlf;
    body += crlf;
    body += text + crlf;
    body += crlf;
    for (const QString& line : app.lists.ackFooter) body += line + crlf;
    return body;
}

void SendAcknowledgement(App& app, const QString& address, const QString& text) {
    if (!app.settings.SendAcknowledgement || !validemailaddress(app, address, false)) return;
    if (!app.settings.UseExternalMAPI) {
        CDOSendAcknowledgement(app, address, text);
        return;
    }
    // Simple MAPI. Any failure other than the send's own result is swallowed.
    try {
        mail::TEmail email(app.ctx.programFolder);
        email.Clear();
        email.Recipient.append(address);
        email.Text = acknowledgementBody(app, text);
        email.setSubject(app.settings.AcknowledgementSubject);
        const int rc = email.SendMail();
        if (rc != mail::mapi::SUCCESS_SUCCESS) {
            app.ui.prompter.ask(ui::Icon::Error, QStringLiteral("MAPI Sendmail failed"), ui::Buttons::Abort);
            app.AddToLog(kError + address);
        } else {
            app.AddToLog(kSuccess + address);
        }
        email.Clear();
    } catch (const std::exception&) {
    }
}

void CDOSendAcknowledgement(App& app, const QString& address, const QString& text) {
    try {
        mail::cdo::Session session(app.ctx.programFolder);
        session.Logon(QString(), QString(), false, false, 0);
        std::shared_ptr<mail::cdo::Message> message = session.Outbox().Messages().Add();
        message->Subject = app.settings.AcknowledgementSubject;
        message->Text = acknowledgementBody(app, text);
        std::shared_ptr<mail::cdo::Recipient> recipient = message->Recipients().Add();
        if (!app.settings.AlwaysResolveAddresses && address.contains(QLatin1Char('@'))) {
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
        app.AddToLog((sent ? kSuccess : kError) + address);
        session.Logoff();
    } catch (const std::exception&) {
        app.ui.prompter.error(
            QStringLiteral("MAPI Sending Error.  Go to Advanced options and select the 'Use External MAPI' "
                           "sending option."));
    }
}

}  // namespace mv
