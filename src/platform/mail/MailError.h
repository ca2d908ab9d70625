#pragma once
// The failure of a mail-layer member: a folder that cannot be opened, a message that has gone, a
// recipient that cannot be resolved, a transport that refused. Callers catch it at the operation
// that meets it, as they would catch an automation error of the mail client.
#include <QString>
#include <stdexcept>

namespace mv::mail {

class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

}  // namespace mv::mail
