#pragma once
// Watches one folder of an IMAP server with IDLE, on a thread of its own, and says when a message
// arrives there, so that the window can check the request folder within seconds instead of at the
// next tick of its timer. The timer stays the safety net: a server without IDLE, or one that
// cannot be reached, only means the watch says why and ends (or tries again later).
//
// The arrival is handed to the receiver's thread (through its event loop), never called on the
// watch's own thread. Several arrivals close together may each be reported; the receiver
// gathers them.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/mail/imap/ImapClient.h"

class QThread;

namespace mv::mail::imap {

struct WatchTarget {
    ServerConfig server;
    QString user;
    bool xoauth2 = false;  // sign in with an OAuth2 access token instead of a password
    // Gives the password or token; called on the watch's thread, may throw MailError. renew: the
    // server refused the last one (an OAuth2 access token that expired is made again).
    std::function<QByteArray(bool renew)> secret;
    QString folder;  // the server's name of the folder ("INBOX/Lists")
};

class FolderWatch {
public:
    struct Timing {
        int sliceMs = 500;                  // how often a stop is looked for while waiting
        int reidleMs = 25 * 60 * 1000;      // IDLE is renewed before servers' 30-minute limit
        int retryMs = 60 * 1000;            // after a second failure in a row
    };
    // arrived: a message came to the folder. unavailable: why the watch cannot go on now (the
    // server offers no IDLE, the folder is missing, a connection failed twice in a row); with
    // final set the watch has ended, else it tries again after Timing::retryMs. Both run on the
    // receiver's thread; the watch must go before its receiver does.
    FolderWatch(WatchTarget target, QObject* receiver, std::function<void()> arrived,
                std::function<void(const QString& why, bool final)> unavailable, Timing timing);
    FolderWatch(WatchTarget target, QObject* receiver, std::function<void()> arrived,
                std::function<void(const QString& why, bool final)> unavailable)
        : FolderWatch(std::move(target), receiver, std::move(arrived), std::move(unavailable), Timing{}) {}
    // Stops the watch and waits for its thread (at most a slice and the server's timeout).
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    void start();
    void stop();
    bool running() const;

private:
    void run();
    // Watches over one connection until a stop or a failure (thrown). idling: IDLE was reached.
    void watchOnce(bool& idling);
    void post(std::function<void()> f) const;
    bool sleepFor(int ms) const;  // false when stopped meanwhile

    WatchTarget target_;
    QObject* receiver_;
    std::function<void()> arrived_;
    std::function<void(const QString&, bool)> unavailable_;
    Timing timing_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_{false};
    bool refused_ = false;  // the server refused the last sign-in (the watch's thread only)
};

}  // namespace mv::mail::imap
