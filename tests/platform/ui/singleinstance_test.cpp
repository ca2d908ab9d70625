#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTest>
#include <signal.h>

#include "app/forms/OLMLmain.h"
#include "gui/Desktop.h"
#include "platform/ui/QtUi.h"
#include "platform/ui/SingleInstance.h"
#include "support/Process.h"
#include "support/TestEnv.h"

using namespace mv;
using test::TestEnv;

namespace {

// Runs a second start's claim on its own thread, as another process would.
bool claimFromAnotherThread(const QString& name, const QStringList& args) {
    bool primary = true;
    QThread* t = QThread::create([&] {
        ui::SingleInstance second(name);
        primary = second.claim(args);
    });
    t->start();
    while (!t->wait(10)) QCoreApplication::processEvents();
    delete t;
    return primary;
}

}  // namespace

TEST(SingleInstance, SecondStartHandsOverItsArgumentsAndEnds) {
    TestEnv env;
    const QString name = "mailvane-test-" + QString::number(QCoreApplication::applicationPid());
    ui::SingleInstance first(name);
    ASSERT_TRUE(first.claim({}));
    QSignalSpy spy(&first, &ui::SingleInstance::secondStart);

    QStringList args;
    for (int i = 0; i < 12; ++i) args << QString("arg%1").arg(i);
    args[0] = QString(400, 'x');
    EXPECT_FALSE(claimFromAnotherThread(name, args));
    ASSERT_TRUE(spy.count() == 1 || spy.wait(3000));
    const QStringList handed = spy.at(0).at(0).toStringList();
    ASSERT_EQ(handed.size(), 10);
    EXPECT_EQ(handed[0], QString(300, 'x'));
    EXPECT_EQ(handed[9], "arg9");

    // The running instance restores its window and brings it to the front.
    ui::QtUi qtui(env.programFolder() + "help/mailvane.html");
    Desktop desktop(env.app(), qtui);
    Tfrmmain& w = desktop.window;
    w.showMinimized();
    QObject::connect(&first, &ui::SingleInstance::secondStart, &w, &Tfrmmain::bringToFront);
    EXPECT_FALSE(claimFromAnotherThread(name, {"/DEBUG"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(w.windowState() & Qt::WindowMinimized); }, 3000));
    EXPECT_TRUE(w.isVisible());
}

TEST(SingleInstance, StaleSocketOfACrashedInstanceIsTakenOver) {
    TestEnv env;
    const QString name = "mailvane-stale-" + QString::number(QCoreApplication::applicationPid());
    ui::SingleInstance probe(name);
    // A socket file that nobody listens on, as a killed instance leaves it.
    const QString path = QDir::tempPath() + "/" + probe.serverName();
    TestEnv::writeFile(path, "");
    ui::SingleInstance first(name);
    EXPECT_TRUE(first.claim({}));
    EXPECT_FALSE(claimFromAnotherThread(name, {}));
}

// Two real starts of the program: the second ends at once, before it touches the database
// (the first waits at the question whether to create one, which the second would also ask).
TEST(SingleInstance, RealSecondStartEndsBeforeTheDatabase) {
    TestEnv env;
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert("TMPDIR", env.root());  // the guard's socket and lock live here, away from other runs
    pe.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(pe);
    first.start(test::programPath("mailvane"), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const QString socketPath = env.root() + QFileInfo(test::programPath("mailvane")).fileName() + "-" +
                               QString::number(getuid()) + ".instance";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socketPath); }, 20000));

    const auto second = test::runProgram("mailvane", {"/DEBUG", "extra"}, {}, 20000, pe);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(env.programFolder() + "mailist.dat"));

    // Killed, it leaves its socket behind; the next start becomes the running instance.
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished(5000);
    QProcess third;
    third.setProcessEnvironment(pe);
    third.start(test::programPath("mailvane"), {});
    ASSERT_TRUE(third.waitForStarted(10000));
    EXPECT_FALSE(third.waitForFinished(3000));  // still running: it did not hand over to a dead socket
    const auto fourth = test::runProgram("mailvane", {}, {}, 20000, pe);
    EXPECT_TRUE(fourth.finished);
    EXPECT_EQ(fourth.exitCode, 0);
    third.kill();
    third.waitForFinished(5000);
}
