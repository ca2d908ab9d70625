#pragma once
// Acknowledgement messages: after insertentry has applied a request read from the mailbox, the
// owner of the address is told what happened, through the Simple MAPI component when
// UseExternalMAPI is on, else through a CDO session. Every send that reaches a transport leaves
// one line in the activity log.
#include <QString>

namespace mv {

struct ProcessingContext;
namespace mail {
class MailSystem;
}

// Sends the acknowledgement text to the address, unless the SendAcknowledgement setting is off
// or the address is not valid (validemailaddress without the exception patterns). The message
// leaves through the run's mail system.
void SendAcknowledgement(ProcessingContext& ctx, mail::MailSystem& mail, const QString& address,
                         const QString& text);
// The CDO transport of SendAcknowledgement.
void CDOSendAcknowledgement(ProcessingContext& ctx, mail::MailSystem& mail, const QString& address,
                            const QString& text);

// The body: the header lines, an empty line, the text, an empty line, the footer lines; every
// line ended by CR LF.
QString acknowledgementBody(const ProcessingContext& ctx, const QString& text);

}  // namespace mv
