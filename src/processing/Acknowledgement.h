#pragma once
// Acknowledgement messages: after insertentry has applied a request read from the mailbox, the
// owner of the address is told what happened, through the Simple MAPI component when
// UseExternalMAPI is on, else through a CDO session. Every send that reaches a transport leaves
// one line in the activity log. Every acknowledgement says it is an automatic answer
// (Auto-Submitted: auto-replied), so that other automatic responders do not answer it. During a
// check whose transport failed, the message is kept in the Outbox and the log line says so.
#include <QString>
#include <memory>

namespace mv {

struct ProcessingContext;
namespace mail {
class MailSystem;
class TEmail;
namespace cdo {
class Session;
}
}  // namespace mail

// Sends the acknowledgement text to the address, unless the SendAcknowledgement setting is off
// or the address is not valid (validemailaddress without the exception patterns). The message
// leaves through the run's mail system, in a session of its own.
void SendAcknowledgement(ProcessingContext& ctx, mail::MailSystem& mail, const QString& address,
                         const QString& text);

// The acknowledgements of one check: one session, opened at the first acknowledgement and kept
// to the end, so that they share one transport connection and one password look-up.
class AcknowledgementSession {
public:
    AcknowledgementSession(ProcessingContext& ctx, mail::MailSystem& mail);
    ~AcknowledgementSession();
    AcknowledgementSession(const AcknowledgementSession&) = delete;
    AcknowledgementSession& operator=(const AcknowledgementSession&) = delete;

    // What SendAcknowledgement does, in this session.
    void send(const QString& address, const QString& text);
    // Another message of the list's own to one address (the question that asks a new subscriber
    // to confirm), whatever the SendAcknowledgement setting, by the same transport and with the
    // same log lines, which name it by kind ("Successful send of Confirmation e-mail to ...").
    void sendMessage(const QString& kind, const QString& address, const QString& subject, const QString& body);

private:
    void sendCdo(const QString& kind, const QString& address, const QString& subject, const QString& body);
    void sendMapi(const QString& kind, const QString& address, const QString& subject, const QString& body);
    ProcessingContext& ctx_;
    mail::MailSystem& mail_;
    std::unique_ptr<mail::cdo::Session> cdo_;
    std::unique_ptr<mail::TEmail> mapi_;
};

// The body: the header lines, an empty line, the text, an empty line, the footer lines; every
// line ended by CR LF.
QString acknowledgementBody(const ProcessingContext& ctx, const QString& text);

}  // namespace mv
