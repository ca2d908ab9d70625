// A list kept on a PostgreSQL server: the opening through the data module and mailvane-cli, the
// two kinds of use across connections, a server that goes away, the refusals of the login, and
// migrate in both directions. One throw-away server serves the whole test program.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <QDir>
#include <QFile>

#include <QProcess>
#include <QRegularExpression>

#include "platform/Clock.h"
#include "platform/engine/DailyTally.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/Postgres.h"
#include "platform/engine/WorkingTable.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/transport/SendCounts.h"
#include "sending/SendJournal.h"
#include "store/MLdata.h"
#include "store/PendingConfirmations.h"
#include "store/StoreFixtures.h"
#include "support/PgServer.h"
#include "support/Process.h"
#include "support/TestEnv.h"
#include "processing/InsertEntry.h"
#include "transfer/Importfile.h"

using namespace mv;
using namespace mv::engine;
using mv::test::TestEnv;
using ui::Answer;

namespace {

Entry entry(const QString& item, const QString& category = QString()) {
    Entry e;
    e.Item = item;
    e.Category = category;
    return e;
}

int errorCode(const std::function<void()>& f, QString* message = nullptr) {
    try {
        f();
    } catch (const EngineError& e) {
        if (message) *message = e.message();
        return e.code();
    }
    return 0;
}

const QString kShared = QStringLiteral(
    "Cannot open your mailing list database, another user has the table open already.  If you want to be "
    "able to share your database, check the Database Sharing setting in Options on all your copies of Mailvane.");

// The backends connected to a database, ended from outside as a server that goes away ends them.
void endConnections(test::PgServer& pg, const QString& location) {
    const QString db = location.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
    pg.admin(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND pid <> "
                            "pg_backend_pid()")
                 .arg(db));
}

// --- Imports on both engines ---------------------------------------------------------------------

// What an import leaves: every entry with its Index, the log and error-list lines, the counts and
// the messages. The time in the comments is left out (two runs may straddle a second).
struct ImportResult {
    QStringList entries, log, errors, boxes;
    int processed = 0, lineErrors = 0;
    bool operator==(const ImportResult&) const = default;
};

QString withoutTime(QString s) {
    static const QRegularExpression stamp(QStringLiteral("Run at [^\\]]*"));
    return s.replace(stamp, QStringLiteral("Run at"));
}

struct ImportCase {
    const char* name;
    std::function<void(App&)> rules;
    QStringList listed;  // address/category, in this order before the run
    QStringList lines;
    QString category;
};

ImportResult importOn(const ImportCase& c, const QString& location, OpenMode mode = OpenMode::Exclusive) {
    TestEnv env;
    env.scripted.setDefaultAnswer(Answer::Yes);
    App& app = env.app();
    if (c.rules) c.rules(app);
    EntryTable::create(location);
    EntryTable& t = app.data.tblML;
    t.open(location, mode);
    for (const QString& l : c.listed) t.append(entry(l.section('/', 0, 0), l.section('/', 1)));
    const ImportOutcome out = ImportfileLines(app.processing, c.lines, QStringLiteral("Run at"), c.category);
    ImportResult r;
    for (const Entry& e : t.entries(t.indexes()))
        r.entries << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                         .arg(e.Index)
                         .arg(e.Item, e.Category, withoutTime(e.Comments), e.Name, e.Salutation)
                         .arg(e.Bounces)
                         .arg(e.SendRights);
    for (const QString& l : app.log.lines()) r.log << withoutTime(l);
    r.errors = app.errors.lines();
    r.boxes = env.scripted.texts();
    r.processed = out.processed;
    r.lineErrors = out.lineErrors;
    return r;
}

}  // namespace

