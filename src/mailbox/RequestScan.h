#pragma once
// One scan pass over one mail folder: each message is read into the request record, its sender
// looked up, and then it is forwarded to the list (a member's message) or interpreted as a
// request or a delivery failure. Handled messages are deleted or marked as read, but only once
// their change is committed to the entry table, and the bounces gathered from delivery failures
// are counted at the end, before those notices are removed.
#include <QString>
#include <QStringList>
#include <functional>

#include "mailbox/RequestInterpretation.h"

namespace mv {

struct Settings;
struct RuleLists;
class ScanJournal;
class Clock;
class MemberForwarding;

namespace ui {
class Prompter;
}
namespace mail {
class Namespace;
}

// What a scan pass needs and nothing more.
struct ScanContext {
    Settings& settings;
    const RuleLists& lists;
    ui::Prompter& prompter;
    mail::Namespace& mail;
    const Clock& clock;
    // insertentry, processbounce and AddToLog of the running program.
    InsertEntryFn insertentry;
    std::function<void(const QString& address)> processbounce;
    std::function<void(const QString& line)> log;
    // Notes of applied messages (see ScanJournal); the scan's transactions.
    ScanJournal& journal;
    // The forwarding of members' messages (the members'-messages switch needs it).
    MemberForwarding* forwarding = nullptr;
    // The gauge: done * 100 / total.
    std::function<void(int percent)> progress;
    // Called just before each commit of applied messages: the messages their answers keep in the
    // Outbox are delivered then, and their log lines written, so a crash can repeat an answer or
    // a log line but never lose one.
    std::function<void()> beforeCommit;
    // Answers to the list's questions (confirmations of subscriptions), given the message and
    // why it is an automatic one (empty when it is not); none when unset.
    std::function<bool(const RequestRecord& rec, const QString& automatic)> answer;
    // The gauge's figures: messages examined so far of the total to examine.
    std::function<void(int done, int total)> counted;
};

// The two switches of a pass.
struct ScanPass {
    bool chkScanListChanges = false;
    bool chkScanUserEmails = false;
};

struct ScanResult {
    QString folder;       // the folder's path, names joined by "/"
    int examined = 0;     // messages read
    int handled = 0;      // messages applied, forwarded or counted as delivery failures
    bool failed = false;  // the pass ended on a failure (its text was shown)
    bool ended = false;   // the pass ended early without a failure (folder not created)
};

class RequestScan {
public:
    explicit RequestScan(ScanContext ctx) : ctx_(std::move(ctx)) {}
    // OpenBtnClick: runs the pass. Failures are shown to the operator and end the pass.
    ScanResult run(const ScanPass& pass);

private:
    ScanContext ctx_;
};

}  // namespace mv
