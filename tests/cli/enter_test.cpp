// mailvane-cli enter, run as the real program.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QFileInfo>

#include "platform/engine/EntryTable.h"
#include "support/Process.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

// Result of one run of the program: the exit code, -1 until it is set, and both output streams
// decoded as UTF-8.
struct CliRun {
    int rc = -1;
    QString out, err;
};

// Each test gets a fresh TestEnv, and SetUp creates an empty entry table in its database folder
// before any run, so every command below finds a database already there.
class CliEnter : public ::testing::Test {
protected:
    void SetUp() override { engine::EntryTable::create(env.dbFolder()); }

    // Puts "--db" and the test's database folder before the given arguments and feeds input on
    // standard input, with a limit of 60000 ms; a run that does not finish fails the test, but its
    // result is still returned.
    CliRun run(const QStringList& args, const QByteArray& input = {}, const QString& workingFolder = {}) {
        const test::ProcessResult p =
            test::runProgram(QStringLiteral("mailvane-cli"),
                             QStringList{QStringLiteral("--db"), env.dbFolder()} + args, input, 60000, {},
                             workingFolder);
        EXPECT_TRUE(p.finished);
        return {p.exitCode, QString::fromUtf8(p.out), QString::fromUtf8(p.err)};
    }
    QStringList items() {
        engine::EntryTable t;
        t.open(env.dbFolder(), engine::OpenMode::Shared);
        QStringList out;
        t.forEach({}, [&](const engine::Entry& e) {
            out << QStringLiteral("%1/%2/%3").arg(e.Item, e.Category).arg(e.Bounces);
            // Returning true keeps forEach going over every entry.
            return true;
        });
        return out;
    }
    // Reads a file that the program writes into the program folder, such as log.txt or errors.txt.
    QByteArray file(const char* name) {
        return test::TestEnv::readFile(env.programFolder() + QLatin1String(name));
    }

    test::TestEnv env;
};

TEST_F(CliEnter, AddsFromStandardInputAndSavesLogAndErrors) {
    // There are four lines: one ending in CR LF, one invalid address, one empty line and one with
    // a display name. The count of 3 shows that the empty line is not counted, and the stored
    // entries show that CR LF is stripped and only the address inside the angle brackets is kept.
    CliRun r = run({QStringLiteral("enter"), QStringLiteral("--category"), QStringLiteral("Sales")},
                   "a@example.com\r\nbad@x\n\nJo Smith <jo@example.com>\n");
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, QStringLiteral("information: 3 entries have been processed!\n"));
    EXPECT_EQ(items(), (QStringList{QStringLiteral("a@example.com/Sales/0"),
                                    QStringLiteral("jo@example.com/Sales/0")}));
    // A rejected line goes to errors.txt as "ADD address category" with CR LF, while log.txt
    // records the same failure with its reason.
    EXPECT_EQ(file("errors.txt"), QByteArray("ADD bad@x Sales\r\n"));
    const QByteArray log = file("log.txt");
    // The log opens with a rule of 63 asterisks.
    EXPECT_TRUE(log.startsWith(QByteArray(63, '*') + "\r\n"));
    EXPECT_TRUE(log.contains("ADD a@example.com Sales [Manual insertion of addresses at  "));
    EXPECT_TRUE(log.contains("] -> Not Added: Invalid E-mail Address!\r\n"));

    // Without a category: the default one.
    r = run({QStringLiteral("enter")}, "b@example.com\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(items().contains(QStringLiteral("b@example.com/Default/0")));
}

