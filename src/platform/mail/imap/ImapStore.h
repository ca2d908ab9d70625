#pragma once
// A store on an IMAP server (see StoreKind.h). Folders come from LIST (the tree split at the
// server's separator, names decoded from modified UTF-7), counts from STATUS, new folders from
// CREATE. A folder's items are its messages by UID, in the order of arrival; UID SEARCH lists
// them and UID FETCH reads them a window at a time (several commands in flight), with
// BODY.PEEK[], so that reading never changes a message. An item's EntryID is
// "imap:UIDVALIDITY:UID": once the server renews a folder, nothing noted for its old messages
// matches a message again.
//
// Marking as read sets \Seen; a removal sets \Deleted and then expunges those UIDs alone (UID
// EXPUNGE), never a bare EXPUNGE, which would also remove what other programs marked. A server
// without UIDPLUS cannot do that: its messages are marked as read and left flagged \Deleted for
// the next expunge, listings leave messages flagged \Deleted out (so none is handled twice), and
// the run's notices say so.
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <memory>

#include "platform/mail/MailProfile.h"
#include "platform/mail/StoreKind.h"

namespace mv::mail {

class MailSystem;

std::shared_ptr<StoreKind> makeImapStore(MailSystem& system, const StoreConfig& config);

// Adds a message to the store's top-level folder of that name (letter case ignored), made when
// missing: the copies the transport keeps (Sent, Outbox). Throws MailError.
void appendToImapFolder(MailSystem& system, const StoreConfig& config, const QString& name,
                        const QByteArray& message, const QByteArrayList& flags);

}  // namespace mv::mail
