// Address files and harvesting (release build), each figure next to a baseline measured in the
// same run:
//  1. mailvane-cli export and backup of ENTRIES entries against `sqlite3 -csv` of the same columns
//     in the same order, as processes, with their peak memory; the same at ENTRIES / 10, to show
//     whether memory grows with the table.
//  2. Import of LINES lines, one address a line and six mapped columns, into an empty table and
//     into one of ENTRIES entries, through the import dialog's OK (file read and decoded, every
//     rule and the log applied), against a plain prepared INSERT of the same rows in one
//     transaction into a copy of the same table.
//  3. Harvesting senders, recipients and addresses in the text of MESSAGES messages, against a
//     plain read of the same files.
//
//   build/release/bench/transfer_bench [ENTRIES [LINES [MESSAGES]]]
//   build/release/bench/transfer_bench --pg URL [ENTRIES [LINES]]
//
// With --pg the list is a PostgreSQL database (which must hold no list yet): the import of LINES
// lines next to one COPY of the same rows into the same table (the same indexes), and mailvane-cli
// export of ENTRIES entries next to COPY (SELECT ... in the same order) TO STDOUT into a file, as
// plain libpq does it; the import also on the list opened for shared use. The table is emptied
// with TRUNCATE between runs (deleted rows would leave the same addresses dead in its indexes
// for every later look-up until a vacuum). The list's tables are dropped at the end.
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <functional>
#include <vector>

#include "app/App.h"
#include "mailbox/Harvest.h"
#include "platform/engine/Postgres.h"
#include "platform/engine/Sqlite.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/maildir/MaildirStore.h"
#include "platform/ui/QuietUi.h"
#include "transfer/ImportMultiColumn.h"

using namespace mv;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// This process's peak memory (KB): a floor under the peak of any process it starts.
long selfPeakKb() {
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    return self.ru_maxrss;
}

void ratioLine(const char* what, double ours, double base, const QString& extra = QString()) {
    std::printf("%-44s %9.1f ms   baseline %9.1f ms   ratio %6.2fx  %s\n", what, ours, base,
                base > 0 ? ours / base : 0.0, qPrintable(extra));
    std::fflush(stdout);
}

const char* kInsert =
    "INSERT INTO mailist (Item, Category, Bounces, Comments, Name, Salutation, SendRights) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)";

QString address(int i) { return QStringLiteral("new%1@mail.example.org").arg(i); }

// Fills a new table in folder with n entries (first, first + n) through plain SQL.
void prefill(const QString& folder, int first, int n) {
    QDir().mkpath(folder);
    engine::EntryTable::create(folder);
    engine::EntryTable t;
    t.open(folder, engine::OpenMode::Exclusive);
    engine::Connection& db = t.connection();
    db.exec(QStringLiteral("BEGIN"));
    engine::Statement st = db.prepare(QLatin1String(kInsert));
    for (int i = first; i < first + n; ++i) {
        st.reset();
        st.bind(1, QStringLiteral("member%1@list.example.com").arg(i))
            .bind(2, QStringLiteral("Members"))
            .bind(3, i % 3)
            .bind(4, QStringLiteral("prefilled"))
            .bind(5, QStringLiteral("Member %1").arg(i))
            .bind(6, QStringLiteral("Member"));
        st.run();
    }
    db.exec(QStringLiteral("COMMIT"));
}