// An import gives the same entries, Index order, log, error list and counts on a server, where
// it goes in batches, as in a folder, where it goes line by line.
TEST(Postgres, AnImportEndsAsInAFolder) {
    MV_REQUIRE_PG(pg);
    const QString tooLong = QString(300, QLatin1Char('x')) + QStringLiteral("@x.org");
    const QStringList mixed{QStringLiteral("a@x.org"), QString(), QStringLiteral("  b@x.org "),
                            QStringLiteral("no address"), QStringLiteral("A@X.org"), QStringLiteral("old@x.org"),
                            QStringLiteral("bad@@x"), QStringLiteral("Jo Smith <jo@x.org>"),
                            QStringLiteral("never@x.org"), QString::fromUtf8("\u00C9cole@x.org"),
                            QString::fromUtf8("\u00E9COLE@x.org"), tooLong, QStringLiteral("b@x.org"),
                            QStringLiteral("nul\u0000@x.org"), QStringLiteral("c@x.org")};
    const std::vector<ImportCase> cases{
        {"rules of one category", [](App& a) { a.lists.never.setItems({QStringLiteral("never@x.org")}); },
         {QStringLiteral("OLD@x.org/Sales"), QStringLiteral("old@x.org/News")}, mixed, QStringLiteral("Sales")},
        {"comments of listed entries updated",
         [](App& a) {
             a.settings.UpdateCommentsWhenEntryExists = true;
             a.settings.GuessSalutation = true;
         },
         {QStringLiteral("old@x.org/News"), QStringLiteral("Old@x.org/News")}, mixed, QStringLiteral("News")},
        {"several categories",
         [](App& a) {
             a.settings.MultipleCategorySupport = true;
             a.settings.UpdateCommentsWhenEntryExists = true;
             a.settings.DefaultNoUserSend = true;
         },
         {QStringLiteral("old@x.org/News"), QStringLiteral("a@x.org/sales"), QStringLiteral("b@x.org/Other")}, mixed,
         QStringLiteral("Sales")},
        {"a refused category",
         [](App& a) {
             a.settings.RestrictCategories = true;
             a.settings.WrongCategoryIsError = true;
             a.lists.cats.setItems({QStringLiteral("News")});
         },
         {}, mixed, QStringLiteral("Sales")},
        // Two entries of one address: the first in the table's order (not the first added) is
        // the one found, and its comment the one updated.
        {"the first of two in the table's order",
         [](App& a) { a.settings.UpdateCommentsWhenEntryExists = true; },
         {QString::fromUtf8("\u00F6laf@x.org/News"), QString::fromUtf8("\u00D6laf@x.org/News")},
         {QString::fromUtf8("\u00D6LAF@x.org"), QStringLiteral("d@x.org"), QString::fromUtf8("\u00F6laf@X.org"),
          QStringLiteral("nul\u0000@x.org")},
         QStringLiteral("News")},
        {"a category replaced",
         [](App& a) {
             a.settings.RestrictCategories = true;
             a.settings.AlternativeCategory = QStringLiteral("Misc");
             a.lists.cats.setItems({QStringLiteral("News")});
         },
         {QStringLiteral("c@x.org/Misc")}, mixed, QStringLiteral("Sales")},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv folder;
        const ImportResult inFolder = importOn(c, folder.dbFolder());
        EXPECT_FALSE(inFolder.log.isEmpty());
        EXPECT_EQ(inFolder.lineErrors, 1);  // the line with a NUL
        // Batches of a list this copy has to itself, and the paced ones of a shared list.
        for (const OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
            SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
            const ImportResult onServer = importOn(c, pg->newDatabase(), mode);
            EXPECT_EQ(onServer.entries, inFolder.entries);
            EXPECT_EQ(onServer.log, inFolder.log);
            EXPECT_EQ(onServer.errors, inFolder.errors);
            EXPECT_EQ(onServer.boxes, inFolder.boxes);
            EXPECT_EQ(onServer.processed, inFolder.processed);
            EXPECT_EQ(onServer.lineErrors, inFolder.lineErrors);
        }
    }
}

