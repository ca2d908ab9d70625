#pragma once
// The mailing itself, behind the bulk-mail dialog: the test message, and the run that walks the
// unique recipients, gathers them into messages (one per recipient with its salutation, or up to
// SendCount hidden in the blind copies), sends each through MessageWays and keeps the send log.
//
// Every message of a mailing (the test message too) carries the list's List-Id and
// Precedence: bulk, so that members' responders leave it alone. With VerpReturnPath each message
// goes to one recipient and carries that recipient in its envelope sender.
//
// Beyond one pass over the working table, every run is recorded (SendJournal): a run stopped by
// Cancel, a failing transport or a crash is offered for continuation when the dialog opens next,
// and a finished run's refused recipients are offered a second try. A server that asks to wait
// (421, 454) is waited for with growing pauses; StaggerDelay minutes pass between messages; when
// every transport account is at a limit of its windows, the run waits for the earliest opening
// (or stops there, to be continued later). Every wait answers Cancel.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "records/ProgramContext.h"
#include "records/RuleLists.h"
#include "records/Settings.h"
#include "platform/mail/Message.h"
#include "platform/ui/Ui.h"
#include "sending/MessageWays.h"
#include "sending/PersonalFields.h"
#include "sending/SendJournal.h"

namespace mv::engine {
class WorkingTable;
}

namespace mv {

struct SendRunContext {
    const ProgramContext& program;
    Settings& settings;
    const RuleLists& lists;
    ui::Ui ui;
    // showprogress of the main window.
    std::function<void(bool show, qint64 position, const QString& message, qint64 total)> progress;
    // Lets ms milliseconds of the clock pass (the run answers input between slices); the clock
    // the waits are measured on (null: the program's).
    std::function<void(qint64 ms)> sleep;
    const Clock* clock = nullptr;
    // The run's record (SendJournal::fileIn of the database folder); empty: kept in memory only.
    QString journalFile;
    // The list's own address and name: where a List-Unsubscribe request goes, what the List-Id
    // names and what each message's return path is made from with VerpReturnPath.
    mail::Mailbox list;
    // The category of the first entry of an address that the filter keeps (nothing: none), for
    // the List-Unsubscribe link of a message.
    std::function<std::optional<QString>(const QString& address, const engine::CategoryFilter& filter)>
        entryCategory;
    // When every transport account is at a limit: wait for the earliest opening (telling it to
    // waitNotice as well as to the progress), or stop the run there (it continues from its
    // record later).
    bool waitForRoom = true;
    std::function<void(const QString&)> waitNotice;
    // The personal fields of a recipient of the working table (its address and name there).
    std::function<PersonalValues(const QString& address, const QString& name)> personalValues;
    const Clock& waitClock() const { return clock ? *clock : *program.clock; }
};

// The recipients of the list placed in one message of a new run: one with VerpReturnPath (each
// message's return path names its recipient), else SendCount.
int recipientsPerMessage(const Settings& settings);

class BulkMail {
public:
    BulkMail(SendRunContext& ctx, MessageWays& ways, engine::WorkingTable& temp);
    ~BulkMail();

    // The dialog's state that messages are made of; the dialog keeps it current.
    Composition composition;
    // What the recipients' entries tell of their categories, for each message's List-Unsubscribe
    // link: it names the category its recipients leave when they all stand in that one category
    // of the mailing (and a request can name it), else it asks for removal from every category.
    MailingCategories categories;
    // The hidden blind-copy box and list (the batch of the next message), and the send log.
    QString BCC;
    QStringList lbBCC;
    QStringList& sendlog;
    bool breakRequest = false;

    // The questions of the dialog's opening: continue a stopped run, or send a finished run
    // again to the recipients it did not reach. A Yes puts the recorded message into composition
    // and makes the next Button2Click continue that run without calculating.
    enum class Offer { None, Continue, Retry };
    Offer offerAtOpening();
    bool resuming() const { return resume_; }
    // The operator chose other recipients: the next run is a new one.
    void forgetResume() { resume_ = false; }

    // "Send Test Message".
    void SendClick();

    enum class End { Completed, Stopped, ListFailed, Failed };
    struct Report {
        End end = End::Failed;
        qint64 processed = 0, sent = 0, undelivered = 0, remaining = 0;
        // Stopped because every transport account was at a limit (and the run was not to wait).
        bool full = false;
        // The run reached its end with every recipient sent to.
        bool allSent() const { return end == End::Completed && undelivered == 0; }
    };
    // "Send Message!": recalculate(): the working table's set is current (calculated now when it
    // was stale). The dialog closes afterwards unless the end is ListFailed or Failed.
    Report Button2Click(const std::function<bool()>& recalculate);
    // "Cancel": the break request and a beep.
    void BitBtn1Click();

private:
    struct Pending;
    bool waitFor(qint64 ms, const QString& message);
    bool askBreak();
    bool sendBatch(Pending& p, const QString& name);
    void recordHeld(Pending& p);
    // Why the message cannot go out with personal fields (sent one per perMessage recipients).
    std::optional<QString> personalFieldsProblem(int perMessage) const;
    // The composition with the fields filled for the values.
    Composition personal(const PersonalValues& values) const;
    QString unsubscribeCategory(const Pending& p) const;
    QList<QPair<QByteArray, QString>> mailingHeaders() const;
    JournalMessage snapshot() const;
    void load(const JournalMessage& m);

    SendRunContext& ctx_;
    MessageWays& ways_;
    engine::WorkingTable& temp_;
    bool resume_ = false;
    int runSendCount_ = 1;
    bool unsubscribeLinks_ = false;
    bool verp_ = false;
};

}  // namespace mv
