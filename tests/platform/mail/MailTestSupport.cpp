/*
 * Builds the shared pieces of the mail tests on disk and in child processes: fixture lookups under
 * MAIL_TEST_DATA, Maildir trees and messages, the mail profile, an msmtp configuration, a
 * certificate authority made with openssl, and an SMTP sink run by /usr/bin/python3. TestCa::get
 * makes its certificates on the first call, in a temporary folder kept until the process ends, and
 * SmtpSink passes that CA's server certificate and key to the sink in its TLS modes. The sink's
 * first line on stdout is its port; afterwards received(), authLog() and connections() read the
 * files it leaves in its own folder, which the destructor removes once the process has stopped.
 */
#include "MailTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <stdexcept>

namespace mv::test::mail {

// Joins the name to the fixture folder fixed at compile time; nothing here checks that the file
// exists.
QString dataPath(const QString& name) {
    return QStringLiteral(MAIL_TEST_DATA "/") + name;
}

QByteArray data(const QString& name) {
    QFile f(dataPath(name));
    // A missing or unreadable fixture throws instead of giving empty bytes, so a test cannot go on
    // to parse nothing.
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture " + name.toStdString());
    return f.readAll();
}

void makeMaildir(const QString& dir) {
    // mkpath also makes dir itself and succeeds when the folders already exist, so calling this
    // again on the same tree is harmless.
    for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
}

QString putMessage(const QString& dir, const QString& sub, const QString& name, const QByteArray& bytes) {
    // The Maildir is made first, so a message can go into a folder that did not exist yet; an
    // existing file of that name is overwritten.
    makeMaildir(dir);
    const QString path = dir + QLatin1Char('/') + sub + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
    return path;
}

QByteArray message(const QString& subject, const QString& date, const QString& from) {
    // Lines end in LF only and the To address is fixed; with subject "Hi" and the default date the
    // result is From, To, Subject and Date headers, an empty line and "Body of Hi".
    QByteArray m = "From: " + from.toUtf8() + "\nTo: list@example.net\nSubject: " + subject.toUtf8() + "\n";
    if (!date.isEmpty()) m += "Date: " + date.toUtf8() + "\n";
    m += "\nBody of " + subject.toUtf8() + "\n";
    return m;
}

void writeProfile(const QString& configFolder, const QString& text) {
    QDir().mkpath(configFolder);
    QFile f(configFolder + QStringLiteral("/MailProfile.ini"));
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the mail profile");
    f.write(text.toUtf8());
}

namespace {

// Runs one openssl step in dir and waits up to 60 seconds; a timeout or a non-zero exit throws
// with the tool's stderr, which aborts making the CA.
void run(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("openssl failed: " +
                                 QString::fromLocal8Bit(p.readAllStandardError()).toStdString());
}

}  // namespace

const TestCa& TestCa::get() {
    // Function-local statics: the folder and the certificates are made on the first call and
    // shared by every later caller; if building throws, ca stays uninitialised and the next call
    // tries again.
    static QTemporaryDir dir;
    static const TestCa ca = [] {
        const QString d = dir.path();
        const QString openssl = QStringLiteral("openssl");
        auto file = [&](const char* n) { return d + QLatin1Char('/') + QLatin1String(n); };
        QFile ext(file("ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
        ext.close();
        // Two self-signed CAs valid for two days, with unencrypted keys: "ca" signs the server
        // certificate below, "other" signs nothing.
        for (const char* name : {"ca", "other"}) {
            run(openssl,
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=Mailvane Test CA %1").arg(QLatin1String(name)),
                 QStringLiteral("-keyout"), file(name) + QStringLiteral(".key"), QStringLiteral("-out"),
                 file(name) + QStringLiteral(".pem")},
                d);
        }
        // A key and signing request for CN=localhost; -nodes leaves the key without a passphrase.
        run(openssl,
            {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
             QStringLiteral("-keyout"), file("server.key"), QStringLiteral("-out"), file("server.csr")},
            d);
        // Signs the request with the "ca" key and adds ext.cnf's extensions; -CAcreateserial makes
        // the serial file openssl needs next to the CA.
        run(openssl,
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), file("server.csr"),
             QStringLiteral("-CA"), file("ca.pem"), QStringLiteral("-CAkey"), file("ca.key"),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-extfile"), file("ext.cnf"), QStringLiteral("-out"), file("server.pem")},
            d);
        // Field order follows TestCa: caFile, certFile, keyFile, otherCaFile.
        return TestCa{file("ca.pem"), file("server.pem"), file("server.key"), file("other.pem")};
    }();
    return ca;
}

QByteArray Received::headers() const {
    // The header block ends at the first CR LF CR LF, and +2 keeps the last header's CR LF: for
    // "A: b\r\n\r\nbody", end is 4 and the result is "A: b\r\n". Without an empty line the whole
    // content counts as headers.
    const qsizetype end = content.indexOf("\r\n\r\n");
    return end < 0 ? content : content.left(end + 2);
}

SmtpSink::SmtpSink(Mode mode, const QString& auth, const QStringList& extra) {
    // The PID and a per-process counter give each sink its own folder, even with several sinks in
    // one test; a folder left behind under that name is emptied first.
    static int counter = 0;
    folder_ = QDir::tempPath() +
              QStringLiteral("/mailvane-sink-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    QDir(folder_).removeRecursively();
    QDir().mkpath(folder_);
    QStringList args = {QStringLiteral(MAIL_SMTP_SINK), QStringLiteral("--dir"), folder_};
    // Only the TLS modes need the CA; StartTls and Smtps differ only in the --mode word.
    if (mode != Mode::Plain) {
        const TestCa& ca = TestCa::get();
        args << QStringLiteral("--mode")
             << (mode == Mode::StartTls ? QStringLiteral("starttls") : QStringLiteral("smtps"))
             << QStringLiteral("--cert") << ca.certFile << QStringLiteral("--key") << ca.keyFile;
    }
    if (!auth.isEmpty()) args << QStringLiteral("--auth") << auth;
    args << extra;
    process_ = std::make_unique<QProcess>();
    // The sink's stderr goes to the test's stderr, leaving stdout for the port line read below.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter, which has aiosmtpd (another python3 may come first on PATH).
    process_->start(QStringLiteral("/usr/bin/python3"), args);
    // If Python does not start, port_ stays 0 and started() is false.
    if (!process_->waitForStarted(10000)) return;
    // Waits for one full line; if the process exits first the loop ends, readLine gives empty
    // bytes and the port becomes 0.
    while (process_->state() == QProcess::Running && !process_->canReadLine())
        process_->waitForReadyRead(200);
    port_ = process_->readLine().trimmed().toInt();
}

SmtpSink::~SmtpSink() {
    // SIGTERM first, then a kill after five seconds; the folder is removed only after the process
    // has stopped.
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();  // SIGTERM to the sink's PID
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    QDir(folder_).removeRecursively();
}

QList<Received> SmtpSink::received() const {
    QList<Received> out;
    // Sorted by file name; a file that is not valid JSON gives an empty object and so a Received
    // with default fields.
    const QStringList files = QDir(folder_).entryList({QStringLiteral("msg*.json")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        QFile file(folder_ + QLatin1Char('/') + f);
        file.open(QIODevice::ReadOnly);
        const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
        Received r;
        r.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue& v : o.value(QStringLiteral("rcpt_tos")).toArray()) r.rcptTos << v.toString();
        r.authUser = o.value(QStringLiteral("auth_user")).toString();
        r.tls = o.value(QStringLiteral("tls")).toBool();
        // The content is base64 in the JSON, so the raw bytes come back unchanged, CR LF included.
        r.content = QByteArray::fromBase64(o.value(QStringLiteral("content")).toString().toLatin1());
        out << r;
    }
    return out;
}

QStringList SmtpSink::authLog() const {
    QFile f(folder_ + QStringLiteral("/auth.log"));
    // No log file means nothing was logged: an empty list, not an error.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int SmtpSink::connections() const {
    QFile f(folder_ + QStringLiteral("/connections"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // A missing count file reads as zero connections.
    return f.readAll().trimmed().toInt();
}

int closedPort() {
    // Port 0 lets the system pick a free port; the listener is closed again so nothing listens
    // there.
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

// Overwrites any earlier msmtprc in the folder.
QString msmtpConfig(const QString& folder, int port) {
    const QString rc = folder + QStringLiteral("/msmtprc");
    QFile f(rc);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the msmtp configuration");
    f.write(
        QStringLiteral("account default\nhost 127.0.0.1\nport %1\ntls off\nauth off\n").arg(port).toUtf8());
    f.close();
    // msmtp refuses a configuration others may read.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return rc;
}

}  // namespace mv::test::mail
