// Reading address files (decoding, line breaks, quoting, faults), the multi-column import with
// its mapping, and the import dialog's OK as one operation.
#include <QDir>

#include "transfer/DelimitedText.h"
#include "transfer/ImportMultiColumn.h"
#include "transfer/TransferFixture.h"

namespace mv {
namespace {

using test::TransferFixture;

QStringList fieldsOf(const QString& text, QChar d = QLatin1Char(',')) {
    QStringList out;
    for (const DelimitedRecord& r : splitRecords(text, d))
        out << (r.fault.isEmpty() ? QStringLiteral("%1:").arg(r.line) + r.fields.join(QLatin1Char('|'))
                                  : QStringLiteral("%1!").arg(r.line));
    return out;
}

TEST(DelimitedText, SplitsRecordsPlainAndQuoted) {
    struct Case {
        const char* text;
        QStringList expected;  // "line:field|field", "line!" for a fault
    } cases[] = {
        // The plain rules: trimmed, one outer quote off, empty fields kept, a last delimiter
        // adds no field, a line that is only the delimiter has none.
        {" a@x.org , Sales ,,\"Jo\" \n", {"0:a@x.org|Sales||Jo"}},
        {"a,b,\n,\n\n", {"0:a|b", "1:", "2:"}},
        {"O\"Brien,x\"", {"0:O\"Brien|x"}},
        // Quoted values keep delimiters, doubled quotes and line breaks.
        {"\"Smith, Jo\",a@x.org", {"0:Smith, Jo|a@x.org"}},
        {"a, \"say \"\"hi\"\"\" ,b", {"0:a|say \"hi\"|b"}},
        {"\"two\nlines\",a@x.org\nb@x.org", {"0:two\nlines|a@x.org", "2:b@x.org"}},
        {"\"\",x", {"0:|x"}},
        // Any line break ends a record, and a quoted value keeps the one it holds.
        {"\"x\r\ny\",a\r\nb\rc\r\n", {"0:x\r\ny|a", "2:b", "3:c"}},
        {"a,\"two\nlines\"\nb", {"0:a|two\nlines", "2:b"}},
        // An unclosed quote is no quoting: that value is read plainly and the next line stays.
        {"\"Smith, Jo,a@x.org\nb@x.org,c", {"0:Smith|Jo|a@x.org", "1:b@x.org|c"}},
        {"\"Smith, Jo\",a@x.org,\"Bob\nb@x.org", {"0:Smith, Jo|a@x.org|Bob", "1:b@x.org"}},
        // A quote on a later line that is not followed by the delimiter or a line end does not
        // close it either: no line is taken into a value that way.
        {"e1,news,\"Bob Smith\ne2,news\ne3,news,\"Dee\" Roe\ne4",
         {"0:e1|news|Bob Smith", "1:e2|news", "2:e3|news|Dee Roe", "3:e4"}},
        // A NUL character or an overlong line is a fault of that line only.
        {"a@x.org\nb\0c@x.org\nd@x.org", {"0:a@x.org", "1!", "2:d@x.org"}},
    };
    for (const Case& c : cases) {
        // The NUL case is written with its length: strlen would stop at the NUL.
        const bool hasNul = c.expected.contains(QStringLiteral("1!"));
        const QString text = hasNul ? QString::fromUtf8(QByteArray(c.text, 25)) : QString::fromUtf8(c.text);
        EXPECT_EQ(fieldsOf(text), c.expected) << c.text;
    }
    EXPECT_EQ(fieldsOf(QStringLiteral("a;\"b;c\";d"), QLatin1Char(';')), QStringList{QStringLiteral("0:a|b;c|d")});
    EXPECT_EQ(fieldsOf(QString(kMaxRecordLength + 1, QLatin1Char('x')) + QStringLiteral("\na@x.org")),
              (QStringList{QStringLiteral("0!"), QStringLiteral("1:a@x.org")}));
}

TEST(DelimitedText, DecodesTheEncodingsAndLineBreaksOfRealFiles) {
    const auto decode = [](const QByteArray& data) {
        return importLines(decodeImportText(data)).join(u'\n');
    };
    const QString expected = QStringLiteral("Müller,a@x.org\nb\nc");
    const QByteArray utf8 = "M\xC3\xBCller,a@x.org\r\nb\rc";
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (QChar ch : QStringLiteral("Müller,a@x.org\r\nb\nc")) {
        const char16_t u = ch.unicode();
        utf16le.append(char(u & 0xFF)).append(char(u >> 8));
        utf16be.append(char(u >> 8)).append(char(u & 0xFF));
    }
    EXPECT_EQ(decode(utf8), expected);
    EXPECT_EQ(decode("\xEF\xBB\xBF" + utf8), expected);
    EXPECT_EQ(decode(utf16le), expected);
    EXPECT_EQ(decode(utf16be), expected);
    // Windows-1252, including a character of 0x80..0x9F.
    EXPECT_EQ(decode("M\xFCller \x80,a@x.org\nb\nc"), QStringLiteral("Müller €,a@x.org\nb\nc"));
    // Each line on its own: a UTF-8 line and a Windows-1252 line in one file.
    EXPECT_EQ(decode("M\xC3\xBCller\r\nM\xFCller"), QStringLiteral("Müller\nMüller"));
    EXPECT_EQ(decode(QByteArray()), QString());
}

TEST(ColumnMappingTest, FromRowsAndFromColumns) {
    EXPECT_EQ(ColumnMapping::fromRows(ColumnMapping::defaultRows()).column,
              (std::array<int, 6>{0, 1, 2, 3, 4, 5}));
    QStringList rows = ColumnMapping::defaultRows();
    rows.move(0, 7);  // "E-mail" now in row 7: column 8 holds the address
    const ColumnMapping m = ColumnMapping::fromRows(rows);
    EXPECT_EQ(m[ImportTarget::Email], 7);
    EXPECT_EQ(m[ImportTarget::Category], 0);

    QString why;
    const auto c = ColumnMapping::fromColumns(QStringLiteral("Full Name,-,E-mail").split(QLatin1Char(',')), &why);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->column, (std::array<int, 6>{2, -1, 0, -1, -1, -1}));
    for (const char* bad : {"Category", "E-mail,E-mail", "E-mail,Mail", "E-mail,-,-,-,-,-,-,-,-,-,-,-"}) {
        EXPECT_FALSE(ColumnMapping::fromColumns(QString::fromLatin1(bad).split(QLatin1Char(',')), &why)) << bad;
        EXPECT_FALSE(why.isEmpty());
    }
}

class Import : public TransferFixture {
protected:
    ImportRun import(const QString& path, bool single, const QString& category = {},
                     std::optional<ColumnMapping> mapping = {}, bool header = false,
                     const QString& delimiter = QStringLiteral(",")) {
        ImportChoice c;
        c.file = path;
        c.singleColumn = single;
        c.category = category;
        c.mapping = mapping;
        c.headerRow = header;
        c.delimiter = delimiter;
        return importAddressFile(*ctx, c);
    }
};

TEST_F(Import, MultiColumnSpreadsheetExportWithHeadingQuotesAndSemicolons) {
    const QString path = file(QStringLiteral("people.csv"),
                              "Name;Mail;Group;Count;First\r\n"
                              "\"M\xFCller, Hans\";hans@example.org;News;3;\"Hans\"\r\n"
                              "\"Doe; Jane\";jane@example.org;Sales;many;\r\n"
                              "\r\n"
                              "Bob;bob@example.org;;;\r\n");
    QString why;
    const auto mapping = ColumnMapping::fromColumns(
        QStringLiteral("Full Name,E-mail,Category,Bounces,First Name").split(QLatin1Char(',')), &why);
    const ImportRun run = import(path, false, QString(), mapping, true, QStringLiteral(";"));
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.outcome->processed, 3);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("hans@example.org/News/Müller, Hans/Hans/3"),
                                      QStringLiteral("jane@example.org/Sales/Doe; Jane//0"),
                                      QStringLiteral("bob@example.org/Default/Bob//0")}));
    // No comments column: the import label, one space, the date.
    EXPECT_EQ(rows().at(0).Comments,
              QStringLiteral("Import of entries from file \"people.csv\" at ") + getdatetimestring(app->ctx));
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("3 entries have been processed!")});
    EXPECT_TRUE(env.scripted.progressMessages().contains(QStringLiteral("Processing Line 4")));
}