// On a shared list each batch holds the write lock that other copies wait for: its size follows
// the time the last one took (about AdditionBatch::kSharedMs each), halving at most when they
// are slow and doubling at most when they are quick, within its bounds. Every batch is made
// whole and committed at once.
TEST(Postgres, SharedBatchesFollowTheTimeTheyTake) {
    MV_REQUIRE_PG(pg);
    // A clock on which every reading is `step` ms after the one before.
    struct SteppingClock : Clock {
        mutable qint64 at = 0;
        qint64 step = 0;
        QDateTime now() const override { return QDateTime(QDate(2026, 1, 1), QTime(12, 0)); }
        qint64 steadyMs() const override { return at += step; }
    };
    const QString db = pg->newDatabase();
    EntryTable::create(db);
    TestEnv env;
    App& app = env.app();
    auto clock = std::make_shared<SteppingClock>();
    app.ctx.clock = clock;
    app.data.tblML.open(db, OpenMode::Shared);
    EntryTable other;
    other.open(db, OpenMode::Shared);
    AdditionBatch batch(app.processing, AdditionBatch::Pace::Shared);
    int processed = 0, added = 0;
    auto fill = [&] {
        const size_t n = batch.limit();
        for (size_t i = 0; i < n; ++i)
            batch.hold(added, QStringLiteral("u%1@x.org").arg(added++), QStringLiteral("Sales"), {}, {}, {}, 0);
        EXPECT_TRUE(batch.full());
        EXPECT_TRUE(batch.apply(processed, [](qint64, const std::exception&) { return false; }));
        // Committed: another copy sees it and may write at once.
        EXPECT_EQ(other.recordCount(), added);
        EXPECT_FALSE(app.data.tblML.inTransaction());
        return batch.limit();
    };
    EXPECT_EQ(batch.limit(), AdditionBatch::kSharedStart);
    clock->step = 4 * AdditionBatch::kSharedMs;  // each batch takes 4 times as long as it should
    std::vector<size_t> limits;
    for (int i = 0; i < 4; ++i) limits.push_back(fill());
    EXPECT_EQ(limits, (std::vector<size_t>{50, 25, 12, AdditionBatch::kSharedMin}));
    clock->step = AdditionBatch::kSharedMs / 4;  // four times as quick as it should
    limits.clear();
    for (int i = 0; i < 3; ++i) limits.push_back(fill());
    EXPECT_EQ(limits, (std::vector<size_t>{20, 40, 80}));
    clock->step = 0;  // a clock that stands still: at most kBatch
    for (int i = 0; i < 8; ++i) fill();
    EXPECT_EQ(batch.limit(), AdditionBatch::kBatch);
    EXPECT_EQ(processed, added);
    // A batch cut short (before a question, at the end) tells nothing of the pace.
    clock->step = 4 * AdditionBatch::kSharedMs;
    batch.hold(added, QStringLiteral("last@x.org"), QStringLiteral("Sales"), {}, {}, {}, 0);
    ++added;
    EXPECT_TRUE(batch.apply(processed, [](qint64, const std::exception&) { return false; }));
    EXPECT_EQ(batch.limit(), AdditionBatch::kBatch);
    EXPECT_EQ(other.recordCount(), added);
}

// The server goes away in the middle of an import (while the operator is asked about a faulty
// line): the batches made before are there whole, the run stops at the first line that meets the
// lost connection with the reason, and nothing after it is kept.
TEST(Postgres, AServerThatGoesAwayMidImportStopsWithTheReason) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    EntryTable::create(db);
    TestEnv env;
    App& app = env.app();
    app.data.tblML.open(db, OpenMode::Exclusive);
    const int before = int(AdditionBatch::kBatch) + 1000;
    QStringList lines;
    for (int i = 0; i < before; ++i) lines << QStringLiteral("u%1@x.org").arg(i);
    lines << QStringLiteral("faulty\u0000@x.org");
    for (int i = 0; i < 100; ++i) lines << QStringLiteral("late%1@x.org").arg(i);

    // The question about the faulty line ends the connections; the next one is answered No.
    struct Asker : ui::Prompter {
        std::function<void()> whenAsked;
        QStringList questions;
        ui::Answer ask(ui::Icon, const QString& text, ui::Buttons buttons) override {
            if (buttons != ui::Buttons::YesNo) return ui::Answer::OK;
            questions << text;
            if (questions.size() > 1) return ui::Answer::No;
            whenAsked();
            return ui::Answer::Yes;
        }
        void beep() override {}
    } asker;
    asker.whenAsked = [&] { endConnections(*pg, db); };
    ProcessingContext ctx = app.processing;
    ProcessingContext asking{ctx.program, ctx.settings, ctx.lists, ctx.table, ctx.log, ctx.errors,
                             ui::Ui{asker, app.ui.files, app.ui.progress, app.ui.cursor, app.ui.pump,
                                    app.ui.clipboard, app.ui.shell},
                             ctx.progress, ctx.preparation, {}};
    const ImportOutcome out = ImportfileLines(asking, lines, QStringLiteral("Run at"), QStringLiteral("Sales"));
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.processed, before);
    ASSERT_EQ(asker.questions.size(), 2);
    EXPECT_TRUE(asker.questions[0].startsWith(QStringLiteral("An error was encountered with line %1: ").arg(before)));
    EXPECT_TRUE(asker.questions[1].startsWith(QStringLiteral("An error was encountered with line %1: ").arg(before + 1)));
    EXPECT_TRUE(asker.questions[1].contains(QStringLiteral("connection to the database server")))
        << asker.questions[1].toStdString();
    EntryTable again;
    again.open(db, OpenMode::Shared);
    EXPECT_EQ(again.recordCount(), before);
    EXPECT_FALSE(again.locateItem(QStringLiteral("late0@x.org")));
}

