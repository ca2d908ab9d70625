#pragma once
// What the whole run shares and never changes once the program has started: the program folder,
// the settings (config) folder, the executable's folder, debug mode, and the clock that date
// stamps and throttles read. Made once at start by the program's main from the command line and
// the environment; nothing else reads the environment.
#include <QString>
#include <QStringList>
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
    bool debugMode = false;
    // Never null; tests put a ManualClock here.
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();

    // programFolder + name.
    QString file(const QString& name) const { return programFolder + name; }

    // The context of this run: the folders from the executable's path and the environment, debug
    // mode from the arguments (the program name first).
    static ProgramContext fromEnvironment(const QString& executablePath, const QStringList& arguments);

    // The folder of the executable, or $MAILVANE_HOME when set, with one trailing "/".
    static QString findProgramFolder(const QString& executablePath);
    // $MAILVANE_CONFIG when set, else $XDG_CONFIG_HOME/Ombrix, else ~/.config/Ombrix; with one
    // trailing "/".
    static QString findConfigFolder();
    // "/DEBUG" as the first argument (any letter case) after the program name.
    static bool debugSwitch(const QStringList& arguments);
};

}  // namespace mv
