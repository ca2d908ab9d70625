/*
 * Watches one IMAP folder from a worker thread and reports new messages to a receiver. start
 * creates a QThread that runs run(), and run() calls watchOnce once per connection. watchOnce
 * connects and signs in with a secret fetched for that pass, then examines the folder read-only.
 * It waits in IDLE in sliceMs steps so that the atomic stop flag is seen, and posts arrived
 * whenever the message count grows. Failures come back as exceptions: WatchEnds ends the thread
 * with a final report, while MailError gets one immediate retry and then a report and a pause of
 * retryMs.
 */
#include "platform/mail/imap/FolderWatch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include "platform/mail/MailError.h"
#include "platform/mail/transport/Transport.h"

namespace mv::mail::imap {

namespace {

// A reason to end the watch for good (as opposed to a failure worth another try).
struct WatchEnds {
    // The text handed to unavailable, always with final set.
    QString why;
};

}  // namespace

FolderWatch::FolderWatch(WatchTarget target, QObject* receiver, std::function<void()> arrived,
                         std::function<void(const QString&, bool)> unavailable, Timing timing)
    : target_(std::move(target)),
      receiver_(receiver),
      arrived_(std::move(arrived)),
      unavailable_(std::move(unavailable)),
      timing_(timing) {}

FolderWatch::~FolderWatch() { stop(); }

void FolderWatch::start() {
    // A watch whose thread has already ended is not running, so start may be called again after
    // the watch ended on its own.
    if (running()) return;
    stop_ = false;
    // Any earlier QThread is finished by now (running() was false), so this reset only frees it.
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
}

void FolderWatch::stop() {
    // Set before the join so that the loops in run, watchOnce and sleepFor each see it within one
    // slice and let the thread end.
    stop_ = true;
    if (thread_) {
        thread_->wait();
        thread_.reset();
    }
}

bool FolderWatch::running() const { return thread_ && thread_->isRunning(); }

// The call is queued on the receiver's event loop. Nothing is posted when there is no receiver or
// the function is empty.
void FolderWatch::post(std::function<void()> f) const {
    if (receiver_ && f) QMetaObject::invokeMethod(receiver_, std::move(f), Qt::QueuedConnection);
}

// Sleeps in naps of at most sliceMs and at least 1 ms, checking stop_ between them. For example,
// ms 60000 with sliceMs 500 gives 120 naps unless a stop comes first.
bool FolderWatch::sleepFor(int ms) const {
    QDeadlineTimer until(ms);
    while (!stop_ && !until.hasExpired())
        QThread::msleep(quint32(qMin<qint64>(timing_.sliceMs, qMax<qint64>(1, until.remainingTime()))));
    return !stop_;
}

void FolderWatch::run() {
    // A connection that drops is opened again at once, one time; a second failure in a row is
    // reported and the next try waits.
    bool retried = false;
    // Each pass opens a fresh connection through watchOnce. The loop ends on a stop, on WatchEnds,
    // or when a pause is cut short.
    while (!stop_) {
        bool idling = false;
        try {
            watchOnce(idling);
            // watchOnce returns without throwing only after stop_ was seen, so the watch is over.
            return;
        } catch (const WatchEnds& e) {
            if (!stop_ && unavailable_) post([f = unavailable_, why = e.why] { f(why, true); });
            return;
        } catch (const MailError& e) {
            if (stop_) return;
            // A connection that reached IDLE had worked, so its drop counts as a first failure
            // again. That way a long-lived connection that dies gets an immediate reconnect
            // instead of a report.
            if (idling) retried = false;
            if (!retried) {
                retried = true;
                continue;
            }
            if (unavailable_) post([f = unavailable_, why = e.message()] { f(why, false); });
            // sleepFor returns false when stop() was called during the pause.
            if (!sleepFor(timing_.retryMs)) return;
        }
    }
}

// The client is local, so each pass starts from a new socket and session.
void FolderWatch::watchOnce(bool& idling) {
    ImapClient client(target_.server);
    client.connect();
    // refused_ tells the secret callback that the last one was refused, so it can renew it (the
    // renew argument).
    QByteArray secret = target_.secret ? target_.secret(refused_) : QByteArray();
    try {
        if (target_.xoauth2)
            client.authenticateXoauth2(target_.user, secret);
        else
            client.login(target_.user, secret);
        refused_ = false;
    } catch (...) {
        wipe(secret);
        // After a sign-in error the client is still connected only when the server answered with a
        // refusal; a dropped or failed connection leaves it closed, and a drop is not counted as a
        // refused secret.
        refused_ = client.isConnected();
        throw;
    }
    wipe(secret);
    // Capabilities are read again after sign-in, so IDLE is judged on what the signed-in session
    // offers.
    if (!client.hasIdle())
        throw WatchEnds{QStringLiteral("%1 offers no IDLE: the folder %2 is checked by the timer alone")
                            .arg(client.server(), target_.folder)};
    // Read-only: watching must not change what the check will find.
    qint64 known = client.examine(target_.folder).exists;
    // From here on a MailError counts as a drop after IDLE was reached (see idling in run).
    client.idleStart();
    idling = true;
    QElapsedTimer since;
    since.start();
    while (!stop_) {
        // idleWait returns true only for an EXISTS. A count that did not grow (for example after
        // expunges) posts nothing but still becomes the new baseline.
        if (client.idleWait(timing_.sliceMs)) {
            if (client.exists() > known && arrived_) post(arrived_);
            known = client.exists();
        }
        // IDLE is ended and restarted every reidleMs so that the server does not drop the
        // connection at its own limit.
        if (since.elapsed() >= timing_.reidleMs) {
            client.idleDone();
            client.idleStart();
            since.restart();
        }
    }
    // Reached only after a stop, so the IDLE is ended and the session logged out.
    try {
        client.idleDone();
        client.logout();
    } catch (const MailError&) {
        // Leaving: what the server says to the goodbye does not matter.
    }
}

}  // namespace mv::mail::imap
