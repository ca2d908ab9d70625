// The request folder scan: a folder of N messages (40% subscribe, 20% unsubscribe, 20% delivery
// failures, 20% chatter) against an entry table of 100,000 entries, acknowledgements on and
// delivered to the Outbox, run as `mailvane-cli check`. Measured in the same run: a plain read of
// the same files, and a straightforward Python script (the standard email and sqlite3 modules
// doing the same parse, inserts, deletes and bounce counts) on a copy of the same folder and table.
//
//   build/release/bench/mailbox_bench [messages [--no-ack] [--no-python] [--imap]]   (default 10,000)
//
// --imap: the same check again with the request folder on a throw-away Dovecot on 127.0.0.1 (the
// tests' server), next to Python's imaplib reading the same messages (UID FETCH of BODY.PEEK[]
// in batches of the program's size) and to the check on Maildir above.
//
// MAILBOX_BENCH_WRAP="perf record -g -o /tmp/check.perf --" runs our check under a profiler.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "ChildRun.h"
#include "Dovecot.h"
#include "MailTestSupport.h"
#include "platform/engine/EntryTable.h"
#include "platform/engine/Sqlite.h"

extern char** environ;

namespace {

constexpr int kEntries = 100'000;

using bench::Run;
using bench::runChild;

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write(bytes);
}

QByteArray message(int i) {
    const int kind = i % 10;
    QByteArray from, subject, body;
    if (kind < 4) {
        from = "New Person " + QByteArray::number(i) + " <new" + QByteArray::number(i) + "@mail.example.org>";
        subject = "subscribe news";
        body = "Please add me to the list.\r\nThanks";
    } else if (kind < 6) {
        from = "member" + QByteArray::number(i * 7 % kEntries) + "@list.example.com";
        subject = "unsubscribe";
        body = "Please take me off.";
    } else if (kind < 8) {
        from = "Mail Delivery System <MAILER-DAEMON@mx.example.net>";
        subject = "Undeliverable: Our newsletter";
        body = "This message was created automatically by mail delivery software.\r\n\r\n"
               "A message that you sent could not be delivered to one or more of its recipients.\r\n\r\n  member" +
               QByteArray::number(i * 13 % kEntries) + "@list.example.com\r\n    mailbox unavailable";
    } else {
        from = "Chatty " + QByteArray::number(i) + " <chat" + QByteArray::number(i) + "@example.org>";
        subject = "Question about the meeting";
        body = QByteArray("Hello all,\r\n").repeated(1) + QByteArray("Some ordinary text of a message.\r\n").repeated(20);
    }
    return "Return-Path: <x@example.org>\r\nFrom: " + from + "\r\nTo: lists@example.com\r\nSubject: " + subject +
           "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + QByteArray::number(i) +
           "@bench>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n";
}

void makeTable(const QString& folder) {
    QDir().mkpath(folder);
    mv::engine::EntryTable::create(folder);
    mv::engine::EntryTable t;
    t.open(folder, mv::engine::OpenMode::Exclusive);
    mv::engine::Connection& db = t.connection();
    db.exec(QStringLiteral("BEGIN"));
    mv::engine::Statement st = db.prepare(QStringLiteral(
        "INSERT INTO mailist (Item, Category, Bounces, Comments, Name, Salutation, SendRights) "
        "VALUES (?1, 'news', 0, 'prefilled', '', '', 1)"));
    for (int i = 0; i < kEntries; ++i) {
        st.reset();
        st.bind(1, QStringLiteral("member%1@list.example.com").arg(i));
        st.run();
    }
    db.exec(QStringLiteral("COMMIT"));
}

void makeMaildir(const QString& dir) {
    for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
}

