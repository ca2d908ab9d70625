// mailvane-cli import, single-column and with columns: output, exit status, usage errors.
#include "cli/CliFixture.h"

namespace mv {
namespace {

using CliImport = test::CliFixture;

// The first list mixes a CRLF line, an empty line and an LF line; the empty line gives no entry,
// so two are counted, both on standard output and as an information message on standard error. The
// second file has no final newline and no --category, and its one entry lands in Default.
TEST_F(CliImport, SingleColumnIntoACategoryOrTheDefault) {
    const QString list = file(QStringLiteral("list.txt"), "a@example.org\r\n\r\nb@example.org\n");
    test::CliResult r = cli({QStringLiteral("import"), QStringLiteral("--category"), QStringLiteral("News"), list});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2 entries have been processed!\n"));
    EXPECT_EQ(r.err, QStringLiteral("information: 2 entries have been processed!\n"));
    r = cli({QStringLiteral("import"), file(QStringLiteral("more.txt"), "c@example.org")});
    EXPECT_EQ(r.rc, 0);
    const QStringList got = entries();
    ASSERT_EQ(got.size(), 3);
    // As the expected strings show, fields are joined by '/': item, category, two empty name
    // fields, then a note naming the file and the import time; only this prefix is compared,
    // because the time differs on every run.
    EXPECT_TRUE(got.at(0).startsWith(QStringLiteral("a@example.org/News///Import of entries from file \"list.txt\" at  ")));
    EXPECT_TRUE(got.at(2).startsWith(QStringLiteral("c@example.org/Default/")));
}

// The delimiter arrives as the two characters backslash and t and has to act as a tab, since only
// then do the three columns split. --header drops the first row, and --map names the columns in
// order: Mail as E-mail, Name as Full Name, Note as Comments.
TEST_F(CliImport, ColumnsWithHeaderDelimiterAndMap) {
    const QString csv = file(QStringLiteral("sheet.csv"),
                             "Mail\tName\tNote\r\n"
                             "jo@example.org\t\"Smith, Jo\"\tfrom the fair\r\n"
                             "al@example.org\tAl\t\r\n");
    const test::CliResult r = cli({QStringLiteral("import"), QStringLiteral("--columns"), QStringLiteral("--delimiter"),
                                   QStringLiteral("\\t"), QStringLiteral("--header"), QStringLiteral("--map"),
                                   QStringLiteral("E-mail,Full Name,Comments"), csv});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2 entries have been processed!\n"));
    const QStringList got = entries();
    ASSERT_EQ(got.size(), 2);
    // GuessSalutation (on by default) fills the first name from the full name.
    EXPECT_EQ(got.at(0), QStringLiteral("jo@example.org/Default/Smith, Jo/Smith,/from the fair/0"));
    // Al's Note column is empty, so his entry gets the import note as its comment instead.
    EXPECT_TRUE(got.at(1).startsWith(QStringLiteral("al@example.org/Default/Al/Al/Import of entries from file \"sheet.csv\" at ")));
}

// e1 opens a quote that is never closed, yet its name ends at the line's end and e2 is still read
// as a row of its own. e3 has only two columns and gets an empty name; in e4 the quotes are
// dropped and the text after them kept, giving Dee Roe.
TEST_F(CliImport, AnUnclosedQuoteTakesNoLineWithIt) {
    const QString csv = file(QStringLiteral("names.csv"),
                             "e1@example.org,news,\"Bob Smith\r\n"
                             "e2@example.org,news,Carl\r\n"
                             "e3@example.org,news\r\n"
                             "e4@example.org,news,\"Dee\" Roe\r\n"
                             "e5@example.org,news,Eve\r\n");
    const test::CliResult r = cli({QStringLiteral("import"), QStringLiteral("--columns"), csv});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("5 entries have been processed!\n"));
    QStringList names;
    for (const QString& e : entries()) names << e.section(QLatin1Char('/'), 0, 2);
    EXPECT_EQ(names, (QStringList{QStringLiteral("e1@example.org/news/Bob Smith"),
                                  QStringLiteral("e2@example.org/news/Carl"),
                                  QStringLiteral("e3@example.org/news/"),
                                  QStringLiteral("e4@example.org/news/Dee Roe"),
                                  QStringLiteral("e5@example.org/news/Eve")}));
}

TEST_F(CliImport, FailuresAndUsage) {
    // A file that cannot be read: the dialog's message, the reason, exit 1, nothing imported.
    test::CliResult r = cli({QStringLiteral("import"), env.root() + QStringLiteral("none.csv")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("error: Error encountered opening your import file!\n")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("none.csv")));
    // A failing line with --no (the default) stops the run: exit 1.
    r = cli({QStringLiteral("import"), QStringLiteral("--columns"),
             file(QStringLiteral("nul.csv"), QByteArray("a@example.org\nb\0@x.org\nc@example.org\n", 37))});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, QStringLiteral("1 entries have been processed!\n"));
    EXPECT_EQ(entries().size(), 1);
    // Each of these ends with status 2 even though no file f exists, which would give 1, so the
    // arguments are refused before any file is read: a missing file, --map without --columns,
    // --category with --columns, a two-character delimiter, and a map without E-mail.
    for (const QStringList& bad :
         {QStringList{QStringLiteral("import")},
          QStringList{QStringLiteral("import"), QStringLiteral("--map"), QStringLiteral("E-mail"), QStringLiteral("f")},
          QStringList{QStringLiteral("import"), QStringLiteral("--columns"), QStringLiteral("--category"),
                      QStringLiteral("C"), QStringLiteral("f")},
          QStringList{QStringLiteral("import"), QStringLiteral("--columns"), QStringLiteral("--delimiter"),
                      QStringLiteral(";;"), QStringLiteral("f")},
          QStringList{QStringLiteral("import"), QStringLiteral("--columns"), QStringLiteral("--map"),
                      QStringLiteral("Category,Full Name"), QStringLiteral("f")}}) {
        r = cli(bad);
        EXPECT_EQ(r.rc, 2) << bad.join(QLatin1Char(' ')).toStdString();
    }
}

}  // namespace
}  // namespace mv
