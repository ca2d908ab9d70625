// mailvane-cli export: chosen fields in the fixed order, the default of all six, failures.
#include "cli/CliFixture.h"

namespace mv {
namespace {

using CliExport = test::CliFixture;

// Imports one six-column row and then exports it. The fields are asked for as "Bounces,E-mail" but
// come out e-mail first, so the output follows the fixed order and not the order asked. With no
// --fields, all six are written, each line ending in CR LF.
TEST_F(CliExport, WritesTheChosenFieldsInTheFixedOrder) {
    cli({QStringLiteral("import"), QStringLiteral("--columns"),
         file(QStringLiteral("in.csv"), "a@example.org,News,Ann Lee,Ann,hello,3\n")});
    const QString out = env.root() + QStringLiteral("out.txt");
    test::CliResult r = cli({QStringLiteral("export"), QStringLiteral("--fields"), QStringLiteral("Bounces,E-mail"),
                             QStringLiteral("--delimiter"), QStringLiteral(";"), out});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(test::TestEnv::readFile(out), QByteArray("a@example.org;3\r\n"));
    r = cli({QStringLiteral("export"), out});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(test::TestEnv::readFile(out), QByteArray("a@example.org,News,Ann Lee,Ann,hello,3\r\n"));

    // Saving into a folder that does not exist fails with exit code 1. An unknown field name, or
    // no FILE at all, is a usage error with 2.
    r = cli({QStringLiteral("export"), env.root() + QStringLiteral("no/such/folder.csv")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("An error was encountered saving the file, ")));
    EXPECT_EQ(cli({QStringLiteral("export"), QStringLiteral("--fields"), QStringLiteral("Mail"), out}).rc, 2);
    EXPECT_EQ(cli({QStringLiteral("export")}).rc, 2);
}

}  // namespace
}  // namespace mv
