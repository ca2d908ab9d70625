// measured_run OUTFILE PROGRAM [ARGS...]: runs PROGRAM and writes its peak resident memory in KB
// and its exit status to OUTFILE.
//
// A benchmark cannot take the peak of a program it starts itself: a process starts with the peak
// of the memory it was started from (the kernel carries the parent's high-water mark over fork
// and exec), so a benchmark that has just written 100,000 messages would see its own memory in
// the program's figure. Started from this small process instead, the program's figure is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measured_run OUTFILE PROGRAM [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR) return 1;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "%ld %d\n", ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return std::fclose(out) == 0 ? 0 : 1;
}
