#pragma once
// Mail loops: an automatic answer must never be sent to a message that is itself automatic
// (RFC 3834), or two automatic responders answer each other for ever.
#include <QByteArray>
#include <QString>

namespace mv::mail {

// The header our automatic answers carry.
inline constexpr const char* kAutoSubmittedHeader = "Auto-Submitted";
inline constexpr const char* kAutoReplied = "auto-replied";

// Why no automatic answer may go to this message, or empty when one may: an Auto-Submitted
// header other than "no", Precedence bulk, junk or list, an empty return path, or a
// MAILER-DAEMON or postmaster sender. Reads the header block only; never throws.
QString automaticMessageReason(const QByteArray& raw);

}  // namespace mv::mail
