#pragma once
// The mail layer of one program run. Whoever builds the program's parts makes one and passes it
// to every namespace, CDO session and Simple MAPI component opened during the run; it must
// outlive them. It holds where the default store lives (the program folder), the clock that
// dates delivered messages, the listing probe of tests, and what the layer has learnt about
// messages during the run: where each was last seen and when it was sent, so that a second
// listing of a folder does not read every header again and a session finds a message by its
// EntryID without walking the store. Nothing of it is shared between runs or held globally.
#include <QHash>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/mail/maildir/Maildir.h"

namespace mv {
class Clock;
}

namespace mv::mail {

namespace imap {
class Accounts;
}
class SendCounts;

struct NamespaceOptions {
    // Called during every folder listing (tests change a folder at a chosen moment).
    maildir::ListingProbe probe;
};

// Where messages were last seen and when they were sent, by unique name.
class MessageIndex {
public:
    void seen(const QString& unique, const QString& path);
    // The same for a message of a listing: the folder's directory and the entry are kept as
    // they are (shared with the listing), not as a new path string per message, which for a
    // folder of 100,000 messages is tens of megabytes.
    void seen(const QString& dir, const maildir::Entry& entry);
    void gone(const QString& unique);
    QString path(const QString& unique) const;
    std::optional<qint64> sent(const QString& unique) const;
    void setSent(const QString& unique, qint64 secs);

private:
    // A run that meets more messages than this starts afresh rather than grow without end.
    static constexpr qsizetype kLimit = 500000;
    mutable std::mutex mutex_;
    struct Place {
        QString dir;       // the Maildir, or the whole path when fileName is empty
        QString fileName;
        bool inNew = false;
    };
    QHash<QString, Place> paths_;
    QHash<QString, qint64> sent_;
};

class MailSystem {
public:
    // programFolder: where the default store ("Personal Folders" in Mail/) is; configFolder: where
    // the mail profile (MailProfile.ini) is looked for.
    MailSystem(QString programFolder, QString configFolder, const Clock& clock, NamespaceOptions options = {});
    ~MailSystem();
    MailSystem(const MailSystem&) = delete;
    MailSystem& operator=(const MailSystem&) = delete;

    const QString& programFolder() const { return programFolder_; }
    const QString& configFolder() const { return configFolder_; }
    const Clock& clock() const { return clock_; }
    const NamespaceOptions& options() const { return options_; }
    const maildir::ListingProbe* probe() const { return options_.probe ? &options_.probe : nullptr; }
    MessageIndex& index() { return index_; }

    // Work committed in groups (a batch of a scan's requests and their answers) holds the
    // messages it keeps in an Outbox and delivers them together just before each commit: one
    // sync per group instead of two per message (see maildir::HeldDelivery). While held, a
    // message kept in an Outbox is only written to its tmp/.
    void holdOutbox(bool on);
    // Delivers the held messages. Throws MailError.
    void releaseOutbox();
    // The group a message kept in the Outbox dir joins; nullptr when messages are not held.
    maildir::HeldDelivery* outboxGroup(const QString& dir);
    // The same for an Outbox of another kind of store: what it holds goes out on release() (an
    // IMAP store's appends, many to a command). Released with the groups above, and when holding
    // ends.
    class HeldOutbox {
    public:
        virtual ~HeldOutbox() = default;
        virtual void release() = 0;
    };
    // The held work under key, made by make on first use; nullptr when messages are not held.
    HeldOutbox* heldOutbox(const void* key, const std::function<std::unique_ptr<HeldOutbox>()>& make);

    // A send run holds the copies a real transport keeps of the messages it sent (in the Sent
    // folder) the same way, and the transport delivers them a group at a time: what must survive
    // a crash is the run's record of who was sent to, not the copy. Turning it off delivers
    // what is still held.
    void holdSentCopies(bool on);
    // The group a copy kept in the Sent folder dir joins; nullptr when copies are not held.
    maildir::HeldDelivery* sentGroup(const QString& dir);

