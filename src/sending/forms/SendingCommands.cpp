/*
 * Connects the main window's send button and menu action to a single handler. Each click reads the
 * main window's include filter, opens a preparation bracket, builds a send session with the picker
 * and send dialogs over it, and runs the send dialog modally. The timer callback runs only after
 * everything in the bracket's scope is destroyed.
 */
#include "sending/forms/SendingCommands.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include "listview/ListView.h"
#include "sending/SendSession.h"
#include "sending/forms/addrecip.h"
#include "sending/forms/sendmail.h"

namespace mv {

SendingCommands::SendingCommands(ProcessingContext& ctx, TdmML& data, mail::MailSystem& mail, ListView& listView,
                                 MainWindowSlots& window, std::function<void()> commenceTimer)
    : QObject(window.mainWindow),
      ctx_(ctx),
      data_(data),
      mail_(mail),
      listView_(listView),
      window_(window),
      commenceTimer_(std::move(commenceTimer)) {
    connect(window.btnsend, &QPushButton::clicked, this, &SendingCommands::btnsendClick);
    connect(window.mkSendMail, &QAction::triggered, this, &SendingCommands::btnsendClick);
    window.btnsend->setEnabled(true);
    window.mkSendMail->setEnabled(true);
}

void SendingCommands::btnsendClick() {
    // The main window's include filter, before the bracket lifts it.
    const QString includeText = listView_.edtfilter->text();
    const bool includeOn = listView_.rdbfilter->isChecked();
    {
        // Destruction runs in reverse: dlg, picker, then session (dropping the working table and
        // logging off), and the bracket last.
        FormPreparation bracket(ctx_.preparation);
        SendSession session(SendSessionContext{
            ctx_.program, ctx_.settings, ctx_.lists, data_, ctx_.ui, mail_,
            [this](bool show, qint64 pos, const QString& m, qint64 total) { ctx_.showprogress(show, pos, m, total); },
            {},
            [this](qint64 ms) {
                // Input is handled once and then the thread blocks for the whole interval; the
                // clock stays null, so waits use the program's clock.
                ctx_.ui.pump.processEvents();
                QThread::msleep(quint64(ms));
            }});
        TdlgAddRecip picker(session, window_.mainWindow);
        TdlgSendMail dlg(session, picker, includeText, includeOn, window_.mainWindow);
        // The To list is started after both dialogs are built, just before the dialog opens.
        session.startToList();
        dlg.exec();
    }
    if (commenceTimer_) commenceTimer_();
}

}  // namespace mv
