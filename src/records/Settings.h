#pragma once
// The settings record: one field per value under HKEY_LOCAL_MACHINE\SOFTWARE\Ombrix\Mailvane,
// named as the value. Every value is stored as a string: flags "true"/"False" (read by
// upper-casing), numbers as decimal text, texts unchanged, each with a default for anything
// absent or unreadable.
//
// The member initialisers are the values held before the first load (what stays when the
// key cannot be opened at start); the defaults of a fresh registry are applied by loading.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace mv {

inline const QString kSettingsKey = QStringLiteral("SOFTWARE\\Ombrix\\Mailvane");

struct Settings {
    // Request scan and scheduling.
    QString MailingListGroup;  // empty until loaded
    QString RootFolder = QStringLiteral("Personal Folders");
    int GetSenderMethod = 1;
    bool ScanAllEmailLines = false;
    bool ProcessAsUnread = false;
    bool allowfromaddressasentry = true;
    bool FailedMail = true;
    bool AutoScanStartUp = false;
    bool AutoScanDelayed = false;
    int AutoScanDelayedTime = 60;
    // Read standard delivery reports by their report part instead of searching the notice's text.
    bool ReadDeliveryReports = false;

    // Insertion rules and bounces.
    bool Except = true;
    bool MultipleCategorySupport = false;
    bool RestrictCategories = false;
    bool WrongCategoryIsError = false;
    QString AlternativeCategory;
    QString defaultcategory = QStringLiteral("Default");
    bool UpdateCommentsWhenEntryExists = false;
    bool GuessSalutation = false;
    bool DefaultNoUserSend = false;
    // BounceMax: on with a threshold; off shows 10 in the dialog and never removes.
    bool BounceMaxOn = false;
    int BounceMax = 10;

    // Acknowledgements and sending.
    bool SendAcknowledgement = false;
    QString AcknowledgementSubject = QStringLiteral("Mailing List Changes");
    int SendCount = 500;
    QString DefaultToAddress;
    bool Acknowledge = false;
    int StaggerDelay = 0;
    bool UseExternalMAPI = true;
    bool AlwaysResolveAddresses = true;
    bool AddSignaturePrior = false;
    QString DefaultSalutation;
    bool DefaultSalutationFieldIsName = false;
    // Bulk messages carry a List-Unsubscribe header whose mailto link makes an unsubscribe request.
    bool AddListUnsubscribe = false;
    // Each message of a mailing goes to one recipient, with that recipient written into its
    // envelope sender (the list's address as list+ann=example.com@...), so that a failure notice
    // names the recipient whatever its text says.
    bool VerpReturnPath = false;
    // A subscribe request read from the mailbox adds nothing at once: the address to be added is
    // sent a message with a one-time token, and only a reply from that address carrying the token
    // adds the entry. Requests not confirmed within ConfirmDays days lapse.
    bool ConfirmSubscriptions = false;
    int ConfirmDays = 7;

    // Forwarding of members' messages.
    bool UserSending = false;
    QString UserSendingFolder;
    bool ForwardAll = false;
    QString ForwardToWhom = QStringLiteral("Subject");
    bool CheckUser = false;

    // Display, log and files.
    bool LoadAllRecords = false;
    bool ShowGroupPanel = true;
    bool AllowEditing = false;
    // LogLimit: on with a number of lines; off keeps every line (the dialog shows 10000).
    bool LogLimitOn = false;
    int LogLimit = 10000;
    bool newbackupfilename = false;

    // Database.
    QString DBPath;
    bool StrictChangeDetection = false;
    bool DBExclusive = false;

    // The bounce threshold in force: 0 means never remove.
    int bounceThreshold() const { return BounceMaxOn && BounceMax > 0 ? BounceMax : 0; }
    // The log limit in force: negative means none.
    int logLimit() const { return LogLimitOn ? LogLimit : -1; }
    // RestrictCategories counts only with a non-empty category list (the caller knows the list).
    bool operator==(const Settings&) const = default;
};

