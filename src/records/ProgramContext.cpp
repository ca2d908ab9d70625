#include "records/ProgramContext.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <unistd.h>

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
    ctx.documentFolder = findDocumentFolder(ctx.programFolder, executablePath);
    ctx.debugMode = debugSwitch(arguments);
    return ctx;
}

QString ProgramContext::findProgramFolder(const QString& executablePath) {
    return findProgramFolder(executablePath, [](const QString& folder) {
        return access(QFile::encodeName(folder).constData(), W_OK) == 0;
    });
}

QString ProgramContext::findProgramFolder(const QString& executablePath,
                                          const std::function<bool(const QString&)>& writable) {
    QString folder = qEnvironmentVariable("MAILVANE_HOME");
    if (!folder.isEmpty()) return withSeparator(folder);
    folder = QFileInfo(executablePath).absolutePath();
    if (writable(folder)) return withSeparator(folder);
    // An installed copy: the lists, logs and backups go to the user's data folder.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
    folder = data + QStringLiteral("/Mailvane");
    QDir().mkpath(folder);
    return withSeparator(folder);
}

QString ProgramContext::findDocumentFolder(const QString& programFolder, const QString& executablePath) {
    if (QFileInfo::exists(programFolder + QStringLiteral("help/mailvane.html"))) return programFolder;
    // MAILVANE_DATA_FROM_BIN: the data folder relative to the bin folder, from the install layout.
    const QString installed = withSeparator(QFileInfo(executablePath).absolutePath() + QStringLiteral("/") +
                                            QStringLiteral(MAILVANE_DATA_FROM_BIN));
    if (QFileInfo::exists(installed + QStringLiteral("help/mailvane.html"))) return installed;
    return programFolder;
}

QString ProgramContext::findConfigFolder() {
    return withSeparator(registry::defaultConfigFolder());
}

bool ProgramContext::debugSwitch(const QStringList& arguments) {
    return arguments.size() > 1 && arguments.at(1).toUpper() == QLatin1String("/DEBUG");
}

}  // namespace mv
