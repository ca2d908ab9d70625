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
    bool isReport = false;  // a multipart/report with a delivery-status part was found
    QList<DeliveryStatus> recipients;

    // Recipients whose delivery failed for good, for a reason of theirs (not 5.7.x).
    QStringList failed() const;
    // Failed recipients with a 5.7.x status: refused for policy or security reasons, which
    // blame the sending side's own set-up rather than the member.
    QStringList blamedOnSender() const;
};

// Reads the message's delivery report, if it has one (never throws).
DeliveryReport readDeliveryReport(const QByteArray& raw);

// The lines of a plain-text failure notice's report part: the body's lines up to the line that
// opens the copy of the returned message (the markers of the common mail servers, or the first
// header block quoted after a blank line). The whole body when no such line is found.
QStringList reportPartLines(const QStringList& bodyLines);

}  // namespace mv::mail
