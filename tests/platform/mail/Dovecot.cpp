/*
 * Runs IMAP servers for the mail tests: a real Dovecot on two distinct loopback ports, one plain
 * and one implicit TLS, and a fake server run as a Python script that prints its port as its first
 * line of output. The Dovecot constructor writes the test CA's certificate and key, a one-user
 * password file and a configuration into the object's temporary folder, hands them all to the
 * server's user when running as root, then starts the server in the foreground and polls both
 * ports. A start that fails is recorded in error_ rather than thrown. deliver() puts messages
 * straight into that user's Maildir, and each destructor stops its process.
 */
#include "Dovecot.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include "MailTestSupport.h"
#include "platform/mail/maildir/Maildir.h"

namespace mv::test::mail {

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Throws on a failed open and on a short write alike, so a half-written configuration never
    // reaches the server.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray read(const QString& path) {
    QFile f(path);
    // An unreadable or missing file reads as empty, so log() gives an empty string before the
    // server has written anything.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool accepts(int port) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    // Each probe waits at most one second, which bounds one pass of the start-up poll.
    return s.waitForConnected(1000);
}

// The user the server runs as: nobody when we are root (Dovecot will not run as root without its
// own users), else ourselves.
const passwd* serverUser() {
    return geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
}

// The first line the program prints (its port), or 0 when it ends first.
int firstLineNumber(QProcess& p) {
    // Waits for a complete line while the process runs; if it exits first, or prints something
    // that is not a number, readLine() gives nothing numeric and toInt() yields 0.
    if (!p.waitForStarted(10000)) return 0;
    while (p.state() == QProcess::Running && !p.canReadLine()) p.waitForReadyRead(200);
    return p.readLine().trimmed().toInt();
}

void stop(QProcess* p) {
    if (!p || p->state() == QProcess::NotRunning) return;
    p->terminate();  // SIGTERM to its PID
    // Allows ten seconds for a clean exit after SIGTERM, then kills and waits up to five more.
    if (!p->waitForFinished(10000)) {
        p->kill();
        p->waitForFinished(5000);
    }
}

}  // namespace

