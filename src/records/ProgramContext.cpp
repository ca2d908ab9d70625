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
    // An installed copy (its data folder installed beside its bin folder) never keeps lists and
    // logs beside its executable, even when it could write there (root can write /usr/bin): they
    // would be left behind by the package manager and shared by every user.
    if (writable(folder) && !isInstalledCopy(executablePath)) return withSeparator(folder);
    // An installed copy: the lists, logs and backups go to the user's data folder.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
    folder = data + QStringLiteral("/Mailvane");
    QDir().mkpath(folder);
    return withSeparator(folder);
}

QString ProgramContext::installedDataFolder(const QString& executablePath) {
    // MAILVANE_DATA_FROM_BIN: the data folder relative to the bin folder, from the install layout.
    return withSeparator(QFileInfo(executablePath).absolutePath() + QStringLiteral("/") +
                         QStringLiteral(MAILVANE_DATA_FROM_BIN));
}

bool ProgramContext::isInstalledCopy(const QString& executablePath) {
    const QString bin = withSeparator(QFileInfo(executablePath).absolutePath());
    // A program folder with its own help (a copied program folder) is not an installed copy.
    return !QFileInfo::exists(bin + QStringLiteral("help/mailvane.html")) &&
           QFileInfo::exists(installedDataFolder(executablePath) + QStringLiteral("help/mailvane.html"));
}

QString ProgramContext::findDocumentFolder(const QString& programFolder, const QString& executablePath) {
    if (QFileInfo::exists(programFolder + QStringLiteral("help/mailvane.html"))) return programFolder;
    const QString installed = installedDataFolder(executablePath);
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
