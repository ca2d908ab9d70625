#pragma once
// How a built message leaves: SMTP submission through libcurl, a sendmail-compatible program, or
// (with no transport configured) delivery into the Outbox folder. One transport object is one
// connection for a run: an SMTP transport keeps its connection between messages.
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/mail/MailProfile.h"

namespace mv {
class Clock;
}

namespace mv::mail {

class BuiltMessage;
class MailSystem;

struct SendResult {
    bool ok = false;
    // Worth trying again later (a 4xx reply, a lost connection, EX_TEMPFAIL).
    bool temporary = false;
    int curlCode = 0;
    long smtpCode = 0;
    QString error;  // for the operator; never holds a password
    // Recipients the server refused for good while it accepted the others (who got the message),
    // and the server's reply to each, in the same order.
    QStringList refused;
    QStringList refusedReplies;
    // The envelope recipients the message was handed over for (To, Cc and Bcc, each once).
    QStringList recipients;
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual SendResult send(const BuiltMessage& message) = 0;
};

// The transport of the profile; outboxDir is the Maildir that keeps mail when there is none
// (its messages dated by the clock, which must outlive the transport). A real transport's copies
// of sent messages join system's held groups while it holds them (MailSystem::holdSentCopies).
std::unique_ptr<Transport> makeTransport(const MailProfile& profile, const QString& outboxDir,
                                         const Clock& clock, MailSystem* system = nullptr);

// Runs the operator's PasswordCommand through /bin/sh and gives its first output line. Throws
// MailError (whose text never holds the output) when it fails.
QByteArray runPasswordCommand(const QString& command);

}  // namespace mv::mail
