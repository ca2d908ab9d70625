#pragma once
// What stands of the sending, for the operator before a mailing and for mailvane-cli status: the
// last mailing's record (sent, refused with the server's reply, not yet sent) and each transport
// account's use of its windows, one line each.
#include <QStringList>

namespace mv::mail {
class MailSystem;
struct MailProfile;
}  // namespace mv::mail

namespace mv {

// The last mailing of the record file (journalFile; empty or missing: none).
QStringList mailingStatus(const QString& journalFile);
// Each account of the profile in order: its limits and the messages of its windows now.
QStringList accountsStatus(const mail::MailProfile& profile, mail::MailSystem& mail);

}  // namespace mv
