#pragma once
// What the whole run shares and never changes once the main window exists: the program folder
// and debug mode, and the clock that date stamps read (a test can set it).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace mv {

inline const QString kApplicationTitle = QStringLiteral("Mailvane for Microsoft Outlook");

struct ProgramContext {
    // The folder of the executable (or $MAILVANE_HOME), with one trailing "/".
    QString programFolder;
    bool debugMode = false;
    // The current local time; tests replace it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // programFolder + name.
    QString file(const QString& name) const { return programFolder + name; }

    // The folder of the executable, or $MAILVANE_HOME when set, with one trailing "/".
    static QString findProgramFolder(const QString& executablePath);
    // "/DEBUG" as the first argument (any letter case) after the program name.
    static bool debugSwitch(const QStringList& arguments);
};

}  // namespace mv
