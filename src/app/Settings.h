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

// Every value in its stored form, in the order of the settings tables (database values last),
// as the options dialog's OK writes them. The value name of SendCount ends with a blank.
QList<QPair<QString, QString>> storedValues(const Settings& s);

}  // namespace mv