Dovecot::Dovecot() {
    const passwd* pw = serverUser();
    const group* gr = pw ? getgrgid(pw->pw_gid) : nullptr;
    // Without a user, group or temporary folder nothing is started and process_ stays null, so the
    // destructor's stop() returns at once.
    if (!pw || !gr || !dir_.isValid()) {
        error_ = QStringLiteral("no user to run Dovecot as");
        return;
    }
    port_ = closedPort();
    tlsPort_ = closedPort();
    while (tlsPort_ == port_) tlsPort_ = closedPort();
    const QString d = dir_.path();
    const TestCa& ca = TestCa::get();
    write(d + QStringLiteral("/cert.pem"), read(ca.certFile));
    write(d + QStringLiteral("/key.pem"), read(ca.keyFile));
    // One passwd-file line: the user, the password in plain text, then six empty fields.
    write(d + QStringLiteral("/passwd"), user().toUtf8() + ":{PLAIN}" + password() + "::::::\n");
    for (const char* sub : {"base", "state", "home"})
        QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
    const QString u = QString::fromLocal8Bit(pw->pw_name), g = QString::fromLocal8Bit(gr->gr_name);
    // %1 is the folder, %2 the user, %3 the group, %4 the plain port and %5 the TLS port; homes
    // sit under home/<user>, matching the Maildir path deliver() builds.
    const QString conf = QStringLiteral(
                             "protocols = imap\n"
                             "listen = 127.0.0.1\n"
                             "base_dir = %1/base\n"
                             "state_dir = %1/state\n"
                             "log_path = %1/dovecot.log\n"
                             "ssl = yes\n"
                             "ssl_cert = <%1/cert.pem\n"
                             "ssl_key = <%1/key.pem\n"
                             "auth_mechanisms = plain login\n"
                             "default_internal_user = %2\n"
                             "default_internal_group = %3\n"
                             "default_login_user = %2\n"
                             "passdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                             "userdb {\n  driver = static\n  args = uid=%2 gid=%3 home=%1/home/%u\n}\n"
                             "mail_location = maildir:~/Maildir\n"
                             "namespace inbox {\n  inbox = yes\n  separator = /\n}\n"
                             "service imap-login {\n  chroot =\n"
                             "  inet_listener imap {\n    port = %4\n  }\n"
                             "  inet_listener imaps {\n    port = %5\n    ssl = yes\n  }\n}\n"
                             "service anvil {\n  chroot =\n}\n")
                             .arg(d, u, g)
                             .arg(port_)
                             .arg(tlsPort_);
    write(d + QStringLiteral("/dovecot.conf"), conf.toUtf8());
    // Every top-level entry and the folder itself pass through own(), which acts only when running
    // as root.
    for (const QString& f : QDir(d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        own(d + QLatin1Char('/') + f);
    own(d);

    QStringList command = {QStringLiteral("/usr/sbin/dovecot"), QStringLiteral("-F"), QStringLiteral("-c"),
                           d + QStringLiteral("/dovecot.conf")};
    // As root, setpriv switches to the server's user and group and drops supplementary groups
    // before running Dovecot.
    if (geteuid() == 0)
        command = QStringList{QStringLiteral("--reuid=") + u, QStringLiteral("--regid=") + g,
                              QStringLiteral("--clear-groups")} +
                  command;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    if (geteuid() == 0)
        process_->start(QStringLiteral("setpriv"), command);
    else
        process_->start(command.takeFirst(), command);
    // setpriv becomes Dovecot (exec): the PID is the server's.
    const QDeadlineTimer deadline(30000);
    // waitForFinished(50) paces the poll and ends it early if the server exits.
    while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning &&
           !(accepts(port_) && accepts(tlsPort_)))
        process_->waitForFinished(50);
    // The log is appended so a failed start explains itself.
    if (process_->state() == QProcess::NotRunning || deadline.hasExpired())
        error_ = QStringLiteral("Dovecot did not start: ") + log();
}

Dovecot::~Dovecot() {
    stop(process_.get());
}

QString Dovecot::url(bool implicitTls) const {
    return implicitTls ? QStringLiteral("imaps://localhost:%1").arg(tlsPort_)
                       : QStringLiteral("imap://localhost:%1").arg(port_);
}

QString Dovecot::log() const {
    return QString::fromUtf8(read(dir_.path() + QStringLiteral("/dovecot.log")));
}

void Dovecot::own(const QString& path) const {
    if (geteuid() != 0) return;
    const passwd* pw = serverUser();
    if (::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + path.toStdString() + " to the server");
}

void Dovecot::deliver(const QString& folder, const QByteArray& message) {
    // Shared by every instance, the counter keeps names unique when two messages land in the same
    // second.
    static int counter = 0;
    // Dovecot's own Maildir++ layout: a folder is .NAME, its parents joined by dots.
    QString dir = dir_.path() + QStringLiteral("/home/") + user();
    QStringList parts = {QStringLiteral("Maildir")};
    // For example "A/B" becomes ".A.B" after modified UTF-7 encoding; an empty folder or INBOX
    // delivers into Maildir itself.
    if (!folder.isEmpty() && folder != QLatin1String("INBOX"))
        parts << QLatin1Char('.') + mv::mail::maildir::encodeModifiedUtf7(folder).replace(QLatin1Char('/'),
                                                                                          QLatin1Char('.'));
    QDir().mkpath(dir);
    own(dir);
    // Each level gets cur, new and tmp, each handed to the server's user as it is made.
    for (const QString& part : parts) {
        dir += QLatin1Char('/') + part;
        for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
            QDir().mkpath(dir + QLatin1String(sub));
            own(dir + QLatin1String(sub));
        }
    }
    // Name: seconds since the epoch, M and the counter, P and this process's id.
    const QString name = QStringLiteral("%1.M%2P%3.test")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++counter)
                             .arg(QCoreApplication::applicationPid());
    const QString path = dir + QStringLiteral("/new/") + name;
    // Written directly into new/, where the server takes it as a new message.
    write(path, message);
    own(path);
}

FakeImap::FakeImap(bool tls, const QStringList& options) : tls_(tls) {
    // The script comes from MAIL_IMAP_FAKE and logs to a file in this object's temporary folder.
    QStringList args = {QStringLiteral(MAIL_IMAP_FAKE), QStringLiteral("--log"),
                        dir_.path() + QStringLiteral("/log")};
    if (tls) {
        const TestCa& ca = TestCa::get();
        args << QStringLiteral("--cert") << ca.certFile << QStringLiteral("--key") << ca.keyFile;
    }
    process_ = std::make_unique<QProcess>();
    // Only stderr is forwarded; stdout stays readable so the port can be read from it.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral("/usr/bin/python3"), args + options);
    // Stays 0 when the script printed no port.
    port_ = firstLineNumber(*process_);
}

FakeImap::~FakeImap() {
    stop(process_.get());
}

QString FakeImap::url() const {
    return (tls_ ? QStringLiteral("imaps://localhost:%1") : QStringLiteral("imap://localhost:%1")).arg(port_);
}

QStringList FakeImap::log() const {
    // Empty lines are dropped.
    return QString::fromUtf8(read(dir_.path() + QStringLiteral("/log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace mv::test::mail