TEST_F(CliEnter, RemovesAndBouncesFromAFile) {
    run({QStringLiteral("enter"), QStringLiteral("--category"), QStringLiteral("Sales")},
        "a@example.com\nb@example.com\n");
    run({QStringLiteral("enter"), QStringLiteral("--category"), QStringLiteral("News")}, "a@example.com\n");
    const QString list = env.root() + QStringLiteral("list.txt");
    test::TestEnv::writeFile(list, "a@example.com\n");
    // The category is given as "news" and still removes the "News" entry, so the match ignores
    // case; the Sales entry of the same address stays.
    CliRun r = run({QStringLiteral("enter"), QStringLiteral("--remove"), QStringLiteral("--category"),
                    QStringLiteral("news"), list});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(items(), (QStringList{QStringLiteral("a@example.com/Sales/0"),
                                    QStringLiteral("b@example.com/Sales/0")}));

    test::TestEnv::writeFile(list, "B@example.com\nnobody@example.com\n");
    r = run({QStringLiteral("enter"), QStringLiteral("--bounce"), list});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, QStringLiteral("information: 2 entries have been processed!\n"));
    EXPECT_TRUE(items().contains(QStringLiteral("b@example.com/Sales/1")));
    EXPECT_TRUE(
        file("log.txt").contains("Update Undeliverable nobody@example.com -> E-mail address not found!\r\n"));

    // A remove without --category takes the addresses out of every category.
    r = run({QStringLiteral("enter"), QStringLiteral("--remove")}, "a@example.com\nb@example.com\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(CliEnter, RefusalsAndBadUsage) {
    // An empty category given with --remove is refused with exit code 1.
    CliRun r =
        run({QStringLiteral("enter"), QStringLiteral("--remove"), QStringLiteral("--category"), QString()},
            "a@example.com\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, QStringLiteral(
                         "information: You have not entered a category to remove these addresses from!\n"));

    // A category containing a space raises a question whose default is No; with nothing answered
    // on standard input, the run ends with 1 and adds nothing.
    r = run({QStringLiteral("enter"), QStringLiteral("--category"), QStringLiteral("News Letter")},
            "a@example.com\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(
        r.err,
        QStringLiteral("question: The category you have entered contains a space.  Are you sure you want to "
                       "continue? [No]\n"));
    EXPECT_TRUE(items().isEmpty());

    // A FILE that cannot be read is a load error with exit code 1.
    r = run({QStringLiteral("enter"), env.root() + QStringLiteral("missing.txt")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("error: Load Error\n")));

    // Each of these is a usage error with exit code 2: --remove together with --bounce, a category
    // with --bounce, an unknown option, and two FILE arguments.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("--remove"), QStringLiteral("--bounce")},
          QStringList{QStringLiteral("--bounce"), QStringLiteral("--category"), QStringLiteral("x")},
          QStringList{QStringLiteral("--frob")}, QStringList{QStringLiteral("a"), QStringLiteral("b")}}) {
        r = run(QStringList{QStringLiteral("enter")} + bad);
        EXPECT_EQ(r.rc, 2) << bad.join(QLatin1Char(' ')).toStdString();
    }
}

// Opening the database never changes the working folder, so a relative FILE names the file the
// user meant: the one below the folder the command was started in.
TEST_F(CliEnter, ARelativeFileIsReadFromTheStartingFolder) {
    test::TestEnv::writeFile(env.root() + QStringLiteral("list.txt"), "rel@example.com\n");
    // The working folder is env.root(), so the bare name "list.txt" must resolve there.
    const CliRun r = run({QStringLiteral("enter"), QStringLiteral("list.txt")}, {}, env.root());
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(items(), QStringList{QStringLiteral("rel@example.com/Default/0")});
}

// A usage error ends the run before anything is opened, created or written: no database folder
// is created (even with --yes), and log.txt and errors.txt stay as they were, byte for byte.
TEST_F(CliEnter, BadUsageTouchesNothing) {
    const QByteArray log = "old line\n";  // LF only: any rewrite would give CR LF
    test::TestEnv::writeFile(env.programFolder() + QStringLiteral("log.txt"), log);
    // This database folder does not exist yet, so its absence after each run shows that nothing
    // was created.
    const QString missing = env.root() + QStringLiteral("new-db/");
    for (const QStringList& tail : {QStringList{QStringLiteral("--frob")},
                                    QStringList{QStringLiteral("--remove"), QStringLiteral("--bounce")}}) {
        const test::ProcessResult p = test::runProgram(
            QStringLiteral("mailvane-cli"),
            QStringList{QStringLiteral("--yes"), QStringLiteral("--db"), missing, QStringLiteral("enter")} + tail);
        EXPECT_EQ(p.exitCode, 2) << tail.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_EQ(file("log.txt"), log);
        EXPECT_FALSE(QFileInfo::exists(env.programFolder() + QStringLiteral("errors.txt")));
    }
}

TEST_F(CliEnter, HostileLinesNeverCrash) {
    // An address whose local part is 10000 characters long.
    QByteArray input = QByteArray(10000, 'a') + "@example.com\n";
    // The explicit length of 17 keeps the embedded NUL byte, which the literal alone would cut
    // off.
    input += QByteArray("nu\0l@example.com\n", 17);
    input += "\xff\xfe\xc3@example.com\n";  // not UTF-8
    // A line holding only whitespace and control bytes; unlike the empty line in the first test,
    // it is counted among the 5.
    input += " \t\x01\x02 \n";
    input += "ok@example.com\n";
    const CliRun r =
        run({QStringLiteral("enter"), QStringLiteral("--category"), QStringLiteral("50%_\"'")}, input);
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("information: 5 entries have been processed!\n"));
    EXPECT_TRUE(items().contains(QStringLiteral("ok@example.com/50%_\"'/0")));
}

}  // namespace
}  // namespace mv
