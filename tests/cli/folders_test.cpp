// mailvane-cli folders, run as a process on a store made on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/mail/MailTestSupport.h"
#include "support/TestEnv.h"

namespace mt = mv::test::mail;

namespace {

// Exit code and both output streams of one run, decoded as UTF-8.
struct CliRun {
    int code;
    QString out, err;
};

// Runs the built mailvane-cli directly, with MAILVANE_HOME and MAILVANE_CONFIG pointing at the
// test's own folders; the exit code and output are read after waiting up to 60000 ms.
CliRun runCli(const mv::test::TestEnv& env, const QStringList& args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("MAILVANE_HOME"), env.programFolder());
    e.insert(QStringLiteral("MAILVANE_CONFIG"), env.configFolder());
    p.setProcessEnvironment(e);
    // CTest's environment does not always reach the test (several ENVIRONMENT values are split
    // by test discovery), so the build folder known at build time stands in.
    p.start(qEnvironmentVariable("MAILVANE_BUILD_DIR", QStringLiteral(MAIL_BUILD_DIR)) +
                QStringLiteral("/src/mailvane-cli"),
            args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(MailCliFolders, ListsTheNamespaceDepthFirst) {
    mv::test::TestEnv env;
    const QString work = env.root() + QStringLiteral("work");
    const QString mail = env.programFolder() + QStringLiteral("Mail");
    // Two stores: "Personal Folders" has the relative root "Mail", which the messages below show
    // is found under the program folder, and "Work" has an absolute root.
    mt::writeProfile(env.configFolder(), QStringLiteral("[Store]\nName=Personal Folders\nRoot=Mail\n"
                                                        "[Store 2]\nName=Work\nRoot=%1\n")
                                             .arg(work));
    // A message counts as unread unless its name carries the S flag. 2.b:2,S is read, while 3.c:2,
    // in cur is still unread, so MVMailingList shows 2 and 1, and Archive shows 1 and 1.
    mt::putMessage(mail + QStringLiteral("/MVMailingList"), QStringLiteral("new"), QStringLiteral("1.a"),
                   mt::message(QStringLiteral("a")));
    mt::putMessage(mail + QStringLiteral("/MVMailingList"), QStringLiteral("cur"), QStringLiteral("2.b:2,S"),
                   mt::message(QStringLiteral("b")));
    mt::putMessage(mail + QStringLiteral("/MVMailingList/Archive"), QStringLiteral("cur"),
                   QStringLiteral("3.c:2,"), mt::message(QStringLiteral("c")));
    QDir().mkpath(mail + QStringLiteral("/Contacts"));
    // A folder holding a vCard file is listed with a trailing "*".
    QFile::copy(mt::dataPath(QStringLiteral("contacts.vcf")), mail + QStringLiteral("/Contacts/all.vcf"));
    // Messages placed straight in the Work root appear as "Work/Inbox". The dotted folder name
    // nests a child under "Lists", and "Lists" itself, with no messages, shows 0 and 0.
    mt::putMessage(work, QStringLiteral("new"), QStringLiteral("4.d"), mt::message(QStringLiteral("d")));
    mt::putMessage(work + QStringLiteral("/.Lists.Gr&APwA3w-e"), QStringLiteral("new"), QStringLiteral("5.e"),
                   mt::message(QStringLiteral("e")));

    const CliRun r = runCli(env, {QStringLiteral("folders")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Personal Folders\t0\t0\n"
                                    "Personal Folders/Contacts*\t3\t0\n"
                                    "Personal Folders/MVMailingList\t2\t1\n"
                                    "Personal Folders/MVMailingList/Archive\t1\t1\n"
                                    "Work\t0\t0\n"
                                    "Work/Inbox\t1\t1\n"
                                    "Work/Lists\t0\t0\n"
                                    "Work/Lists/Grüße\t1\t1\n"));

    // An extra argument is a usage error with 2. A store in the profile with no Root fails with 1,
    // prints nothing on standard output, and gives an error naming the keys it needs.
    EXPECT_EQ(runCli(env, {QStringLiteral("folders"), QStringLiteral("extra")}).code, 2);
    mt::writeProfile(env.configFolder(), QStringLiteral("[Store]\nName=Broken\n"));
    const CliRun bad = runCli(env, {QStringLiteral("folders")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.contains(QLatin1String("needs a Name and a Root")));
}

// With no profile written, the run creates the Mail folder under the program folder and lists only
// an empty "Personal Folders".
TEST(MailCliFolders, WithoutAProfileTheDefaultStoreIsMadeAndListed) {
    mv::test::TestEnv env;
    const CliRun r = runCli(env, {QStringLiteral("folders")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Personal Folders\t0\t0\n"));
    EXPECT_TRUE(QDir(env.programFolder() + QStringLiteral("Mail")).exists());
}
