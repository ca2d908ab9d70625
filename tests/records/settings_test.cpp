#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

#include "records/SettingsStore.h"
#include "support/TestEnv.h"

using namespace mv;
using test::TestEnv;

namespace {

QString lmFile(const TestEnv& env) { return env.configFolder() + "HKEY_LOCAL_MACHINE.ini"; }

void writeValues(const TestEnv& env, const QByteArray& lines) {
    TestEnv::writeFile(lmFile(env), "[SOFTWARE\\Ombrix\\Mailvane]\r\n" + lines);
}

Settings loaded(TestEnv& env, const RuleLists& lists = {}) {
    Settings s;
    loadSettingsValues(env.configFolder(), s, lists, env.scripted);
    return s;
}

}  // namespace

TEST(Settings, FreshRegistryGivesTheDefaults) {
    TestEnv env;
    const Settings s = loaded(env);
    EXPECT_TRUE(env.scripted.boxes().empty());
    EXPECT_EQ(s.MailingListGroup, "MVMailingList");
    EXPECT_EQ(s.RootFolder, "Personal Folders");
    EXPECT_EQ(s.GetSenderMethod, 1);
    EXPECT_TRUE(s.ScanAllEmailLines);
    EXPECT_FALSE(s.ProcessAsUnread);
    EXPECT_TRUE(s.allowfromaddressasentry);
    EXPECT_FALSE(s.FailedMail);
    EXPECT_EQ(s.AutoScanDelayedTime, 60);
    EXPECT_TRUE(s.Except);
    EXPECT_TRUE(s.MultipleCategorySupport);
    EXPECT_FALSE(s.RestrictCategories);
    EXPECT_EQ(s.defaultcategory, "Default");
    EXPECT_EQ(s.AlternativeCategory, "Default");
    EXPECT_TRUE(s.UpdateCommentsWhenEntryExists);
    EXPECT_TRUE(s.GuessSalutation);
    EXPECT_TRUE(s.DefaultNoUserSend);
    EXPECT_TRUE(s.BounceMaxOn);
    EXPECT_EQ(s.bounceThreshold(), 10);
    EXPECT_EQ(s.AcknowledgementSubject, "Mailing List Changes");
    EXPECT_EQ(s.SendCount, 500);
    EXPECT_EQ(s.StaggerDelay, 0);
    EXPECT_TRUE(s.UseExternalMAPI);
    EXPECT_TRUE(s.AlwaysResolveAddresses);
    EXPECT_TRUE(s.AddSignaturePrior);
    EXPECT_EQ(s.ForwardToWhom, "Subject");
    EXPECT_TRUE(s.LoadAllRecords);
    EXPECT_TRUE(s.ShowGroupPanel);
    EXPECT_FALSE(s.AllowEditing);
    EXPECT_EQ(s.logLimit(), 10000);
}

TEST(Settings, StoredFormsAreReadByTheirRules) {
    TestEnv env;
    writeValues(env,
                "FailedMail=tRuE\r\n"          // any letter case
                "Except=1\r\n"                 // neither true nor false: the default
                "ProcessAsUnread=FALSE\r\n"
                "LogLimit=0\r\n"               // a limit of 0 lines, switched on
                "BounceMax=-3\r\n"             // off, and the dialog shows 10
                "SendCount =12x\r\n"           // not an integer: the default
                "AutoScanDelayedTime= 15\r\n"  // not an integer either
                "RestrictCategories=true\r\n"  // forced off: the category list is empty
                "ForwardToWhom=email\r\n"
                "GetSenderMethod=7\r\n"
                "RootFolder=\r\n"
                "AcknowledgementSubject=\r\n"
                "defaultcategory=\r\n"
                "AlternativeCategory=\r\n");
    const Settings s = loaded(env);
    EXPECT_TRUE(env.scripted.boxes().empty());
    EXPECT_TRUE(s.FailedMail);
    EXPECT_TRUE(s.Except);
    EXPECT_FALSE(s.ProcessAsUnread);
    EXPECT_TRUE(s.LogLimitOn);
    EXPECT_EQ(s.logLimit(), 0);
    EXPECT_FALSE(s.BounceMaxOn);
    EXPECT_EQ(s.BounceMax, 10);
    EXPECT_EQ(s.bounceThreshold(), 0);
    EXPECT_EQ(s.SendCount, 500);
    EXPECT_EQ(s.AutoScanDelayedTime, 60);
    EXPECT_FALSE(s.RestrictCategories);
    EXPECT_EQ(s.ForwardToWhom, "Email");
    EXPECT_EQ(s.GetSenderMethod, 1);
    EXPECT_EQ(s.RootFolder, "Personal Folders");
    EXPECT_EQ(s.AcknowledgementSubject, "Mailing List Changes");
    EXPECT_EQ(s.defaultcategory, "Default");
    EXPECT_EQ(s.AlternativeCategory, "Default");

    // With a category list, RestrictCategories stands; an empty alternative takes the default category.
    writeValues(env, "RestrictCategories=TRUE\r\ndefaultcategory=news\r\nLogLimit=-1\r\nBounceMax=3\r\n");
    RuleLists lists;
    lists.cats.setItems({"news"});
    const Settings t = loaded(env, lists);
    EXPECT_TRUE(t.RestrictCategories);
    EXPECT_EQ(t.AlternativeCategory, "news");
    EXPECT_FALSE(t.LogLimitOn);
    EXPECT_EQ(t.LogLimit, 10000);
    EXPECT_EQ(t.bounceThreshold(), 3);
}