TEST(Postgres, ExclusiveAndSharedUseAcrossConnections) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    // Another "machine": the same server named another way.
    const QString other = QString(db).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    EntryTable::create(db);
    {
        EntryTable a;
        a.open(db, OpenMode::Exclusive);
        EntryTable b;
        EXPECT_EQ(errorCode([&] { b.open(other, OpenMode::Exclusive); }), kAccessDenied);
        EXPECT_EQ(errorCode([&] { b.open(other, OpenMode::Shared); }), kAccessDenied);
    }
    EntryTable a, b, c;
    a.open(db, OpenMode::Shared);
    b.open(other, OpenMode::Shared);
    EXPECT_EQ(errorCode([&] { c.open(db, OpenMode::Exclusive); }), kAccessDenied);
    // A write step of one waits for the other's, and each sees what the other committed.
    {
        WriteStep step(a);
        EXPECT_FALSE(a.locateItem("x@y.org"));
        a.append(entry("x@y.org"));
        EXPECT_EQ(errorCode([&] { WriteStep waits(b); }), kTableLocked);
        step.finish();
    }
    {
        WriteStep step(b);
        EXPECT_TRUE(b.locateItem("X@Y.ORG"));
        step.finish();
    }
    EXPECT_TRUE(b.changedByOthers());
    EXPECT_FALSE(b.changedByOthers());
    b.append(entry("z@y.org"));
    EXPECT_FALSE(b.changedByOthers());  // its own change is none of the others'
    EXPECT_EQ(a.recordCount(), 2);

    // The data module meets a table held exclusively with today's warning.
    TestEnv env;
    EntryTable holder;
    a.close();
    b.close();
    holder.open(db, OpenMode::Exclusive);
    env.app().settings.DBExclusive = true;
    env.app().data.OpenDatabase(db);
    EXPECT_EQ(env.scripted.texts(), QStringList{kShared});
    EXPECT_FALSE(env.app().data.databaseLoaded);
}

// A database made before the entry table's companions existed gets them at its first opening,
// also when several copies open it at the same moment (each round, six at once).
TEST(Postgres, CopiesOpeningAnOlderDatabaseAtOnceAddItsTablesOnce) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    EntryTable::create(db);
    for (int round = 0; round < 4; ++round) {
        {
            PgConnection admin(db);
            admin.exec(QStringLiteral("DROP TABLE scan_journal, pending_confirmations, send_counts"));
        }
        std::vector<std::thread> copies;
        std::array<int, 6> codes{};
        std::atomic<int> ready{0};
        for (size_t i = 0; i < codes.size(); ++i)
            copies.emplace_back([&, i] {
                ++ready;
                while (ready < int(codes.size())) std::this_thread::yield();
                codes[i] = errorCode([&] {
                    EntryTable t;
                    t.open(db, OpenMode::Shared);
                    t.note(QStringLiteral("Requests"), QStringLiteral("m%1").arg(i));
                });
            });
        for (std::thread& c : copies) c.join();
        EXPECT_EQ(codes, (std::array<int, 6>{})) << "round " << round;
    }
    EntryTable t;
    t.open(db, OpenMode::Exclusive);
    EXPECT_EQ(t.allNotes().size(), 6u);
}