// The check against a throw-away Dovecot holding the same n messages, and Python's imaplib
// reading them, each printed beside the Maildir check's time.
int imapRound(int n, const QString& root, bool acknowledge, const Run& maildirRun) {
    namespace mt = mv::test::mail;
    std::fprintf(stderr, "starting Dovecot and delivering %d messages...\n", n);
    mt::Dovecot server;
    if (!server.started()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    for (int i = 0; i < n; ++i) server.deliver(QStringLiteral("MVMailingList"), message(i));
    const QString home = root + QStringLiteral("imap-program/"), config = root + QStringLiteral("imap-config/");
    const QString db = root + QStringLiteral("imap-db/");
    QDir().mkpath(home);
    QDir().mkpath(config);
    write(config + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
          acknowledge ? "[SOFTWARE\\Ombrix\\Mailvane]\nFailedMail=true\nSendAcknowledgement=true\n"
                      : "[SOFTWARE\\Ombrix\\Mailvane]\nFailedMail=true\n");
    const QString ca = mt::TestCa::get().caFile;
    write(config + QStringLiteral("MailProfile.ini"),
          QStringLiteral("[Store]\nName=Personal Folders\nURL=%1\nUser=%2\nPasswordCommand=printf '%s\\n' '%3'\n"
                         "CAFile=%4\n")
              .arg(server.url(true), mt::Dovecot::user(), QString::fromUtf8(mt::Dovecot::password()), ca)
              .toUtf8());
    makeTable(db);

    // First the baseline, which changes nothing; then the check, which removes what it handled.
    const QString port = server.url(true).section(QLatin1Char(':'), -1);
    const Run py = runChild({QStringLiteral("/usr/bin/python3"), QStringLiteral(MAILVANE_IMAP_BASELINE_SCRIPT),
                             QStringLiteral("localhost"), port, ca, mt::Dovecot::user(),
                             QString::fromUtf8(mt::Dovecot::password()), QStringLiteral("MVMailingList"),
                             QStringLiteral("50")},
                            {});
    const Run ours = runChild({QStringLiteral(MAILVANE_CLI_PATH), QStringLiteral("--db"), db, QStringLiteral("check")},
                              {QStringLiteral("MAILVANE_HOME=") + home, QStringLiteral("MAILVANE_CONFIG=") + config});
    std::printf("the same check with the folder on IMAP (Dovecot on 127.0.0.1, TLS)\n");
    std::printf("  mailvane-cli check     %8.2f s  %9.0f msg/s  peak %6.1f MB  exit %d\n", ours.seconds,
                n / ours.seconds, ours.peakKb / 1024.0, ours.status);
    std::printf("  Python imaplib fetch   %8.2f s  %9.0f msg/s  peak %6.1f MB  exit %d  ratio %.2fx (Python / ours)\n",
                py.seconds, n / py.seconds, py.peakKb / 1024.0, py.status, py.seconds / ours.seconds);
    std::printf("  the check on Maildir   %8.2f s  ratio %.2fx (IMAP / Maildir)\n", maildirRun.seconds,
                ours.seconds / maildirRun.seconds);
    return ours.status == 0 && py.status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10'000;
    // --no-ack: acknowledgements off, to see what their delivery costs; --no-python: the plain
    // read is the only baseline (for long runs that measure memory).
    bool acknowledge = true, python = true, imap = false;
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-ack") acknowledge = false;
        if (QByteArray(argv[i]) == "--no-python") python = false;
        if (QByteArray(argv[i]) == "--imap") imap = true;
    }
    QTemporaryDir tmp;
    const QString root = tmp.path() + QLatin1Char('/');
    const QString home = root + QStringLiteral("program/"), config = root + QStringLiteral("config/");
    const QString db = root + QStringLiteral("db/"), pyDb = root + QStringLiteral("pydb/");
    const QString folder = home + QStringLiteral("Mail/MVMailingList");
    const QString pyFolder = root + QStringLiteral("pyfolder");
    const QString floorFolder = root + QStringLiteral("floor");
    QDir().mkpath(config);
    write(config + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
          acknowledge ? "[SOFTWARE\\Ombrix\\Mailvane]\nFailedMail=true\nSendAcknowledgement=true\n" : "[SOFTWARE\\Ombrix\\Mailvane]\nFailedMail=true\n");
    makeMaildir(home + QStringLiteral("Mail"));
    makeMaildir(folder);
    makeMaildir(pyFolder);
    makeMaildir(floorFolder);
    std::fprintf(stderr, "making %d messages and a table of %d entries...\n", n, kEntries);
    for (int i = 0; i < n; ++i) {
        const QByteArray m = message(i);
        const QString name = QStringLiteral("%1.M%2P1.bench").arg(1700000000 + i).arg(i);
        write(folder + QStringLiteral("/new/") + name, m);
        if (python) write(pyFolder + QStringLiteral("/new/") + name, m);
        write(floorFolder + QStringLiteral("/new/") + name, m);
    }
    makeTable(db);
    if (python) makeTable(pyDb);

    // The floor: every file read once.
    QElapsedTimer t;
    t.start();
    qint64 bytes = 0;
    for (const QString& f : QDir(folder + QStringLiteral("/new")).entryList(QDir::Files)) {
        QFile file(folder + QStringLiteral("/new/") + f);
        if (file.open(QIODevice::ReadOnly)) bytes += file.readAll().size();
    }
    const double readSeconds = double(t.nsecsElapsed()) / 1e9;

    // The second floor: every file read once and the handled ones (all but the chatter) deleted,
    // which the scan cannot do without; on some disks one deletion costs more than the read.
    t.restart();
    for (const QString& f : QDir(floorFolder + QStringLiteral("/new")).entryList(QDir::Files)) {
        const QString path = floorFolder + QStringLiteral("/new/") + f;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray m = file.readAll();
        file.close();
        if (!m.contains("Subject: Question about the meeting")) ::unlink(QFile::encodeName(path).constData());
    }
    const double deleteSeconds = double(t.nsecsElapsed()) / 1e9;

    const QString cli = QStringLiteral(MAILVANE_CLI_PATH);
    const QStringList wrap =
        QString::fromLocal8Bit(qgetenv("MAILBOX_BENCH_WRAP")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const Run ours = runChild(wrap + QStringList{cli, QStringLiteral("--db"), db, QStringLiteral("check")},
                              {QStringLiteral("MAILVANE_HOME=") + home, QStringLiteral("MAILVANE_CONFIG=") + config});
    const Run py = python ? runChild({QStringLiteral("/usr/bin/python3"), QStringLiteral(MAILVANE_BASELINE_SCRIPT),
                                      pyFolder, pyDb + QStringLiteral("mailist.dat")},
                                     {})
                          : Run{};
    const int left = int(QDir(folder + QStringLiteral("/new")).entryList(QDir::Files).size() +
                         QDir(folder + QStringLiteral("/cur")).entryList(QDir::Files).size());
    // The Outbox is made in the store's layout: nested or Maildir++.
    const int outbox = int(QDir(home + QStringLiteral("Mail/Outbox/new")).entryList(QDir::Files).size() +
                           QDir(home + QStringLiteral("Mail/.Outbox/new")).entryList(QDir::Files).size());

    std::printf("request folder scan, %d messages (%.1f MB) against %d entries\n", n, double(bytes) / 1e6, kEntries);
    std::printf("  mailvane-cli check     %8.2f s  %9.0f msg/s  peak %6.1f MB  exit %d  (%d left, %d acknowledgements)\n",
                ours.seconds, n / ours.seconds, ours.peakKb / 1024.0, ours.status, left, outbox);
    std::printf("  plain read of the files %7.3f s  ratio %.1fx\n", readSeconds, ours.seconds / readSeconds);
    std::printf("  read + delete handled  %8.3f s  ratio %.1fx\n", deleteSeconds, ours.seconds / deleteSeconds);
    if (python)
        std::printf("  Python email + sqlite3 %8.2f s  peak %6.1f MB  exit %d  ratio %.2fx (Python / ours)\n",
                    py.seconds, py.peakKb / 1024.0, py.status, py.seconds / ours.seconds);
    if (imap && imapRound(n, root, acknowledge, ours) != 0) return 1;
    return ours.status == 0 ? 0 : 1;
}
