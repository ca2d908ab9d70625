// mailvane-cli open, run as the real program.
#include <gtest/gtest.h>

#include "records/Settings.h"
#include "records/SettingsStore.h"
#include "store/StoreFixtures.h"
#include "support/Process.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

using test::TestEnv;

struct CliResult {
    int code;
    QString out;
    QString err;
};

CliResult runCli(const QStringList& args) {
    const test::ProcessResult p = test::runProgram(QStringLiteral("mailvane-cli"), args);
    EXPECT_TRUE(p.finished);
    return {p.exitCode, QString::fromUtf8(p.out), QString::fromUtf8(p.err)};
}

TEST(CliOpen, OpensTheDatabaseOfTheSettingsOrOfDb) {
    TestEnv env;
    const QString r = env.root();
    // --db with a missing folder: the question, answered No by default.
    CliResult res = runCli({"--db", r + "x/y", "open"});
    EXPECT_EQ(res.code, 3);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "information: The directory, " + r +
                           "x/y does not exist.  Would you like to create it? [Cancel]\n"
                           "mailvane-cli: no database could be opened\n");
    // --yes creates the folders and the table.
    res = runCli({"--yes", "--db", r + "x/y", "open"});
    EXPECT_EQ(res.code, 0);
    EXPECT_EQ(res.out, "Database: " + r + "x/y/\nEntries: 0\n");
    EXPECT_EQ(res.err, "information: The directory, " + r +
                           "x/y does not exist.  Would you like to create it? [OK]\n"
                           "information: A database cannot be located in the directory, " +
                           r + "x/y/. Do you want to create a database here? [Yes]\n");

    // Without --db: the folder the settings name; an older layout is upgraded after Retry.
    test::makeOldTable(env.dbFolder(), 10, {{"old@x.org", "news", 0, ""}});
    Settings s;
    s.DBPath = env.dbFolder();
    saveDBPath(env.configFolder(), s);
    res = runCli({"--yes", "open"});
    EXPECT_EQ(res.code, 0);
    EXPECT_EQ(res.out, "Database: " + env.dbFolder() + "\nEntries: 1\n");
    EXPECT_TRUE(res.err.startsWith("warning: An error was encountered trying to load your DB file."));
    EXPECT_TRUE(res.err.contains("information: Table Upgraded!\n"));
    res = runCli({"open"});
    EXPECT_EQ(res.code, 0);
    EXPECT_EQ(res.err, "");
}

}  // namespace
}  // namespace mv