TEST(Postgres, OpeningOffersCreationOfAnEmptyDatabaseAndRemembersTheLocation) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    TestEnv env;
    TdmML& dm = env.app().data;
    env.scripted.expect(QStringLiteral("A database cannot be located in the directory, ") + db +
                            QStringLiteral(". Do you want to create a database here?"),
                        Answer::Yes);
    dm.OpenDatabase(db);
    EXPECT_TRUE(env.scripted.scriptDone());
    ASSERT_TRUE(dm.databaseLoaded);
    EXPECT_TRUE(dm.tblML.onServer());
    EXPECT_EQ(dm.recent, QStringList{db});
    EXPECT_EQ(env.app().settings.DBPath, db);
    EXPECT_EQ(EntryTable::layoutOf(db), kLayout20);
    dm.tblML.append(entry("a@b.org"));
    // Opened again: no question; reopened from the recent list as well.
    env.scripted.clear();
    dm.OpenDatabase(db);
    EXPECT_TRUE(dm.databaseLoaded);
    EXPECT_TRUE(dm.ReopenRecent(db));
    EXPECT_TRUE(env.scripted.texts().isEmpty()) << env.scripted.texts().join('|').toStdString();
    EXPECT_EQ(dm.tblML.recordCount(), 1);

    // A server that cannot be reached: its reason, and the open list stays open.
    const QString nowhere = QStringLiteral("postgresql://mv@127.0.0.1:1/nothing?connect_timeout=2");
    dm.OpenDatabase(nowhere);
    ASSERT_EQ(env.scripted.texts().size(), 1);
    EXPECT_TRUE(env.scripted.texts().at(0).startsWith(QStringLiteral("Cannot connect to the database server ") + nowhere));
    EXPECT_TRUE(dm.databaseLoaded);
    EXPECT_EQ(dm.recent, QStringList{db});

    // mailvane-cli --db takes the location as it takes a folder.
    dm.tblML.close();
    const test::ProcessResult r = test::runProgram(QStringLiteral("mailvane-cli"),
                                                   {QStringLiteral("--db"), db, QStringLiteral("open")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("Database: %1\nEntries: 1\n").arg(db));
}

TEST(Postgres, PasswordsStayOutOfLocationsAndSettings) {
    struct Case {
        const char* location;
        bool password;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"postgresql://mv@db.example.org/lists?sslmode=verify-full", false,
         "postgresql://mv@db.example.org/lists?sslmode=verify-full"},
        {"postgresql://mv:s3cret@db.example.org/lists", true, "postgresql://mv:***@db.example.org/lists"},
        {"postgres://db.example.org/lists?user=mv&password=s3cret&sslmode=require", true,
         "postgres://db.example.org/lists?user=mv&password=***&sslmode=require"},
        {"/home/op/lists/", false, "/home/op/lists/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(EntryTable::carriesPassword(c.location), c.password);
        EXPECT_EQ(EntryTable::displayName(c.location), c.shown);
    }
    TestEnv env;
    TdmML& dm = env.app().data;
    env.app().settings.DBPath = QStringLiteral("before");
    dm.OpenDatabase(QStringLiteral("postgresql://mv:s3cret@127.0.0.1:1/lists"));
    ASSERT_EQ(env.scripted.texts().size(), 1);
    EXPECT_TRUE(env.scripted.texts().at(0).contains(QStringLiteral("~/.pgpass")));
    EXPECT_FALSE(env.scripted.texts().at(0).contains(QStringLiteral("s3cret")));
    EXPECT_EQ(env.app().settings.DBPath, "before");
    EXPECT_TRUE(dm.recent.isEmpty());
}

