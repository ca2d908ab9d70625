/*
 * Works out where the program lives and whether debug mode is on.
 */
#include "app/ProgramContext.h"

#include <QDir>
#include <QFileInfo>

namespace mv {

// A set MAILVANE_HOME wins; otherwise "/opt/mv/bin/mailvane" gives "/opt/mv/bin/".
QString ProgramContext::findProgramFolder(const QString& executablePath) {
    QString folder = qEnvironmentVariable("MAILVANE_HOME");
    if (folder.isEmpty()) folder = QFileInfo(executablePath).absolutePath();
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

bool ProgramContext::debugSwitch(const QStringList& arguments) {
    // Only the first argument counts, in any case.
    return arguments.size() > 1 && arguments.at(1).toUpper() == QLatin1String("/DEBUG");
}

}  // namespace mv
