#include "records/SettingsStore.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "records/TextFile.h"
#include "platform/registry/Registry.h"

namespace mv {

using registry::Hive;
using registry::RegistryError;
using registry::RegistryKey;

namespace {

// Reads one value into its field; throws RegistryError for a value of another type.
void readValue(const RegistryKey& key, const SettingInfo& v, Settings& s) {
    const std::optional<QString> stored = key.readString(QLatin1String(v.name));
    applyStored(v, s, stored ? &*stored : nullptr);
}

// The values read by Loadentries, in their reading order.
std::vector<const SettingInfo*> readingOrder() {
    std::vector<const SettingInfo*> order;
    for (const SettingInfo& v : kSettings)
        if (v.readAt > 0) order.push_back(&v);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->readAt < b->readAt; });
    return order;
}

}  // namespace

void loadSettingsValues(const QString& configFolder, Settings& s, const RuleLists& lists, ui::Prompter& prompter, const SettingsHooks& hooks) {
    std::optional<RegistryKey> key;
    try {
        key.emplace(configFolder, Hive::LocalMachine, kSettingsKey, RegistryKey::Access::ReadWrite);
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Error encountered opening your registry file"));
        return;
    }
    static const std::vector<const SettingInfo*> order = readingOrder();
    try {
        for (const SettingInfo* v : order) {
            // The group panel is read only in cached mode.
            if (v->flag == &Settings::ShowGroupPanel && !s.LoadAllRecords) continue;
            readValue(*key, *v, s);
            // What a value changes at once, and the rules that join two values.
            if (v->flag == &Settings::LoadAllRecords && hooks.loadAllRecords) hooks.loadAllRecords(s.LoadAllRecords);
            if (v->flag == &Settings::AllowEditing && hooks.allowEditing) hooks.allowEditing(s.AllowEditing);
            if (v->flag == &Settings::SendAcknowledgement && lists.cats.isEmpty()) s.RestrictCategories = false;
            // The alternative category is read again once the default category is known, which
            // an empty one takes.
            if (v->text == &Settings::RootFolder) readValue(*key, *findSetting(QStringLiteral("AlternativeCategory")), s);
        }
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Error encountered loading user settings from registry!"));
    }
    try {
        key->close();
    } catch (const RegistryError&) {
        // Nothing was changed; a failure to close the key after reading has no effect.
    }
}

void saveSettingsValues(const QString& configFolder, Settings& s, const QString& programFolder, ui::Prompter& prompter) {
    std::optional<RegistryKey> key;
    try {
        key.emplace(configFolder, Hive::LocalMachine, kSettingsKey, RegistryKey::Access::ReadWrite);
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Registry Update Failed, using defaults"));
        return;
    }
    try {
        if (s.DBPath == programFolder) s.DBPath = QStringLiteral("%");
        for (const auto& [name, value] : storedValues(s)) key->writeString(name, value);
        key->close();
    } catch (const RegistryError&) {
        prompter.warning(QStringLiteral("Error encountered writing your settings to the registry!"));
    }
}

void loadDatabaseValues(const QString& configFolder, Settings& s) {
    try {
        RegistryKey key(configFolder, Hive::LocalMachine, kSettingsKey, RegistryKey::Access::Read);
        for (const SettingInfo& v : kSettings)
            if (v.readAt == 0) readValue(key, v, s);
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

void SaveEntries(const QString& configFolder, Settings& s, const RuleLists& lists, const QString& programFolder,
                 ui::Prompter& prompter) {
    try {
        lists.save(programFolder);
    } catch (const FileError&) {
        prompter.warning(QStringLiteral(
            "An Error was encountered saving your data files.  Please check that you have sufficient disk space and "
            "the application is run from a write-enabled directory"));
    }
    saveSettingsValues(configFolder, s, programFolder, prompter);
}

}  // namespace mv