// Stored forms.
QString flagText(bool on);  // "true" / "False"
// nullopt-like: ok=false when the text is neither true nor false in any letter case.
bool readFlag(const QString* stored, bool def);
int readNumber(const QString* stored, int def);

// The kinds of values.
enum class SettingKind {
    Flag,    // "true"/"False"; read by upper-casing, anything else is the default
    Number,  // a decimal integer; an absent or unreadable one, or one outside [min, max], is the default
    Text,    // stored unchanged
    Choice,  // one of the texts of choices, compared without regard to letter case, else the default
    Limit    // a number that is on from min up; off is stored as offText and shows numberDefault
};

// What a Text value stored empty (or absent) reads as.
enum class EmptyText {
    Empty,      // empty
    Default,    // textDefault, or the text of textDefaultFrom
    Unchanged,  // what the field held
};

// One value under the settings key.
struct SettingInfo {
    const char* name;  // the registry value's name, exactly ("SendCount " ends with a blank)
    SettingKind kind;
    bool Settings::*flag = nullptr;       // Flag; Limit: whether it is on
    int Settings::*number = nullptr;      // Number, Limit
    QString Settings::*text = nullptr;    // Text, Choice
    bool flagDefault = false;
    int numberDefault = 0;
    int min = 0;
    int max = 0;
    const char* textDefault = "";  // Text with EmptyText::Default; Choice: the default choice
    QString Settings::*textDefaultFrom = nullptr;  // the default is another field's text
    EmptyText empty = EmptyText::Empty;
    const char* choices = nullptr;  // Choice: the texts, separated by '|'
    const char* offText = nullptr;  // Limit
    // Position in the loading order (1 first); 0 for the database values, which are read when
    // the data module is created.
    int readAt = 0;
};

constexpr int kNoMax = 2147483647;

