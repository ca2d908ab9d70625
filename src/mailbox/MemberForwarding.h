#pragma once
// Forwarding of members' messages: a member's message is sent on, through the mail layer's
// forward, to every address of its category (or of the whole list), in messages of SendCount
// hidden recipients or one per recipient. Every decision leaves a line in the activity log.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/mail/Message.h"

namespace mv {

struct Settings;
struct RequestRecord;

namespace ui {
class Prompter;
}
namespace mail {
class MailItem;
}

class MemberForwarding {
public:
    struct Context {
        Settings& settings;  // UserSending is switched off by the failure question
        ui::Prompter& prompter;
        std::function<void(const QString& line)> log;               // AddToLog
        std::function<bool(const QString& address)> userCanSend;    // UserCanSend
        std::function<QStringList(const QString& group)> loadCache;  // LoadCacheEntries
        // The list's own address, named by the List-Id of the copies.
        mail::Mailbox list;
    };
    explicit MemberForwarding(Context ctx) : ctx_(std::move(ctx)) {}

    // True when the message went to every recipient of its group.
    bool forwardmailmessage(const mail::MailItem& item, const RequestRecord& rec);
    // One forwarded message of the group whose list recipients start at position first of the
    // cache; the position after the last recipient placed, or -1 when the message failed.
    int Doforwardmailmessage(const mail::MailItem& item, const QString& subject, const QString& group,
                             const QStringList& cache, int first);
    // Logs why an automatic message (reason as mail::automaticMessageReason gives it) is not
    // forwarded: a member's responder that answered the list's copies would be answered by the
    // responders of every other member.
    void refuseAutomatic(const RequestRecord& rec, const QString& reason);

private:
    Context ctx_;
};

}  // namespace mv
