#include "support/PgServer.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "platform/engine/Postgres.h"

namespace mv::test {

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

std::unique_ptr<PgServer>& theServer() {
    static std::unique_ptr<PgServer> server;
    return server;
}

bool asRoot() {
    return ::geteuid() == 0;
}

// Runs a program (as the postgres user when we are root, since initdb and the server refuse
// root); true when it ended with status 0.
bool run(const QString& program, const QStringList& args, const QString& folder, QString* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A folder the postgres user may enter (the test's own may be gone or closed to it).
    p.setWorkingDirectory(folder);
    if (asRoot())
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                       QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

}  // namespace

QString PgServer::missingReason() {
    return QStringLiteral("PostgreSQL's server programs are missing (%1initdb); scripts/install-deps installs them")
        .arg(kBin);
}

PgServer* PgServer::instance() {
    auto& s = theServer();
    if (s) return s.get();
    if (!QFileInfo(kBin + QStringLiteral("initdb")).isExecutable()) return nullptr;
    s.reset(new PgServer());
    if (!s->start()) {
        fprintf(stderr, "The throw-away PostgreSQL server could not be started (see %s)\n",
                qPrintable(s->dir_ + QStringLiteral("/server.log")));
        std::abort();
    }
    // Stopped when the test program ends.
    std::atexit([] { theServer().reset(); });
    return s.get();
}

bool PgServer::start() {
    // Under /tmp, which the postgres user can reach whatever TMPDIR says.
    QByteArray tmpl = "/tmp/mv-pg-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return false;
    dir_ = QString::fromLocal8Bit(tmpl);
    QFile::setPermissions(dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // Two self-signed certificates: the server's, and another that signed nothing of it.
    for (const char* name : {"server", "other"}) {
        QProcess ssl;
        ssl.setProcessChannelMode(QProcess::MergedChannels);
        ssl.setWorkingDirectory(dir_);
        ssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                   dir_ + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".key"), QStringLiteral("-out"),
                   dir_ + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".crt")});
        if (!ssl.waitForFinished(60000) || ssl.exitCode() != 0) return false;
    }
    QFile::setPermissions(dir_ + QStringLiteral("/server.key"), QFile::ReadOwner | QFile::WriteOwner);
    if (asRoot()) {
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres:postgres"), dir_});
    }
    const QString data = dir_ + QStringLiteral("/data");
    QString out;
    // initdb takes seconds and CTest runs each test in a process of its own: the first process
    // makes a cluster once, under /tmp, and every server starts from a copy of it.
    const QString made = QStringLiteral("/tmp/mv-pg-cluster-%1").arg(::geteuid());
    if (!QFileInfo::exists(made + QStringLiteral("/PG_VERSION"))) {
        const QString fresh = dir_ + QStringLiteral("/fresh");
        if (!run(kBin + QStringLiteral("initdb"),
                 {QStringLiteral("-D"), fresh, QStringLiteral("-U"), QStringLiteral("mv"), QStringLiteral("--auth=trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("-N")},
                 dir_, &out)) {
            fprintf(stderr, "%s\n", qPrintable(out));
            return false;
        }
        // Moved into place whole; a process that lost the race keeps its own.
        if (!QDir().rename(fresh, made)) QDir(fresh).removeRecursively();
    }
    if (!run(QStringLiteral("cp"), {QStringLiteral("-a"), made, data}, dir_, &out)) {
        fprintf(stderr, "%s\n", qPrintable(out));
        return false;
    }
    // The password user first; everything else from this machine is trusted.
    {
        QFile hba(data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        hba.write("local all all trust\n"
                  "host all pwuser 127.0.0.1/32 scram-sha-256\n"
                  "host all all 127.0.0.1/32 trust\n");
    }
    port_ = freePort();
    const QString options = QStringLiteral(
                                "-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off -c synchronous_commit=off "
                                "-c full_page_writes=off -c max_connections=60 -c ssl=on -c ssl_cert_file=%2/server.crt "
                                "-c ssl_key_file=%2/server.key")
                                .arg(port_)
                                .arg(dir_);
    if (!run(kBin + QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"), dir_ + QStringLiteral("/server.log"),
              QStringLiteral("-w"), QStringLiteral("-o"), options, QStringLiteral("start")},
             dir_, &out)) {
        fprintf(stderr, "%s\n", qPrintable(out));
        return false;
    }
    QFile pidFile(data + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly)) return false;
    pid_ = pidFile.readLine().trimmed().toLongLong();
    admin(QStringLiteral("CREATE ROLE pwuser LOGIN PASSWORD 'right' SUPERUSER"));
    return pid_ > 0;
}

void PgServer::stop() {
    if (!processAlive(pid_)) return;
    ::kill(pid_t(pid_), SIGINT);  // fast shutdown
    for (int i = 0; i < 300 && processAlive(pid_); ++i) QThread::msleep(20);
    if (processAlive(pid_)) ::kill(pid_t(pid_), SIGKILL);
    pid_ = 0;
}

PgServer::~PgServer() {
    stop();
    if (!dir_.isEmpty()) QDir(dir_).removeRecursively();
}

QString PgServer::uri(const QString& db, const QString& user, const QString& extra) const {
    // Without TLS unless asked: a handshake per connection only slows the tests down.
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?%4")
        .arg(user)
        .arg(port_)
        .arg(db, extra.isEmpty() ? QStringLiteral("sslmode=disable") : extra);
}

void PgServer::admin(const QString& sql) const {
    engine::PgConnection c(uri(QStringLiteral("postgres")));
    c.exec(sql);
}

QString PgServer::newDatabase() {
    const QString name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++databases_);
    admin(QStringLiteral("CREATE DATABASE %1").arg(name));
    return uri(name);
}

}  // namespace mv::test