TEST_F(Import, WithoutTheMappingDialogTheDefaultMappingAndTheBackupOrderApply) {
    const QString path = file(QStringLiteral("backup.csv"),
                              "a@example.org,News,Ann Lee,Ann,kept comment,2\n"
                              "b@example.org\n"
                              "Surname,x@example.org,extra,columns,beyond,the,eleventh,8,9,10,11,12@x.org\n");
    const ImportRun run = import(path, false, QStringLiteral("Sales"));
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.outcome->processed, 3);  // the third line has no address where E-mail is: no effect
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a@example.org/News/Ann Lee/Ann/2"),
                                      QStringLiteral("b@example.org/Default///0")}));
    EXPECT_EQ(rows().at(0).Comments, QStringLiteral("kept comment"));
}

TEST_F(Import, SingleColumnLabelsCountsAndChecksTheCategory) {
    const QString path = file(QStringLiteral("dir/list.txt"), "a@example.org\r\n\r\n  \r\nb@example.org,x\rc@example.org");
    // No category: the dialog stays open, nothing is read.
    ImportRun run = import(path, true);
    EXPECT_TRUE(run.keepOpen);
    EXPECT_FALSE(run.outcome);
    EXPECT_EQ(env.scripted.texts().last(),
              QStringLiteral("You have not entered a list category to add these addresses to!"));
    // A category with a comma is refused before anything is imported.
    run = import(path, true, QStringLiteral("a,b"));
    EXPECT_FALSE(run.outcome);
    EXPECT_TRUE(rows().empty());

    run = import(path, true, QStringLiteral("News"));
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.outcome->processed, 4);  // the blank line counts, the empty one does not
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("a@example.org/News///0"),
                                      QStringLiteral("c@example.org/News///0")}));
    EXPECT_EQ(rows().at(0).Comments,
              QStringLiteral("Import of entries from file \"list.txt\" at  ") + getdatetimestring(app->ctx));
    EXPECT_TRUE(app->errors.lines().contains(QStringLiteral("ADD b@example.org,x News")));
}

