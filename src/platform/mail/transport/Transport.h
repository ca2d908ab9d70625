#pragma once
// How a built message leaves: SMTP submission through libcurl, a sendmail-compatible program, or
// (with no transport configured) delivery into the Outbox folder. One transport object is one
// connection for a run: an SMTP transport keeps its connection between messages.
//
// While a check keeps what it cannot send (MailSystem::keepUnsent), a real transport that fails
// to take a message leaves it in the Outbox folder of the first store, marked as unsent, and
// deliverUnsent sends such messages later.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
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
    // The transport could not take the message at all: no connection or no answer, a login or
    // TLS refused, a server that closes or asks to come back later, a mail program that could
    // not run or did not say what the server answered. The next message would fare no better.
    bool unreachable = false;
    // The whole message is to come back later (421, 454, EX_TEMPFAIL); nobody was refused.
    bool later = false;
    // Not sent but kept in the Outbox for a later delivery (see MailSystem::keepUnsent): ok is
    // set, and error says why the message was not sent.
    bool kept = false;
    int curlCode = 0;
    long smtpCode = 0;
    QString error;  // for the operator; never holds a password
    // Recipients the server refused for good while it accepted the others (who got the message),
    // and the server's reply to each, in the same order.
    QStringList refused;
    QStringList refusedReplies;
    // The envelope recipients the message was handed over for (To, Cc and Bcc, each once).
    QStringList recipients;
    // The transport account that sent it, or that last failed it (MailProfile's label).
    QString account;
    // Every account has reached a limit of its windows: nothing was tried. opensAt is when the
    // earliest has room again, opensAccount which one that is. (temporary and unreachable are
    // set too: whatever keeps unsent mail keeps this message.)
    bool full = false;
    QDateTime opensAt;
    QString opensAccount;
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual SendResult send(const BuiltMessage& message) = 0;
};

// The transport of the profile: its accounts in order, each message through the first with room
// in its limits (counted in the system's SendCounts), an account that cannot be reached or asks to
// wait rested while the next is tried; outboxDir is the Maildir that keeps mail when there is none
// (its messages dated by the clock, which must outlive the transport). A real transport's copies
// of sent messages join system's held groups while it holds them (MailSystem::holdSentCopies).
std::unique_ptr<Transport> makeTransport(const MailProfile& profile, const QString& outboxDir,
                                         const Clock& clock, MailSystem* system = nullptr);

// Delivers the messages a check kept in the Outbox folder of the profile's first store
// (MailSystem::keepUnsent) through the profile's transport, oldest first, giving one line for the
// operator per message to log. A message leaves the Outbox only once the transport took it, or
// refused it for good; one the server puts off stays for the next time, and the first that meets
// an unreachable transport ends the delivery (the rest stay too; within a check that keeps
// unsent messages, the check's own messages are then kept without trying the transport again).
// Does nothing without a transport, where the Outbox is where mail is kept, or while another
// program delivers them. Returns the number sent.
int deliverUnsent(MailSystem& system, const MailProfile& profile,
                  const std::function<void(const QString&)>& log);

// Tests the transport's SMTP server as a send would connect to it (TLS with checked
// certificates, the sign-in when a User is set), with NOOP in place of a message, and gives the
// server's replies, one line each; sign-in challenges are left out and the secret never shows.
// Throws MailError saying what failed and the server's last reply.
QStringList greetSmtpServer(const TransportConfig& config);

// Runs the operator's PasswordCommand through /bin/sh and gives its first output line. Throws
// MailError (whose text never holds the output) when it fails.
QByteArray runPasswordCommand(const QString& command);
// Overwrites a secret's bytes (in a way the compiler keeps) and empties it.
void wipe(QByteArray& secret);

}  // namespace mv::mail
