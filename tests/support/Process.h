#pragma once
// Runs one of the project's programs as a real process, for tests of mailvane-cli and of the
// single-instance guard.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace mv::test {

struct ProcessResult {
    int exitCode = -1;
    bool finished = false;  // false: it did not end within the time allowed and was killed
    QByteArray out;
    QByteArray err;
};

// The path of a program of the build (mailvane, mailvane-cli).
QString programPath(const QString& name);

// Runs the program with the arguments, the current environment (MAILVANE_HOME and
// MAILVANE_CONFIG of a TestEnv included) plus extra variables, and standard input, in the given
// working folder (the test's own when empty).
ProcessResult runProgram(const QString& name, const QStringList& args, const QByteArray& input = {},
                         int timeoutMs = 60000, const QProcessEnvironment& extra = {},
                         const QString& workingFolder = {});

}  // namespace mv::test