    // Without a transport a send run's messages go to the Outbox; while this is on they are
    // written to its tmp/ and delivered a group at a time by releaseSentOutbox (one sync of the
    // folder for many messages instead of two syncs per message), which the run calls before it
    // records them as sent. Turning it off delivers what is still held.
    void holdSentOutbox(bool on);
    // Delivers the held messages. Throws MailError.
    void releaseSentOutbox();
    // The group a run's message kept in the Outbox dir joins; nullptr when not held.
    maildir::HeldDelivery* sentOutboxGroup(const QString& dir);
    // Whether messages wait in such a group.
    bool sentOutboxHeld() const;

    // A check keeps what it cannot send: while on, a message the real transport fails to take is
    // kept in the Outbox of the first store for a later delivery (see deliverUnsent of
    // Transport.h) instead of being lost, and once the transport was unreachable every later
    // message is kept without trying it again, so that a server that has hung costs one Timeout
    // and not one per message. Turning it on starts afresh.
    void keepUnsent(bool on);
    bool keepingUnsent() const { return keepUnsent_; }
    // The transport could not be reached (error: why); later messages are kept untried.
    void transportUnreachable(const QString& error);
    bool transportGivenUp() const { return !unreachable_.isEmpty(); }
    const QString& unreachableReason() const { return unreachable_; }
    // A message was kept; the first one's reason is kept with the count.
    void noteKept(const QString& reason);
    int keptCount() const { return kept_; }
    const QString& firstKeptReason() const { return firstKeptReason_; }

    // The connections to the IMAP stores' servers, and what their password commands printed.
    imap::Accounts& imapAccounts();

    // Where the transport accounts' counts are kept (SendCounts::fileIn of the open database's
    // folder), asked each time a message is to leave; empty, or a file that cannot be opened:
    // they are kept in this object only.
    void setSendCountsFile(std::function<QString()> file) { countsFile_ = std::move(file); }
    // The counts for the file of the moment. Throws engine::EngineError only for the memory.
    SendCounts& sendCounts();
    // The clock the windows of the limits and the rests of the accounts are measured on (null:
    // clock()); a send run's tests move it with the run's waits.
    void setLimitClock(const Clock* clock) { limitClock_ = clock; }
    const Clock& limitClock() const { return limitClock_ ? *limitClock_ : clock_; }
    // An account that failed to connect or log on, or asked to wait, is rested: the next ones
    // are tried first until its rest is over (one minute, doubled at each rest in a row up to
    // half an hour); a message it sent ends its rests.
    void restAccount(const QString& key);
    void accountWorked(const QString& key) { rests_.remove(key); }
    bool accountRested(const QString& key) const;

    // What the layer has to tell the operator while it works (a server that cannot do what was
    // asked, and what was done instead) goes to the sink set here, e.g. a check's log; without
    // one, to the program's warnings.
    void setNotices(std::function<void(const QString&)> sink) { notices_ = std::move(sink); }
    void notice(const QString& text) const;

private:
    QString programFolder_;
    QString configFolder_;
    const Clock& clock_;
    NamespaceOptions options_;
    MessageIndex index_;
    bool holdOutbox_ = false;
    std::map<QString, std::unique_ptr<maildir::HeldDelivery>> held_;
    std::vector<std::pair<const void*, std::unique_ptr<HeldOutbox>>> heldOther_;
    bool holdSent_ = false;
    std::map<QString, std::unique_ptr<maildir::HeldDelivery>> heldSent_;
    bool holdSentOutbox_ = false;
    std::map<QString, std::unique_ptr<maildir::HeldDelivery>> heldSentOutbox_;
    bool keepUnsent_ = false;
    QString unreachable_;
    int kept_ = 0;
    QString firstKeptReason_;
    std::unique_ptr<imap::Accounts> imap_;
    std::function<void(const QString&)> notices_;
    std::function<QString()> countsFile_;
    QString openCountsFile_;
    std::unique_ptr<SendCounts> counts_;
    const Clock* limitClock_ = nullptr;
    struct Rest {
        int times = 0;
        qint64 untilMs = 0;  // limitClock's steady time
    };
    QHash<QString, Rest> rests_;
};

}  // namespace mv::mail