// A number the options dialog could never set reads as the default, like one that is no number:
// a recipient count of 0 would send nothing, a negative period would scan without pause.
TEST(Settings, NumbersOutsideTheirRangeReadAsTheDefault) {
    struct Case {
        const char* stored;
        int Settings::*field;
        int expected;
    };
    const Case cases[] = {
        {"SendCount =0", &Settings::SendCount, 500},
        {"SendCount =10000000", &Settings::SendCount, 500},
        {"SendCount =-1", &Settings::SendCount, 500},
        {"SendCount =1", &Settings::SendCount, 1},
        {"SendCount =99999", &Settings::SendCount, 99999},
        {"AutoScanDelayedTime=-5", &Settings::AutoScanDelayedTime, 60},
        {"AutoScanDelayedTime=0", &Settings::AutoScanDelayedTime, 60},
        {"AutoScanDelayedTime=1001", &Settings::AutoScanDelayedTime, 60},
        {"AutoScanDelayedTime=1000", &Settings::AutoScanDelayedTime, 1000},
        {"GetSenderMethod=-1", &Settings::GetSenderMethod, 1},
        {"GetSenderMethod=0", &Settings::GetSenderMethod, 0},
        {"StaggerDelay=-5", &Settings::StaggerDelay, 0},
        {"StaggerDelay=5", &Settings::StaggerDelay, 5},
        // Thresholds have no upper bound: a large one only removes later.
        {"BounceMax=5000", &Settings::BounceMax, 5000},
        {"LogLimit=2000000", &Settings::LogLimit, 2000000},
        // A request that lapses at once could never be confirmed.
        {"ConfirmDays=0", &Settings::ConfirmDays, 7},
        {"ConfirmDays=-3", &Settings::ConfirmDays, 7},
        {"ConfirmDays=1", &Settings::ConfirmDays, 1},
        {"ConfirmDays=30", &Settings::ConfirmDays, 30},
    };
    for (const Case& c : cases) {
        TestEnv env;
        writeValues(env, QByteArray(c.stored) + "\r\n");
        EXPECT_EQ(loaded(env).*c.field, c.expected) << c.stored;
    }
}

// The table of values is the one list: every field of the record that is stored has a row, each
// name once, and what a row writes reads back into the same field.
TEST(Settings, TableRowsWriteAndReadTheirOwnField) {
    QSet<QString> names;
    for (const SettingInfo& v : kSettings) {
        EXPECT_FALSE(names.contains(QLatin1String(v.name))) << v.name;
        names.insert(QLatin1String(v.name));
        EXPECT_EQ(findSetting(QLatin1String(v.name)), &v);
    }
    EXPECT_TRUE(names.contains("SendCount "));
    EXPECT_FALSE(findSetting("SendCount"));

    Settings changed;
    changed.MailingListGroup = "Requests";
    changed.GetSenderMethod = 2;
    changed.SendCount = 7;
    changed.BounceMaxOn = true;
    changed.BounceMax = 4;
    changed.LogLimitOn = false;
    changed.ForwardToWhom = "All";
    changed.DBExclusive = false;
    changed.AlternativeCategory = "other";
    changed.ConfirmSubscriptions = true;
    changed.ConfirmDays = 3;
    for (const SettingInfo& v : kSettings) {
        Settings s;
        const QString stored = storedForm(v, changed);
        applyStored(v, s, &stored);
        EXPECT_EQ(storedForm(v, s), stored) << v.name;
    }
}

TEST(Settings, ShowGroupPanelIsReadOnlyInCachedMode) {
    TestEnv env;
    writeValues(env, "LoadAllRecords=False\r\nShowGroupPanel=False\r\n");
    bool cached = true;
    bool editing = true;
    Settings s;
    loadSettingsValues(env.configFolder(), s, {}, env.scripted, {[&](bool on) { cached = on; }, [&](bool on) { editing = on; }});
    EXPECT_FALSE(cached);
    EXPECT_FALSE(editing);
    EXPECT_TRUE(s.ShowGroupPanel);  // kept: not read with LoadAllRecords off
}

