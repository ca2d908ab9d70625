#pragma once
// One use of the send command, without its windows: what the bulk-mail dialog and the recipient
// picker hold and do between their opening and their closing. The dialogs show this state and
// forward their events; mailvane-cli send drives it directly.
//
// Opening makes the working table and (with UseExternalMAPI) logs the mail component on; the
// recipient choice, its count and its stale state; the picker's To and CC lists with the entry
// rule; the closing steps that keep the greeting as settings; the end drops the working table.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "records/ProgramContext.h"
#include "records/RuleLists.h"
#include "records/Settings.h"
#include "platform/engine/EntryTable.h"
#include "platform/ui/Ui.h"
#include "sending/MessageWays.h"
#include "sending/Recipients.h"
#include "sending/SendRun.h"

namespace mv {

class TdmML;
namespace mail {
class MailSystem;
}

struct SendSessionContext {
    const ProgramContext& program;
    Settings& settings;
    const RuleLists& lists;
    TdmML& data;
    ui::Ui ui;
    mail::MailSystem& mail;
    // showprogress of the main window.
    std::function<void(bool show, qint64 position, const QString& message, qint64 total)> progress;
    // The main window's SetFilter (empty where there is no main window).
    std::function<void(const engine::CategoryFilter&)> setFilter;
    // Lets ms milliseconds pass while the run waits, on that clock (null: the program's; tests
    // move a clock of their own instead).
    std::function<void(qint64 ms)> sleep;
    const Clock* clock = nullptr;
};

class SendSession {
public:
    // FormCreate (and the picker's creation): the working table, the component's logon.
    explicit SendSession(SendSessionContext ctx);
    // FormDestroy: the working table dropped, the component logged off.
    ~SendSession();
    SendSession(const SendSession&) = delete;
    SendSession& operator=(const SendSession&) = delete;

    // The recipient choice.
    enum class Choice { All, Include, Exclude, Manual };
    Choice choice = Choice::All;
    QString edtfilter, edtnotfilter;
    QStringList memCustom, memrejects;
    bool chkvalidity = false;
    // cmbGreetingField: 0 "'First Name' Field", 1 "'Full Name' Field".
    int greetingField = 0;
    // btnrecalc's enabled state: the working table does not hold the current set.
    bool stale = true;
    QString lblcount;
    // What stands of the sending when there are mail accounts with limits, or several (the last
    // mailing's record, each account's use of its windows); empty otherwise. Set by FormShow.
    QStringList sendStatus;

    // The picker's lists (sorted alphabetically; a line may occur twice).
    QStringList& lbTo() { return bulk.composition.to; }
    QStringList& lbCC() { return bulk.composition.cc; }
    // The entry rule for a typed text, into the list; false when it was dropped.
    bool addTo(const QString& text);
    bool addCc(const QString& text);
    // The batch list's box (BCC, btnBCCAdd).
    bool addBcc(const QString& text);

    // btnsendClick's step 2: DefaultToAddress starts the To list.
    void startToList();
    // FormShow: the main window's include filter, the signature, the greeting, the field, the
    // choice; then (unless offerRecordedRun is off, as for a test message alone) the offer to
    // continue or retry a recorded run.
    void FormShow(const QString& mainIncludeText, bool mainIncludeOn, bool offerRecordedRun = true);
    // FormClose: the greeting and field choice kept as DefaultSalutation and
    // DefaultSalutationFieldIsName; the entry table's filter removed.
    void FormClose();

    // rdballClick: step A (count, stale).
    void choiceChanged();
    // chkAddSalutationClick, cmbGreetingFieldChange: the names depend on them.
    void namesChanged() { stale = true; }
    // btnrecalcClick: the set into the working table; true when it is current afterwards.
    bool recalculate();

    // The run's parts.
    SendRunContext runContext;
    MessageWays ways;
    BulkMail bulk;
    BulkMail::Offer offer = BulkMail::Offer::None;

private:
    engine::CategoryFilter filter() const;
    SendSessionContext ctx_;
};

// Inserts a line into a list kept in alphabetical order (without regard to letter case).
void insertSorted(QStringList& list, const QString& line);

}  // namespace mv
