#include "platform/ui/SingleInstance.h"

#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace mv::ui {

namespace {
constexpr int kConnectTimeoutMs = 1000;
}

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    QString safe = name;
    for (QChar& c : safe)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_')) c = QLatin1Char('_');
    serverName_ = QStringLiteral("%1-%2.instance").arg(safe).arg(getuid());
    lockPath_ = QDir::tempPath() + QLatin1Char('/') + serverName_ + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

QStringList SingleInstance::handedArguments(const QStringList& arguments) {
    QStringList out;
    for (const QString& a : arguments.mid(0, 10)) out << a.left(300);
    return out;
}

bool SingleInstance::claim(const QStringList& arguments) {
    QLockFile lock(lockPath_);
    lock.setStaleLockTime(10000);
    // A starter waits for another starter's decision; a lock left by a crashed one goes stale.
    lock.tryLock(15000);

    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        QByteArray payload;
        QDataStream ds(&payload, QIODevice::WriteOnly);
        ds << handedArguments(arguments);
        QByteArray frame;
        QDataStream fs(&frame, QIODevice::WriteOnly);
        fs << payload;
        socket.write(frame);
        socket.waitForBytesWritten(kConnectTimeoutMs);
        // Wait until the running instance has read the arguments and closed its side.
        socket.waitForDisconnected(kConnectTimeoutMs);
        return false;
    }

    // Nobody answers: a socket file that is still there was left by a crashed instance.
    QLocalServer::removeServer(serverName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) {
        // Without a server this instance still runs; it only cannot be found by later starts.
        delete server_;
        server_ = nullptr;
        return true;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

void SingleInstance::readConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        auto tryRead = [this, s] {
            QDataStream fs(s);
            fs.startTransaction();
            QByteArray payload;
            fs >> payload;
            if (!fs.commitTransaction()) return;
            QStringList args;
            QDataStream ds(payload);
            ds >> args;
            s->disconnectFromServer();
            Q_EMIT secondStart(handedArguments(args));
        };
        connect(s, &QLocalSocket::readyRead, this, tryRead);
        if (s->bytesAvailable() > 0) tryRead();
    }
}

}  // namespace mv::ui