TEST(Postgres, WrongPasswordAndRefusedCertificateSayWhy) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    TestEnv env;
    const QString passFile = env.root() + QStringLiteral("pgpass");
    const QByteArray oldPassFile = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", passFile.toLocal8Bit());
    auto withPassword = [&](const char* password) {
        TestEnv::writeFile(passFile, QStringLiteral("127.0.0.1:%1:*:pwuser:%2\n").arg(pg->port()).arg(password).toUtf8());
        QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
    };
    const QString asPwuser = QString(db).replace(QStringLiteral("//mv@"), QStringLiteral("//pwuser@"));
    QString message;
    withPassword("wrong");
    EXPECT_EQ(errorCode([&] { EntryTable::exists(asPwuser); }, &message), kConnectionFailed);
    EXPECT_TRUE(message.contains(QStringLiteral("password authentication failed for user \"pwuser\""))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("wrong")));
    // The right one, from the same file as libpq's own programs read it.
    withPassword("right");
    EXPECT_FALSE(EntryTable::exists(asPwuser));

    // A certificate that no trusted authority signed, and the one that did.
    const QString verified = QString(db).replace(
        QStringLiteral("sslmode=disable"), QStringLiteral("sslmode=verify-ca&sslrootcert=") + pg->foreignCertificate());
    EXPECT_EQ(errorCode([&] { EntryTable::exists(verified); }, &message), kConnectionFailed);
    EXPECT_TRUE(message.contains(QStringLiteral("certificate verify failed"))) << message.toStdString();
    EXPECT_FALSE(EntryTable::exists(QString(verified).replace(pg->foreignCertificate(), pg->serverCertificate())));
    if (oldPassFile.isNull())
        qunsetenv("PGPASSFILE");
    else
        qputenv("PGPASSFILE", oldPassFile);
}

// The connection ends in the middle of a long run: the write that meets it fails with a clear
// message, and what the server has is every group committed before, whole, and nothing of the
// one under way.
TEST(Postgres, AServerThatGoesAwayMidImportKeepsOnlyWholeGroups) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    EntryTable::create(db);
    ManualClock clock;
    EntryTable t(clock);
    t.open(db, OpenMode::Shared);
    QString message;
    {
        WriteGroup g(t);
        for (int i = 0; i < 700; ++i) t.append(entry(QStringLiteral("u%1@x.org").arg(i)));
        endConnections(*pg, db);
        EXPECT_EQ(errorCode([&] { t.append(entry("late@x.org")); }, &message), kConnectionFailed);
    }
    EXPECT_TRUE(message.contains(QStringLiteral("connection to the database server"))) << message.toStdString();
    EntryTable again;
    again.open(db, OpenMode::Shared);
    EXPECT_EQ(again.recordCount(), 500);
}

