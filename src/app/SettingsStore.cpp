/*
 * Moves the settings record and the rule lists between the registry key and the program's files.
 * Loadentries loads the lists first, then the registry values. It must go in this order because
 * loading the values clears RestrictCategories when no category list is loaded. SaveEntries writes
 * the lists, then all registry values, and goes on to the registry even if the lists failed.
 * Registry errors in the main load and save become warnings through the prompter. The separate
 * database load and save ignore errors and leave the fields as they were.
 */
#include "app/SettingsStore.h"

#include <optional>

#include "app/TextFile.h"
#include "platform/registry/Registry.h"

namespace mv {

using registry::Hive;
using registry::RegistryError;
using registry::RegistryKey;

namespace {

// Typed reads from one open key. The reader holds a reference, so the key must outlive it; each
// caller builds both in the same scope.
class Reader {
public:
    explicit Reader(const RegistryKey& key) : key_(key) {}
    std::optional<QString> raw(const char* name) const { return key_.readString(QLatin1String(name)); }
    bool flag(const char* name, bool def) const {
        const auto v = raw(name);
        // An absent value is passed as a null pointer, so readFlag returns def.
        return readFlag(v ? &*v : nullptr, def);
    }
    int number(const char* name, int def) const {
        const auto v = raw(name);
        return readNumber(v ? &*v : nullptr, def);
    }
    // An absent value reads as an empty string. Callers then replace empty texts with their own
    // defaults where one applies.
    QString text(const char* name) const { return raw(name).value_or(QString()); }

private:
    const RegistryKey& key_;
};

}  // namespace

void loadSettingsValues(const QString& configFolder, Settings& s, const RuleLists& lists, ui::Prompter& prompter, const SettingsHooks& hooks) {
    // The key is held in an optional so that opening it can sit in its own try block while reading
    // happens in a later one.
    std::optional<RegistryKey> key;
    try {
        key.emplace(configFolder, Hive::LocalMachine, kSettingsKey, RegistryKey::Access::ReadWrite);
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Error encountered opening your registry file"));
        // When the key cannot be opened, the record is left exactly as it was: the member
        // initialisers at start, or the values of the last load.
        return;
    }
    const Reader r(*key);
    try {
        s.MailingListGroup = r.text("MailingListGroup");
        s.AlternativeCategory = r.text("AlternativeCategory");
        // An empty group name, whether absent or stored as empty, becomes "MVMailingList".
        if (s.MailingListGroup.isEmpty()) s.MailingListGroup = QStringLiteral("MVMailingList");
        s.FailedMail = r.flag("FailedMail", false);
        s.LoadAllRecords = r.flag("LoadAllRecords", true);
        // The hook receives LoadAllRecords before ShowGroupPanel is read. ShowGroupPanel is read
        // only when LoadAllRecords is true; otherwise it keeps whatever it held.
        if (hooks.loadAllRecords) hooks.loadAllRecords(s.LoadAllRecords);
        if (s.LoadAllRecords) s.ShowGroupPanel = r.flag("ShowGroupPanel", true);
        s.AllowEditing = r.flag("AllowEditing", false);
        if (hooks.allowEditing) hooks.allowEditing(s.AllowEditing);
        s.AddSignaturePrior = r.flag("AddSignaturePrior", true);
        s.DefaultSalutation = r.text("DefaultSalutation");
        s.DefaultSalutationFieldIsName = r.flag("DefaultSalutationFieldIsName", false);
        {
            // Decodes the packed value. An absent value gives 10, which means on with 10. "25"
            // means on with 25. "0" or "-3" means off, and 10 is kept for the dialog to show.
            const int n = r.number("BounceMax", 10);
            s.BounceMaxOn = n >= 1;
            s.BounceMax = n >= 1 ? n : 10;
        }
        s.DefaultToAddress = r.text("DefaultToAddress");
        s.Acknowledge = r.flag("Acknowledge", false);
        // The value name ends with a blank, the same name storedValues writes under.
        s.SendCount = r.number("SendCount ", 500);
        s.MultipleCategorySupport = r.flag("MultipleCategorySupport", true);
        s.Except = r.flag("Except", true);
        s.RestrictCategories = r.flag("RestrictCategories", false);
        {
            const int m = r.number("GetSenderMethod", 1);
            // Methods outside 0 to 3 fall back to 1; for example a stored "7" gives 1.
            s.GetSenderMethod = (m >= 0 && m <= 3) ? m : 1;
        }
        s.UseExternalMAPI = r.flag("UseExternalMAPI", true);
        s.AlwaysResolveAddresses = r.flag("AlwaysResolveAddresses", true);
        {
            const QString subject = r.text("AcknowledgementSubject");
            // An empty or absent subject keeps the subject already held.
            if (!subject.isEmpty()) s.AcknowledgementSubject = subject;
        }
        s.WrongCategoryIsError = r.flag("WrongCategoryIsError", false);
        s.SendAcknowledgement = r.flag("SendAcknowledgement", false);
        // Without a category list, restricting categories has no meaning, so the flag is cleared
        // whatever the registry says.
        if (lists.cats.isEmpty()) s.RestrictCategories = false;
        s.StaggerDelay = r.number("StaggerDelay", 0);
        s.UserSending = r.flag("UserSending", false);
        s.UserSendingFolder = r.text("UserSendingFolder");
        s.ForwardAll = r.flag("ForwardAll", false);
        {
            const QString w = r.text("ForwardToWhom");
            // Any letter case is normalised, so "email" becomes "Email". Anything else, including
            // an absent value, becomes "Subject".
            if (w.compare(QLatin1String("Email"), Qt::CaseInsensitive) == 0)
                s.ForwardToWhom = QStringLiteral("Email");
            else if (w.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0)
                s.ForwardToWhom = QStringLiteral("All");
            else
                s.ForwardToWhom = QStringLiteral("Subject");
        }
        s.CheckUser = r.flag("CheckUser", false);
        s.DefaultNoUserSend = r.flag("DefaultNoUserSend", true);
        s.GuessSalutation = r.flag("GuessSalutation", true);
        {
            // Decodes the packed value. An absent value gives 10000, which means on. "0" means on
            // with a limit of 0. "-1" means off, and 10000 is kept for the dialog.
            const int n = r.number("LogLimit", 10000);
            s.LogLimitOn = n >= 0;
            s.LogLimit = n >= 0 ? n : 10000;
        }
        s.AutoScanDelayedTime = r.number("AutoScanDelayedTime", 60);
        s.AutoScanDelayed = r.flag("AutoScanDelayed", false);
        s.AutoScanStartUp = r.flag("AutoScanStartUp", false);
        s.defaultcategory = r.text("defaultcategory");
        s.RootFolder = r.text("RootFolder");
        if (s.RootFolder.isEmpty()) s.RootFolder = QStringLiteral("Personal Folders");
        if (s.defaultcategory.isEmpty()) s.defaultcategory = QStringLiteral("Default");
        s.AlternativeCategory = r.text("AlternativeCategory");
        if (s.AlternativeCategory.isEmpty()) s.AlternativeCategory = s.defaultcategory;
        s.newbackupfilename = r.flag("newbackupfilename", false);
        s.allowfromaddressasentry = r.flag("allowfromaddressasentry", true);
        s.UpdateCommentsWhenEntryExists = r.flag("UpdateCommentsWhenEntryExists", true);
        s.ScanAllEmailLines = r.flag("ScanAllEmailLines", true);
        s.ProcessAsUnread = r.flag("ProcessAsUnread", false);
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Error encountered loading user settings from registry!"));
    }
    try {
        key->close();
    } catch (const RegistryError&) {
        // Nothing was changed; a failure to close the key after reading has no effect.
    }
}

void saveSettingsValues(const QString& configFolder, Settings& s, const QString& executableFolder, ui::Prompter& prompter) {
    std::optional<RegistryKey> key;
    try {
        key.emplace(configFolder, Hive::LocalMachine, kSettingsKey, RegistryKey::Access::ReadWrite);
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Registry Update Failed, using defaults"));
        return;
    }
    try {
        // The record itself is changed: a DBPath equal to the executable folder becomes "%" both
        // in the registry and in the caller's Settings.
        if (s.DBPath == executableFolder) s.DBPath = QStringLiteral("%");
        // The values are written in storedValues order. A failure stops the remaining writes and
        // skips close; the values already written stay.
        for (const auto& [name, value] : storedValues(s)) key->writeString(name, value);
        key->close();
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Error encountered writing your settings to the registry!"));
    }
}

void loadDatabaseValues(const QString& configFolder, Settings& s) {
    try {
        // Opened read-only. Failing to open, or any read error, leaves all three database fields
        // unchanged.
        RegistryKey key(configFolder, Hive::LocalMachine, kSettingsKey, RegistryKey::Access::Read);
        const Reader r(key);
        s.DBPath = r.text("DBPath");
        s.StrictChangeDetection = r.flag("StrictChangeDetection", false);
        s.DBExclusive = r.flag("DBExclusive", true);
    } catch (const RegistryError&) {
        // Housekeeping at start: the values keep what they held.
    }
}

void saveDBPath(const QString& configFolder, const Settings& s) {
    try {
        RegistryKey key(configFolder, Hive::LocalMachine, kSettingsKey, RegistryKey::Access::ReadWrite);
        key.writeString(QStringLiteral("DBPath"), s.DBPath);
        key.close();
    } catch (const RegistryError&) {
        // Housekeeping at the end of the run: a failure is ignored.
    }
}

// If the lists cannot be loaded, the error is shown and the registry is not read at all, so the
// settings keep their previous values.
void Loadentries(const QString& configFolder, Settings& s, RuleLists& lists, const QString& programFolder, ui::Prompter& prompter,
                 const SettingsHooks& hooks, const std::function<void()>& onCategories) {
    try {
        lists.load(programFolder, onCategories);
    } catch (const FileError& e) {
        prompter.error(e.message());
        return;
    }
    loadSettingsValues(configFolder, s, lists, prompter, hooks);
}

void SaveEntries(const QString& configFolder, Settings& s, const RuleLists& lists, const QString& programFolder, const QString& executableFolder,
                 ui::Prompter& prompter) {
    try {
        // A failure to save the lists is only warned about; the registry values are still written
        // after it.
        lists.save(programFolder);
    } catch (const FileError&) {
        prompter.warning(QStringLiteral(
            "An Error was encountered saving your data files.  Please check that you have sufficient disk space and "
            "the application is run from a write-enabled directory"));
    }
    saveSettingsValues(configFolder, s, executableFolder, prompter);
}

}  // namespace mv
