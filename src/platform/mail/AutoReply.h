#pragma once
// Mail loops: an automatic answer must never be sent to a message that is itself automatic
// (RFC 3834), or two automatic responders answer each other for ever; and what a list sends on
// says so, so that responders leave it alone.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "platform/mail/Message.h"

namespace mv::mail {

// The header our automatic answers carry.
inline constexpr const char* kAutoSubmittedHeader = "Auto-Submitted";
inline constexpr const char* kAutoReplied = "auto-replied";

// Why no automatic answer may go to this message, or empty when one may: an Auto-Submitted
// header other than "no", Precedence bulk, junk or list, an empty return path, or a
// MAILER-DAEMON or postmaster sender. Reads the header block only; never throws.
QString automaticMessageReason(const QByteArray& raw);

// The List-Id of a list (RFC 2919): a phrase and, in angle brackets, a label made of the category
// (lower-case letters, digits and hyphens; other scripts in their ASCII form) before the list's
// own address with its "@" turned into a dot, e.g. news <news.lists.example.org>. An empty
// category is the entire list: the address alone, with the list's name as the phrase.
QString listIdValue(const QString& category, const Mailbox& list);
// The header fields of a copy that a list sends on to its members: List-Id, and Precedence: list,
// which responders that follow it do not answer.
QList<QPair<QByteArray, QString>> listCopyHeaders(const QString& category, const Mailbox& list);
// The header fields of the operator's bulk mail to the list: the same List-Id, and
// Precedence: bulk.
QList<QPair<QByteArray, QString>> bulkMailHeaders(const QString& category, const Mailbox& list);

}  // namespace mv::mail