TEST(Postgres, MigrateMovesAListBothWaysAndRefusesAFullTarget) {
    MV_REQUIRE_PG(pg);
    TestEnv env;
    const QString folder = env.dbFolder();
    const QString server = pg->newDatabase();
    EntryTable::create(folder);
    std::vector<Entry> original;
    std::vector<TallyDay> tally;
    {
        EntryTable t;
        t.open(folder, OpenMode::Exclusive);
        Entry e = entry(QString::fromUtf8("\u00C9cole@example.org"), "news");
        e.Comments = "tab\there, back\\slash";
        e.Name = QString::fromUtf8("\u00C9mile");
        e.Salutation = "Em";
        e.Bounces = 2;
        e.SendRights = false;
        t.append(e);
        t.append(entry("gone@x.org"));
        t.append(entry("b@x.org", ""));
        t.remove(32161);
        t.prepareNotes();
        t.note("Personal Folders/Requests", "msg-1");
        original = t.entries(t.indexes());
        tally = tallyDays(t);
        PendingConfirmations pending(t);
        pending.add(QStringLiteral("d1"), entry("p@x.org", "news"), 1700000000);
        pending.add(QStringLiteral("d2"), entry("q@x.org", "jobs"), 1700000100);
        pending.markUsed(QStringLiteral("d2"));
    }
    ASSERT_FALSE(tally.empty());
    mail::SendCounts(mail::SendCounts::fileIn(folder)).add({{QStringLiteral("smtp://a"), 1700000000000}});
    {
        WorkingTable temp;
        temp.create();
        for (int i = 1; i <= 3; ++i) temp.append(QStringLiteral("r%1@x.org").arg(i), QStringLiteral("R%1").arg(i));
        JournalMessage message;
        message.subject = QStringLiteral("News");
        SendJournal journal(SendJournal::fileIn(folder));
        journal.start(message, temp);
        journal.record({{1, SendJournal::RowState::Refused, QStringLiteral("550 no")}});
    }
    // What a list keeps beside its entries, read back from wherever it lives.
    const auto besides = [](const QString& location) {
        EntryTable t;
        t.open(location, OpenMode::Shared);
        QStringList out;
        for (const auto& [digest, p] : PendingConfirmations(t).all())
            out << QStringLiteral("%1 %2 %3 %4 %5").arg(digest, p.entry.Item, p.entry.Category).arg(p.requested).arg(p.used);
        const QString at = EntryTable::isServer(location) ? location : location + QStringLiteral("/");
        for (const mail::SendCounts::Sent& c :
             mail::SendCounts(EntryTable::isServer(location) ? at : mail::SendCounts::fileIn(at)).all())
            out << QStringLiteral("%1 %2").arg(c.account).arg(c.atMs);
        out += SendJournal(EntryTable::isServer(location) ? at : SendJournal::fileIn(at)).dump();
        return std::pair(tallyDays(t), out);
    };
    const auto kept = besides(folder);
    EXPECT_EQ(kept.second,
              (QStringList{"d1 p@x.org news 1700000000 0", "d2 q@x.org jobs 1700000100 1", "smtp://a 1700000000000",
                           "r1@x.org|2|550 no", "r2@x.org|0|", "r3@x.org|0|"}));
    auto migrate = [&](const QString& from, const QString& to) {
        return test::runProgram(QStringLiteral("mailvane-cli"),
                                {QStringLiteral("--db"), from, QStringLiteral("migrate"), QStringLiteral("--to"), to});
    };
    test::ProcessResult r = migrate(folder, server);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("Copied 2 entries (Index kept; the next new entry gets 32163) and 1 notes of the scan"))
        << r.out.constData();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Also copied: %1 rows of the daily tally, 2 pending confirmations and 1 "
                                              "messages counted")
                                   .arg(tally.size())
                                   .toUtf8()))
        << r.out.constData();
    EXPECT_TRUE(r.out.contains("The record of the last mailing was copied too (3 recipients)")) << r.out.constData();
    EXPECT_EQ(besides(server), kept);
    {
        EntryTable t;
        t.open(server, OpenMode::Exclusive);
        const auto copied = t.entries(t.indexes());
        ASSERT_EQ(copied.size(), original.size());
        for (size_t i = 0; i < copied.size(); ++i) {
            EXPECT_EQ(copied[i].Index, original[i].Index);
            EXPECT_EQ(copied[i].Item, original[i].Item);
            EXPECT_EQ(copied[i].Comments, original[i].Comments);
            EXPECT_EQ(copied[i].Name, original[i].Name);
            EXPECT_EQ(copied[i].Bounces, original[i].Bounces);
            EXPECT_EQ(copied[i].SendRights, original[i].SendRights);
        }
        EXPECT_TRUE(t.locateItem(QString::fromUtf8("\u00E9COLE@example.org")));
        EXPECT_EQ(t.noted("Personal Folders/Requests"), QSet<QString>{"msg-1"});
    }
    // A target that holds a list is refused, and stays as it was.
    r = migrate(folder, server);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("already holds a mailing list (2 entries, 1 notes of the scan)")) << r.err.constData();

    // And back to a new folder.
    const QString back = env.root() + "back/";
    QDir().mkpath(back);
    r = migrate(server, back);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(besides(back), kept);
    EntryTable t;
    t.open(back, OpenMode::Exclusive);
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.entry(32160)->Comments, original[0].Comments);
    EXPECT_EQ(t.append(entry("new@x.org")), 32163);
    t.close();
    EXPECT_EQ(test::integrityCheck(EntryTable::tableFile(back)), "ok");
}

