// The mail client's objects over a store on an IMAP server: a throw-away Dovecot for the folder
// tree, reading, marking and removing, and a fake server for a connection dropped mid-fetch and
// a server without UIDPLUS.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "Dovecot.h"
#include "MailTestSupport.h"
#include "platform/Clock.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/imap/ImapClient.h"
#include "support/TestEnv.h"

using namespace mv::mail;
namespace mt = mv::test::mail;

namespace {

QString imapProfile(const QString& url, const QString& user = mt::Dovecot::user(),
                    const QByteArray& password = mt::Dovecot::password()) {
    return QStringLiteral("[Store]\nName=Mailbox\nURL=%1\nUser=%2\nPasswordCommand=printf '%s\\n' '%3'\nCAFile=%4\n")
        .arg(url, user, QString::fromUtf8(password), mt::TestCa::get().caFile);
}

struct ImapRun {
    mv::test::TestEnv env;
    mv::ManualClock clock;
    std::unique_ptr<MailSystem> system;
    QStringList notices;
    explicit ImapRun(const QString& profile) {
        mt::writeProfile(env.configFolder(), profile);
        system = std::make_unique<MailSystem>(env.programFolder(), env.configFolder(), clock);
        system->setNotices([this](const QString& n) { notices << n; });
    }
    Namespace ns() const { return Namespace::open(*system); }
};

// The folders below f, depth first, as "path<TAB>unread".
QStringList tree(const Folder& f) {
    QStringList out;
    const FolderList sub = f.Folders();
    for (int i = 1; i <= sub.Count(); ++i) {
        const Folder c = sub.Item(i);
        out << QStringLiteral("%1\t%2").arg(c.path()).arg(c.UnReadItemCount());
        out += tree(c);
    }
    return out;
}

// The flags of every message of a folder, by a connection of the test's own.
QStringList flagsOn(const mt::Dovecot& server, const QString& folder) {
    imap::ImapClient c(imap::ServerConfig{server.url(true), mt::TestCa::get().caFile, 20});
    c.connect();
    c.login(mt::Dovecot::user(), mt::Dovecot::password());
    c.examine(folder);
    QStringList out;
    c.uidFetch(c.uidSearch(), [&](imap::FetchedMessage& m) {
        QStringList flags;
        for (const QByteArray& f : m.flags) flags << QString::fromLatin1(f);
        flags.sort();
        out << QString::fromUtf8(m.body.left(m.body.indexOf('\r'))) + QLatin1Char(' ') + flags.join(QLatin1Char(','));
    });
    return out;
}

}  // namespace

TEST(ImapStore, FoldersItemsMarkingAndRemovalOnARealServer) {
    mt::Dovecot server;
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    const QString requests = QStringLiteral("Lists/Anfr\u00e4gen");
    for (const char* s : {"one", "two", "three"})
        server.deliver(requests, "Subject: " + QByteArray(s) + "\r\nFrom: Ann <ann@example.org>\r\n\r\nbody " + s + "\r\n");
    server.deliver(QStringLiteral("Gr\u00fc\u00dfe"), "Subject: hi\r\n\r\nx\r\n");
    server.deliver(QString(), "Subject: inbox\r\n\r\nx\r\n");

    for (const bool implicitTls : {true, false}) {
        ImapRun run(imapProfile(server.url(implicitTls)));
        const Namespace ns = run.ns();
        const Folder store = ns.Folders().Item(1);
        EXPECT_EQ(store.Name(), QStringLiteral("Mailbox"));
        EXPECT_EQ(tree(store), (QStringList{QStringLiteral("Mailbox/Inbox\t1"), QStringLiteral("Mailbox/Gr\u00fc\u00dfe\t1"),
                                            QStringLiteral("Mailbox/Lists\t0"),
                                            QStringLiteral("Mailbox/Lists/Anfr\u00e4gen\t3")}))
            << implicitTls;
    }

    ImapRun run(imapProfile(server.url(true)));
    const Namespace ns = run.ns();
    const Folder folder = ns.Folders().Item(1).Folders().Item(QStringLiteral("Lists")).Folders().Item(
        QStringLiteral("anfr\u00e4gen"));
    const ItemList items = folder.Items();
    ASSERT_EQ(items.Count(), 3);
    MailItem first = items.Item(1), second = items.Item(2), third = items.Item(3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^imap:\\d+:\\d+$")).match(first.EntryID()).hasMatch())
        << first.EntryID().toStdString();
    EXPECT_EQ(first.subject(), QStringLiteral("one"));
    EXPECT_EQ(third.sendername(), QStringLiteral("Ann"));
    EXPECT_EQ(second.source(9), QByteArray("Subject: "));
    // Reading changed nothing; marking sets \Seen, a removal takes that message alone.
    EXPECT_EQ(flagsOn(server, requests), (QStringList{QStringLiteral("Subject: one "), QStringLiteral("Subject: two "),
                                                      QStringLiteral("Subject: three ")}));
    first.setUnRead(false);
    EXPECT_FALSE(first.UnRead());
    {
        // Another program marks a message for deletion without expunging it: it stays.
        imap::ImapClient other(imap::ServerConfig{server.url(true), mt::TestCa::get().caFile, 20});
        other.connect();
        other.login(mt::Dovecot::user(), mt::Dovecot::password());
        other.select(requests);
        other.uidStoreFlag({other.uidSearch("SUBJECT three").value(0)}, "\\Deleted");
    }
    second.Delete();
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(flagsOn(server, requests), (QStringList{QStringLiteral("Subject: one \\Seen"),
                                                      QStringLiteral("Subject: three \\Deleted")}));
    // A new folder by CREATE; the CDO session's look-up by EntryID finds a message anywhere.
    const Folder made = ns.Folders().Item(1).Folders().Add(QStringLiteral("Neu \u00e9t\u00e9"));
    EXPECT_EQ(made.path(), QStringLiteral("Mailbox/Neu \u00e9t\u00e9"));
    EXPECT_EQ(Namespace::open(*run.system).Folders().Item(1).Folders().Item(QStringLiteral("Neu \u00e9t\u00e9")).Items().Count(), 0);
    const std::optional<QByteArray> found = ns.findMessage(first.EntryID());
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->startsWith("Subject: one"));
    EXPECT_FALSE(ns.findMessage(QStringLiteral("imap:1:1")).has_value());
}

