#pragma once
// What the scan knows of the message in hand: its lines, its sender and, once interpreted, the
// change it asks for. Field names follow the scan window's hidden fields.
#include <QString>
#include <QStringList>
#include <optional>

namespace mv {

// The failed recipients of a machine-readable delivery report, when the scan read one.
struct DeliveryFailures {
    // The members whose mail failed for good: each gets one bounce.
    QStringList failed;
    // Recipients refused for a policy or security reason (status 5.7.x): the fault lies with the
    // list's own set-up, not with the member, so they are only logged.
    QStringList blamedOnSender;
};

struct RequestRecord {
    QStringList Memo1;  // line 0 the subject, then the body's lines
    QString edtsubject;
    QString edtdate;
    QString edtsender;      // the sender's address found by the sender look-up
    QString edtsendername;  // the sender's display name
    QString edtemail;       // the target address
    QString edtname;        // the target name
    QString edtcategory;
    bool chkdoadd = false;
    // Set by the scan when it reads the message as a returned-mail notice (delivery reports read,
    // or a notice sent to one of the list's return paths).
    std::optional<DeliveryFailures> report;
    // Set by the scan with the body's report part (the text before the returned message) when
    // delivery reports are read: only addresses there can bounce.
    std::optional<QStringList> reportLines;
};

}  // namespace mv