// Every value, in the order of the settings tables (database values last): the order in which
// they are written and listed.
inline constexpr SettingInfo kSettings[] = {
    // Request scan and scheduling.
    {.name = "MailingListGroup", .kind = SettingKind::Text, .text = &Settings::MailingListGroup,
     .textDefault = "MVMailingList", .empty = EmptyText::Default, .readAt = 1},
    {.name = "RootFolder", .kind = SettingKind::Text, .text = &Settings::RootFolder,
     .textDefault = "Personal Folders", .empty = EmptyText::Default, .readAt = 36},
    {.name = "GetSenderMethod", .kind = SettingKind::Number, .number = &Settings::GetSenderMethod,
     .numberDefault = 1, .min = 0, .max = 3, .readAt = 17},
    {.name = "ScanAllEmailLines", .kind = SettingKind::Flag, .flag = &Settings::ScanAllEmailLines,
     .flagDefault = true, .readAt = 40},
    {.name = "ProcessAsUnread", .kind = SettingKind::Flag, .flag = &Settings::ProcessAsUnread, .readAt = 41},
    {.name = "allowfromaddressasentry", .kind = SettingKind::Flag, .flag = &Settings::allowfromaddressasentry,
     .flagDefault = true, .readAt = 38},
    {.name = "FailedMail", .kind = SettingKind::Flag, .flag = &Settings::FailedMail, .readAt = 3},
    {.name = "AutoScanStartUp", .kind = SettingKind::Flag, .flag = &Settings::AutoScanStartUp, .readAt = 34},
    {.name = "AutoScanDelayed", .kind = SettingKind::Flag, .flag = &Settings::AutoScanDelayed, .readAt = 33},
    // Minutes; the options dialog offers 1 to 1000.
    {.name = "AutoScanDelayedTime", .kind = SettingKind::Number, .number = &Settings::AutoScanDelayedTime,
     .numberDefault = 60, .min = 1, .max = 1000, .readAt = 32},
    {.name = "ReadDeliveryReports", .kind = SettingKind::Flag, .flag = &Settings::ReadDeliveryReports,
     .readAt = 42},

    // Insertion rules and bounces.
    {.name = "Except", .kind = SettingKind::Flag, .flag = &Settings::Except, .flagDefault = true, .readAt = 15},
    {.name = "MultipleCategorySupport", .kind = SettingKind::Flag, .flag = &Settings::MultipleCategorySupport,
     .flagDefault = true, .readAt = 14},
    {.name = "RestrictCategories", .kind = SettingKind::Flag, .flag = &Settings::RestrictCategories, .readAt = 16},
    {.name = "WrongCategoryIsError", .kind = SettingKind::Flag, .flag = &Settings::WrongCategoryIsError,
     .readAt = 21},
    {.name = "AlternativeCategory", .kind = SettingKind::Text, .text = &Settings::AlternativeCategory,
     .textDefaultFrom = &Settings::defaultcategory, .empty = EmptyText::Default, .readAt = 2},
    {.name = "defaultcategory", .kind = SettingKind::Text, .text = &Settings::defaultcategory,
     .textDefault = "Default", .empty = EmptyText::Default, .readAt = 35},
    {.name = "UpdateCommentsWhenEntryExists", .kind = SettingKind::Flag,
     .flag = &Settings::UpdateCommentsWhenEntryExists, .flagDefault = true, .readAt = 39},
    {.name = "GuessSalutation", .kind = SettingKind::Flag, .flag = &Settings::GuessSalutation, .flagDefault = true,
     .readAt = 30},
    {.name = "DefaultNoUserSend", .kind = SettingKind::Flag, .flag = &Settings::DefaultNoUserSend,
     .flagDefault = true, .readAt = 29},
    // On from 1 bounce; 0 or less is off, written "0", and the dialog shows 10.
    {.name = "BounceMax", .kind = SettingKind::Limit, .flag = &Settings::BounceMaxOn, .number = &Settings::BounceMax,
     .numberDefault = 10, .min = 1, .max = kNoMax, .offText = "0", .readAt = 10},

    // Acknowledgements and sending.
    {.name = "SendAcknowledgement", .kind = SettingKind::Flag, .flag = &Settings::SendAcknowledgement,
     .readAt = 22},
    {.name = "AcknowledgementSubject", .kind = SettingKind::Text, .text = &Settings::AcknowledgementSubject,
     .empty = EmptyText::Unchanged, .readAt = 20},
    // Recipients per message; the options dialog offers 1 to 99999.
    {.name = "SendCount ", .kind = SettingKind::Number, .number = &Settings::SendCount, .numberDefault = 500,
     .min = 1, .max = 99999, .readAt = 13},
    {.name = "DefaultToAddress", .kind = SettingKind::Text, .text = &Settings::DefaultToAddress, .readAt = 11},
    {.name = "Acknowledge", .kind = SettingKind::Flag, .flag = &Settings::Acknowledge, .readAt = 12},
    // Minutes; 0 is not staggered.
    {.name = "StaggerDelay", .kind = SettingKind::Number, .number = &Settings::StaggerDelay, .numberDefault = 0,
     .min = 0, .max = kNoMax, .readAt = 23},
    {.name = "UseExternalMAPI", .kind = SettingKind::Flag, .flag = &Settings::UseExternalMAPI, .flagDefault = true,
     .readAt = 18},
    {.name = "AlwaysResolveAddresses", .kind = SettingKind::Flag, .flag = &Settings::AlwaysResolveAddresses,
     .flagDefault = true, .readAt = 19},
    {.name = "AddSignaturePrior", .kind = SettingKind::Flag, .flag = &Settings::AddSignaturePrior,
     .flagDefault = true, .readAt = 7},
    {.name = "DefaultSalutation", .kind = SettingKind::Text, .text = &Settings::DefaultSalutation, .readAt = 8},
    {.name = "DefaultSalutationFieldIsName", .kind = SettingKind::Flag,
     .flag = &Settings::DefaultSalutationFieldIsName, .readAt = 9},
    {.name = "AddListUnsubscribe", .kind = SettingKind::Flag, .flag = &Settings::AddListUnsubscribe,
     .readAt = 43},
    {.name = "VerpReturnPath", .kind = SettingKind::Flag, .flag = &Settings::VerpReturnPath, .readAt = 44},
    {.name = "ConfirmSubscriptions", .kind = SettingKind::Flag, .flag = &Settings::ConfirmSubscriptions,
     .readAt = 45},
    // Days; the options dialog refuses less than 1.
    {.name = "ConfirmDays", .kind = SettingKind::Number, .number = &Settings::ConfirmDays, .numberDefault = 7,
     .min = 1, .max = 36500, .readAt = 46},

    // Forwarding of members' messages.
    {.name = "UserSending", .kind = SettingKind::Flag, .flag = &Settings::UserSending, .readAt = 24},
    {.name = "UserSendingFolder", .kind = SettingKind::Text, .text = &Settings::UserSendingFolder, .readAt = 25},
    {.name = "ForwardAll", .kind = SettingKind::Flag, .flag = &Settings::ForwardAll, .readAt = 26},
    {.name = "ForwardToWhom", .kind = SettingKind::Choice, .text = &Settings::ForwardToWhom,
     .textDefault = "Subject", .choices = "Subject|Email|All", .readAt = 27},
    {.name = "CheckUser", .kind = SettingKind::Flag, .flag = &Settings::CheckUser, .readAt = 28},

    // Display, log and files.
    {.name = "LoadAllRecords", .kind = SettingKind::Flag, .flag = &Settings::LoadAllRecords, .flagDefault = true,
     .readAt = 4},
    {.name = "ShowGroupPanel", .kind = SettingKind::Flag, .flag = &Settings::ShowGroupPanel, .flagDefault = true,
     .readAt = 5},
    {.name = "AllowEditing", .kind = SettingKind::Flag, .flag = &Settings::AllowEditing, .readAt = 6},
    // Lines; a negative number is no limit, written "-1", and the dialog shows 10000.
    {.name = "LogLimit", .kind = SettingKind::Limit, .flag = &Settings::LogLimitOn, .number = &Settings::LogLimit,
     .numberDefault = 10000, .min = 0, .max = kNoMax, .offText = "-1", .readAt = 31},
    {.name = "newbackupfilename", .kind = SettingKind::Flag, .flag = &Settings::newbackupfilename, .readAt = 37},

    // Database.
    {.name = "DBPath", .kind = SettingKind::Text, .text = &Settings::DBPath},
    {.name = "StrictChangeDetection", .kind = SettingKind::Flag, .flag = &Settings::StrictChangeDetection},
    {.name = "DBExclusive", .kind = SettingKind::Flag, .flag = &Settings::DBExclusive, .flagDefault = true},
};

constexpr bool settingsWellFormed() {
    unsigned long long read = 0;
    int count = 0;
    for (const SettingInfo& v : kSettings) {
        ++count;
        if (v.readAt < 0 || v.readAt > 63 || (v.readAt && (read >> v.readAt) & 1)) return false;
        if (v.readAt) read |= 1ULL << v.readAt;
    }
    // 46 values read in Loadentries, in positions 1 to 46, and the three database values.
    return count == 49 && read == ((1ULL << 47) - 2);
}
static_assert(settingsWellFormed());

// The row of the value with this name (exactly), or nullptr.
const SettingInfo* findSetting(const QString& name);

// A value's stored form, and the field set from a stored form (nullptr: absent) by the rules
// of its kind.
QString storedForm(const SettingInfo& v, const Settings& s);
void applyStored(const SettingInfo& v, Settings& s, const QString* stored);

// Every value in its stored form, in the order of the settings tables (database values last),
// as the options dialog's OK writes them. The value name of SendCount ends with a blank.
QList<QPair<QString, QString>> storedValues(const Settings& s);

}  // namespace mv