// The fake server closes the connection in the middle of every UID FETCH: the store opens it
// again once, then gives up with the server's name and what happened.
TEST(ImapStore, AConnectionDroppedMidFetchIsOpenedAgainOnceThenFailsClearly) {
    mt::FakeImap fake(true, {QStringLiteral("--caps"), QStringLiteral("IMAP4rev1 UIDPLUS"), QStringLiteral("--user"),
                             QStringLiteral("u"), QStringLiteral("--password"), QStringLiteral("pw")});
    ASSERT_TRUE(fake.started());
    ImapRun run(imapProfile(fake.url(), QStringLiteral("u"), "pw"));
    const ItemList items = run.ns().Folders().Item(1).Folders().Add(QStringLiteral("R")).Items();
    ASSERT_EQ(items.Count(), 2);
    try {
        (void)items.Item(2).subject();
        FAIL() << "read a message from a server that hangs up";
    } catch (const MailError& e) {
        EXPECT_TRUE(e.message().contains(fake.url().mid(8))) << e.message().toStdString();
    }
    EXPECT_EQ(fake.log().filter(QRegularExpression(QStringLiteral("^\\S+ LOGIN "))).size(), 2);
    EXPECT_EQ(fake.log().filter(QRegularExpression(QStringLiteral("^\\S+ UID FETCH "))).size(), 2);
}

// Without UIDPLUS a message cannot be expunged alone: it is marked as read and left flagged for
// deletion (no bare EXPUNGE), and the run's notices say so.
TEST(ImapStore, WithoutUidPlusARemovalMarksAndSaysSo) {
    mt::FakeImap fake(true, {QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--password"),
                             QStringLiteral("pw")});
    ASSERT_TRUE(fake.started());
    ImapRun run(imapProfile(fake.url(), QStringLiteral("u"), "pw"));
    const ItemList items = run.ns().Folders().Item(1).Folders().Add(QStringLiteral("R")).Items();
    ASSERT_EQ(items.Count(), 2);
    items.Item(2).Delete();
    const QStringList log = fake.log();
    EXPECT_EQ(log.filter(QStringLiteral("EXPUNGE")), QStringList());
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("UID STORE 2 \\+FLAGS.SILENT \\(\\\\(Seen|Deleted)\\)"))).size(), 2)
        << log.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(run.notices.size(), 1);
    EXPECT_TRUE(run.notices[0].contains(QStringLiteral("UIDPLUS"))) << run.notices[0].toStdString();
}

// An OAuth2 access token lasts an hour or so: one the server refuses is asked of the token helper
// again, once, and the store goes on; a helper that still gives a refused token fails clearly.
TEST(ImapStore, ARefusedAccessTokenIsRenewedOnce) {
    mt::FakeImap fake(true, {QStringLiteral("--caps"), QStringLiteral("IMAP4rev1 UIDPLUS AUTH=XOAUTH2"),
                             QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--token"),
                             QStringLiteral("fresh")});
    ASSERT_TRUE(fake.started());
    mv::test::TestEnv scratch;
    const QString counter = scratch.root() + QStringLiteral("runs");
    // The helper's first token has expired; the ones after are fresh.
    const QString helper = QStringLiteral("[ -e '%1' ] && echo fresh || { touch '%1'; echo expired; }").arg(counter);
    ImapRun run(QStringLiteral("[Store]\nName=Mailbox\nURL=%1\nUser=u\nAuth=xoauth2\nPasswordCommand=%2\nCAFile=%3\n")
                    .arg(fake.url(), helper, mt::TestCa::get().caFile));
    EXPECT_EQ(run.ns().Folders().Item(1).Folders().Add(QStringLiteral("R")).Items().Count(), 2);
    const QStringList tries = fake.log().filter(QStringLiteral("XOAUTH2 \""));
    ASSERT_EQ(tries.size(), 2) << fake.log().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(tries[0].contains(QStringLiteral("Bearer expired")));
    EXPECT_TRUE(tries[1].contains(QStringLiteral("Bearer fresh")));

    ImapRun stale(QStringLiteral("[Store]\nName=Mailbox\nURL=%1\nUser=u\nAuth=xoauth2\nPasswordCommand=echo old\n"
                                 "CAFile=%2\n")
                      .arg(fake.url(), mt::TestCa::get().caFile));
    try {
        (void)stale.ns().Folders().Item(1).Folders().Count();
        FAIL() << "signed in with a refused token";
    } catch (const MailError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("XOAUTH2"))) << e.message().toStdString();
    }
}
