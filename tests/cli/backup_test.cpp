// mailvane-cli backup: the path on standard output, numbered names with newbackupfilename.
#include <QDir>

#include "cli/CliFixture.h"

namespace mv {
namespace {

using CliBackup = test::CliFixture;

TEST_F(CliBackup, PrintsThePathAndNumbersNewFiles) {
    cli({QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("News"),
         file(QStringLiteral("in.txt"), "a@example.org\n")});
    // The first backup is written to backup.csv in the program folder; only the path goes to
    // standard output, while the notice goes to standard error.
    const QString first = env.programFolder() + QStringLiteral("backup.csv");
    test::CliResult r = cli({QStringLiteral("backup")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, first + QLatin1Char('\n'));
    EXPECT_EQ(r.err, QStringLiteral("information: Your backup file has been saved as ") + first +
                         QStringLiteral(".  You can view it with Excel or Notepad\n"));
    // The import label holds quotes: the comment is written quoted.
    EXPECT_TRUE(test::TestEnv::readFile(first).startsWith(
        "a@example.org,News,,,\"Import of entries from file \"\"in.txt\"\" at"));

    // Turning on newbackupfilename in the machine settings makes the next backup take a numbered
    // name, so backup.csv is not reused; the name shown here is backup_2.csv.
    test::TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                             "[SOFTWARE\\Ombrix\\Mailvane]\nnewbackupfilename=true\n");
    r = cli({QStringLiteral("backup")});
    EXPECT_EQ(r.out, env.programFolder() + QStringLiteral("backup_2.csv\n"));
    // An extra argument to backup ends with exit status 2.
    EXPECT_EQ(cli({QStringLiteral("backup"), QStringLiteral("x")}).rc, 2);
}

TEST_F(CliBackup, ReadsBackIntoAnEmptyTableFieldForField) {
    // The fields hold what a CSV writer must handle: commas, quotes, CR LF and bare LF inside a
    // field, a lone quote and UTF-8 letters, with varied bounce counts.
    struct Values {
        const char *item, *category, *name, *salutation, *comments;
        int bounces;
    } values[] = {
        {"ann@example.org", "News", "Lee, Ann", "Ann", "said \"hi\"\r\nthen left", 2},
        {"Bob@example.org", "\xC3\x9C" "ber", "Bob \"the\" Builder", "Bob", "one\ntwo, three", 0},
        {"cy@example.org", "Sales", "\xC3\x87" "elik", "Cy", ",", 7},
        {"dee@example.org", "News", "Dee", "Dee", "\"", 1},
    };
    {
        // The block ends the table object before the program opens the same folder.
        engine::EntryTable t;
        t.open(env.dbFolder(), engine::OpenMode::Shared);
        for (const Values& v : values) {
            engine::Entry e;
            e.Item = QString::fromUtf8(v.item);
            e.Category = QString::fromUtf8(v.category);
            e.Name = QString::fromUtf8(v.name);
            e.Salutation = QString::fromUtf8(v.salutation);
            e.Comments = QString::fromUtf8(v.comments);
            e.Bounces = v.bounces;
            t.append(e);
        }
    }
    // entries() lists entries in Index order, so the final comparison checks order as well as
    // fields.
    const QStringList before = entries();
    const test::CliResult backup = cli({QStringLiteral("backup")});
    ASSERT_EQ(backup.rc, 0) << backup.err.toStdString();

    // The folder is rebuilt with a fresh empty table, so the import alone fills it.
    QDir(env.dbFolder()).removeRecursively();
    QDir().mkpath(env.dbFolder());
    engine::EntryTable::create(env.dbFolder());
    // backup printed its path followed by a newline, so the path is trimmed before it is given to
    // import.
    const test::CliResult r =
        cli({QStringLiteral("import"), QStringLiteral("--columns"), backup.out.trimmed()});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("4 entries have been processed!\n"));
    EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace mv
