#pragma once
// What one check of the mailbox works with, made from the processing context: the mail
// namespace of the operator's profile, the scan journal in the open table, and the forwarding of
// members' messages. The main window's check and mailvane-cli check make one per pass, so that
// nothing of the mailbox stays connected between checks.
#include <functional>
#include <memory>

#include "mailbox/MemberForwarding.h"
#include "mailbox/RequestScan.h"
#include "processing/ProcessingContext.h"

namespace mv {

class AddressCache;
class AcknowledgementSession;
class Confirmation;
class ScanJournal;
namespace mail {
class Namespace;
class MailSystem;
}

class MailboxCheck {
public:
    // Throws MailError when the mail profile cannot be used, EngineError when the table cannot.
    MailboxCheck(ProcessingContext& ctx, AddressCache& cache, mail::MailSystem& mail);
    ~MailboxCheck();
    MailboxCheck(const MailboxCheck&) = delete;
    MailboxCheck& operator=(const MailboxCheck&) = delete;

    // The collaborators of one scan pass (the gauge is the caller's).
    ScanContext context();
    // One pass without a window; counted, when given, follows the messages examined.
    ScanResult run(const ScanPass& pass, std::function<void(int done, int total)> counted = {});

private:
    // Delivers the messages held for the Outbox; a failure is logged (the changes they answer
    // are kept).
    void releaseOutbox();
    // Appends the log lines of the check so far to log.txt.
    void flushLog();
    ProcessingContext& ctx_;
    AddressCache& cache_;
    mail::MailSystem& mail_;
    std::unique_ptr<mail::Namespace> ns_;
    std::unique_ptr<ScanJournal> journal_;
    std::unique_ptr<MemberForwarding> forwarding_;
    // The check's acknowledgements share one session; the program's own sender comes back at the
    // end.
    std::unique_ptr<AcknowledgementSession> acknowledgements_;
    std::function<void(const QString&, const QString&)> savedSender_;
    // With ConfirmSubscriptions on: the subscriptions that wait for their owners.
    std::unique_ptr<Confirmation> confirmation_;
};

}  // namespace mv
