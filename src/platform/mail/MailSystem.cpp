#include "platform/mail/MailSystem.h"

namespace mv::mail {

void MessageIndex::seen(const QString& unique, const QString& path) {
    std::lock_guard lock(mutex_);
    if (paths_.size() > kLimit) paths_.clear();
    paths_.insert(unique, path);
}

void MessageIndex::gone(const QString& unique) {
    std::lock_guard lock(mutex_);
    paths_.remove(unique);
}

QString MessageIndex::path(const QString& unique) const {
    std::lock_guard lock(mutex_);
    return paths_.value(unique);
}

std::optional<qint64> MessageIndex::sent(const QString& unique) const {
    std::lock_guard lock(mutex_);
    const auto it = sent_.constFind(unique);
    if (it == sent_.constEnd()) return std::nullopt;
    return *it;
}

void MessageIndex::setSent(const QString& unique, qint64 secs) {
    std::lock_guard lock(mutex_);
    if (sent_.size() > kLimit) sent_.clear();
    sent_.insert(unique, secs);
}

MailSystem::MailSystem(QString programFolder, const Clock& clock, NamespaceOptions options)
    : programFolder_(std::move(programFolder)), clock_(clock), options_(std::move(options)) {}

}  // namespace mv::mail
