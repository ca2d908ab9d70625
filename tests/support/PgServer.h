#pragma once
// A throw-away PostgreSQL server for the tests of one test program: started on first use on
// 127.0.0.1 on a free port (from a copy of a cluster that initdb makes once, as the postgres user
// when the tests run as root), stopped by its PID when the program ends. Each test takes a fresh
// database of its own from it.
//
// Beside the trusted user "mv", the server knows "pwuser" (password "right", checked with
// scram-sha-256) and serves TLS with a certificate of its own, so that a wrong password and a
// refused certificate can be tried.
#include <QString>

namespace mv::test {

class PgServer {
public:
    // The server, started on the first call; nullptr when the server's programs are missing
    // (the caller skips its test then). A server that fails to start fails the test program.
    static PgServer* instance();
    // Why instance() gave nullptr.
    static QString missingReason();

    int port() const { return port_; }
    // postgresql://USER@127.0.0.1:PORT/DB?EXTRA (a=b&c=d; sslmode=disable when none is given).
    QString uri(const QString& db, const QString& user = QStringLiteral("mv"), const QString& extra = {}) const;
    // A new empty database; its URI.
    QString newDatabase();
    // Runs statements on the postgres database as the trusted user.
    void admin(const QString& sql) const;
    // A certificate file that did not sign the server's (for the refused-certificate case).
    QString foreignCertificate() const { return dir_ + QStringLiteral("/other.crt"); }
    QString serverCertificate() const { return dir_ + QStringLiteral("/server.crt"); }

    ~PgServer();

private:
    PgServer() = default;
    bool start();
    void stop();
    QString dir_;
    int port_ = 0;
    qint64 pid_ = 0;
    int databases_ = 0;
};

}  // namespace mv::test

// Skips the test when the server's programs are missing; otherwise binds `pg` to the server.
#define MV_REQUIRE_PG(pg)                                                                       \
    ::mv::test::PgServer* pg = ::mv::test::PgServer::instance();                                \
    if (!pg) GTEST_SKIP() << ::mv::test::PgServer::missingReason().toStdString()
