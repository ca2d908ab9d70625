#pragma once
#include <QString>
#include <stdexcept>

namespace mv::engine {

// Engine error codes the program looks at.
constexpr int kAccessDenied = 11013;  // the table is held by another copy (exclusive lock)
constexpr int kTableLocked = 10241;   // a shared lock could not be had within the retries
constexpr int kNotATable = 12036;     // the file is not an entry table (no SQLite file, wrong layout)
constexpr int kKeyViolation = 9729;   // a unique key already holds the value
constexpr int kGeneralError = 10000;
constexpr int kConnectionFailed = 10050;  // a database server cannot be reached or refused the login

class EngineError : public std::runtime_error {
public:
    EngineError(int code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
    int code() const { return code_; }
    const QString& message() const { return message_; }

private:
    int code_;
    QString message_;
};

}  // namespace mv::engine
