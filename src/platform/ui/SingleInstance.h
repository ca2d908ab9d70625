#pragma once
// One running instance per executable name and user. A second start hands its command-line
// arguments (at most 10, each cut to 300 characters) to the running instance over a local
// socket and ends; the running instance brings its main window to the front. A lock file
// around the connect-or-listen decision keeps two starters from both becoming the running
// instance, and a socket left behind by a crashed instance is removed under that lock.
#include <QObject>
#include <QStringList>

class QLocalServer;

namespace mv::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: what tells instances apart (the executable's file name); the user id is added.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the running instance. False when another instance runs:
    // the arguments have then been handed to it, and this start should end.
    bool claim(const QStringList& arguments);

    // The server's name (for tests).
    QString serverName() const { return serverName_; }

    // At most 10 arguments, each cut to 300 characters.
    static QStringList handedArguments(const QStringList& arguments);

Q_SIGNALS:
    // Another start handed over its arguments.
    void secondStart(const QStringList& arguments);

private:
    void readConnection();
    QString serverName_;
    QString lockPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace mv::ui
