/*
 * Runs mailvane-cli in separate processes against a test environment's registry file and checks
 * the settings listing it prints. The first test seeds the HKEY_LOCAL_MACHINE ini with values,
 * then prints them, writes them back with --write and prints again in a fresh process, expecting
 * the same output each time. The second test makes the registry file impossible to open and checks
 * the warning, the exit code and the default values still printed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "support/Process.h"
#include "support/TestEnv.h"

using mv::test::TestEnv;
namespace test = mv::test;

namespace {

// The ini file that holds the HKEY_LOCAL_MACHINE hive inside the environment's config folder.
QString lmFile(const TestEnv& env) { return env.configFolder() + "HKEY_LOCAL_MACHINE.ini"; }

void writeValues(const TestEnv& env, const QByteArray& lines) {
    // Replaces the whole file, so every value sits under the one settings section header, with
    // CRLF line ends as the seed lines use.
    TestEnv::writeFile(lmFile(env), "[SOFTWARE\\Ombrix\\Mailvane]\r\n" + lines);
}

}  // namespace

// Every value written by OK is read back unchanged by the next run (a fresh process).
TEST(CliSettings, EveryValueSurvivesARoundTripThroughTheCli) {
    TestEnv env;
    // The keys keep their odd casing and spacing, such as "SendCount " with a space before the
    // equals sign and "Dear " with a trailing space, so the listing can be checked for keeping
    // them exactly.
    writeValues(env,
                "MailingListGroup=Lists, requests\r\nRootFolder=<Root>\r\nGetSenderMethod=3\r\n"
                "ScanAllEmailLines=False\r\nProcessAsUnread=true\r\nallowfromaddressasentry=False\r\n"
                "FailedMail=true\r\nAutoScanStartUp=true\r\nAutoScanDelayed=true\r\nAutoScanDelayedTime=90\r\n"
                "Except=False\r\nMultipleCategorySupport=False\r\nWrongCategoryIsError=true\r\n"
                "AlternativeCategory=other\r\ndefaultcategory=main\r\nUpdateCommentsWhenEntryExists=False\r\n"
                "GuessSalutation=False\r\nDefaultNoUserSend=False\r\nBounceMax=7\r\nSendAcknowledgement=true\r\n"
                "AcknowledgementSubject=Your list; changed\r\nSendCount =1\r\nDefaultToAddress=list@example.org\r\n"
                "Acknowledge=true\r\nStaggerDelay=0\r\nUseExternalMAPI=False\r\nAlwaysResolveAddresses=False\r\n"
                "AddSignaturePrior=False\r\nDefaultSalutation=Dear \r\nDefaultSalutationFieldIsName=true\r\n"
                "UserSending=true\r\nUserSendingFolder=Inbox\\Members\r\nForwardAll=true\r\nForwardToWhom=All\r\n"
                "CheckUser=true\r\nLoadAllRecords=False\r\nShowGroupPanel=true\r\nAllowEditing=true\r\n"
                "LogLimit=250\r\nnewbackupfilename=true\r\nDBPath=/srv/lists/\r\nStrictChangeDetection=true\r\n"
                "DBExclusive=False\r\nReadDeliveryReports=true\r\nAddListUnsubscribe=true\r\nVerpReturnPath=true\r\n"
                "ConfirmSubscriptions=true\r\nConfirmDays=14\r\n");
    const auto first = test::runProgram("mailvane-cli", {"settings"});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    // The --write run must also print a listing, because its output is compared with the first
    // one.
    const auto written = test::runProgram("mailvane-cli", {"settings", "--write"});
    ASSERT_EQ(written.exitCode, 0) << written.err.constData();
    const auto again = test::runProgram("mailvane-cli", {"settings"});
    // Identical output shows that --write neither changes nor drops a value while it writes.
    EXPECT_EQ(first.out, written.out);
    // A third process reads only what --write stored, so equal output means every value made the
    // round trip.
    EXPECT_EQ(first.out, again.out);
    // The listing uses LF line ends, though the seed file uses CRLF.
    EXPECT_TRUE(first.out.startsWith("MailingListGroup=Lists, requests\nRootFolder=<Root>\nGetSenderMethod=3\n"))
        << first.out.constData();
    EXPECT_TRUE(first.out.contains("\nSendCount =1\n"));
    EXPECT_TRUE(first.out.contains("\nDefaultSalutation=Dear \n"));
    // ReadDeliveryReports and the values after it come after DBExclusive in the seed, but the
    // listing ends with DBExclusive, so the program prints in its own order rather than file
    // order.
    EXPECT_TRUE(first.out.endsWith("DBPath=/srv/lists/\nStrictChangeDetection=true\nDBExclusive=False\n"));
    // 49 lines, one more than the 48 values seeded, so the listing includes one line that is not
    // among them.
    EXPECT_EQ(first.out.count('\n'), 49);
    EXPECT_TRUE(first.out.contains("\nReadDeliveryReports=true\n"));
    EXPECT_TRUE(first.out.contains(
        "\nAddListUnsubscribe=true\nVerpReturnPath=true\nConfirmSubscriptions=true\nConfirmDays=14\n"));
    // --write also writes the nine list files.
    for (const char* f : {"addstr.txt", "remstr.txt", "except.txt", "never.txt", "failed.txt", "cats.txt",
                          "signature.txt", "AckHeader.txt", "AckFooter.txt"})
        EXPECT_TRUE(QFile::exists(env.programFolder() + f)) << f;
}

TEST(CliSettings, CliReportsARegistryThatCannotBeRead) {
    TestEnv env;
    // A directory created at the ini file's path cannot be opened as a file, which forces the read
    // error.
    QDir().mkpath(lmFile(env));
    const auto r = test::runProgram("mailvane-cli", {"settings"});
    // The exit code is 1 on the read error, yet the listing below is still printed.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "warning: Error encountered opening your registry file\n");
    // With nothing read, the defaults appear: an empty MailingListGroup and the RootFolder
    // "Personal Folders".
    EXPECT_TRUE(r.out.startsWith("MailingListGroup=\nRootFolder=Personal Folders\n")) << r.out.constData();
}
