#pragma once
// Who sent a received message, read the way GetSenderMethod says: 1 the reply's first recipient,
// 2 the reply recipients (Reply-To), 3 the messaging session's Sender, 0 the display name only.
// A method that fails asks once whether to switch to the next one; a declined question is not
// asked again for the rest of the scan.
#include <QString>

namespace mv {

struct Settings;

namespace ui {
class Prompter;
}
namespace mail {
class MailSystem;
class MailItem;
class Folder;
}  // namespace mail

struct Sender {
    QString address;
    QString name;
    // The method whose reading gave these fields (-1: none ran to a reading).
    int method = -1;
};

class SenderLookup {
public:
    // settings.GetSenderMethod changes when the operator accepts a switch; the messaging session
    // of method 3 is opened in the run's mail system.
    // newSession: method 3 logs its session on as a new session (the harvest does).
    SenderLookup(Settings& settings, ui::Prompter& prompter, mail::MailSystem& mail, bool newSession = false)
        : settings_(settings), prompter_(prompter), mail_(mail), newSession_(newSession) {}

    // The sender of the item of the folder. Never throws: a failure empties the fields.
    Sender lookup(const mail::MailItem& item, const mail::Folder& folder);

    // The question flag: set once the operator declined a switch in this scan.
    bool declined() const { return declined_; }

private:
    bool askSwitch(const QString& question, int nextMethod);
    Settings& settings_;
    ui::Prompter& prompter_;
    mail::MailSystem& mail_;
    bool newSession_ = false;
    bool declined_ = false;
};

}  // namespace mv
