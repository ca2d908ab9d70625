// The IDLE watch of a folder: a message delivered to the watched folder is reported on the
// receiver's thread, a server without IDLE ends the watch with the reason, and a stop ends it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include "Dovecot.h"
#include "MailTestSupport.h"
#include "platform/mail/imap/FolderWatch.h"

using namespace mv::mail::imap;
namespace mt = mv::test::mail;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool eventually(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer limit(ms);
    while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

WatchTarget target(const QString& url, const QString& user, const QByteArray& secret, const QString& folder) {
    WatchTarget t;
    t.server = ServerConfig{url, mt::TestCa::get().caFile, 20};
    t.user = user;
    t.secret = [secret](bool) { return secret; };
    t.folder = folder;
    return t;
}

}  // namespace

// Messages that arrive while the watch is on are reported, on the receiver's thread; those that
// were there before it started are not; nothing is reported after the watch stops.
TEST(FolderWatch, ReportsArrivalsInTheWatchedFolderOnly) {
    mt::Dovecot dovecot;
    ASSERT_TRUE(dovecot.started()) << dovecot.error().toStdString();
    const QString folder = QStringLiteral("Lists/Anfragen");
    dovecot.deliver(folder, "From: a@example.org\nSubject: subscribe\n\nold\n");

    QObject receiver;
    int arrived = 0;
    QStringList why;
    Qt::HANDLE seenOn = nullptr;
    FolderWatch::Timing fast;
    fast.sliceMs = 50;
    FolderWatch watch(target(dovecot.url(true), mt::Dovecot::user(), mt::Dovecot::password(), folder), &receiver,
                      [&] {
                          ++arrived;
                          seenOn = QThread::currentThreadId();
                      },
                      [&](const QString& w, bool) { why << w; }, fast);
    watch.start();
    // The old message is not news, however long the watch has been on.
    eventually([&] { return arrived > 0 || !why.isEmpty(); }, 2000);
    EXPECT_EQ(arrived, 0);

    dovecot.deliver(QString(), "From: b@example.org\nSubject: elsewhere\n\nx\n");  // the inbox
    EXPECT_FALSE(eventually([&] { return arrived > 0; }, 1000));
    // A message that came before the watch reached IDLE is in its first count; the next one is news.
    for (int i = 0; i < 20 && arrived == 0; ++i) {
        dovecot.deliver(folder, "From: c@example.org\nSubject: subscribe\n\nnew\n");
        eventually([&] { return arrived > 0; }, 1000);
    }
    ASSERT_GT(arrived, 0) << why.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(seenOn, QThread::currentThreadId());
    EXPECT_TRUE(why.isEmpty()) << why.join(QLatin1Char('\n')).toStdString();

    watch.stop();
    EXPECT_FALSE(watch.running());
    const int before = arrived;
    dovecot.deliver(folder, "From: d@example.org\nSubject: subscribe\n\nlater\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, before);
}

// A server without IDLE ends the watch with a reason that names it; one that refuses the sign-in
// is tried once more at once, then reported as a failure worth a later try.
TEST(FolderWatch, WithoutIdleOrSignInTheWatchSaysWhy) {
    struct Case {
        QString caps;
        QByteArray password;
        const char* expected;
        bool final;
    };
    for (const Case& c : {Case{QStringLiteral("IMAP4rev1"), "secret", "offers no IDLE", true},
                          Case{QStringLiteral("IMAP4rev1 IDLE"), "wrong", "LOGIN", false}}) {
        SCOPED_TRACE(c.caps.toStdString() + " " + c.password.toStdString());
        mt::FakeImap fake(true, {QStringLiteral("--caps"), c.caps, QStringLiteral("--user"), QStringLiteral("alice"),
                                 QStringLiteral("--password"), QStringLiteral("secret")});
        ASSERT_TRUE(fake.started());
        QObject receiver;
        QString why;
        bool final = false;
        int arrived = 0;
        FolderWatch::Timing fast;
        fast.sliceMs = 50;
        FolderWatch watch(target(fake.url(), QStringLiteral("alice"), c.password, QStringLiteral("INBOX")), &receiver,
                          [&] { ++arrived; },
                          [&](const QString& w, bool f) {
                              why = w;
                              final = f;
                          },
                          fast);
        watch.start();
        ASSERT_TRUE(eventually([&] { return !why.isEmpty(); }));
        EXPECT_NE(why.indexOf(QLatin1String(c.expected)), -1) << why.toStdString();
        EXPECT_NE(why.indexOf(QStringLiteral("127.0.0.1")) + why.indexOf(QStringLiteral("localhost")), -2)
            << why.toStdString();
        EXPECT_EQ(final, c.final);
        EXPECT_EQ(arrived, 0);
        if (!c.final) {
            const qsizetype logins = fake.log().filter(QStringLiteral("LOGIN")).size();
            EXPECT_EQ(logins, 2) << fake.log().join(QLatin1Char('\n')).toStdString();
        }
    }
}
