// Import benchmark: 100,000 addresses (10% already listed, 1% invalid, 1% on a 1,000-address
// never.txt, three categories) into a table that holds 100,000 entries, through Importfile and
// through mailvane-cli enter as whole processes. The baseline, measured in the same run, is a
// plain prepared SQLite insert of the rows that end up added, in one transaction, into the same
// table as it stood before.
//
//   build/release/bench/bench_import [lines [--no-cli]]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "app/App.h"
#include "platform/ui/QuietUi.h"
#include "records/TextFile.h"
#include "platform/engine/Sqlite.h"
#include "platform/ui/Ui.h"
#include "transfer/Importfile.h"

using namespace mv;

namespace {

// makeInput builds, per category, the lines to import and, apart from them, the bare addresses
// that should end up added, plus the 1,000 blocked addresses. main fills one base table once, then
// in each round copies its mailist.dat into three folders, so that baseline, throughImportfile and
// throughCli each start from the same table. throughImportfile drives an in-process App with a
// quiet UI; throughCli writes the lines to files and runs the CLI once per category. The best time
// of each path is kept and printed with its ratio to the plain insert.
const QStringList kCategories{QStringLiteral("Sales"), QStringLiteral("News"), QStringLiteral("Members")};

// prefill inserts listed(i) under kCategories[i % 3], so listed(j) is already present in category
// j % 3 for every j below the prefill count.
QString listed(int i) {
    return QStringLiteral("member%1@list.example.com").arg(i);
}
QString fresh(int i) {
    // A fresh line carries a display name in front of the address; only the bare address is
    // recorded in Input::added.
    return QStringLiteral("Person.%1 <new%1@mail.example.org>").arg(i);
}
QString blocked(int i) {
    return QStringLiteral("blocked%1@spam.example.net").arg(i);
}

// Creates the table in folder and fills it with n entries spread over the three categories.
void prefill(const QString& folder, int n) {
    QDir().mkpath(folder);
    engine::EntryTable::create(folder);
    engine::EntryTable t;
    t.open(folder, engine::OpenMode::Exclusive);
    engine::Connection& db = t.connection();
    db.exec(QStringLiteral("BEGIN"));
    engine::Statement st = db.prepare(QStringLiteral(
        "INSERT INTO mailist (Item, Category, Bounces, Comments, Name, Salutation, SendRights) "
        "VALUES (?1, ?2, 0, 'prefilled', '', '', 1)"));
    for (int i = 0; i < n; ++i) {
        st.reset();
        // The category cycles with i: for example, i = 4 goes to "News".
        st.bind(1, listed(i)).bind(2, kCategories.at(i % 3));
        st.run();
    }
    db.exec(QStringLiteral("COMMIT"));
}

// lines[run] and added[run] both belong to category kCategories[run]; added holds only the fresh
// lines, never the listed, invalid or blocked ones.
struct Input {
    QStringList lines[3];           // one run per category
    std::vector<QString> added[3];  // the addresses that end up added (for the baseline)
    QStringList never;
};

// Of every 100 lines: 10 already listed (in their category), 1 invalid, 1 blocked, 88 new.
Input makeInput(int total) {
    Input in;
    for (int i = 0; i < 1000; ++i) in.never << blocked(i);
    for (int i = 0; i < total; ++i) {
        // Worked case: i = 205 gives run 1 and k 5, so the line is listed((1435 % 33333) * 3 + 1)
        // = listed(4306). 4306 % 3 == 1 puts it in "News", and the largest possible j, 99998,
        // stays inside the 100,000 prefilled entries.
        const int run = i % 3;
        const int k = i % 100;
        if (k < 10) {
            // An entry listed in this run's category: listed(j) with j % 3 == run.
            in.lines[run] << listed((i * 7) % 33333 * 3 + run);
        } else if (k == 10) {
            in.lines[run] << QStringLiteral("broken%1@nodot").arg(i);
        } else if (k == 11) {
            // Upper-cased, so the line differs in case from its entry in the never list.
            in.lines[run] << blocked(i % 1000).toUpper();
        } else {
            in.lines[run] << fresh(i);
            in.added[run].push_back(QStringLiteral("new%1@mail.example.org").arg(i));
        }
    }
    return in;
}


double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// The plain insert: the same rows, one prepared statement, one transaction.
double baseline(const QString& folder, const Input& in) {
    engine::EntryTable t;
    t.open(folder, engine::OpenMode::Exclusive);
    engine::Connection& db = t.connection();
    QElapsedTimer clock;
    clock.start();
    // The clock is started before BEGIN, so the transaction's cost is part of the figure.
    db.exec(QStringLiteral("BEGIN"));
    engine::Statement st = db.prepare(QStringLiteral(
        "INSERT INTO mailist (Item, Category, Bounces, Comments, Name, Salutation, SendRights) "
        "VALUES (?1, ?2, 0, ?3, ?4, ?5, 1)"));
    // A fixed comment and the same name and salutation are bound for every row, so that only the
    // insert work is measured.
    const QString comment = QStringLiteral("Manual insertion of addresses at  3/5/24 1:04:05 PM UTC");
    for (int run = 0; run < 3; ++run) {
        for (const QString& a : in.added[run]) {
            st.reset();
            st.bind(1, a)
                .bind(2, kCategories.at(run))
                .bind(3, comment)
                .bind(4, QStringLiteral("Person.1"))
                .bind(5, QStringLiteral("Person.1"));
            st.run();
        }
    }
    db.exec(QStringLiteral("COMMIT"));
    return seconds(clock);
}

// The counts are returned through pointers. processed is the sum of Importfile's processed counts
// over the three categories. after is the table's record count once all three are done.
double throughImportfile(const QString& programFolder, const QString& folder, const Input& in, int* processed,
                         qint64* after) {
    ProgramContext ctx;
    ctx.programFolder = programFolder;
    ui::QuietUi quiet;
    App app(ctx, quiet.ui());
    app.settings.MultipleCategorySupport = true;
    app.settings.GuessSalutation = true;
    app.lists.never.setItems(in.never);
    app.data.tblML.open(folder, engine::OpenMode::Exclusive);
    app.data.databaseLoaded = true;
    QElapsedTimer clock;
    clock.start();
    *processed = 0;
    for (int run = 0; run < 3; ++run)
        *processed +=
            Importfile(app.processing, in.lines[run], true, QStringLiteral("Manual insertion of addresses at "),
                       kCategories.at(run), false)
                .processed;
    const double s = seconds(clock);
    *after = app.data.tblML.recordCount();
    return s;
}

// The input files are written before the clock starts, so only the three processes are timed. A
// failing or non-zero exit ends with -1, and main turns that into exit status 1.
double throughCli(const QString& home, const QString& folder, const Input& in) {
    QStringList files;
    for (int run = 0; run < 3; ++run) {
        const QString f = home + QStringLiteral("run%1.txt").arg(run);
        writeLines(f, in.lines[run]);
        files << f;
    }
    writeLines(home + QStringLiteral("never.txt"), in.never);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MAILVANE_HOME"), home);
    env.insert(QStringLiteral("MAILVANE_CONFIG"), home + QStringLiteral("config"));
    QElapsedTimer clock;
    clock.start();
    for (int run = 0; run < 3; ++run) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(MAILVANE_CLI_PATH),
                {QStringLiteral("--yes"), QStringLiteral("--db"), folder, QStringLiteral("enter"),
                 QStringLiteral("--category"), kCategories.at(run), files.at(run)});
        // -1 waits with no timeout, however long the import takes.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "mailvane-cli enter failed (%d)\n", p.exitCode());
            return -1;
        }
    }
    return seconds(clock);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    // --no-cli is recognised only as the second argument, after the line count.
    const bool withCli = !(argc > 2 && QByteArray(argv[2]) == "--no-cli");
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QString home = root + QStringLiteral("home/");
    QDir().mkpath(home + QStringLiteral("config"));

    const Input in = makeInput(total);
    // The base table always holds 100,000 entries, whatever line count is given.
    prefill(root + QStringLiteral("base"), 100000);
    size_t addedRows = 0;
    for (const auto& a : in.added) addedRows += a.size();

    // Each measurement on a fresh copy of the same table; the best of three rounds, so that
    // other work on the machine disturbs the figures less.
    double plain = 1e9, import = 1e9, cli = 1e9;
    int processed = 0;
    qint64 after = 0;
    for (int round = 0; round < 3; ++round) {
        const QString r = root + QStringLiteral("round%1/").arg(round);
        for (const char* name : {"plain", "import", "cli"}) {
            QDir().mkpath(r + QLatin1String(name));
            QFile::copy(root + QStringLiteral("base/mailist.dat"),
                        r + QLatin1String(name) + QStringLiteral("/mailist.dat"));
        }
        plain = std::min(plain, baseline(r + QStringLiteral("plain"), in));
        import =
            std::min(import, throughImportfile(home, r + QStringLiteral("import"), in, &processed, &after));
        if (withCli) {
            const double c = throughCli(home, r + QStringLiteral("cli"), in);
            if (c < 0) return 1;
            cli = std::min(cli, c);
        }
    }

    std::printf(
        "lines: %d (%zu to add), table: 100000 entries before, %lld after; never.txt: 1000 addresses; "
        "3 categories\n",
        total, addedRows, (long long)after);
    std::printf("plain prepared insert, one transaction: %8.3f s  %10.0f rows/s\n", plain,
                double(addedRows) / plain);
    std::printf("Importfile:                             %8.3f s  %10.0f lines/s  ratio %.2f\n", import,
                double(processed) / import, import / plain);
    if (withCli)
        std::printf("mailvane-cli enter (3 processes):       %8.3f s  %10.0f lines/s  ratio %.2f\n", cli,
                    double(total) / cli, cli / plain);
    return 0;
}
