/*
 * Reads a message's sender using the method in settings_.GetSenderMethod. The four methods are
 * tested one after another in the same call, so a failing method can hand over to the next one for
 * the same message. askSwitch is the only place that changes the method or sets declined_, and
 * every reading is built by fromPair. Methods 2, 3 and 0 clear the result before reading, so only
 * the last method to run supplies the fields.
 */
#include "mailbox/SenderLookup.h"

#include "records/Settings.h"
#include "platform/mail/CdoSession.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/ui/Ui.h"

namespace mv {

namespace {

// When the address is empty but the name contains '@', the name also becomes the address: an empty
// address with the name "a@b" gives address "a@b". Otherwise the address stays empty and only the
// name is kept.
Sender fromPair(const QString& address, const QString& name, int method) {
    Sender s;
    s.method = method;
    s.name = name;
    if (!address.isEmpty()) s.address = address;
    else if (name.contains(QLatin1Char('@'))) s.address = name;
    return s;
}

}  // namespace

// Returns false without asking once declined_ is set. On a yes the setting moves to nextMethod,
// and the matching if in lookup then runs that method for the same message.
bool SenderLookup::askSwitch(const QString& question, int nextMethod) {
    if (declined_) return false;
    if (prompter_.yes(ui::Icon::Confirmation, question)) {
        settings_.GetSenderMethod = nextMethod;
        return true;
    }
    declined_ = true;
    return false;
}

Sender SenderLookup::lookup(const mail::MailItem& item, const mail::Folder& folder) {
    Sender result;
    // Tried in the order 1, 2, 3, 0, each only when it is the method in force, so that a switch
    // made for this message applies to it at once.
    if (settings_.GetSenderMethod == 1) {
        std::optional<mail::ReplyItem> reply;
        try {
            reply.emplace(item.Reply());
        } catch (const std::exception&) {
            askSwitch(QStringLiteral("The Reply Method is not supported on your system (see Advanced Options).  "
                                     "Do you want to use the ReplyRecipients property for reading of the sender "
                                     "address?"),
                      2);
        }
        if (reply) {
            try {
                // A reply whose first recipient cannot be read leaves the fields empty but asks
                // nothing.
                const mail::Recipient r = reply->Recipients().Item(1);
                result = fromPair(r.Address(), r.Name(), 1);
            } catch (const std::exception&) {
                result = {};
            }
        }
    }
    if (settings_.GetSenderMethod == 2) {
        result = {};
        // count stays -1 when Replyrecipients throws, so the read below is skipped. An empty list
        // gives 0 and is skipped too, without a question.
        int count = -1;
        mail::RecipientList list;
        try {
            list = item.Replyrecipients();
            count = list.count();
        } catch (const std::exception&) {
            askSwitch(QStringLiteral("ReplyRecipients Property Retrieval is not supported on your system (see "
                                     "Advanced Options).  Do you want to switch to MAPI retrieval for reading of "
                                     "the sender address?\r\n\r\nNOTE: May be unstable!"),
                      3);
        }
        if (count > 0) {
            try {
                const mail::AddressEntry e = list.Item(1).AddressEntry();
                result = fromPair(e.Address(), e.Name(), 2);
            } catch (const std::exception&) {
                result = {};
            }
        }
    }
    if (settings_.GetSenderMethod == 3) {
        result = {};
        // A new session for every message, logged off in every case.
        mail::cdo::Session session(mail_);
        std::shared_ptr<mail::cdo::Message> message;
        try {
            session.Logon(QString(), QString(), false, newSession_, 0);
            message = session.GetMessage(item.EntryID(), folder.StoreID());
        } catch (const std::exception&) {
            message.reset();
            askSwitch(QStringLiteral("MAPI Retrieval is not supported on your system (see Advanced Options).  Do "
                                     "you want to disable retrieval of the sender address?"),
                      0);
        }
        if (message) {
            try {
                const mail::AddressEntry e = message->Sender();
                result = fromPair(e.Address(), e.Name(), 3);
            } catch (const std::exception&) {
                result = {};
            }
        }
        // Logoff runs whether or not a message was read, and a failure of its own is ignored.
        try {
            if (session.loggedOn()) session.Logoff();
        } catch (const std::exception&) {
        }
    }
    if (settings_.GetSenderMethod == 0) {
        result = {};
        try {
            // Only the display name is read; fromPair also takes it as the address when it
            // contains '@'.
            result = fromPair(QString(), item.sendername(), 0);
        } catch (const std::exception&) {
            result = {};
        }
    }
    return result;
}

}  // namespace mv
