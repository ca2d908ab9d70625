#pragma once
// The mailbox's commands in the main window: "Check for New Entries" (button and menu) with the
// scan timer's start-up and periodic checks, "Manually Enter Entries" (menu and button) and the
// two harvesting commands (folders and contacts).
#include <QObject>
#include <memory>

#include "records/MainWindowCommands.h"
#include "mailbox/CheckScheduler.h"
#include "processing/ProcessingContext.h"

namespace mv {

class AddressCache;
namespace mail {
class MailSystem;
namespace imap {
class FolderWatch;
}
}  // namespace mail
class QtTimer;

class MailboxCommands : public QObject, public MainWindowCommands {
    Q_OBJECT
public:
    MailboxCommands(ProcessingContext& ctx, AddressCache& cache, mail::MailSystem& mail, MainWindowSlots& window);
    ~MailboxCommands() override;

    // A check: the request folder pass, then the members' messages pass; then CommenceTimer.
    void btngetoutlookClick();
    // One pass in the scan window, inside the processing bracket.
    void ProcessFolder(bool listChanges, bool membersMessages);
    // Arms the periodic check (after a check, and after the options and bulk-mail dialogs close).
    void CommenceTimer();
    // The manual entry dialog, modal, inside the processing bracket.
    void btnAddMoreClick();
    // The harvesting dialog, modal, inside the processing bracket; contacts: opened by "Scan
    // Outlook Contacts for e-mail addresses.." (it harvests the contacts folder at once).
    void mkScanFoldersClick(bool contacts);

    // With periodic checks on and the request folder on an IMAP server that offers IDLE, watches
    // it so that a check follows a few seconds after a message arrives (the timer still runs).
    // Made again after each change of the settings or of the mail profile; without periodic
    // checks, or on a Maildir store, there is no watch.
    void watchRequestFolder();

    // The start-up check or the periodic timer, at the end of the window's first show.
    void startup() override;
    void shutdown() override;

    CheckScheduler& scheduler() { return *scheduler_; }

private:
    ProcessingContext& ctx_;
    AddressCache& cache_;
    mail::MailSystem& mail_;
    MainWindowSlots& window_;
    std::unique_ptr<QtTimer> timer_;
    std::unique_ptr<CheckScheduler> scheduler_;
    std::unique_ptr<mail::imap::FolderWatch> watch_;
};

}  // namespace mv