TEST(Settings, KeyThatCannotBeOpenedKeepsTheInitialValues) {
    TestEnv env;
    QDir().mkpath(lmFile(env));  // a folder where the file should be
    const Settings s = loaded(env);
    EXPECT_EQ(env.scripted.texts(), QStringList{"Error encountered opening your registry file"});
    const Settings initial;
    EXPECT_EQ(s, initial);
    EXPECT_TRUE(s.FailedMail);
    EXPECT_FALSE(s.LoadAllRecords);
    EXPECT_TRUE(s.MailingListGroup.isEmpty());
}

TEST(Settings, GarbageFileCannotBeOpened) {
    TestEnv env;
    TestEnv::writeFile(lmFile(env), QByteArray("MZ\x90\x00\x03\x00binary", 12));
    loaded(env);
    EXPECT_EQ(env.scripted.texts(), QStringList{"Error encountered opening your registry file"});
}

// Lines before the first key are the operator's: the values after them are read, and a save keeps
// them, the hand-written sections and the values it does not know, in their order.
TEST(Settings, HandWrittenLinesAndUnknownValuesSurviveASave) {
    struct Case {
        QByteArray file;
        int sendCount;
    };
    const std::vector<Case> cases = {
        {"; notes of the operator\r\n\r\n[SOFTWARE\\Ombrix\\Mailvane]\r\nSendCount =3\r\nMine=keep me\r\n", 3},
        {"\n[Hand written]\nx=1\n[SOFTWARE\\Ombrix\\Mailvane]\nSendCount =7\nMine=keep me\n", 7},
        {"text without any key, not \xe9 UTF-8\r\n", 500},
    };
    for (const Case& c : cases) {
        TestEnv env;
        TestEnv::writeFile(lmFile(env), c.file);
        Settings s = loaded(env);
        EXPECT_TRUE(env.scripted.texts().isEmpty()) << env.scripted.texts().join("|").toStdString();
        EXPECT_EQ(s.SendCount, c.sendCount);
        s.SendCount = 42;
        saveSettingsValues(env.configFolder(), s, env.programFolder(), env.scripted);
        const QByteArray after = TestEnv::readFile(lmFile(env));
        EXPECT_TRUE(after.contains("SendCount =42\n")) << after.constData();
        // Every line of the hand-written file is still there, in its order.
        qsizetype at = 0;
        for (QByteArray line : c.file.split('\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith("SendCount")) continue;
            at = after.indexOf(line, at);
            EXPECT_GE(at, 0) << line.constData() << " lost from\n" << after.constData();
        }
        EXPECT_EQ(loaded(env).SendCount, 42);
    }
}

TEST(Settings, ValueOfAnotherTypeStopsTheLoadingThere) {
    TestEnv env;
    // SendCount is read after BounceMax and before MultipleCategorySupport.
    writeValues(env, "BounceMax=4\r\nSendCount \r\nMultipleCategorySupport=False\r\n");
    const Settings s = loaded(env);
    EXPECT_EQ(env.scripted.texts(), QStringList{"Error encountered loading user settings from registry!"});
    EXPECT_EQ(s.bounceThreshold(), 4);          // read before the failure
    EXPECT_FALSE(s.MultipleCategorySupport);    // not read: keeps its initial value (off)
    EXPECT_EQ(s.SendCount, 500);
}

TEST(Settings, WritingToAKeyThatCannotBeOpened) {
    TestEnv env;
    QDir().rmdir(env.configFolder());
    TestEnv::writeFile(env.root() + "config", "a file where the folder should be");
    Settings s;
    saveSettingsValues(env.configFolder(), s, env.programFolder(), env.scripted);
    EXPECT_EQ(env.scripted.texts(), QStringList{"Registry Update Failed, using defaults"});
}

TEST(Settings, DBPathOfTheProgramFolderIsStoredAsPercent) {
    TestEnv env;
    Settings s;
    s.DBPath = "/opt/mailvane/";
    saveSettingsValues(env.configFolder(), s, "/opt/mailvane/", env.scripted);
    EXPECT_EQ(s.DBPath, "%");
    s.DBPath = "/opt/Mailvane/";  // letter case counts
    saveSettingsValues(env.configFolder(), s, "/opt/mailvane/", env.scripted);
    EXPECT_EQ(s.DBPath, "/opt/Mailvane/");
    EXPECT_TRUE(TestEnv::readFile(lmFile(env)).contains("DBPath=/opt/Mailvane/\n"));
}
