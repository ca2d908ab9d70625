/*
 * Starts a build program as a child process with the current environment plus extra variables,
 * feeds it standard input, and collects its exit code and both output channels once it ends or is
 * killed.
 */
#include "support/Process.h"

#include <QDir>
#include <QProcess>

namespace mv::test {

QString programPath(const QString& name) {
    QString dir = qEnvironmentVariable("MAILVANE_BUILD_DIR");
    if (dir.isEmpty()) dir = QStringLiteral(".");
    return dir + QStringLiteral("/src/") + name;
}

ProcessResult runProgram(const QString& name, const QStringList& args, const QByteArray& input, int timeoutMs,
                         const QProcessEnvironment& extra, const QString& workingFolder) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    p.setProcessEnvironment(env);
    if (!workingFolder.isEmpty()) p.setWorkingDirectory(workingFolder);
    QString program = programPath(name);
    // The path is made absolute against the test's current folder, so a working folder set above
    // does not change which program starts.
    if (QDir::isRelativePath(program)) program = QDir::current().absoluteFilePath(program);
    p.start(program, args);
    ProcessResult r;
    // A program that never starts leaves finished false and exitCode -1.
    if (!p.waitForStarted(10000)) return r;
    if (!input.isEmpty()) p.write(input);
    // Closing standard input even when none was written lets a program that reads it to the end
    // stop waiting.
    p.closeWriteChannel();
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A crash or a kill after the timeout reports -1 instead of the code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace mv::test