// Bad input: a clear message, no crash, and every line before the fault imported exactly once.
TEST_F(Import, BadFilesGiveAClearMessage) {
    QDir().mkpath(env.root() + QStringLiteral("folder.csv"));
    for (const QString& path : {env.root() + QStringLiteral("folder.csv"), env.root() + QStringLiteral("gone.csv")}) {
        env.scripted.clear();
        const ImportRun run = import(path, false);
        EXPECT_FALSE(run.outcome);
        EXPECT_FALSE(run.fileError.isEmpty());
        EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("Error encountered opening your import file!")});
    }
    env.scripted.clear();
    const ImportRun run = import(file(QStringLiteral("empty.csv"), ""), false);
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("0 entries have been processed!")});
}

TEST_F(Import, AFaultyLineAsksAndEveryLineBeforeItIsImportedOnce) {
    for (const bool single : {false, true}) {
        const QByteArray tail = single ? "" : ",News";
        QByteArray data = "a@example.org" + tail + "\nb@example.org" + tail + "\n";
        data += QByteArray("bin\0\x01\x02@x.org", 13) + tail + "\n";
        data += QByteArray(10 * 1024 * 1024, 'x') + "\n";
        data += "c@example.org" + tail + "\n";
        data += "d@example.org";
        for (int i = 1; i < 200; ++i) data += ",col";
        const QString path = file(QStringLiteral("bad.csv"), data + "\n");

        app->data.tblML.empty();
        env.scripted.clear();
        env.scripted.expect(QStringLiteral("An error was encountered with line 2: The line holds a NUL"),
                            ui::Answer::No);
        ImportRun run = import(path, single, QStringLiteral("News"));
        ASSERT_TRUE(run.outcome);
        EXPECT_TRUE(run.outcome->stopped);
        EXPECT_EQ(run.outcome->processed, 2);
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("a@example.org/News///0"),
                                          QStringLiteral("b@example.org/News///0")}));

        // Going on past both faults imports the rest; in columns, the 200-column line too.
        app->data.tblML.empty();
        env.scripted.clear();
        env.scripted.expect(QStringLiteral("with line 2: "), ui::Answer::Yes);
        env.scripted.expect(QStringLiteral("with line 3: The line is longer than"), ui::Answer::Yes);
        run = import(path, single, QStringLiteral("News"));
        EXPECT_TRUE(run.outcome->ranToEnd());
        EXPECT_EQ(run.outcome->processed, 4);
        EXPECT_EQ(rows().size(), single ? 3u : 4u);
        EXPECT_TRUE(env.scripted.scriptDone());
    }
}

}  // namespace
}  // namespace mv
