// mailvane-cli backup: the path on standard output, numbered names with newbackupfilename.
#include <QDir>

#include "cli/CliFixture.h"

namespace mv {
namespace {

using CliBackup = test::CliFixture;

TEST_F(CliBackup, PrintsThePathAndNumbersNewFiles) {
    cli({QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("News"),
         file(QStringLiteral("in.txt"), "a@example.org\n")});
    const QString first = env.programFolder() + QStringLiteral("backup.csv");
    test::CliResult r = cli({QStringLiteral("backup")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, first + QLatin1Char('\n'));
    EXPECT_EQ(r.err, QStringLiteral("information: Your backup file has been saved as ") + first +
                         QStringLiteral(".  You can view it with Excel or Notepad\n"));
    EXPECT_TRUE(test::TestEnv::readFile(first).startsWith("a@example.org,News,,,Import of entries from file"));

    test::TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                             "[SOFTWARE\\Ombrix\\Mailvane]\nnewbackupfilename=true\n");
    r = cli({QStringLiteral("backup")});
    EXPECT_EQ(r.out, env.programFolder() + QStringLiteral("backup_2.csv\n"));
    EXPECT_EQ(cli({QStringLiteral("backup"), QStringLiteral("x")}).rc, 2);
}

}  // namespace
}  // namespace mv
