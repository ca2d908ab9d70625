// exportlist and the back-up file: field order, format, the consistent read, atomic replacement.
#include <QDir>
#include <QFile>

#include "platform/engine/EntryScan.h"
#include "platform/engine/EntryTable.h"
#include "support/PgServer.h"
#include "transfer/ExportList.h"
#include "transfer/TransferFixture.h"

namespace mv {
namespace {

class Export : public test::TransferFixture {
protected:
    void SetUp() override {
        TransferFixture::SetUp();
        add(QStringLiteral("a@example.org"), QStringLiteral("News"), QStringLiteral("Ann Lee"), QStringLiteral("Ann"),
            QStringLiteral("note, with comma"), 2);
        add(QStringLiteral("b@example.org"), QStringLiteral("Sales"), QString(), QString(), QStringLiteral("Ünï"), 0);
    }
    void add(const QString& item, const QString& cat, const QString& name, const QString& sal, const QString& com,
             int bounces) {
        engine::Entry e;
        e.Item = item;
        e.Category = cat;
        e.Name = name;
        e.Salutation = sal;
        e.Comments = com;
        e.Bounces = bounces;
        app->data.tblML.append(e);
    }
    QByteArray read(const QString& path) { return test::TestEnv::readFile(path); }
};

TEST_F(Export, FixedOrderDelimiterAndCrLf) {
    struct Case {
        ExportFields fields;
        const char* delimiter;
        QByteArray expected;
    } cases[] = {
        {ExportFields::all(), "",
         "a@example.org,News,Ann Lee,Ann,\"note, with comma\",2\r\n"
         "b@example.org,Sales,,,\xC3\x9Cn\xC3\xAF,0\r\n"},
        // Ticked as "Bounces" and "E-mail": the address still comes first.
        {ExportFields{.Item = true, .Bounces = true}, ";", "a@example.org;2\r\nb@example.org;0\r\n"},
        {ExportFields{.Name = true, .Salutation = true}, "\t", "Ann Lee\tAnn\r\n\t\r\n"},
        {ExportFields{}, ",", ""},
    };
    const QString path = env.root() + QStringLiteral("out.csv");
    for (const Case& c : cases) {
        EXPECT_EQ(exportlist(*ctx, path, QString::fromLatin1(c.delimiter), c.fields), ExportEnd::Written);
        EXPECT_EQ(read(path), c.expected);
    }
    EXPECT_TRUE(env.scripted.texts().isEmpty());
    EXPECT_FALSE(env.scripted.isOpen());
    EXPECT_EQ(env.scripted.busyDepth(), 0);
    EXPECT_TRUE(env.scripted.progressMessages().contains(QStringLiteral("Exporting entries")));
}

TEST_F(Export, FollowsTheTableOrderAndQuotesOnlyWhereNeeded) {
    // Added out of order; the table goes by address, letter case ignored, Index breaking ties.
    const QString news = QStringLiteral("News");
    add(QStringLiteral("Zed@example.org"), news, QStringLiteral("Zed \"Z\" Ward"), QString(),
        QStringLiteral("two\r\nlines"), 1);
    add(QStringLiteral("alpha@example.org"), news, QString(), QString(), QStringLiteral("a\tb"), 0);
    add(QStringLiteral("B@example.org"), news, QString(), QString(), QStringLiteral("cr\rhere"), 0);
    const QString path = env.root() + QStringLiteral("out.csv");
    ASSERT_EQ(exportlist(*ctx, path, QString(), ExportFields::all()), ExportEnd::Written);
    EXPECT_EQ(read(path), QByteArray("a@example.org,News,Ann Lee,Ann,\"note, with comma\",2\r\n"
                                     "alpha@example.org,News,,,a\tb,0\r\n"
                                     "b@example.org,Sales,,,\xC3\x9Cn\xC3\xAF,0\r\n"
                                     "B@example.org,News,,,\"cr\rhere\",0\r\n"
                                     "Zed@example.org,News,\"Zed \"\"Z\"\" Ward\",,\"two\r\nlines\",1\r\n"));
    // What must be quoted depends on the delimiter.
    ASSERT_EQ(exportlist(*ctx, path, QStringLiteral("\t"), ExportFields{.Comments = true}),
              ExportEnd::Written);
    EXPECT_EQ(read(path), QByteArray("note, with comma\r\n\"a\tb\"\r\n\xC3\x9Cn\xC3\xAF\r\n\"cr\rhere\"\r\n"
                                     "\"two\r\nlines\"\r\n"));
    // An entry whose only chosen field is empty writes no line.
    ASSERT_EQ(exportlist(*ctx, path, QString(), ExportFields{.Salutation = true}), ExportEnd::Written);
    EXPECT_EQ(read(path), QByteArray("Ann\r\n"));
}

TEST_F(Export, AFailedSaveLeavesTheOldFileAndSaysSo) {
    const QString path = env.root() + QStringLiteral("old.csv");
    test::TestEnv::writeFile(path, "older backup\r\n");
    for (const QString& target : {env.root() + QStringLiteral("missing/out.csv"), QString(), env.root()}) {
        env.scripted.clear();
        EXPECT_EQ(exportlist(*ctx, target, QStringLiteral(","), ExportFields::all()), ExportEnd::SaveFailed);
        EXPECT_EQ(env.scripted.texts(),
                  QStringList{QStringLiteral("An error was encountered saving the file, ") + target +
                              QStringLiteral(", check you have sufficient disk space and try again.")});
    }
    // No temporary file is left behind, and the older file is untouched.
    EXPECT_EQ(QDir(env.root()).entryList({QStringLiteral("old.csv*")}, QDir::Files),
              QStringList{QStringLiteral("old.csv")});
    EXPECT_EQ(read(path), QByteArray("older backup\r\n"));
    // A table that cannot be read: no file and no message.
    app->data.tblML.close();
    env.scripted.clear();
    EXPECT_EQ(exportlist(*ctx, path, QStringLiteral(","), ExportFields::all()), ExportEnd::Failed);
    EXPECT_TRUE(env.scripted.texts().isEmpty());
    EXPECT_EQ(read(path), QByteArray("older backup\r\n"));
}

TEST_F(Export, ReadsOneSnapshotWhileAnotherCopyWrites) {
    // Reopened shared, as copies of the program share a table; another connection writes while
    // the export walks the rows.
    const QString folder = app->data.tblML.folder();
    app->data.tblML.close();
    app->data.tblML.open(folder, engine::OpenMode::Shared);
    {
        engine::WriteGroup group(app->data.tblML);
        for (int i = 0; i < 2000; ++i)
            add(QStringLiteral("n%1@example.org").arg(i), QStringLiteral("Bulk"), QString(), QString(), QString(), 0);
    }
    engine::EntryTable other;
    other.open(folder, engine::OpenMode::Shared);
    // While the walk runs, the other copy deletes the last entry and appends new ones: the walk
    // still sees the table as it stood when it began.
    qint64 total = 0;
    QStringList seen;
    const auto writeMeanwhile = [&](const QString& late) {
        return [&, late](const std::vector<QByteArrayView>& v) {
            if (seen.size() < 3) {
                other.remove(other.indexes().back());
                engine::Entry e;
                e.Item = late.arg(seen.size());
                other.append(e);
            }
            seen << QString::fromUtf8(v.at(0));
            return true;
        };
    };
    app->data.tblML.readSnapshot({engine::Field::Item}, [&](qint64 t) { total = t; },
                                 writeMeanwhile(QStringLiteral("late%1@example.org")));
    EXPECT_EQ(total, 2002);
    EXPECT_EQ(seen.size(), 2002);
    EXPECT_EQ(seen.last(), QStringLiteral("n1999@example.org"));
    EXPECT_EQ(app->data.tblML.recordCount(), 2002);
    // The export's own walk, by address, holds to the table as it stood at its start the same way.
    QStringList before;
    for (const engine::Entry& e : app->data.tblML.entries(app->data.tblML.indexes())) before << e.Item;
    before.sort();
    seen.clear();
    engine::readSnapshotByAddress(app->data.tblML, {engine::Field::Item}, [&](qint64 t) { total = t; },
                                  writeMeanwhile(QStringLiteral("later%1@example.org")));
    EXPECT_EQ(total, 2002);
    EXPECT_EQ(seen, before);
    const QString path = env.root() + QStringLiteral("snap.csv");
    // A whole export during other writes counts what it saw at its start.
    EXPECT_EQ(exportlist(*ctx, path, QString(), ExportFields{.Item = true}), ExportEnd::Written);
    EXPECT_EQ(read(path).count("\r\n"), app->data.tblML.recordCount());
}

TEST_F(Export, BackupNamesAndMessage) {
    for (const bool numbered : {false, false, true, true}) {
        app->settings.newbackupfilename = numbered;
        env.scripted.clear();
        ExportEnd end = ExportEnd::Failed;
        const QString name = SaveBackUpFile(*ctx, &end);
        EXPECT_EQ(end, ExportEnd::Written);
        EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("Your backup file has been saved as ") + name +
                                                    QStringLiteral(".  You can view it with Excel or Notepad")});
        EXPECT_TRUE(read(name).startsWith("a@example.org,News,Ann Lee,Ann,\"note, with comma\",2\r\n"));
    }
    EXPECT_EQ(QDir(env.programFolder()).entryList({QStringLiteral("backup*")}, QDir::Files),
              (QStringList{QStringLiteral("backup.csv"), QStringLiteral("backup_2.csv"),
                           QStringLiteral("backup_3.csv")}));
}

