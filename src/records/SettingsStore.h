#pragma once
// Loading and writing the settings record and the list files: the two halves of Loadentries
// and SaveEntries, and the database values read when the data module is created.
#include <QString>
#include <functional>

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "platform/ui/Ui.h"

namespace mv {

// What loading applies to the list view at once.
struct SettingsHooks {
    std::function<void(bool)> loadAllRecords;  // the cached-loading mode (SetLoadAllRecords)
    std::function<void(bool)> allowEditing;    // in-line editing of the grid
};

// Every function here reads or writes the registry files in configFolder.

// The second half of Loadentries: reads every value in its fixed order. Reports its failures with
// the warnings "Error encountered opening your registry file" and "Error encountered loading user
// settings from registry!".
void loadSettingsValues(const QString& configFolder, Settings& s, const RuleLists& lists, ui::Prompter& prompter, const SettingsHooks& hooks = {});

// The second half of SaveEntries: writes every value. DBPath equal to programFolder (letter
// case significant, trailing separator included) is stored, and held, as "%", which names the
// program folder when the database is opened. Reports failures
// with "Registry Update Failed, using defaults" and "Error encountered writing your settings to
// the registry!".
void saveSettingsValues(const QString& configFolder, Settings& s, const QString& programFolder, ui::Prompter& prompter);

// Read when the data module is created: DBPath, StrictChangeDetection, DBExclusive. Failures are
// ignored; the three then keep their values.
void loadDatabaseValues(const QString& configFolder, Settings& s);
// Written when the main window is destroyed; failures are ignored.
void saveDBPath(const QString& configFolder, const Settings& s);

// Loadentries: the list files, then the values. A list file that cannot be read is reported
// (an error box with the system's message) and stops the loading before the values.
// onCategories runs right after cats.txt is loaded (UpdateCategoryListBoxes).
void Loadentries(const QString& configFolder, Settings& s, RuleLists& lists, const QString& programFolder, ui::Prompter& prompter,
                 const SettingsHooks& hooks = {}, const std::function<void()>& onCategories = {});

// SaveEntries: the list files (their failure gives "An Error was encountered saving your data
// files.  Please check that you have sufficient disk space and the application is run from a
// write-enabled directory"), then the values, written even when the files failed.
void SaveEntries(const QString& configFolder, Settings& s, const RuleLists& lists, const QString& programFolder,
                 ui::Prompter& prompter);

}  // namespace mv
