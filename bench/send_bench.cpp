// The bulk run of mailvane-cli send to N recipients (100,000 by default), in batches of 50 hidden
// recipients, one message per recipient, and one message per recipient with its own return path
// (VerpReturnPath, SendCount left at 50), to the Outbox and over one connection to a local SMTP
// sink (tests/platform/mail/smtp_sink.py). Measured in the same run: messages per second and peak
// memory of the program, next to a floor that writes the same number of files of the same size
// (each synced, as a delivery is) and to a minimal Python smtplib sender over one connection to
// the same sink (bench/send_baseline.py, with the same return paths).
//
//   build/release/bench/send_bench [--recipients N] [--single-only|--batch-only] [--outbox-only|--smtp-only]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "ChildRun.h"
#include "platform/engine/EntryTable.h"

namespace {

using bench::Run;
using bench::runChild;

void write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

// The files of a Maildir folder (new/ and cur/): count and total bytes.
std::pair<qint64, qint64> maildirFiles(const QString& dir) {
    qint64 n = 0, bytes = 0;
    for (const char* sub : {"/new", "/cur"}) {
        QDirIterator it(dir + QLatin1String(sub), QDir::Files);
        while (it.hasNext()) {
            it.next();
            ++n;
            bytes += it.fileInfo().size();
        }
    }
    return {n, bytes};
}

// The floor: n files of the given size, each written to tmp/, synced and moved into new/.
double fileFloor(const QString& dir, qint64 n, qint64 size) {
    QDir().mkpath(dir + "/tmp");
    QDir().mkpath(dir + "/new");
    const QByteArray data(size, 'x');
    QElapsedTimer t;
    t.start();
    for (qint64 i = 0; i < n; ++i) {
        const QByteArray tmp = QString(dir + "/tmp/%1").arg(i).toLocal8Bit();
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) break;
        if (::write(fd, data.constData(), size_t(size)) != size) break;
        ::fsync(fd);
        ::close(fd);
        ::rename(tmp.constData(), QString(dir + "/new/%1").arg(i).toLocal8Bit().constData());
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// The SMTP sink, stopped by its PID when the object goes.
struct Sink {
    explicit Sink(const QString& folder) {
        QDir().mkpath(folder);
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAILVANE_SMTP_SINK), "--dir", folder});
        p.waitForStarted();
        while (p.state() == QProcess::Running && !p.canReadLine()) p.waitForReadyRead(200);
        port = p.readLine().trimmed().toInt();
    }
    ~Sink() {
        p.terminate();
        if (!p.waitForFinished(10000)) p.kill();
    }
    QProcess p;
    int port = 0;
};

void line(const char* what, qint64 messages, const Run& r, double baseSeconds, const char* base) {
    const double rate = r.seconds > 0 ? double(messages) / r.seconds : 0;
    const double baseRate = baseSeconds > 0 ? double(messages) / baseSeconds : 0;
    std::printf("%-40s %8lld msgs %9.0f msg/s %8ld KB peak | %-16s %9.0f msg/s | ratio %5.2f%s\n", what,
                messages, rate, r.peakKb, base, baseRate, baseRate > 0 ? rate / baseRate : 0,
                r.status == 0 ? "" : "  (the run failed!)");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 n = 100000;
    bool single = true, batch = true, outbox = true, smtpToo = true;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--recipients") && i + 1 < a.size()) n = a[++i].toLongLong();
        if (a[i] == QLatin1String("--single-only")) batch = false;
        if (a[i] == QLatin1String("--batch-only")) single = false;
        if (a[i] == QLatin1String("--outbox-only")) smtpToo = false;
        if (a[i] == QLatin1String("--smtp-only")) outbox = false;
    }
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QString db = root + "db/";
    QDir().mkpath(db);
    {
        mv::engine::EntryTable::create(db);
        mv::engine::EntryTable t;
        t.open(db, mv::engine::OpenMode::Exclusive);
        mv::engine::WriteGroup g(t);
        mv::engine::Entry e;
        for (qint64 i = 0; i < n; ++i) {
            e.Item = QStringLiteral("member%1@example.org").arg(i);
            e.Category = QStringLiteral("news");
            e.Salutation = QStringLiteral("M%1").arg(i);
            t.append(e);
        }
        g.commit();
    }
    const QString text = QString(QStringLiteral("Hello list members. ")).repeated(40);
    std::printf("Bulk run of mailvane-cli send to %lld recipients\n", n);
    int round = 0;
    const struct {
        int count;
        bool verp;
        const char* label;
    } modes[] = {
        {50, false, "batches of 50"}, {1, false, "one per recipient"}, {50, true, "one per recipient, VERP"}};
    for (const auto& mode : modes) {
        const int count = mode.verp ? 1 : mode.count;
        if ((count == 1 && !single) || (count != 1 && !batch)) continue;
        const qint64 messages = (n + count - 1) / count;
        for (bool smtp : {false, true}) {
            if ((smtp && !smtpToo) || (!smtp && !outbox)) continue;
            const QString home = root + QStringLiteral("home%1/").arg(++round);
            const QString config = home + "config/";
            write(
                config + "HKEY_LOCAL_MACHINE.ini",
                QStringLiteral("[SOFTWARE\\Ombrix\\Mailvane]\nSendCount =%1\nDBPath=%2\nVerpReturnPath=%3\n")
                    .arg(mode.count)
                    .arg(db, QLatin1String(mode.verp ? "true" : "False"))
                    .toUtf8());
            QFile::remove(db + "sendrun.dat");
            std::unique_ptr<Sink> sink;
            if (smtp) {
                sink = std::make_unique<Sink>(home + "sink");
                write(config + "MailProfile.ini",
                      QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\nURL=smtp://127.0.0.1:%1\n"
                                     "TLS=none\n")
                          .arg(sink->port)
                          .toUtf8());
            }
            const Run r = runChild({QStringLiteral(MAILVANE_CLI_PATH), "--db", db, "send", "--subject",
                                    "News of the list", "--text", text},
                                   {"MAILVANE_HOME=" + home, "MAILVANE_CONFIG=" + config});
            const QString label = QStringLiteral("%1, %2").arg(mode.label, smtp ? "SMTP" : "Outbox");
            if (!smtp) {
                const auto [files, bytes] = maildirFiles(home + "Mail/Outbox");
                const double floor = fileFloor(home + "floor", files, files ? bytes / files : 0);
                line(qPrintable(label), files, r, floor, "file floor");
            } else {
                const auto [files, bytes] = maildirFiles(home + "Mail/Sent");
                sink.reset();
                Sink second(home + "sink2");
                QElapsedTimer t;
                t.start();
                QProcess py;
                py.start(
                    QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(MAILVANE_SEND_BASELINE), QString::number(second.port), QString::number(n),
                     QString::number(count), QString::number(text.size()), mode.verp ? "verp" : "plain"});
                py.waitForFinished(-1);
                const double base = double(t.nsecsElapsed()) / 1e9;
                (void)bytes;
                line(qPrintable(label), files == 0 ? messages : files, r, base, "Python smtplib");
            }
        }
    }
    return 0;
}
