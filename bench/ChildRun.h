#pragma once
// Runs a program of a benchmark to its end, its output discarded: wall time, its own peak memory
// and its exit status. The program is started through measured_run (bench/measured_run.cpp), so
// that its peak is not the benchmark's own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QStringList>
#include <vector>

extern char** environ;

namespace bench {

struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

inline Run runChild(const QStringList& argv, const QStringList& extraEnv) {
    QTemporaryDir scratch;
    const QString result = scratch.filePath(QStringLiteral("run"));
    std::vector<QByteArray> args, env;
    args.push_back(QByteArrayLiteral(MAILVANE_MEASURED_RUN));
    args.push_back(result.toLocal8Bit());
    for (const QString& a : argv) args.push_back(a.toLocal8Bit());
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const QString& e : extraEnv) env.push_back(e.toLocal8Bit());
    std::vector<char*> av, ev;
    for (QByteArray& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    for (QByteArray& e : env) ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    Run r;
    if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data()) != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    posix_spawn_file_actions_destroy(&fa);
    QFile f(result);
    if (!f.open(QIODevice::ReadOnly)) return r;
    const QList<QByteArray> fields = f.readAll().trimmed().split(' ');
    if (fields.size() == 2) {
        r.peakKb = fields[0].toLong();
        r.status = fields[1].toInt();
    }
    return r;
}

}  // namespace bench
