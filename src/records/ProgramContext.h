#pragma once
// What the whole run shares and never changes once the program has started: the program folder,
// the settings (config) folder, the executable's folder, debug mode, and the clock that date
// stamps and throttles read. Made once at start by the program's main from the command line and
// the environment; nothing else reads the environment.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace mv {

inline const QString kApplicationTitle = QStringLiteral("Mailvane for Microsoft Outlook");

struct ProgramContext {
    // The folder of the executable (or $MAILVANE_HOME), with one trailing "/". A DBPath of "%"
    // or empty names it, in the caption and when the database is opened.
    QString programFolder;
    // Where the registry files and the mail profile live ($MAILVANE_CONFIG, else
    // $XDG_CONFIG_HOME/Ombrix, else ~/.config/Ombrix), with one trailing "/".
    QString configFolder;
    // Where the help document (help/mailvane.html) and FAQ.txt are: the program folder when it
    // holds the help document (a build folder, $MAILVANE_HOME with its own copy), else the data
    // folder of an installed copy (share/mailvane beside the executable's bin folder); with one
    // trailing "/".
    QString documentFolder;
    bool debugMode = false;
    // Never null; tests put a ManualClock here.
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();

    // programFolder + name.
    QString file(const QString& name) const { return programFolder + name; }
    // documentFolder (the program folder when none was worked out) + name.
    QString document(const QString& name) const {
        return (documentFolder.isEmpty() ? programFolder : documentFolder) + name;
    }

    // The context of this run: the folders from the executable's path and the environment, debug
    // mode from the arguments (the program name first).
    static ProgramContext fromEnvironment(const QString& executablePath, const QStringList& arguments);

    // $MAILVANE_HOME when set; else the folder of the executable when it can be written and is
    // not an installed copy (a build folder); else $XDG_DATA_HOME/Mailvane
    // (~/.local/share/Mailvane by default), made when missing. With one trailing "/".
    static QString findProgramFolder(const QString& executablePath);
    // The same with the test of the executable's folder given (tests run as any user).
    static QString findProgramFolder(const QString& executablePath,
                                     const std::function<bool(const QString& folder)>& writable);
    // An installed copy: its help is in the data folder installed beside its bin folder
    // (bin/../share/mailvane) and not beside the executable.
    static bool isInstalledCopy(const QString& executablePath);
    static QString installedDataFolder(const QString& executablePath);
    // See documentFolder.
    static QString findDocumentFolder(const QString& programFolder, const QString& executablePath);
    // $MAILVANE_CONFIG when set, else $XDG_CONFIG_HOME/Ombrix, else ~/.config/Ombrix; with one
    // trailing "/".
    static QString findConfigFolder();
    // "/DEBUG" as the first argument (any letter case) after the program name.
    static bool debugSwitch(const QStringList& arguments);
};

}  // namespace mv
