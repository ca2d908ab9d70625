#pragma once
// What a returned-mail notice says failed. A machine-readable delivery report (RFC 3464:
// multipart/report; report-type=delivery-status) names each recipient with its action and
// status; an older plain-text notice has a report part above the copy of the returned message.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mv::mail {

struct DeliveryStatus {
    QString recipient;  // Original-Recipient, else Final-Recipient, without its address type
    QString action;     // lower case: failed, delayed, delivered, relayed, expanded
    QString status;     // e.g. 5.1.1
};

struct DeliveryReport {
    // A returned-mail notice: a delivery report (a delivery-status part, also in a forwarded
    // message), a mail system's notice in one of the common plain-text forms, or a notice sent to
    // a return path that carries its recipient. A delay warning is one too, naming no failure.
    bool isReport = false;
    QList<DeliveryStatus> recipients;

    // Recipients whose delivery failed for good, for a reason of theirs (not 5.7.x).
    QStringList failed() const;
    // Failed recipients with a 5.7.x status: refused for policy or security reasons, which
    // blame the sending side's own set-up rather than the member.
    QStringList blamedOnSender() const;
};

// Reads the message as a returned-mail notice, if it is one (never throws). The list's address
// is never counted, nor a return path it made, a mail system's address, the notice's sender or
// the returned message's; a notice sent to a return path made from it for one recipient names
// that recipient alone.
DeliveryReport readDeliveryReport(const QByteArray& raw, const QString& listAddress = QString());

// True when the message's header block says that it was sent to a return path that the list's
// address made for one recipient (To, Delivered-To, X-Original-To or Envelope-To).
bool sentToReturnPath(const QByteArray& raw, const QString& listAddress);

// The lines of a plain-text failure notice's report part: the body's lines up to the line that
// opens the copy of the returned message (the markers of the common mail servers, or the first
// header block quoted after a blank line). The whole body when no such line is found.
QStringList reportPartLines(const QStringList& bodyLines);

}  // namespace mv::mail