// Runs work in a child process, so that the memory it takes never counts towards the peak of
// the processes this one starts later (a forked child inherits its parent's peak).
void inChild(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

struct Row {
    QString item, category, comments, name, salutation;
    int bounces = 0;
};

// The file of one import shape and the rows the import ends up adding.
struct ImportInput {
    QByteArray file;
    std::vector<Row> rows;
};

ImportInput makeInput(int lines, bool sixColumns) {
    ImportInput in;
    const QString comment = QStringLiteral("Imported from File at  3/5/24 1:04:05 PM");
    for (int i = 0; i < lines; ++i) {
        Row r;
        r.item = address(i);
        r.category = QStringLiteral("Sales");
        if (sixColumns) {
            r.name = QStringLiteral("Person %1").arg(i);
            r.salutation = QStringLiteral("Person");
            r.comments = QStringLiteral("comment %1").arg(i);
            r.bounces = i % 3;
            in.file += QStringLiteral("%1,%2,\"%3\",%4,%5,%6\r\n")
                           .arg(r.item, r.category, r.name, r.salutation, r.comments)
                           .arg(r.bounces)
                           .toUtf8();
        } else {
            r.comments = comment;
            in.file += r.item.toUtf8() + "\r\n";
        }
        in.rows.push_back(r);
    }
    return in;
}

double plainInsert(const QString& folder, const std::vector<Row>& rows) {
    engine::EntryTable t;
    t.open(folder, engine::OpenMode::Exclusive);
    engine::Connection& db = t.connection();
    QElapsedTimer clock;
    clock.start();
    db.exec(QStringLiteral("BEGIN"));
    engine::Statement st = db.prepare(QLatin1String(kInsert));
    for (const Row& r : rows) {
        st.reset();
        st.bind(1, r.item).bind(2, r.category).bind(3, r.bounces).bind(4, r.comments).bind(5, r.name).bind(6, r.salutation);
        st.run();
    }
    db.exec(QStringLiteral("COMMIT"));
    return msSince(clock);
}

ProgramContext programAt(const QString& folder) {
    ProgramContext ctx;
    ctx.programFolder = folder;
    ctx.configFolder = folder + QStringLiteral("config/");
    return ctx;
}

double throughImport(const QString& home, const QString& folder, const QString& file, bool sixColumns,
                     int* processed, engine::OpenMode mode = engine::OpenMode::Exclusive) {
    ui::QuietUi quiet;
    App app(programAt(home), quiet.ui());
    app.data.tblML.open(folder, mode);
    app.data.databaseLoaded = true;
    ImportChoice choice;
    choice.file = file;
    choice.singleColumn = !sixColumns;
    choice.category = QStringLiteral("Sales");
    QElapsedTimer clock;
    clock.start();
    const ImportRun run = importAddressFile(app.processing, choice);
    const double ms = msSince(clock);
    *processed = run.outcome ? run.outcome->processed : -1;
    return ms;
}

void copyTable(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QFile::remove(to + QStringLiteral("/mailist.dat"));
    QFile::copy(from + QStringLiteral("/mailist.dat"), to + QStringLiteral("/mailist.dat"));
}

// --- Processes, timed, with their peak memory --------------------------------------------------

struct ProcessRun {
    double ms = 0;
    long peakKb = 0;
    int rc = -1;
};

ProcessRun runProcess(const std::vector<std::string>& argv, const QString& home, const QString& stdoutFile) {
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("MAILVANE_HOME", home.toLocal8Bit().constData(), 1);
        ::setenv("MAILVANE_CONFIG", (home + QStringLiteral("config")).toLocal8Bit().constData(), 1);
        const int out = ::open(stdoutFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ProcessRun r;
    r.ms = msSince(clock);
    r.peakKb = usage.ru_maxrss;
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

ProcessRun best(int rounds, const std::function<ProcessRun()>& run) {
    ProcessRun b;
    b.ms = 1e18;
    for (int i = 0; i < rounds; ++i) {
        const ProcessRun r = run();
        if (r.rc != 0) return r;
        if (r.ms < b.ms) b = r;
    }
    return b;
}

void exportFigures(const QString& root, const QString& home, const QString& db, int entries) {
    const std::string cli = MAILVANE_CLI_PATH;
    const std::string dbDir = db.toStdString();
    const QString out = root + QStringLiteral("export.csv");
    const ProcessRun sqlite = best(3, [&] {
        return runProcess({"sqlite3", "-csv", (db + QStringLiteral("/mailist.dat")).toStdString(),
                           "SELECT Item, Category, Name, Salutation, Comments, Bounces FROM mailist "
                           "ORDER BY Item COLLATE NOCASE, \"Index\""},
                          home, root + QStringLiteral("sqlite.csv"));
    });
    const ProcessRun exp = best(3, [&] {
        return runProcess({cli, "--db", dbDir, "export", out.toStdString()}, home, root + QStringLiteral("out.txt"));
    });
    const ProcessRun backup = best(3, [&] {
        return runProcess({cli, "--db", dbDir, "backup"}, home, root + QStringLiteral("out.txt"));
    });
    if (sqlite.rc != 0 || exp.rc != 0 || backup.rc != 0) {
        std::printf("export at %d entries: a process failed (sqlite3 %d, export %d, backup %d)\n", entries, sqlite.rc,
                    exp.rc, backup.rc);
        return;
    }
    const QString what = QStringLiteral("%1 entries").arg(entries);
    const QString mem = QStringLiteral("peak %1 MB (sqlite3 %2 MB), %3 MB written")
                            .arg(double(exp.peakKb) / 1024, 0, 'f', 1)
                            .arg(double(sqlite.peakKb) / 1024, 0, 'f', 1)
                            .arg(double(QFileInfo(out).size()) / 1e6, 0, 'f', 1);
    ratioLine(qPrintable(QStringLiteral("mailvane-cli export, ") + what), exp.ms, sqlite.ms, mem);
    ratioLine(qPrintable(QStringLiteral("mailvane-cli backup, ") + what), backup.ms, sqlite.ms,
              QStringLiteral("peak %1 MB").arg(double(backup.peakKb) / 1024, 0, 'f', 1));
}

// --- Harvesting ------------------------------------------------------------------------------

QByteArray harvestMessage(int i) {
    const QByteArray n = QByteArray::number(i);
    QByteArray text;
    for (int l = 0; l < 20; ++l) text += "Line " + QByteArray::number(l) + " of message " + n + ", some words.\n";
    return "From: Sender " + n + " <s" + n + "@example.org>\nTo: list@example.net, Ann <ann" + n +
           "@example.com>\nCc: cc" + QByteArray::number(i % 500) + "@example.net\nSubject: Message " + n +
           "\nDate: Mon, " + QByteArray::number(1 + i % 28) + " Jan 2024 10:" + QByteArray::number(10 + i % 50) +
           ":00 +0000\nContent-Type: text/plain; charset=utf-8\n\n" + text + "Write to <contact" +
           QByteArray::number(i % 1000) + "@example.com> or mailto:help@example.com today.\n";
}

void harvestFigures(const QString& home, int messages) {
    const QString folder = home + QStringLiteral("Mail/Archive/");
    for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(folder + QLatin1String(sub));
    for (int i = 0; i < messages; ++i) {
        QFile f(folder + QStringLiteral("new/%1.M%1P1.bench").arg(1700000000 + i));
        if (f.open(QIODevice::WriteOnly)) f.write(harvestMessage(i));
    }
    ui::QuietUi quiet;
    App app(programAt(home), quiet.ui());
    app.settings.Except = true;
    double plain = 1e18, harvest = 1e18;
    qint64 bytes = 0;
    int found = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        bytes = 0;
        for (const char* sub : {"cur", "new"}) {
            const QString dir = folder + QLatin1String(sub) + QLatin1Char('/');
            for (const QString& name : QDir(dir).entryList(QDir::Files)) {
                QByteArray data;
                if (mail::readMessageFile(dir + name, data)) bytes += data.size();
            }
        }
        plain = std::min(plain, msSince(clock));

        clock.restart();
        mail::Namespace ns = mail::Namespace::open(app.mail);
        HarvestContext ctx{app.settings, app.lists, quiet, ns, {}};
        const std::optional<QStringList> list =
            harvestAddresses(ctx, {QStringLiteral("Archive")}, FolderKind::Messages, HarvestFields{true, true, true});
        harvest = std::min(harvest, msSince(clock));
        found = list ? int(list->size()) : -1;
    }
    ratioLine(qPrintable(QStringLiteral("harvest of %1 messages (3 fields)").arg(messages)), harvest, plain,
              QStringLiteral("%1 addresses, %2 MB read; sender method %3")
                  .arg(found)
                  .arg(double(bytes) / 1e6, 0, 'f', 1)
                  .arg(app.settings.GetSenderMethod));
}


// --- A list on PostgreSQL ------------------------------------------------------------------------

// The rows as COPY text: the written fields and their folded keys, in the table's column order.
QByteArray copyRows(const std::vector<Row>& rows) {
    QByteArray out;
    for (const Row& r : rows) {
        for (const QString& v : {r.item, r.category}) {
            engine::appendCopyValue(out, v.toUtf8());
            out += '\t';
        }
        out += QByteArray::number(r.bounces) + '\t';
        for (const QString& v : {r.comments, r.name, r.salutation}) {
            engine::appendCopyValue(out, v.toUtf8());
            out += '\t';
        }
        out += "t";
        for (const QString& v : {r.item, r.category, r.comments, r.name, r.salutation}) {
            out += '\t';
            engine::appendCopyValue(out, v.toCaseFolded().toUtf8());
        }
        out += '\n';
    }
    return out;
}

const char* const kCopyColumns =
    "(\"Item\", \"Category\", \"Bounces\", \"Comments\", \"Name\", \"Salutation\", \"SendRights\", item_key, "
    "category_key, comments_key, name_key, salutation_key)";

double plainCopy(const QString& url, const QByteArray& data) {
    engine::PgConnection c(url);
    QElapsedTimer clock;
    clock.start();
    c.exec(QStringLiteral("BEGIN"));
    bool sent = false;
    c.copyIn(QStringLiteral("COPY mailist %1 FROM STDIN").arg(QLatin1String(kCopyColumns)), [&](QByteArray& chunk) {
        if (!sent) chunk = data;
        sent = true;
        return false;
    });
    c.exec(QStringLiteral("COMMIT"));
    return msSince(clock);
}

int pgFigures(const QString& url, int entries, int lines) {
    if (engine::EntryTable::exists(url)) {
        std::fprintf(stderr, "%s already holds a list; give an empty database\n",
                     qPrintable(engine::EntryTable::displayName(url)));
        return 2;
    }
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QString home = root + QStringLiteral("home/");
    QDir().mkpath(home + QStringLiteral("config"));
    std::printf("transfer_bench on PostgreSQL: %d entries, %d lines\n", entries, lines);
    engine::EntryTable::create(url);
    engine::PgConnection admin(url);

    // Import of one address a line into the empty table, against one COPY of the same rows.
    const ImportInput in = makeInput(lines, false);
    const QString file = root + QStringLiteral("single.txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(in.file) != in.file.size()) return 1;
    f.close();
    const QByteArray rows = copyRows(in.rows);
    double plain = 1e18, ours = 1e18;
    int processed = 0;
    for (int round = 0; round < 3; ++round) {
        admin.exec(QStringLiteral("TRUNCATE mailist"));
        plain = std::min(plain, plainCopy(url, rows));
        admin.exec(QStringLiteral("TRUNCATE mailist"));
        ours = std::min(ours, throughImport(home, url, file, false, &processed));
    }
    ratioLine("import 1 column, empty table (COPY)", ours, plain,
              QStringLiteral("%1 lines/s (COPY %2 rows/s), %3 processed")
                  .arg(double(lines) / ours * 1000, 0, 'f', 0)
                  .arg(double(lines) / plain * 1000, 0, 'f', 0)
                  .arg(processed));
    // The same on a list opened for shared use: batches kept short in time, each committed.
    double shared = 1e18;
    for (int round = 0; round < 3; ++round) {
        admin.exec(QStringLiteral("TRUNCATE mailist"));
        shared = std::min(shared, throughImport(home, url, file, false, &processed, engine::OpenMode::Shared));
    }
    ratioLine("import 1 column, empty table, shared (COPY)", shared, plain,
              QStringLiteral("%1 lines/s, %2 processed").arg(double(lines) / shared * 1000, 0, 'f', 0).arg(processed));

    // Export of the whole list, against COPY TO of the same columns in the same order.
    admin.exec(QStringLiteral("TRUNCATE mailist"));
    // Filled in a child process: the rows in memory would otherwise count towards the peak of
    // every process started after it (a forked child inherits its parent's peak).
    inChild([&] {
        std::vector<Row> many;
        many.reserve(size_t(entries));
        for (int i = 0; i < entries; ++i) {
            Row r;
            r.item = address(i);
            r.category = QStringLiteral("Sales");
            r.name = QStringLiteral("Person %1").arg(i);
            many.push_back(r);
        }
        plainCopy(url, copyRows(many));
    });
    // Settled, as a list is once the server has tidied it: whichever read came first would
    // otherwise also pay for marking the new rows seen.
    admin.exec(QStringLiteral("VACUUM ANALYZE mailist"));
    const std::string cli = MAILVANE_CLI_PATH;
    const QString out = root + QStringLiteral("export.csv");
    const ProcessRun exp = best(3, [&] {
        return runProcess({cli, "--db", url.toStdString(), "export", out.toStdString()}, home,
                          root + QStringLiteral("out.txt"));
    });
    double copyOut = 1e18;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        QFile csv(root + QStringLiteral("copy.csv"));
        if (!csv.open(QIODevice::WriteOnly)) return 1;
        engine::PgConnection c(url);
        c.copyOut(QStringLiteral("COPY (SELECT \"Item\", \"Category\", \"Name\", \"Salutation\", \"Comments\", "
                                 "\"Bounces\" FROM mailist ORDER BY lower(\"Item\" COLLATE \"C\") NULLS FIRST, "
                                 "\"Index\") TO STDOUT (FORMAT csv)"),
                  [&](QByteArrayView line) { return csv.write(line.data(), line.size()) == line.size(); });
        csv.close();
        copyOut = std::min(copyOut, msSince(clock));
    }
    if (exp.rc != 0) {
        std::printf("export: mailvane-cli failed (%d)\n", exp.rc);
    } else {
        ratioLine(qPrintable(QStringLiteral("mailvane-cli export, %1 entries (COPY TO)").arg(entries)), exp.ms, copyOut,
                  QStringLiteral("peak %1 MB (this process %2 MB)")
                      .arg(double(exp.peakKb) / 1024, 0, 'f', 1)
                      .arg(double(selfPeakKb()) / 1024, 0, 'f', 1));
    }
    admin.exec(QStringLiteral("DROP TABLE mailist; DROP TABLE scan_journal; DROP TABLE mailvane_layout; "
                              "DROP FUNCTION mailist_changed()"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    if (argc > 2 && std::string(argv[1]) == "--pg")
        return pgFigures(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 1000000,
                         argc > 4 ? std::atoi(argv[4]) : 100000);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int messages = argc > 3 ? std::atoi(argv[3]) : 10000;
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QString home = root + QStringLiteral("home/");
    QDir().mkpath(home + QStringLiteral("config"));

    std::printf("transfer_bench: %d entries, %d lines, %d messages\n", entries, lines, messages);
    inChild([&] {
        prefill(root + QStringLiteral("empty"), 0, 0);
        prefill(root + QStringLiteral("full"), 0, entries);
        prefill(root + QStringLiteral("tenth"), 0, entries / 10);
    });

    // 1. Export and backup, first: the processes started inherit this one's peak memory.
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    std::printf("(peak memory of a process started now: at least %.1f MB)\n", double(self.ru_maxrss) / 1024);
    exportFigures(root, home, root + QStringLiteral("tenth"), entries / 10);
    exportFigures(root, home, root + QStringLiteral("full"), entries);

    // 2. Imports.
    for (const bool six : {false, true}) {
        const ImportInput in = makeInput(lines, six);
        const QString file = root + (six ? QStringLiteral("six.csv") : QStringLiteral("single.txt"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(in.file) != in.file.size()) return 1;
        f.close();
        for (const bool full : {false, true}) {
            const QString base = root + (full ? QStringLiteral("full") : QStringLiteral("empty"));
            double plain = 1e18, ours = 1e18;
            int processed = 0;
            for (int round = 0; round < 2; ++round) {
                copyTable(base, root + QStringLiteral("plain"));
                plain = std::min(plain, plainInsert(root + QStringLiteral("plain"), in.rows));
                copyTable(base, root + QStringLiteral("import"));
                ours = std::min(ours, throughImport(home, root + QStringLiteral("import"), file, six, &processed));
            }
            const QString what = QStringLiteral("import %1, %2 table")
                                     .arg(six ? QStringLiteral("6 columns") : QStringLiteral("1 column"),
                                          full ? QString::number(entries) : QStringLiteral("empty"));
            ratioLine(qPrintable(what), ours, plain,
                      QStringLiteral("%1 lines/s (plain %2 rows/s), %3 processed")
                          .arg(double(lines) / ours * 1000, 0, 'f', 0)
                          .arg(double(lines) / plain * 1000, 0, 'f', 0)
                          .arg(processed));
        }
    }

    // 3. Harvesting.
    harvestFigures(home, messages);
    return 0;
}
