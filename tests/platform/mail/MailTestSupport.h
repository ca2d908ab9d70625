#pragma once
// What the mail layer's tests share: the fixture messages, Maildir trees made on disk, mail
// profiles, a test certificate authority, and a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/Clock.h"
#include "platform/mail/MailSystem.h"
#include "platform/registry/Registry.h"

namespace mv::test::mail {

// The mail layer of one test run: a mail system on a clock the test moves by hand. It stands
// wherever a MailSystem is asked for.
struct MailRun {
    explicit MailRun(const QString& programFolder = QString(), mv::mail::NamespaceOptions options = {})
        : system(programFolder, mv::registry::defaultConfigFolder(), clock, std::move(options)) {}
    operator mv::mail::MailSystem&() const { return system; }
    mv::ManualClock clock;
    mutable mv::mail::MailSystem system;
};

// A fixture file of tests/data/mail.
QString dataPath(const QString& name);
QByteArray data(const QString& name);

// Makes dir/{cur,new,tmp}.
void makeMaildir(const QString& dir);
// Writes a message file dir/sub/name (sub "new" or "cur").
QString putMessage(const QString& dir, const QString& sub, const QString& name, const QByteArray& bytes);
// A small message with the given subject and Date header (empty date: no Date header).
QByteArray message(const QString& subject,
                   const QString& date = QStringLiteral("Mon, 01 Jan 2024 10:00:00 +0000"),
                   const QString& from = QStringLiteral("Sender <sender@example.org>"));
// Writes MailProfile.ini into the config folder.
void writeProfile(const QString& configFolder, const QString& text);

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made with
// openssl once per test run, and a second CA that signed nothing.
struct TestCa {
    QString caFile, certFile, keyFile, otherCaFile;
    static const TestCa& get();
};

// One message the sink accepted.
struct Received {
    QString mailFrom;
    QStringList rcptTos;
    QString authUser;
    bool tls = false;
    QByteArray content;
    // The header block of content (up to the first empty line), CR LF kept.
    QByteArray headers() const;
};

class SmtpSink {
public:
    enum class Mode { Plain, StartTls, Smtps };
    // Starts the sink; auth "user:password" makes AUTH required.
    // extra: more of the sink's options ("--throttle", "3").
    explicit SmtpSink(Mode mode = Mode::Plain, const QString& auth = QString(), const QStringList& extra = {});
    ~SmtpSink();
    int port() const { return port_; }
    bool started() const { return port_ > 0; }
    QList<Received> received() const;
    // The sink's AUTH log lines ("PLAIN ok tls=True").
    QStringList authLog() const;
    // The connections a hung sink ("--hang") accepted.
    int connections() const;
    const QString& folder() const { return folder_; }

private:
    QString folder_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

// Writes an msmtp configuration in folder that sends to the server on 127.0.0.1:port without TLS
// or login, and gives its path (msmtp -C PATH).
QString msmtpConfig(const QString& folder, int port);

}  // namespace mv::test::mail
