// Harvesting addresses from a real Maildir tree: the field choices, the sender look-up methods,
// addresses in the text, contacts with several addresses, the folder tree and its failures.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QDir>

#include "app/App.h"
#include "mailbox/Harvest.h"
#include "platform/mail/MailNamespace.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

// Builds a minimal message where only the Date header's day changes, padded to two digits (day 1
// gives "01", day 12 gives "12"); the headers come before the blank line that ends the header
// block, and the body comes after it.
QByteArray message(const QByteArray& headers, const QByteArray& body = {}, int day = 1) {
    return "Subject: hello\r\nDate: Mon, " + QByteArray::number(day).rightJustified(2, '0') +
           " Jan 2024 10:00:00 +0000\r\n" + headers + "\r\n" + body + "\r\n";
}

// Each harvest call opens its own namespace from app.mail instead of reusing ns, which stays for
// the folder-tree calls. progress collects every progress callback as "message pos/max", so the
// tests can check the steps a harvest reports.
class Harvest : public ::testing::Test {
protected:
    test::TestEnv env;
    App& app = env.app();
    std::optional<mail::Namespace> ns;
    QStringList progress;

    void SetUp() override {
        app.settings.Except = true;
        ns.emplace(mail::Namespace::open(app.mail));
    }
    QString mailRoot() const { return env.programFolder() + QStringLiteral("Mail/"); }
    // The static counter is shared by every test in the process, so each file name is unique
    // across tests; %1 puts 1700000000 + n into the name twice. All three Maildir subfolders are
    // made so the folder is a valid Maildir, and the message is written unread into new.
    void put(const QString& folder, const QByteArray& bytes) {
        static int n = 0;
        ++n;
        for (const char* sub : {"/cur", "/new", "/tmp"}) QDir().mkpath(mailRoot() + folder + QLatin1String(sub));
        test::TestEnv::writeFile(mailRoot() + folder + QStringLiteral("/new/%1.M%1P1.test").arg(1700000000 + n), bytes);
    }
    // A contacts folder is a plain directory holding one all.vcf of concatenated vCards, with no
    // Maildir subfolders.
    void contacts(const QString& folder, const QByteArray& cards) {
        QDir().mkpath(mailRoot() + folder);
        test::TestEnv::writeFile(mailRoot() + folder + QStringLiteral("/all.vcf"), cards);
    }
    // Returns the sorted harvest, or nullopt where the harvest stops, as the last test shows.
    // Callers that pass no fields get whatever a default HarvestFields selects.
    std::optional<QStringList> harvest(const QStringList& path, FolderKind kind, HarvestFields fields = {}) {
        mail::Namespace fresh = mail::Namespace::open(app.mail);
        HarvestContext ctx{app.settings, app.lists, env.scripted, fresh,
                           [this](const QString& m, int pos, int max) {
                               progress << QStringLiteral("%1 %2/%3").arg(m).arg(pos).arg(max);
                           }};
        return harvestAddresses(ctx, path, kind, fields);
    }
};

TEST_F(Harvest, FieldChoicesGiveOneSortedListWithoutCaseDuplicates) {
    put(QStringLiteral("Archive"),
        message("From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>, zed@example.com\r\nCc: carol@example.com\r\n",
                "Write to <dave@example.com>, or mailto:erin@example.com\r\nnot an address: x@y", 1));
    // Met first (the walk goes from the last message down), so its letter case stays.
    put(QStringLiteral("Archive"),
        message("From: ANN@Example.com\r\nTo: BOB@example.com\r\n",
                "frank@mial.example.com and " + QByteArray(60, 'a') + "@example.com dave@example.com", 2));

    // If a case fails, its message prints the three field flags in the order from, recipients,
    // body.
    struct Case {
        HarvestFields fields;
        QStringList expected;
    };
    // The expected lists are sorted without regard to case ("BOB" before "carol" before "zed"),
    // and each address keeps one spelling. Recipients cover both To and Cc, and the body cases
    // take the bracketed and mailto forms but not "x@y".
    const Case cases[] = {
        {{true, false, false}, {QStringLiteral("ANN@Example.com")}},
        {{false, true, false},
         {QStringLiteral("BOB@example.com"), QStringLiteral("carol@example.com"), QStringLiteral("zed@example.com")}},
        {{false, false, true}, {QStringLiteral("dave@example.com"), QStringLiteral("erin@example.com")}},
        {{true, true, true},
         {QStringLiteral("ANN@Example.com"), QStringLiteral("BOB@example.com"), QStringLiteral("carol@example.com"),
          QStringLiteral("dave@example.com"), QStringLiteral("erin@example.com"), QStringLiteral("zed@example.com")}},
    };
    for (const Case& c : cases) {
        // progress is cleared for each case, so every harvest must report exactly two steps, 0/2
        // then 1/2, one per message. The folder is shown by its stored name Archive even though
        // the path asks for "archive".
        progress.clear();
        EXPECT_EQ(harvest({QStringLiteral("archive")}, FolderKind::Messages, c.fields), c.expected)
            << c.fields.from << c.fields.recipients << c.fields.body;
        EXPECT_EQ(progress, (QStringList{QStringLiteral("Scanning Entries from Archive 0/2"),
                                         QStringLiteral("Scanning Entries from Archive 1/2")}));
    }
    // The success path raises no dialog box at all.
    EXPECT_TRUE(env.scripted.boxes().empty());
}

