#include "mailbox/MailboxCheck.h"

#include "listview/AddressCache.h"
#include "mailbox/Confirmation.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MailSystem.h"
#include "processing/Acknowledgement.h"
#include "processing/Bounce.h"
#include "processing/InsertEntry.h"
#include "store/ScanJournal.h"

namespace mv {

MailboxCheck::MailboxCheck(ProcessingContext& ctx, AddressCache& cache, mail::MailSystem& mail)
    : ctx_(ctx), cache_(cache), mail_(mail) {
    ns_ = std::make_unique<mail::Namespace>(mail::Namespace::open(mail));
    journal_ = std::make_unique<ScanJournal>(ctx_.table);
    // Before anything that the destructor would have to undo: this may fail like the journal.
    if (ctx_.settings.ConfirmSubscriptions) {
        confirmation_ = std::make_unique<Confirmation>(
            ctx_, [this](const QString& address, const QString& subject, const QString& body) {
                if (acknowledgements_)
                    acknowledgements_->sendMessage(QStringLiteral("Confirmation"), address, subject, body);
            });
    }
    forwarding_ = std::make_unique<MemberForwarding>(MemberForwarding::Context{
        ctx_.settings, ctx_.ui.prompter, [this](const QString& line) { ctx_.AddToLog(line); },
        [this](const QString& address) { return UserCanSend(ctx_.table, address); },
        [this](const QString& group) { return cache_.LoadCacheEntries(group); }, ns_->profile().from()});
    // A run without mail (no sender) stays without.
    if (ctx_.sendAcknowledgement) {
        acknowledgements_ = std::make_unique<AcknowledgementSession>(ctx_, mail);
        savedSender_ = ctx_.sendAcknowledgement;
        ctx_.sendAcknowledgement = [this](const QString& address, const QString& text) {
            acknowledgements_->send(address, text);
        };
    }
    // What the mail layer has to say while it works (a server that cannot remove single
    // messages) goes to the check's log.
    mail_.setNotices([this](const QString& line) { ctx_.AddToLog(line); });
    // The answers and forwarded messages of a batch of requests reach the Outbox together, just
    // before the batch is committed.
    mail_.holdOutbox(true);
    // What the transport cannot take is kept in the Outbox; what an earlier check kept leaves first.
    mail_.keepUnsent(true);
    mail::deliverUnsent(mail_, ns_->profile(), [this](const QString& line) { ctx_.AddToLog(line); });
}

MailboxCheck::~MailboxCheck() {
    if (acknowledgements_) ctx_.sendAcknowledgement = savedSender_;
    releaseOutbox();
    mail_.holdOutbox(false);
    if (const qsizetype kept = mail_.keptCount(); kept > 0) {
        const QString what = kept == 1 ? QStringLiteral("1 message could not be sent and was kept")
                                       : QStringLiteral("%1 messages could not be sent and were kept").arg(kept);
        ctx_.AddToLog(what + QStringLiteral(" in the Outbox for the next check or mailing (%1)")
                                 .arg(mail_.firstKeptReason()));
    }
    mail_.keepUnsent(false);
    mail_.setNotices({});
    flushLog();
}

void MailboxCheck::flushLog() { ctx_.log.flushTo(ctx_.program.file(QStringLiteral("log.txt"))); }

void MailboxCheck::releaseOutbox() {
    try {
        mail_.releaseOutbox();
    } catch (const mail::MailError& e) {
        ctx_.AddToLog(QStringLiteral("Messages for the Outbox could not be kept: ") + e.message());
    }
}

ScanContext MailboxCheck::context() {
    return ScanContext{ctx_.settings,
                       ctx_.lists,
                       ctx_.ui.prompter,
                       *ns_,
                       *ctx_.program.clock,
                       [this](bool add, const QString& address, const QString& category, const QString& name,
                              const QString& salutation, const QString& comments, int bounces, bool ignoreRules,
                              bool acknowledge) {
                           if (confirmation_)
                               confirmation_->insertentry(add, address, category, name, salutation, comments, bounces,
                                                          ignoreRules, acknowledge);
                           else
                               insertentry(ctx_, add, address, category, name, salutation, comments, bounces,
                                           ignoreRules, acknowledge);
                       },
                       [this](const QString& address) { processbounce(ctx_, address); },
                       [this](const QString& line) { ctx_.AddToLog(line); },
                       *journal_,
                       forwarding_.get(),
                       {},
                       // The log lines of a batch are kept with it, like its answers: a kill
                       // may log a change that it then undoes (the next check applies and logs
                       // it again), never leave a change unlogged.
                       [this] {
                           releaseOutbox();
                           flushLog();
                       },
                       confirmation_ ? std::function<bool(const RequestRecord&, const QString&)>(
                                           [this](const RequestRecord& rec, const QString& automatic) {
                                               return confirmation_->answer(rec, automatic);
                                           })
                                     : nullptr,
                       {}};
}

ScanResult MailboxCheck::run(const ScanPass& pass, std::function<void(int, int)> counted) {
    ScanContext ctx = context();
    ctx.counted = std::move(counted);
    RequestScan scan(std::move(ctx));
    return scan.run(pass);
}

}  // namespace mv
