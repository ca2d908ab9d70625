/*
 * Implements the per-run MailSystem and its MessageIndex, which maps unique names to a last known
 * place and a sent time under one mutex. MailSystem keeps three maps of held Maildir deliveries,
 * one group per directory, plus held work of other stores keyed by pointer. Callers turn holding
 * on, take the group for a directory, then release or turn holding off, which delivers what is
 * held. It also keeps the keep-unsent state of a check, opens the send counts for whatever file is
 * current, and times account rests on the limit clock.
 */
#include "platform/mail/MailSystem.h"

#include "platform/mail/MailError.h"
#include "platform/Clock.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/Postgres.h"
#include "platform/mail/imap/ImapAccounts.h"
#include "platform/mail/transport/SendCounts.h"

namespace mv::mail {

void MessageIndex::seen(const QString& unique, const QString& path) {
    std::lock_guard lock(mutex_);
    // Once more than kLimit names are known the whole map is dropped, so the 500,002nd distinct
    // message starts a fresh map of one.
    if (paths_.size() > kLimit) paths_.clear();
    paths_.insert(unique, Place{path, QString(), false});
}

void MessageIndex::seen(const QString& dir, const maildir::Entry& entry) {
    std::lock_guard lock(mutex_);
    if (paths_.size() > kLimit) paths_.clear();
    paths_.insert(entry.unique, Place{dir, entry.fileName, entry.inNew});
}

void MessageIndex::gone(const QString& unique) {
    std::lock_guard lock(mutex_);
    paths_.remove(unique);
}

QString MessageIndex::path(const QString& unique) const {
    std::lock_guard lock(mutex_);
    const auto it = paths_.constFind(unique);
    if (it == paths_.constEnd()) return {};
    // Entries made by seen(unique, path) keep the whole path in dir and an empty fileName.
    if (it->fileName.isEmpty()) return it->dir;
    // The path is rebuilt on each call from the directory, the file name and whether the file sits
    // in new/.
    return maildir::Maildir(it->dir).pathOf(maildir::Entry{unique, it->fileName, it->inNew});
}

std::optional<qint64> MessageIndex::sent(const QString& unique) const {
    std::lock_guard lock(mutex_);
    const auto it = sent_.constFind(unique);
    if (it == sent_.constEnd()) return std::nullopt;
    return *it;
}

void MessageIndex::setSent(const QString& unique, qint64 secs) {
    std::lock_guard lock(mutex_);
    // The sent times follow the same limit as the places, independently of them.
    if (sent_.size() > kLimit) sent_.clear();
    sent_.insert(unique, secs);
}

MailSystem::MailSystem(QString programFolder, QString configFolder, const Clock& clock, NamespaceOptions options)
    : programFolder_(std::move(programFolder)),
      configFolder_(std::move(configFolder)),
      clock_(clock),
      options_(std::move(options)),
      imap_(std::make_unique<imap::Accounts>()) {}

void MailSystem::holdOutbox(bool on) {
    holdOutbox_ = on;
    if (!on) {
        // Destroying a group delivers what it still holds.
        held_.clear();
        // Failures of other held work are only reported through notice, so turning holding off
        // never throws; every entry is dropped afterwards.
        for (auto& [key, work] : heldOther_) {
            try {
                work->release();
            } catch (const MailError& e) {
                notice(QStringLiteral("Messages for the Outbox could not be kept: ") + e.message());
            }
        }
        heldOther_.clear();
    }
}

MailSystem::HeldOutbox* MailSystem::heldOutbox(const void* key,
                                               const std::function<std::unique_ptr<HeldOutbox>()>& make) {
    if (!holdOutbox_) return nullptr;
    // Found by a linear search on key; make is called only when the key is not yet present.
    for (auto& [k, work] : heldOther_)
        if (k == key) return work.get();
    heldOther_.emplace_back(key, make());
    return heldOther_.back().second.get();
}

namespace {

using HeldGroups = std::map<QString, std::unique_ptr<maildir::HeldDelivery>>;

// Delivers what each group holds; the first failure is kept, the other groups still go.
void commitGroups(HeldGroups& groups, std::optional<MailError>& failed) {
    // Groups commit in the order of their directory names.
    for (auto& [dir, group] : groups) {
        try {
            group->commit();
        } catch (const MailError& e) {
            if (!failed) failed = e;
        }
    }
}

maildir::HeldDelivery* groupFor(HeldGroups& groups, const QString& dir, const Clock& clock, const QString& flags) {
    // operator[] inserts an empty pointer on first use; the flags are fixed when the directory's
    // group is made.
    std::unique_ptr<maildir::HeldDelivery>& group = groups[dir];
    if (!group) group = std::make_unique<maildir::HeldDelivery>(dir, clock, flags);
    return group.get();
}

}  // namespace

void MailSystem::releaseOutbox() {
    std::optional<MailError> failed;
    // Every group and every held work is tried before the first failure is rethrown. held_ and
    // heldOther_ are not emptied here.
    commitGroups(held_, failed);
    for (auto& [key, work] : heldOther_) {
        try {
            work->release();
        } catch (const MailError& e) {
            if (!failed) failed = e;
        }
    }
    if (failed) throw *failed;
}

void MailSystem::holdSentCopies(bool on) {
    holdSent_ = on;
    if (!on) heldSent_.clear();  // each group delivers what it holds as it goes
}

maildir::HeldDelivery* MailSystem::sentGroup(const QString& dir) {
    // Copies in the Sent folder are delivered with the Maildir flag S, so they count as seen.
    return holdSent_ ? groupFor(heldSent_, dir, clock_, QStringLiteral("S")) : nullptr;
}

void MailSystem::holdSentOutbox(bool on) {
    holdSentOutbox_ = on;
    if (!on) heldSentOutbox_.clear();  // each group delivers what it holds as it goes
}

void MailSystem::releaseSentOutbox() {
    std::optional<MailError> failed;
    commitGroups(heldSentOutbox_, failed);
    if (failed) throw *failed;
}

bool MailSystem::sentOutboxHeld() const {
    for (const auto& [dir, group] : heldSentOutbox_)
        if (group->held() > 0) return true;
    return false;
}

maildir::HeldDelivery* MailSystem::sentOutboxGroup(const QString& dir) {
    return holdSentOutbox_ ? groupFor(heldSentOutbox_, dir, clock_, QString()) : nullptr;
}

void MailSystem::keepUnsent(bool on) {
    keepUnsent_ = on;
    // Turning it on or off both clear the unreachable reason, the kept count and the first reason.
    unreachable_.clear();
    kept_ = 0;
    firstKeptReason_.clear();
}

void MailSystem::transportUnreachable(const QString& error) {
    // Only the first reason is kept; an empty one is replaced so that transportGivenUp still
    // becomes true.
    if (unreachable_.isEmpty())
        unreachable_ = error.isEmpty() ? QStringLiteral("the mail transport failed") : error;
}

void MailSystem::noteKept(const QString& reason) {
    // The post-increment makes only the first kept message set the reason.
    if (kept_++ == 0) firstKeptReason_ = reason;
}

maildir::HeldDelivery* MailSystem::outboxGroup(const QString& dir) {
    return holdOutbox_ ? groupFor(held_, dir, clock_, QString()) : nullptr;
}

MailSystem::~MailSystem() = default;

imap::Accounts& MailSystem::imapAccounts() {
    return *imap_;
}

void MailSystem::notice(const QString& text) const {
    if (notices_)
        notices_(text);
    else
        qWarning("%s", qPrintable(text));
}

SendCounts& MailSystem::sendCounts() {
    // The file is asked for on every call, so a change of database moves the counts with it.
    QString file = countsFile_ ? countsFile_() : QString();
    if (file.isEmpty()) file = QStringLiteral(":memory:");
    // The same file reuses the open counts; another file closes the old counts before the new ones
    // are opened.
    if (counts_ && file == openCountsFile_) return *counts_;
    counts_.reset();
    try {
        counts_ = std::make_unique<SendCounts>(file);
    } catch (const engine::EngineError& e) {
        notice(QStringLiteral("The counts of the mail accounts cannot be kept in %1 (%2); this program counts "
                              "its own messages only")
                   .arg(engine::displayLocation(file), e.message()));
        // openCountsFile_ below records the file asked for, so later calls with the same failing
        // file reuse these memory counts with no retry and no second notice.
        counts_ = std::make_unique<SendCounts>(QStringLiteral(":memory:"));
    }
    openCountsFile_ = file;
    return *counts_;
}

void MailSystem::restAccount(const QString& key) {
    constexpr qint64 kFirstRestMs = 60 * 1000;
    Rest& r = rests_[key];
    // Successive rests last 1, 2, 4, 8 and 16 minutes; from the sixth in a row on, the shift stays
    // at 5 and each rest lasts 32 minutes, until accountWorked removes the entry.
    r.untilMs = limitClock().steadyMs() + (kFirstRestMs << qMin(r.times, 5));
    ++r.times;
}

bool MailSystem::accountRested(const QString& key) const {
    const auto it = rests_.constFind(key);
    // An unknown key, or one whose rest has ended, is not rested; the entry stays so the next rest
    // keeps doubling.
    return it != rests_.constEnd() && it->untilMs > limitClock().steadyMs();
}

}  // namespace mv::mail
