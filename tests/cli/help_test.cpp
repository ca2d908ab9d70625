// mailvane-cli's own help, its usage errors, the stats of the daily tally, and the progress line
// of long work: on a terminal (a pseudo-terminal here), never without one or with --quiet.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDate>
#include <QDir>

#include "cli/CliFixture.h"

namespace mv::test {
namespace {

const char* const kUsageStart = "usage: mailvane-cli [--yes|--no] [--db DIR|URI] [--quiet] ";

using CliHelp = CliFixture;

TEST_F(CliHelp, HelpListsEveryCommandAndEachCommandItsUsage) {
    const CliResult all = cli({QStringLiteral("--help")});
    EXPECT_EQ(all.rc, 0);
    struct Case {
        const char* command;
        const char* usage;
    };
    const Case cases[] = {
        {"settings", "settings [--write]"},
        {"enter", "enter [--remove [--category C] | --bounce | --category C] [FILE]"},
        {"open", "open"},
        {"folders", "folders"},
        {"check", "check"},
        {"import", "import [--category C] FILE | --columns"},
        {"export", "export [--fields FIELDS] [--delimiter D] FILE"},
        {"backup", "backup"},
        {"send", "send --subject TEXT (--text TEXT | --text-file FILE)"},
        {"harvest", "harvest (--contacts | FOLDER)"},
        {"stats", "stats [--weeks N]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(all.out.contains(QStringLiteral("\n  ") + QLatin1String(c.usage)));
        const CliResult one = cli({QLatin1String(c.command), QStringLiteral("--help")});
        EXPECT_EQ(one.rc, 0);
        EXPECT_TRUE(one.out.startsWith(QLatin1String(kUsageStart) + QLatin1String(c.usage))) << one.out.toStdString();
        EXPECT_TRUE(one.err.isEmpty());
    }
    // Help runs nothing: no log was written.
    EXPECT_FALSE(QFileInfo::exists(env.programFolder() + QStringLiteral("log.txt")));
}

TEST_F(CliHelp, AnUnknownOptionIsNamedWithTheCommandsUsage) {
    struct Case {
        QStringList args;
        const char* said;   // the first line on standard error
        const char* usage;  // the usage that follows
    };
    const Case cases[] = {
        {{"import", "--bogus", "list.txt"}, "mailvane-cli import: unknown option --bogus", "import [--category C] FILE"},
        {{"stats", "--week", "3"}, "mailvane-cli stats: unknown option --week", "stats [--weeks N]"},
        {{"backup", "--to", "x"}, "mailvane-cli backup: unknown option --to", "backup"},
        // Known options in the wrong place are the command's own complaint, with its usage.
        {{"stats", "--weeks", "many"}, "mailvane-cli stats: unexpected argument --weeks", "stats [--weeks N]"},
        {{"frobnicate"}, "mailvane-cli: unknown command frobnicate", ""},
        {{"--loud", "check"}, "mailvane-cli: unknown option --loud", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(r.err.startsWith(QLatin1String(c.said))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: mailvane-cli"))) << r.err.toStdString();
        if (c.usage[0]) {
            EXPECT_TRUE(r.err.contains(QLatin1String(kUsageStart) + QLatin1String(c.usage)));
        }
        EXPECT_TRUE(r.out.isEmpty());
    }
    // A value that looks like an option is the option's value, not an unknown option.
    const QString file = this->file(QStringLiteral("one.txt"), "a@example.org\n");
    const CliResult r = cli({QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("--odd"), file});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    const QStringList got = entries();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got.at(0).startsWith(QStringLiteral("a@example.org/--odd/"))) << got.at(0).toStdString();
}

TEST_F(CliHelp, StatsPrintsTheWeeksOfTheTally) {
    const QString added = file(QStringLiteral("add.txt"), "a@example.org\nb@example.org\nc@example.org\n");
    const QString gone = file(QStringLiteral("gone.txt"), "b@example.org\n");
    const QString bounced = file(QStringLiteral("bounced.txt"), "a@example.org\nc@example.org\n");
    ASSERT_EQ(cli({QStringLiteral("enter"), QStringLiteral("--category"), QStringLiteral("news"), added}).rc, 0);
    ASSERT_EQ(cli({QStringLiteral("enter"), QStringLiteral("--remove"), gone}).rc, 0);
    ASSERT_EQ(cli({QStringLiteral("enter"), QStringLiteral("--bounce"), bounced}).rc, 0);
    seed({QStringLiteral("d@example.org")}, QStringLiteral("Events"));

    const CliResult r = cli({QStringLiteral("stats"), QStringLiteral("--weeks"), QStringLiteral("3")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    const QDate today = QDate::currentDate();
    const QString monday = today.addDays(1 - today.dayOfWeek()).toString(Qt::ISODate);
    // The tally starts today: one week shown. Two bounces counted (a and c; b is gone).
    EXPECT_EQ(r.out, QStringLiteral("Week\tAdded\tRemoved\tRemoved by bounce\tBounces\tEvents\tnews\n") + monday +
                         QStringLiteral("\t4\t1\t0\t2\t1\t2\n"));
}

// Runs mailvane-cli on a pseudo-terminal (standard input, output and error); what it wrote.
QByteArray runOnTerminal(const QStringList& args, int* rc) {
    const QByteArray program = QFile::encodeName(QDir(programPath(QStringLiteral("mailvane-cli"))).absolutePath());
    std::vector<QByteArray> argv8{program};
    for (const QString& a : args) argv8.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argv8) argv.push_back(a.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_col = 200;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    QByteArray out;
    if (pid < 0) return out;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the program has ended
        out.append(buffer, n);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST_F(CliHelp, ProgressLineOnATerminalOnly) {
    QByteArray lines;
    for (int i = 0; i < 3000; ++i) lines += "member" + QByteArray::number(i) + "@example.org\n";
    const QString list = file(QStringLiteral("big.txt"), lines);
    const QStringList import{QStringLiteral("--db"), env.dbFolder(), QStringLiteral("import"), list};

    int rc = -1;
    const QByteArray shown = runOnTerminal(import, &rc);
    EXPECT_EQ(rc, 0) << shown.toStdString();
    // Redrawn in place: a carriage return, the count of the total, the rest of the line cleared.
    EXPECT_TRUE(shown.contains("\r")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(" of 2,999 (")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("\x1b[K"));
    EXPECT_TRUE(shown.contains("3000 entries have been processed!"));

    const QByteArray quiet = runOnTerminal(QStringList{QStringLiteral("--quiet")} + import, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(quiet.contains("\x1b[K")) << quiet.toStdString();
    EXPECT_FALSE(quiet.contains(" of 2,999"));

    // Without a terminal (a log file, cron): nothing of it.
    const CliResult piped = cli({QStringLiteral("import"), list});
    EXPECT_EQ(piped.rc, 0);
    EXPECT_FALSE(piped.err.contains(QLatin1Char('\r')));
    EXPECT_FALSE(piped.err.contains(QStringLiteral("\x1b[K")));
}

}  // namespace
}  // namespace mv::test
