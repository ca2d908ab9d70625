#include "records/ProgramContext.h"

#include <QDir>
#include <QFileInfo>

#include "platform/registry/Registry.h"

namespace mv {

namespace {

QString withSeparator(QString folder) {
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

}  // namespace

ProgramContext ProgramContext::fromEnvironment(const QString& executablePath, const QStringList& arguments) {
    ProgramContext ctx;
    ctx.programFolder = findProgramFolder(executablePath);
    ctx.configFolder = findConfigFolder();
    ctx.debugMode = debugSwitch(arguments);
    return ctx;
}

QString ProgramContext::findProgramFolder(const QString& executablePath) {
    QString folder = qEnvironmentVariable("MAILVANE_HOME");
    if (folder.isEmpty()) folder = QFileInfo(executablePath).absolutePath();
    return withSeparator(folder);
}

QString ProgramContext::findConfigFolder() {
    return withSeparator(registry::defaultConfigFolder());
}

bool ProgramContext::debugSwitch(const QStringList& arguments) {
    return arguments.size() > 1 && arguments.at(1).toUpper() == QLatin1String("/DEBUG");
}

}  // namespace mv
