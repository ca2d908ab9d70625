#pragma once
// The text of a failure as the operator is shown it: the message of our own exception types, else
// the exception's own text.
#include <QString>
#include <exception>

namespace mv {

QString failureMessage(const std::exception& e);

}  // namespace mv
