#pragma once
// A store kept as a Maildir tree on disk (see StoreKind.h): folders are directories in the
// store's layout, items are message files named by their unique name (the EntryID), and a
// folder's items are ordered by sent time, then unique name.
#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/mail/MailProfile.h"
#include "platform/mail/StoreKind.h"

namespace mv::mail {

class MailSystem;

// The Maildir store of config. makeRoot: the store's directory is made on first use (the
// default store); else a directory that does not exist is an error, not an empty store that a
// later folder creation would make silently.
std::shared_ptr<StoreKind> makeMaildirStore(MailSystem& system, const StoreConfig& config, bool makeRoot);

// Reads a whole message file: a regular file only, opened without blocking. False when it
// cannot be read.
bool readMessageFile(const QString& path, QByteArray& out);

}  // namespace mv::mail
