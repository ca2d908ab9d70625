#pragma once
// Variable envelope return paths: each message of a mailing goes out with the recipient written
// into its envelope sender (lists+ann=example.com@example.org for ann@example.com and the list's
// address lists@example.org), so that a failure notice that comes back to that address names the
// recipient that failed whatever its text says. The mailbox must take plus-addresses.
#include <QString>
#include <optional>

namespace mv::mail {

// The return path for that recipient, or empty when the recipient cannot be carried (its local
// part holds what a plain local part may not, or the result's local part would pass the 64
// characters a server must accept): then the list's own address is the return path.
QString verpAddress(const QString& listAddress, const QString& recipient);

// The recipient a return path stands for, when it is one the list's address made (its local part
// and domain compared without regard to letter case); nothing otherwise.
std::optional<QString> verpRecipient(const QString& listAddress, const QString& returnPath);

}  // namespace mv::mail
