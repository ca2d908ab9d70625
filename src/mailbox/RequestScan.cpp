#include "mailbox/RequestScan.h"

#include <QLocale>
#include <QSet>
#include <utility>

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "mailbox/MemberForwarding.h"
#include "mailbox/MemberMessages.h"
#include "mailbox/RootFolder.h"
#include "mailbox/SenderLookup.h"
#include "platform/Clock.h"
#include "platform/engine/EngineError.h"
#include "platform/mail/AutoReply.h"
#include "platform/mail/DeliveryReport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/TextDecode.h"
#include "platform/ui/Ui.h"
#include "processing/Bounce.h"
#include "store/ScanJournal.h"

namespace mv {

namespace {

// Whether the message has left its folder since it was read (read again from the store).
bool gone(const mail::MailItem& item) {
    item.releaseContent();
    try {
        return item.source(1).isEmpty();
    } catch (const std::exception&) {
        return true;
    }
}

// Applied messages are committed together and only then removed: a batch is closed after this
// many messages or this much time, so that a kill repeats at most one short batch of
// acknowledgements while a folder of thousands does not pay one disk sync per message.
constexpr int kBatchMessages = 200;
constexpr qint64 kBatchMs = 200;

// Only the header block tells an automatic message; the rest is dropped at once.
constexpr qint64 kHeaderBytes = 64 * 1024;

QString sentTimeText(const QDateTime& sent) {
    const QLocale locale;
    QString s = locale.toString(sent.date(), QLocale::ShortFormat);
    if (sent.time() != QTime(0, 0)) s += QLatin1Char(' ') + locale.toString(sent.time(), QLocale::LongFormat);
    return s;
}

QString errorText(const std::exception& e) {
    if (const auto* m = dynamic_cast<const mail::MailError*>(&e)) return m->message();
    if (const auto* m = dynamic_cast<const engine::EngineError*>(&e)) return m->message();
    return QString::fromLocal8Bit(e.what());
}

// The messages whose change is committed (or that need none) and that may now leave the folder.
struct Removal {
    mutable mail::MailItem item;
    QString entryId;
    QStringList bounced;  // a delivery failure's failed addresses
};

}  // namespace

ScanResult RequestScan::run(const ScanPass& pass) {
    Settings& settings = ctx_.settings;
    ScanResult result;
    // Never counted as a failed member; notices sent to a return path made from it name theirs.
    const QString listAddress = ctx_.mail.profile().from().address;
    SenderLookup senders(settings, ctx_.prompter, ctx_.mail.system());

    // Step 3: the root folder. A failure is reported; the folder look-up then fails as well.
    const std::optional<mail::Folder> root = findRootFolder(settings, ctx_.mail, ctx_.prompter);

    // Step 4: the folder of the pass, created after the question.
    const QString name = pass.chkScanListChanges ? settings.MailingListGroup : settings.UserSendingFolder;
    std::optional<mail::Folder> folder;
    try {
        if (!root) throw mail::MailError(QStringLiteral("no root folder"));
        folder = root->Folders().Item(name);
    } catch (const std::exception&) {
        if (!ctx_.prompter.yes(ui::Icon::Confirmation, QStringLiteral("The folder, ") + name +
                                                           QStringLiteral(", cannot be found.  Would you like to "
                                                                          "create it?"))) {
            result.folder = name;
            result.ended = true;
            return result;
        }
        try {
            if (!root) throw mail::MailError(QStringLiteral("no root folder"));
            folder = root->Folders().Add(name);
        } catch (const std::exception&) {
            ctx_.prompter.warning(QStringLiteral("The folder, ") + name + QStringLiteral(", could not be created!"));
            result.folder = name;
            result.ended = true;
            return result;
        }
    }
    result.folder = folder->path();
    const QString journalFolder = folder->path();

    std::vector<Removal> batch;     // applied, waiting for their commit
    std::vector<Removal> notices;   // delivery failures, waiting for their bounces
    qint64 batchStarted = 0;
    bool countingBounces = false;

    auto remove = [&](const Removal& r) {
        if (settings.ProcessAsUnread) r.item.setUnRead(false);
        else r.item.Delete();
    };
    // Deleted files of the last batch, going on a second thread while the scan reads on; their
    // notes are dropped only once the files are gone, so a kill never loses a request.
    mail::BackgroundRemoval removal;
    QStringList removing;
    auto settle = [&] {
        const QStringList ids = std::exchange(removing, {});
        removal.wait();  // on a failure the notes stay, and the next scan removes what is left
        ctx_.journal.forget(journalFolder, ids);
    };
    // Commits the batch, then removes its messages and drops their notes. The files of the last
    // batch are gone by then (they went while this one was read): their notes leave with this
    // batch's commit, which spares the disk a sync of their own.
    auto flush = [&] {
        settle();
        if (ctx_.beforeCommit) ctx_.beforeCommit();
        ctx_.journal.commit();
        QStringList gone;
        for (const Removal& r : batch) {
            if (settings.ProcessAsUnread) {
                r.item.setUnRead(false);
                gone << r.entryId;
            } else {
                r.item.DeleteLater(removal);
                removing << r.entryId;
            }
        }
        batch.clear();
        ctx_.journal.forget(journalFolder, gone);
        removal.start();
    };

    try {
        const QSet<QString> applied = ctx_.journal.noted(journalFolder);
        mail::ItemList items = folder->Items();
        // Step 5: the gauge.
        const int total = settings.ProcessAsUnread ? folder->UnReadItemCount() : items.Count();
        int done = 0;
        if (ctx_.progress) ctx_.progress(0);
        const int count = items.Count();
        // Step 6: from the highest index down, so that removing a message moves none of those to come.
        for (int i = count; i >= 1; --i) {
            mail::MailItem item = items.Item(i);
            if (settings.ProcessAsUnread && !item.UnRead()) continue;
            const QString entryId = item.EntryID();
            // Applied by a scan that ended before the message could be removed (its note leaves
            // at the end of the pass).
            if (applied.contains(entryId)) {
                remove({item, entryId, {}});
                continue;
            }
            ++done;
            ++result.examined;
            if (ctx_.progress) ctx_.progress(total > 0 ? qMin(100, done * 100 / total) : 100);
            if (ctx_.counted) ctx_.counted(done, total);

            // A message that cannot be read stays where it is, to be examined again, and the scan
            // goes on: one bad file must not stop the list from being kept.
            try {
                if (!item.readable()) {
                    ctx_.log(QStringLiteral("The message ") + entryId + QStringLiteral(" in ") + journalFolder +
                             QStringLiteral(" could not be read as a mail message and was left in the folder"));
                    continue;
                }
            } catch (const mail::MailError& e) {
                ctx_.log(e.message() + QStringLiteral(" (") + journalFolder +
                         QStringLiteral("); it was left in the folder"));
                continue;
            }
            RequestRecord rec;
            rec.edtsubject = item.subject();
            rec.Memo1 = mail::textLines(item.body());
            if (rec.Memo1.size() == 1 && rec.Memo1.first().isEmpty()) rec.Memo1.clear();
            rec.Memo1.prepend(rec.edtsubject);
            try {
                rec.edtdate = sentTimeText(item.senton());
            } catch (const std::exception&) {
            }
            const Sender sender = senders.lookup(item, *folder);
            rec.edtsender = sender.address;
            rec.edtsendername = sender.name;
            if (settings.allowfromaddressasentry) {
                rec.edtemail = rec.edtsender;
                rec.edtname = rec.edtsendername;
            }

            bool handled = false;
            bool notice = false;
            QStringList bounced;
            const bool member = pass.chkScanUserEmails && settings.UserSending && ctx_.forwarding &&
                                IsUserEmail(settings, rec.edtsubject);
            QByteArray raw;
            QString automatic;
            if (member || pass.chkScanListChanges) {
                raw = item.source(pass.chkScanListChanges && settings.ReadDeliveryReports ? 0 : kHeaderBytes);
                automatic = mail::automaticMessageReason(raw);
            }
            // An automatic message is never sent on (an absence notice answering a copy would go
            // to every member, whose responders answer again). It leaves the folder like a
            // forwarded one, so that it is not met again; where requests are read in the same
            // pass, it is read as one first (a delivery failure of a copy counts its bounce).
            const bool refused = member && !automatic.isEmpty();
            if (refused) ctx_.forwarding->refuseAutomatic(rec, automatic);
            if (member && !refused) {
                handled = ctx_.forwarding->forwardmailmessage(item, rec);
            } else if (pass.chkScanListChanges) {
                // A notice sent to a return path that carries its recipient is read as one even
                // when reports are not: it names its member whatever its text says.
                if (settings.ReadDeliveryReports || mail::sentToReturnPath(raw, listAddress)) {
                    const mail::DeliveryReport report = mail::readDeliveryReport(raw, listAddress);
                    if (report.isReport) {
                        rec.report = DeliveryFailures{report.failed(), report.blamedOnSender()};
                        for (const QString& a : rec.report->blamedOnSender)
                            ctx_.log(QStringLiteral("Delivery to ") + a +
                                     QStringLiteral(" was refused for a policy reason; no bounce counted"));
                    } else {
                        rec.reportLines = mail::reportPartLines(rec.Memo1.mid(1));
                    }
                }
                ctx_.journal.begin();
                if (batch.empty()) batchStarted = ctx_.clock.steadyMs();
                // Another copy sharing the list may have applied the message since this pass
                // began: under the write lock its note is seen (the message is its to remove), or,
                // once that copy has removed the message and dropped the note, the message is gone.
                if (ctx_.journal.isNoted(journalFolder, entryId) || (ctx_.journal.shared() && gone(item))) {
                    if (batch.empty()) ctx_.journal.commit();
                    continue;
                }
                InsertEntryFn insert = [&](bool add, const QString& address, const QString& category,
                                           const QString& nm, const QString& salutation, const QString& comments,
                                           int b, bool ignoreRules, bool acknowledge) {
                    if (acknowledge && !automatic.isEmpty()) {
                        acknowledge = false;
                        ctx_.log(QStringLiteral("No acknowledgement sent to ") + rec.edtsender +
                                 QStringLiteral(": the request came in an automatic message (") + automatic +
                                 QStringLiteral(")"));
                    }
                    ctx_.insertentry(add, address, category, nm, salutation, comments, b, ignoreRules, acknowledge);
                };
                AnswerFn answer;
                if (ctx_.answer) answer = [&](const RequestRecord& r) { return ctx_.answer(r, automatic); };
                BounceList failed;
                const Interpretation what = processEntry(rec, failed, settings, ctx_.lists, insert, answer);
                handled = what != Interpretation::None;
                notice = what == Interpretation::DeliveryFailure;
                bounced = failed.items();
            }
            handled = handled || refused;
            if (!handled) {
                // Nothing to keep: the write lock is not held over messages that change nothing.
                if (batch.empty()) ctx_.journal.commit();
                continue;
            }
            ++result.handled;
            // Notices wait for the end of the scan, thousands of them in a large folder.
            item.releaseContent();
            if (notice) {
                notices.push_back({item, entryId, bounced});
                continue;
            }
            ctx_.journal.begin();
            if (batch.empty()) batchStarted = ctx_.clock.steadyMs();
            ctx_.journal.note(journalFolder, entryId);
            batch.push_back({item, entryId, {}});
            if (int(batch.size()) >= kBatchMessages || ctx_.clock.steadyMs() - batchStarted >= kBatchMs) flush();
        }
        flush();

        // Step 7: one bounce per address, committed together with the notes of the notices that
        // named them; only then do the notices leave the folder.
        if (pass.chkScanListChanges && !notices.empty()) {
            countingBounces = true;
            ctx_.journal.begin();
            // Another copy checking the folder at the same time may have counted a notice since
            // it was read here: under the write lock its note is seen (or the message is gone),
            // and the notice is that copy's, counted once.
            BounceList bounces;
            std::vector<Removal> counted;
            for (Removal& r : notices) {
                if (ctx_.journal.isNoted(journalFolder, r.entryId) ||
                    (ctx_.journal.shared() && gone(r.item))) {
                    --result.handled;
                    continue;
                }
                for (const QString& address : std::as_const(r.bounced)) bounces.add(address);
                counted.push_back(std::move(r));
            }
            for (const QString& address : bounces.items()) ctx_.processbounce(address);
            for (const Removal& r : counted) ctx_.journal.note(journalFolder, r.entryId);
            batch = std::move(counted);
            notices.clear();
            flush();
        }
        settle();
        // The notes found at the start name messages removed above, or ones that a killed scan
        // removed before it could drop their notes (or marked as read, which keeps them out of
        // every later pass): no pass meets any of them again.
        ctx_.journal.forget(journalFolder, QStringList(applied.cbegin(), applied.cend()));
    } catch (const std::exception& e) {
        // What was applied before the failure is kept and its messages leave the folder; the
        // notices stay for the next scan, which counts their bounces.
        // Bounces counted in part are undone with their notes, so that the next scan counts each
        // once.
        if (countingBounces) {
            ctx_.journal.rollback();
        } else {
            try {
                flush();
            } catch (const std::exception&) {
                ctx_.journal.rollback();
            }
        }
        try {
            settle();
        } catch (const std::exception&) {
            // Their notes stay: the next scan removes what is left of them.
        }
        ctx_.prompter.error(errorText(e));
        result.failed = true;
    }
    return result;
}

}  // namespace mv