// A list on a server writes its lines through the server's own CSV where the delimiter allows;
// the file is the table file's, byte for byte, whatever the values hold and whichever fields and
// delimiter are chosen (delimiters the server cannot take go the way of the table file).
TEST(ExportOnAServer, WritesTheSameFileAsATableFile) {
    MV_REQUIRE_PG(pg);
    struct Values {
        const char *item, *category, *name, *salutation, *comments;
        int bounces;
    };
    const Values values[] = {
        {"a@x.org", "\\.", "x'y", "  spaced  ", "line\nbreak", 3},
        {"\\.", "", "a,b", "a;b", "\"quoted\"", 0},
        {"B@x.org", "\xC3\x89", "", "tab\there", "cr\rhere", 1},
        {"b@x.org", "a|b", "a b", "back\\slash", "", 0},
        {"", "News", "\xC2\xA7 and \xC2\xB6", "a\xC2\xA7" "b", "N", 7},
        {"c@x.org", "\"", "\\N", ",", "a\"b", 2},
    };
    struct Case {
        ExportFields fields;
        const char* delimiter;
    };
    const Case cases[] = {
        {ExportFields::all(), ""},
        {ExportFields::all(), ";"},
        {ExportFields::all(), "'"},
        {ExportFields::all(), " "},
        {ExportFields::all(), "\t"},
        {ExportFields::all(), "\xC2\xA7"},
        {ExportFields::all(), "\""},
        {ExportFields::all(), "\\"},
        {ExportFields{.Item = true}, ","},
        {ExportFields{.Category = true}, "|"},
        {ExportFields{.Name = true, .Salutation = true}, ","},
        {ExportFields{.Comments = true}, ","},
        {ExportFields{.Bounces = true}, ","},
        {ExportFields{}, ","},
    };
    auto exportsOn = [&](const QString& location) {
        test::TestEnv env;
        App& app = env.app();
        engine::EntryTable::create(location);
        app.data.tblML.open(location, engine::OpenMode::Exclusive);
        for (const Values& v : values) {
            engine::Entry e;
            e.Item = QString::fromUtf8(v.item);
            e.Category = QString::fromUtf8(v.category);
            e.Name = QString::fromUtf8(v.name);
            e.Salutation = QString::fromUtf8(v.salutation);
            e.Comments = QString::fromUtf8(v.comments);
            e.Bounces = v.bounces;
            app.data.tblML.append(e);
        }
        QList<QByteArray> files;
        const QString path = env.root() + QStringLiteral("out.csv");
        for (const Case& c : cases) {
            EXPECT_EQ(exportlist(app.processing, path, QString::fromUtf8(c.delimiter), c.fields), ExportEnd::Written);
            files << test::TestEnv::readFile(path);
        }
        EXPECT_TRUE(env.scripted.texts().isEmpty());
        return files;
    };
    test::TestEnv folder;
    const QList<QByteArray> inFolder = exportsOn(folder.dbFolder());
    const QList<QByteArray> onServer = exportsOn(pg->newDatabase());
    ASSERT_EQ(onServer.size(), inFolder.size());
    for (qsizetype i = 0; i < inFolder.size(); ++i) {
        SCOPED_TRACE(cases[i].delimiter);
        EXPECT_EQ(onServer[i], inFolder[i]);
    }
    // The quoting happened: a value holding the delimiter, and a lone \. as the only value.
    EXPECT_TRUE(inFolder[0].contains("\"a,b\"")) << inFolder[0].constData();
    EXPECT_TRUE(inFolder[8].startsWith("\\.\r\n")) << inFolder[8].constData();
}

}  // namespace
}  // namespace mv
