#pragma once
// Runs a program of a benchmark to its end, its output discarded: wall time, its own peak memory
// (from wait4) and its exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QStringList>
#include <vector>

extern char** environ;

namespace bench {

struct Run {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

// Runs a program to its end; its own peak memory comes from wait4.
inline Run runChild(const QStringList& argv, const QStringList& extraEnv) {
    std::vector<QByteArray> args, env;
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
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.peakKb = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

}  // namespace bench
