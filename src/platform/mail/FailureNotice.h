#pragma once
// Failure notices that are not delivery reports: the plain texts in which mail servers and
// providers say that a message could not be delivered. Each server has its own wording, but they
// share a few shapes: a sentence that opens the list of failed recipients ("The following
// address(es) failed:", "was not delivered to:", "Delivery has failed to these recipients or
// groups:"), recipients written first on their line ("<gone@example.com>:"), labelled ones
// ("Recipient address: ..."), and one named in a sentence ("Your message to ... couldn't be
// delivered"). Everything else a notice holds (its advice, the postmaster to write to, the
// session transcript) names no failed recipient.
#include <QString>
#include <QStringList>

namespace mv::mail {

struct FailureNoticeText {
    enum class Kind {
        Unknown,  // no failed recipient named, and no sign of a delay
        Failure,  // delivery failed for good to the recipients named
        Delay,    // a warning only: delivery goes on being tried, nothing failed yet
    };
    Kind kind = Kind::Unknown;
    QStringList failed;  // as written, each once (letter case ignored), in the order found
};

// Reads the notice's own text (its subject and the lines above the returned message).
FailureNoticeText readFailureNoticeText(const QString& subject, const QStringList& lines);

// True when a subject reads like a failure notice's, in the wordings of common servers.
bool isFailureNoticeSubject(const QString& subject);

// The local part of a mail system's own mailbox (MAILER-DAEMON, postmaster and the like), which
// is never a member that failed.
bool isMailSystemAddress(const QString& address);

// Every mail address written in the text, in the order found.
QStringList addressesIn(const QString& text);

}  // namespace mv::mail
