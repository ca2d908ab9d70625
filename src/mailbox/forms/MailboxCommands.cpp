/*
 * Wires the main window's mailbox commands to their handlers and owns the timer, the check
 * scheduler and the optional IMAP folder watch. The scheduler decides when a check runs and calls
 * back into ProcessFolder, which opens the scan window. The watch only tells the scheduler that
 * mail has arrived. Every dialog opened here holds a FormPreparation bracket while it is open, and
 * the scheduler's idle test reads that through the preparation depth. CommenceTimer and startup
 * both rebuild the watch after the scheduler acts, so a changed setting is picked up.
 */
#include "mailbox/forms/MailboxCommands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "mailbox/MailboxCheck.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/imap/FolderWatch.h"
#include "mailbox/forms/addmore.h"
#include "mailbox/forms/getlist.h"
#include "mailbox/forms/getmore.h"
#include "platform/Timer.h"
#include "platform/engine/EngineError.h"
#include "platform/mail/MailError.h"

namespace mv {

MailboxCommands::MailboxCommands(ProcessingContext& ctx, AddressCache& cache, mail::MailSystem& mail,
                                 MainWindowSlots& window)
    : QObject(window.mainWindow), ctx_(ctx), cache_(cache), mail_(mail), window_(window) {
    connect(window.btnManual, &QPushButton::clicked, this, &MailboxCommands::btnAddMoreClick);
    connect(window.mkManual, &QAction::triggered, this, &MailboxCommands::btnAddMoreClick);
    window.btnManual->setEnabled(true);
    window.mkManual->setEnabled(true);
    connect(window.mkScanFolders, &QAction::triggered, this, [this] { mkScanFoldersClick(false); });
    connect(window.mkScanContacts, &QAction::triggered, this, [this] { mkScanFoldersClick(true); });
    window.mkScanFolders->setEnabled(true);
    window.mkScanContacts->setEnabled(true);

    // The timer wraps the window's Timer1 and is handed to the scheduler, so it has to be made
    // first.
    timer_ = std::make_unique<QtTimer>(*window.Timer1);
    // The second hook runs a pass through ProcessFolder. While that runs, its bracket raises the
    // preparation depth, so the first hook answers false and no second check starts.
    scheduler_ = std::make_unique<CheckScheduler>(
        ctx_.settings, *timer_,
        CheckScheduler::Hooks{[this] {
                                  // No dialog of ours is open and no run of ours is under way
                                  // (each holds the processing bracket). Which program has the
                                  // desktop's focus does not matter.
                                  return QApplication::activeModalWidget() == nullptr &&
                                         ctx_.preparation.depth() == 0;
                              },
                              [this](const ScanPass& p) { ProcessFolder(p.chkScanListChanges, p.chkScanUserEmails); }});
    connect(window.btnCheck, &QPushButton::clicked, this, &MailboxCommands::btngetoutlookClick);
    connect(window.mkCheck, &QAction::triggered, this, &MailboxCommands::btngetoutlookClick);
    window.btnCheck->setEnabled(true);
    window.mkCheck->setEnabled(true);
}

MailboxCommands::~MailboxCommands() = default;

void MailboxCommands::btngetoutlookClick() { scheduler_->btngetoutlookClick(); }

void MailboxCommands::CommenceTimer() {
    scheduler_->CommenceTimer();
    watchRequestFolder();
}

void MailboxCommands::startup() {
    scheduler_->startup();
    watchRequestFolder();
}

void MailboxCommands::shutdown() {
    // Stopping the timer and destroying the watch keeps either one from starting a check while the
    // window closes.
    timer_->stop();
    watch_.reset();
}

void MailboxCommands::watchRequestFolder() {
    // The previous watch is dropped first, so turning periodic checks off or failing to rebuild
    // leaves no watch at all.
    watch_.reset();
    const Settings& s = ctx_.settings;
    if (!s.AutoScanDelayed) return;
    // Only a store on a server can be watched; a Maildir profile asks nothing of the folders.
    const QString rootName = s.RootFolder.isEmpty() ? QStringLiteral("Personal Folders") : s.RootFolder;
    try {
        const mail::Namespace ns = mail::Namespace::open(mail_);
        const QList<mail::StoreConfig>& stores = ns.profile().stores;
        // With "<Root>" the first configured store is matched by identity, because the root is
        // then the namespace's first folder. Otherwise store names are compared
        // case-insensitively.
        const auto store = std::find_if(stores.cbegin(), stores.cend(), [&](const mail::StoreConfig& c) {
            return rootName == QLatin1String("<Root>") ? &c == &stores.front()
                                                        : c.name.compare(rootName, Qt::CaseInsensitive) == 0;
        });
        if (store == stores.cend() || store->kind != mail::StoreConfig::Kind::Imap) return;
        const mail::FolderList top = ns.Folders();
        const mail::Folder root = rootName == QLatin1String("<Root>") ? top.Item(1) : top.Item(rootName);
        // Only the MailingListGroup folder is watched. A new message there calls mailArrived on
        // the scheduler, and status lines go to qInfo. watch may return no object, so start is
        // guarded.
        watch_ = root.Folders().Item(s.MailingListGroup)
                     .watch(this, [this] { scheduler_->mailArrived(); },
                            [](const QString& why, bool) { qInfo("%s", qUtf8Printable(why)); });
        if (watch_) watch_->start();
    } catch (const std::exception&) {
        // A root or request folder that cannot be reached is the check's to report; the timer
        // alone runs the checks meanwhile.
        watch_.reset();
    }
}

void MailboxCommands::ProcessFolder(bool listChanges, bool membersMessages) {
    // The bracket is held until return and raises the preparation depth, so the scheduler's idle
    // test fails while the scan window is open.
    FormPreparation bracket(ctx_.preparation);
    try {
        MailboxCheck check(ctx_, cache_, mail_);
        TfrmExtractentries frm(check.context(), ctx_.ui.cursor, window_.mainWindow);
        frm.chkScanListChanges->setChecked(listChanges);
        frm.chkScanUserEmails->setChecked(membersMessages);
        frm.exec();
    } catch (const mail::MailError& e) {
        ctx_.ui.prompter.error(e.message());
    } catch (const engine::EngineError& e) {
        ctx_.ui.prompter.error(e.message());
    }
}

void MailboxCommands::btnAddMoreClick() {
    FormPreparation bracket(ctx_.preparation);
    TdlgEnterMore dlg(ctx_, window_.mainWindow);
    dlg.exec();
}

void MailboxCommands::mkScanFoldersClick(bool contacts) {
    FormPreparation bracket(ctx_.preparation);
    // Whatever fails in the dialog has been shown there or is dropped here: the window goes on.
    try {
        TdlgGetMore dlg(ctx_, mail_, window_.mainWindow);
        dlg.chkScanContacts->setChecked(contacts);
        dlg.exec();
    } catch (const std::exception&) {
    }
}

}  // namespace mv
