#pragma once
// IMAP servers for tests on 127.0.0.1: a throw-away Dovecot with its own configuration, Maildir
// and certificate (from the test CA), and a small fake server (imap_fake.py) for what Dovecot
// cannot be made to do. Each is stopped by its PID when the object goes.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace mv::test::mail {

class Dovecot {
public:
    // Starts Dovecot (as nobody when the tests run as root) and waits until it takes connections.
    Dovecot();
    ~Dovecot();
    bool started() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    static QString user() { return QStringLiteral("alice"); }
    static QByteArray password() { return "s3cret pass"; }
    // imaps://localhost:PORT, or imap://localhost:PORT (which offers STARTTLS).
    QString url(bool implicitTls) const;
    // Leaves an unread message in the folder ("" for the inbox, "Lists/Anfragen" for others,
    // which are made when missing).
    void deliver(const QString& folder, const QByteArray& message);
    QString log() const;

private:
    void own(const QString& path) const;  // hands a file to the server's user
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0, tlsPort_ = 0;
    QString error_;
};

class FakeImap {
public:
    // options: more of the server's options ("--caps", "IMAP4rev1 AUTH=XOAUTH2"); tls: TLS from
    // the start with the test CA's server certificate.
    FakeImap(bool tls, const QStringList& options);
    ~FakeImap();
    bool started() const { return port_ > 0; }
    QString url() const;
    // The command lines it received, and its notes (SNI, the decoded XOAUTH2 string).
    QStringList log() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    bool tls_;
    int port_ = 0;
};

}  // namespace mv::test::mail
