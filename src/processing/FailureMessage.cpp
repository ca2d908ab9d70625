/*
 * Takes the message of an EngineError or a FileError found by dynamic_cast; for any other
 * exception, what() is decoded from the local 8-bit encoding.
 */
#include "processing/FailureMessage.h"

#include "records/TextFile.h"
#include "platform/engine/EngineError.h"

namespace mv {

QString failureMessage(const std::exception& e) {
    if (const auto* ee = dynamic_cast<const engine::EngineError*>(&e)) return ee->message();
    if (const auto* fe = dynamic_cast<const FileError*>(&e)) return fe->message();
    return QString::fromLocal8Bit(e.what());
}

}  // namespace mv
