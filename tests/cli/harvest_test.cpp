// mailvane-cli harvest, run as the real program on a Maildir tree made on disk.
#include "cli/CliFixture.h"

#include <QDir>

namespace mv {
namespace {

// SetUp builds, under the program folder, a Maildir folder Lists/Archive with two messages and a
// Contacts folder with one vCard holding two addresses.
class CliHarvest : public test::CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        const QString mail = env.programFolder() + QStringLiteral("Mail/");
        // First message: the sender is ann, bob is a To recipient, and dave appears only in the
        // body.
        message(mail + QStringLiteral("Lists/Archive"), "1.M1P1.test",
                "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\n"
                "ask <dave@example.com>\r\n");
        // The second message comes from the same address in upper case and has an empty body; ann
        // is printed only once, so addresses are merged without regard to case.
        message(mail + QStringLiteral("Lists/Archive"), "2.M2P1.test",
                "From: ANN@example.com\r\nDate: Sun, 01 Jan 2023 10:00:00 +0000\r\n\r\n\r\n");
        QDir().mkpath(mail + QStringLiteral("Contacts"));
        test::TestEnv::writeFile(mail + QStringLiteral("Contacts/all.vcf"),
                                 "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Grace\r\nEMAIL:grace@example.mil\r\n"
                                 "EMAIL:g@home.example\r\nEND:VCARD\r\n");
    }
    // Creates cur, new and tmp under the folder, as a Maildir needs, and writes the message into
    // new.
    static void message(const QString& folder, const char* name, const QByteArray& bytes) {
        for (const char* sub : {"/cur", "/new", "/tmp"}) QDir().mkpath(folder + QLatin1String(sub));
        test::TestEnv::writeFile(folder + QStringLiteral("/new/") + QLatin1String(name), bytes);
    }
};

TEST_F(CliHarvest, PrintsTheAddressesOfTheChosenFields) {
    struct Case {
        QStringList args;
        QString out;
    };
    const Case cases[] = {
        {{QStringLiteral("Lists/Archive")}, QStringLiteral("ann@example.com\n")},
        {{QStringLiteral("lists/archive"), QStringLiteral("--recipients"), QStringLiteral("--body")},
         QStringLiteral("bob@example.com\ndave@example.com\n")},
        {{QStringLiteral("Lists/Archive"), QStringLiteral("--from"), QStringLiteral("--body")},
         QStringLiteral("ann@example.com\ndave@example.com\n")},
        // A contacts folder named as a folder is read as one, with or without its "*".
        {{QStringLiteral("Contacts*")}, QStringLiteral("g@home.example\ngrace@example.mil\n")},
        {{QStringLiteral("--contacts")}, QStringLiteral("g@home.example\ngrace@example.mil\n")},
    };
    for (const Case& c : cases) {
        const test::CliResult r = cli(QStringList{QStringLiteral("harvest")} + c.args);
        EXPECT_EQ(r.rc, 0) << c.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
    }
    // Harvesting without a processing option writes no entries.
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(CliHarvest, AppliesTheProcessingChoice) {
    // --add with a category stores both contact addresses; the first entry carries the category
    // and a note naming retrieval from folders.
    test::CliResult r = cli({QStringLiteral("harvest"), QStringLiteral("--contacts"), QStringLiteral("--add"),
                             QStringLiteral("--category"), QStringLiteral("Friends")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("information: 2 entries have been processed!\n"));
    const QStringList added = entries();
    ASSERT_EQ(added.size(), 2);
    EXPECT_TRUE(added[0].startsWith(QStringLiteral("g@home.example/Friends///Retrieval of e-mail addresses from folders at ")));

    // Without --category, the address goes to Default. --bounce then raises the last entry's
    // bounce count to 1, and --remove with the contacts drops both contact entries, leaving only
    // ann's.
    r = cli({QStringLiteral("harvest"), QStringLiteral("Lists/Archive"), QStringLiteral("--add")});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(entries().last().startsWith(QStringLiteral("ann@example.com/Default/")));
    r = cli({QStringLiteral("harvest"), QStringLiteral("Lists/Archive"), QStringLiteral("--bounce")});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(entries().last().endsWith(QStringLiteral("/1")));
    r = cli({QStringLiteral("harvest"), QStringLiteral("--contacts"), QStringLiteral("--remove")});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(entries().size(), 1);
}

TEST_F(CliHarvest, UsageAndFailures) {
    // Usage errors with exit code 2: nothing to harvest, --contacts with a folder, --contacts with
    // --body, two processing choices, a category with --bounce, and an unknown option.
    for (const QStringList& args :
         {QStringList{}, QStringList{QStringLiteral("--contacts"), QStringLiteral("Lists")},
          QStringList{QStringLiteral("--contacts"), QStringLiteral("--body")},
          QStringList{QStringLiteral("Lists"), QStringLiteral("--add"), QStringLiteral("--bounce")},
          QStringList{QStringLiteral("Lists"), QStringLiteral("--bounce"), QStringLiteral("--category"),
                      QStringLiteral("x")},
          QStringList{QStringLiteral("Lists"), QStringLiteral("--unknown")}}) {
        const test::CliResult r = cli(QStringList{QStringLiteral("harvest")} + args);
        EXPECT_EQ(r.rc, 2) << args.join(' ').toStdString();
    }
    // A missing folder is a warning with exit code 1 that names only the last part of the path; a
    // Contacts folder that has been removed fails the same way.
    test::CliResult r = cli({QStringLiteral("harvest"), QStringLiteral("Lists/Missing")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, QStringLiteral("warning: The folder, Missing, could not be opened\n"));
    QDir(env.programFolder() + QStringLiteral("Mail/Contacts")).removeRecursively();
    r = cli({QStringLiteral("harvest"), QStringLiteral("--contacts")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, QStringLiteral("warning: Your Contacts folder could not be found\n"));
}

}  // namespace
}  // namespace mv