TEST_F(Harvest, SenderMethodsAndTheirAtRule) {
    // Three senders: Ann has a Reply-To with an address, Bob has a Reply-To with no "@", and carol
    // has a bare From with no display name.
    put(QStringLiteral("In"), message("From: Ann <ann@example.com>\r\nReply-To: replies@example.com\r\n", {}, 1));
    put(QStringLiteral("In"), message("From: Bob <bob@example.com>\r\nReply-To: localpart\r\n", {}, 2));
    put(QStringLiteral("In"), message("From: carol@example.com\r\n", {}, 3));
    struct Case {
        int method;
        QStringList expected;
    };
    const Case cases[] = {
        // The display name counts only when it holds "@".
        {0, {QStringLiteral("carol@example.com")}},
        // The reply's recipient is taken as it is; the reply recipients need an "@" after the first character.
        {1, {QStringLiteral("carol@example.com"), QStringLiteral("localpart"), QStringLiteral("replies@example.com")}},
        {2, {QStringLiteral("replies@example.com")}},
        {3, {QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com")}},
    };
    for (const Case& c : cases) {
        // The method is read from settings on each harvest. The next check confirms that the
        // harvest leaves the setting as it found it.
        app.settings.GetSenderMethod = c.method;
        EXPECT_EQ(harvest({QStringLiteral("In")}, FolderKind::Messages), c.expected) << c.method;
        EXPECT_EQ(app.settings.GetSenderMethod, c.method);
    }
    EXPECT_TRUE(env.scripted.boxes().empty());
}

TEST_F(Harvest, ContactsFoldersAndTheTree) {
    contacts(QStringLiteral("Contacts"),
             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Grace\r\nEMAIL:grace@example.mil\r\nEMAIL:g@home.example\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nobody\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alan\r\nEMAIL:alan@example.org\r\nEND:VCARD\r\n");
    // A contacts folder nested inside a message folder; it must be found through the tree, not by
    // name alone.
    contacts(QStringLiteral("Archive/People"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nEMAIL:ada@example.org\r\nEND:VCARD\r\n");
    put(QStringLiteral("Archive"), message("From: ann@example.com\r\n"));

    // Contacts folders carry a trailing "*" in their node text, as the checks below show. Message
    // folders do not.
    const std::vector<FolderNode> tree = harvestFolderTree(app.settings, *ns, env.scripted);
    QStringList texts;
    // Walks the tree depth first and builds slash-joined display paths, so a nested node is
    // matched as "Archive/People*".
    std::function<void(const std::vector<FolderNode>&, const QString&)> walk = [&](const auto& nodes, const QString& at) {
        for (const FolderNode& n : nodes) {
            texts << at + n.text();
            walk(n.children, at + n.text() + QLatin1Char('/'));
        }
    };
    walk(tree, QString());
    EXPECT_TRUE(texts.contains(QStringLiteral("Contacts*")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Archive/People*")));
    EXPECT_EQ(firstContactsFolder(tree), QStringLiteral("Contacts"));
    // The first segment "archive" still finds "Archive", so kindOfFolder matches names without
    // regard to case.
    EXPECT_EQ(kindOfFolder(tree, {QStringLiteral("archive"), QStringLiteral("People")}), FolderKind::Contacts);
    EXPECT_EQ(kindOfFolder(tree, {QStringLiteral("Archive")}), FolderKind::Messages);
    // folderPath drops the trailing "*" from each segment, which turns a displayed path back into
    // a folder path.
    EXPECT_EQ(folderPath({QStringLiteral("Archive"), QStringLiteral("People*")}),
              (QStringList{QStringLiteral("Archive"), QStringLiteral("People")}));

    // A contact with two addresses gives both; one without any gives none.
    EXPECT_EQ(harvest({QStringLiteral("Contacts")}, FolderKind::Contacts),
              (QStringList{QStringLiteral("alan@example.org"), QStringLiteral("g@home.example"),
                           QStringLiteral("grace@example.mil")}));
    EXPECT_EQ(harvest({QStringLiteral("Archive"), QStringLiteral("People")}, FolderKind::Contacts),
              QStringList{QStringLiteral("ada@example.org")});

    // Only a top-level contacts folder is found by name alone.
    QDir(mailRoot() + QStringLiteral("Contacts")).removeRecursively();
    // The tree is rebuilt from a newly opened namespace, so it reflects the deleted folder;
    // Archive/People still exists, yet no name comes back.
    EXPECT_TRUE(firstContactsFolder(harvestFolderTree(app.settings, mail::Namespace::open(app.mail), env.scripted))
                    .isEmpty());
}

TEST_F(Harvest, AFolderThatCannotBeOpenedStopsTheHarvest) {
    put(QStringLiteral("Archive"), message("From: ann@example.com\r\n"));
    // When the last segment is missing, the harvest returns nullopt and shows one message naming
    // only that segment.
    EXPECT_EQ(harvest({QStringLiteral("Archive"), QStringLiteral("Missing")}, FolderKind::Messages), std::nullopt);
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("The folder, Missing, could not be opened")});

    // Recorded texts are cleared so the next checks count only new messages.
    env.scripted.clear();
    // A root folder that does not exist makes the harvest report the root error first and then
    // fail on its first segment.
    app.settings.RootFolder = QStringLiteral("Elsewhere");
    EXPECT_EQ(harvest({QStringLiteral("Archive")}, FolderKind::Messages), std::nullopt);
    EXPECT_EQ(env.scripted.texts(),
              (QStringList{QStringLiteral("Error accessing your Outlook Root Folder.  You may need to amend your "
                                          "settings under 'File|Options, Advanced..'"),
                           QStringLiteral("The folder, Archive, could not be opened")}));
    env.scripted.clear();
    // Unlike harvest, harvestFolderTree throws on the bad root, and it shows exactly one message
    // before doing so.
    EXPECT_THROW(harvestFolderTree(app.settings, *ns, env.scripted), std::exception);
    EXPECT_EQ(env.scripted.texts().size(), 1);
}

}  // namespace
}  // namespace mv
