#pragma once
// The mailing's command in the main window: "Send E-Mail to List" and "Send E-mail to Mailing
// List.." open the recipient picker and the bulk-mail dialog; afterwards the list view gets its
// filter back and the scan timer is armed again.
#include <QObject>
#include <functional>

#include "records/MainWindowCommands.h"
#include "processing/ProcessingContext.h"

namespace mv {

class TdmML;
class ListView;
namespace mail {
class MailSystem;
}

class SendingCommands : public QObject, public MainWindowCommands {
    Q_OBJECT
public:
    // commenceTimer: the scan timer's CommenceTimer.
    SendingCommands(ProcessingContext& ctx, TdmML& data, mail::MailSystem& mail, ListView& listView,
                    MainWindowSlots& window, std::function<void()> commenceTimer);

    void btnsendClick();

private:
    ProcessingContext& ctx_;
    TdmML& data_;
    mail::MailSystem& mail_;
    ListView& listView_;
    MainWindowSlots& window_;
    std::function<void()> commenceTimer_;
};

}  // namespace mv
