/*
 * Sends a member's message on to every cached address of its category, one mail-layer forward per
 * batch of recipients. forwardmailmessage finds the group from the subject or the first recipient,
 * checks the sender's sending rights when CheckUser is set, and loads the group's address cache.
 * It then calls Doforwardmailmessage repeatedly, each call sending one message and returning the
 * cache position to continue from, until the cache is used up or a call returns -1. The outcome is
 * reported through the context's log callback.
 */
#include "mailbox/MemberForwarding.h"

#include "records/Settings.h"
#include "mailbox/MemberMessages.h"
#include "mailbox/RequestRecord.h"
#include "platform/mail/AutoReply.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/ui/Ui.h"

namespace mv {

namespace {

// A send that failed, told apart from the other failures of building the forward.
struct SendFailed {};

}  // namespace

int MemberForwarding::Doforwardmailmessage(const mail::MailItem& item, const QString& subject,
                                           const QString& group, const QStringList& cache, int first) {
    const Settings& s = ctx_.settings;
    try {
        mail::OutgoingItem out = item.forward();
        out.Subject = subject;
        out.body = item.body();
        out.extraHeaders = mail::listCopyHeaders(group, ctx_.list);
        auto add = [&](const QString& address, bool blind) {
            // Without AlwaysResolveAddresses, anything holding an "@" is placed as a literal
            // address with an empty display name and no resolve step; everything else is added by
            // name and resolved through the mail layer.
            if (!s.AlwaysResolveAddresses && address.contains(QLatin1Char('@'))) {
                mail::OutgoingRecipient& r = out.Recipients().Add(QString(), address);
                if (blind) r.Type = mail::olBCC;
            } else {
                mail::OutgoingRecipient& r = out.Recipients().Add(address);
                if (blind) r.Type = mail::olBCC;
                r.Resolve();
            }
        };
        int next = first;
        // With SendCount 1 each message has one visible recipient, the cache entry at first; the
        // caller only passes a first below the cache size, so at() stays in range.
        if (s.SendCount == 1) {
            add(cache.at(next), false);
            ++next;
        }
        if (!s.DefaultToAddress.isEmpty()) add(s.DefaultToAddress, false);
        // Otherwise the recipients go in as blind copies. Example: SendCount 3, a cache of 7 and
        // first 6 places entry 6 and returns 7, which ends the caller's loop.
        if (s.SendCount != 1) {
            // A stored count below one would place nobody and never end.
            const int perMessage = qMax(1, s.SendCount);
            int placed = 0;
            while (placed < perMessage && next < cache.size()) {
                add(cache.at(next), true);
                ++next;
                ++placed;
            }
        }
        out.ReadReceiptRequested = s.Acknowledge;
        try {
            out.Send();
        } catch (const mail::MailError&) {
            return -1;
        }
        return next;
    } catch (const std::exception&) {
        if (ctx_.prompter.ask(ui::Icon::Warning,
                              QStringLiteral("An error was encountered initiating Mail Forwarding.  Do you want to "
                                             "disable the forwarding of user messages?"),
                              ui::Buttons::YesNo) == ui::Answer::Yes)
            ctx_.settings.UserSending = false;
        return -1;
    }
}

void MemberForwarding::refuseAutomatic(const RequestRecord& rec, const QString& reason) {
    ctx_.log(QStringLiteral("Message of subject, ") + rec.edtsubject + QStringLiteral(", from ") + rec.edtsender +
             QStringLiteral(" was not forwarded because it is an automatic message (") + reason + QStringLiteral(")!"));
}

bool MemberForwarding::forwardmailmessage(const mail::MailItem& item, const RequestRecord& rec) {
    const QString& subject = rec.edtsubject;
    const QString& from = rec.edtsender;
    QString firstRecipient;
    try {
        const mail::RecipientList to = item.RECIPIENTs();
        // A failure reading the recipients leaves firstRecipient empty. In "Email" mode
        // GetRecipientGroup then finds no "@", and the message is logged as having an invalid
        // category.
        if (to.Count() > 0) firstRecipient = to.Item(1).Address();
    } catch (const std::exception&) {
    }
    std::optional<QString> group;
    try {
        group = GetRecipientGroup(ctx_.settings, subject, firstRecipient);
    } catch (const std::exception&) {
    }
    if (!group) {
        ctx_.log(QStringLiteral("Message of subject, ") + subject + QStringLiteral(", from ") + from +
                 QStringLiteral(" was not forwarded because the category was not valid!"));
        return false;
    }
    if (ctx_.settings.CheckUser && (from.isEmpty() || !ctx_.userCanSend(from))) {
        ctx_.log(QStringLiteral("Message of subject, ") + subject + QStringLiteral(", from ") + from +
                 QStringLiteral(" was not forwarded because the user does not have sending rights!"));
        return false;
    }
    bool ok = true;
    try {
        const QStringList cache = ctx_.loadCache(*group);
        // An empty cache returns false before the result line below is written.
        if (cache.isEmpty()) return false;
        int position = 0;
        // Each call moves position past the recipients it placed, or to -1 on failure, so the loop
        // always ends.
        while (position >= 0 && position < cache.size()) {
            position = Doforwardmailmessage(item, subject, *group, cache, position);
            // The failure question may have switched forwarding off: the rest of the scan
            // interprets the remaining messages instead.
            if (position < 0) ok = false;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    // An empty group is the "All" case of GetRecipientGroup.
    const QString target = group->isEmpty() ? QStringLiteral("the entire mailing list")
                                            : QStringLiteral("the mailing list category, ") + *group;
    ctx_.log((ok ? QStringLiteral("Successfully forwarded ") : QStringLiteral("ERROR encountered forwarding ")) +
             QStringLiteral("mail from ") + from + QStringLiteral(" with the subject, '") + subject +
             QStringLiteral("' to ") + target);
    return ok;
}

}  // namespace mv