// A mailing recorded in the list's database: stopped on one machine, continued on another.
TEST(Postgres, AMailingStoppedOnOneMachineContinuesOnAnother) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    const QString other = QString(db).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    WorkingTable temp;
    temp.create();
    for (int i = 1; i <= 5; ++i) temp.append(QStringLiteral("r%1@x.org").arg(i), QStringLiteral("R\t%1").arg(i));
    JournalMessage message;
    message.subject = QString::fromUtf8("News \u00E9t\u00E9");
    message.to = QStringList{"list@x.org"};
    {
        SendJournal first(db);
        EXPECT_EQ(first.summary().state, SendJournal::RunState::None);
        first.start(message, temp);
        const auto rows = first.pending(0, 2);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].name, "R\t1");
        first.record({{rows[0].seq, SendJournal::RowState::Sent, QString()},
                      {rows[1].seq, SendJournal::RowState::Refused, "550 no such user"}});
    }
    ASSERT_TRUE(SendJournal::mayHoldRun(other));
    SendJournal second(other);
    const SendJournal::Summary s = second.summary();
    EXPECT_EQ(s.state, SendJournal::RunState::Running);
    EXPECT_EQ(s.message, message);
    EXPECT_EQ(s.total, 5);
    EXPECT_EQ(s.pending(), 3);
    std::vector<SendJournal::Result> rest;
    for (const auto& r : second.pending(0, 10)) rest.push_back({r.seq, SendJournal::RowState::Sent, QString()});
    ASSERT_EQ(rest.size(), 3u);
    second.record(rest);
    second.finish();
    EXPECT_EQ(second.dump().at(1), "r2@x.org|2|550 no such user");
    EXPECT_EQ(SendJournal(db).summary().state, SendJournal::RunState::Finished);
}

// Two machines check the same request folder at the same moment: every request is applied once,
// by one of them.
TEST(Postgres, TwoChecksOfOneRequestFolderAtOnceApplyEachRequestOnce) {
    MV_REQUIRE_PG(pg);
    const QString db = pg->newDatabase();
    const QString other = QString(db).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    EntryTable::create(db);
    TestEnv env;
    QDir().mkpath(env.configFolder());
    TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                       "[SOFTWARE\\Ombrix\\Mailvane]\r\nDBExclusive=False\r\n");
    const SystemClock clock;
    QString requests;
    {
        mail::MailSystem system(env.programFolder(), env.configFolder(), clock);
        const mail::Namespace ns = mail::Namespace::open(system);
        requests = ns.Folders().Item(1).Folders().Add(QStringLiteral("MVMailingList")).maildirPath();
    }
    constexpr int kRequests = 300;
    for (int n = 1; n <= kRequests; ++n)
        TestEnv::writeFile(requests + QStringLiteral("/new/%1.M%2P7.test").arg(1700000000 + n).arg(n),
                           QStringLiteral("From: member%1@example.com\r\nTo: list@example.net\r\nSubject: subscribe "
                                          "news\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\nplease\r\n")
                               .arg(n)
                               .toUtf8());
    std::array<QProcess, 2> checks;
    for (int k = 0; k < 2; ++k)
        checks[k].start(test::programPath(QStringLiteral("mailvane-cli")),
                        {QStringLiteral("--db"), k == 0 ? db : other, QStringLiteral("check")});
    int handled = 0;
    for (QProcess& p : checks) {
        ASSERT_TRUE(p.waitForFinished(300000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        const QStringList fields = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3) << fields.join('|').toStdString();
        handled += fields.at(2).toInt();
    }
    EXPECT_EQ(handled, kRequests);
    EntryTable t;
    t.open(db, OpenMode::Shared);
    EXPECT_EQ(t.recordCount(), kRequests);
    EXPECT_TRUE(t.noted(QStringLiteral("Personal Folders/MVMailingList")).isEmpty());
    EXPECT_EQ(QDir(requests + QStringLiteral("/new")).entryList(QDir::Files).size() +
                  QDir(requests + QStringLiteral("/cur")).entryList(QDir::Files).size(),
              0);
}
