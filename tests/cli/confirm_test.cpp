// Confirmed subscriptions through mailvane-cli check, run as the real program: a subscribe
// request asks the address to be added for confirmation (a message in the Outbox whose subject
// carries the token), and a later message from that address with the token adds the entry as
// the request asked. Each check is a new process, so every step also shows that the pending
// requests survive a restart.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QDir>
#include <QRegularExpression>

#include "cli/CliFixture.h"
#include "platform/Clock.h"
#include "platform/engine/Postgres.h"
#include "platform/engine/Sqlite.h"
#include "platform/mail/MailNamespace.h"
#include "platform/mail/MailSystem.h"
#include "support/PgServer.h"

namespace mv {
namespace {

QByteArray mail(const QString& from, const QString& subject, const QString& body = QString()) {
    return "From: " + from.toUtf8() + "\r\nTo: list@example.net\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\n" + body.toUtf8() + "\r\n";
}

struct Sent {
    QString to, subject, body;
};

class CliConfirm : public test::CliFixture {
protected:
    QString requests;
    int next = 0;

    void SetUp() override {
        CliFixture::SetUp();
        settings("ConfirmSubscriptions=true\nSendAcknowledgement=true\n");
        const SystemClock clock;
        mail::MailSystem system(env.programFolder(), env.configFolder(), clock);
        const mail::Namespace ns = mail::Namespace::open(system);
        requests = ns.Folders().Item(1).Folders().Add(QStringLiteral("MVMailingList")).maildirPath();
    }
    void settings(const QByteArray& lines) {
        QDir().mkpath(env.configFolder());
        test::TestEnv::writeFile(env.configFolder() + QStringLiteral("HKEY_LOCAL_MACHINE.ini"),
                                 "[SOFTWARE\\Ombrix\\Mailvane]\n" + lines);
    }
    void put(const QByteArray& bytes) {
        ++next;
        test::TestEnv::writeFile(requests + QStringLiteral("/new/%1.M%2P7.test").arg(1700000000 + next).arg(next),
                                 bytes);
    }
    int inFolder() const {
        return int(QDir(requests + QStringLiteral("/new")).entryList(QDir::Files).size() +
                   QDir(requests + QStringLiteral("/cur")).entryList(QDir::Files).size());
    }
    // One check; its pass line.
    QString check() {
        const test::CliResult r = cli({QStringLiteral("check")});
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        return r.out;
    }
    // The messages in the Outbox (read by the mail layer), emptied afterwards.
    std::vector<Sent> takeOutbox() {
        const SystemClock clock;
        mail::MailSystem system(env.programFolder(), env.configFolder(), clock);
        const mail::Namespace ns = mail::Namespace::open(system);
        const mail::ItemList items = ns.outbox().Items();
        std::vector<Sent> out;
        for (int i = 1; i <= items.Count(); ++i) {
            const mail::MailItem m = items.Item(i);
            out.push_back({m.RECIPIENTs().Item(1).Address(), m.subject(), m.body()});
        }
        QDir(env.programFolder() + QStringLiteral("Mail/Outbox")).removeRecursively();
        return out;
    }
    QStringList logSince(qsizetype& seen) {
        const QStringList all = QString::fromUtf8(test::TestEnv::readFile(env.programFolder() + QStringLiteral("log.txt")))
                                    .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const QStringList added = all.mid(seen);
        seen = all.size();
        return added;
    }
    QStringList items() {
        QStringList out;
        for (const QString& e : entries()) out << e.section(QLatin1Char('/'), 0, 1);
        return out;
    }
    // Asks for frank's subscription to sports (the request sent by someone else) and gives the
    // token of the confirmation message.
    QString requestFrank() {
        put(mail(QStringLiteral("Ann <ann@example.com>"), QStringLiteral("join \"frank@example.com\" sports")));
        check();
        const std::vector<Sent> sent = takeOutbox();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return {};
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("MVC-[0-9a-f]{32}")).match(sent[0].subject);
        EXPECT_TRUE(m.hasMatch()) << sent[0].subject.toStdString();
        return m.captured();
    }
};

// The whole way: the request sends the files' texts with the token and category, adds nothing;
// a reply whose subject carries the token adds the entry and acknowledges it; the same reply
// again only leaves a log line.
class CliConfirmWholeWay : public CliConfirm {
protected:
    void wholeWay();
};

TEST_F(CliConfirmWholeWay, ARequestIsConfirmedByAReplyFromTheAddress) {
    wholeWay();
}

// The same with the list on a server: the requests wait in its database.
TEST_F(CliConfirmWholeWay, ARequestIsConfirmedByAReplyFromTheAddressOnAServerList) {
    MV_REQUIRE_PG(pg);
    location = pg->newDatabase();
    engine::EntryTable::create(location);
    wholeWay();
}

void CliConfirmWholeWay::wholeWay() {
    test::TestEnv::writeFile(env.programFolder() + QStringLiteral("ConfirmSubject.txt"),
                             "Join %CATEGORY%? %TOKEN%\r\n");
    test::TestEnv::writeFile(env.programFolder() + QStringLiteral("ConfirmText.txt"),
                             "Someone asked to add %ADDRESS% to %CATEGORY%.\r\nValid for %DAYS% days.\r\n");
    qsizetype seen = 0;
    put(mail(QStringLiteral("Ann <ann@example.com>"), QStringLiteral("join \"frank@example.com\" sports")));
    EXPECT_EQ(check(), QStringLiteral("Personal Folders/MVMailingList\t1\t1\n"));
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(inFolder(), 0);
    std::vector<Sent> sent = takeOutbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, QStringLiteral("frank@example.com"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Join sports\\? (MVC-[0-9a-f]{32})$")).match(sent[0].subject);
    ASSERT_TRUE(m.hasMatch()) << sent[0].subject.toStdString();
    const QString token = m.captured(1);
    EXPECT_EQ(sent[0].body, QStringLiteral("Someone asked to add frank@example.com to sports.\r\nValid for 7 days.\r\n"));
    QStringList log = logSince(seen);
    // The message's line first, then insertentry's line (written as the call ends).
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2), QStringLiteral("Successful send of Confirmation e-mail to frank@example.com"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ADD frank@example.com sports \\[Changed enacted by e-mail sent .* by "
                                                  "ann@example.com\\] -> Confirmation requested \\(reference [0-9a-f]{8}\\)$"))
                    .match(log.last())
                    .hasMatch())
        << log.join(QLatin1Char('\n')).toStdString();
    // Neither the token nor anything that confirms is kept in the clear.
    EXPECT_FALSE(
        test::TestEnv::readFile(env.programFolder() + QStringLiteral("log.txt")).contains(token.toUtf8()));
    if (location.isEmpty()) {
        EXPECT_FALSE(test::TestEnv::readFile(env.dbFolder() + QStringLiteral("mailist.dat"))
                         .contains(token.mid(4).toUtf8()));
    } else {
        engine::PgConnection db(location);
        EXPECT_EQ(db.queryInt(QStringLiteral("SELECT count(*) FROM pending_confirmations")), 1);
        EXPECT_EQ(db.queryInt(
                      QStringLiteral("SELECT count(*) FROM pending_confirmations WHERE strpos(concat_ws('|', "
                                     "token_digest, item, category, name, salutation, comments), $1) > 0"),
                      engine::PgParams().text(token.mid(4))),
                  0);
    }

    // Letter case of the sender does not matter.
    const QByteArray reply = mail(QStringLiteral("Frank <Frank@Example.com>"), QStringLiteral("Re: Join sports? ") + token,
                                  QStringLiteral("Yes please.\r\n> Someone asked to add frank@example.com to sports."));
    put(reply);
    EXPECT_EQ(check(), QStringLiteral("Personal Folders/MVMailingList\t1\t1\n"));
    EXPECT_EQ(items(), QStringList{QStringLiteral("frank@example.com/sports")});
    EXPECT_EQ(inFolder(), 0);
    sent = takeOutbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, QStringLiteral("frank@example.com"));
    EXPECT_EQ(sent[0].subject, QStringLiteral("Mailing List Changes"));
    EXPECT_TRUE(sent[0].body.contains(QStringLiteral("was sucessfully added to the Mailing list, sports.")));
    log = logSince(seen);
    ASSERT_EQ(log.size(), 3) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Confirmation received from Frank@Example.com (reference ")));
    EXPECT_EQ(log[1], QStringLiteral("Successful send of Acknowledgement e-mail to frank@example.com"));
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("ADD frank@example.com sports [Changed enacted by e-mail sent ")));
    EXPECT_TRUE(log[2].endsWith(QStringLiteral("by ann@example.com] -> Entered Successfully")));

    // Used: one log line, nothing else; the message leaves the folder like a handled one.
    put(reply);
    EXPECT_EQ(check(), QStringLiteral("Personal Folders/MVMailingList\t1\t1\n"));
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(takeOutbox().empty());
    log = logSince(seen);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Confirmation from Frank@Example.com not applied: its request "
                                                  "\\(reference [0-9a-f]{8}\\) was confirmed already$"))
                    .match(log[0])
                    .hasMatch())
        << log[0].toStdString();
    EXPECT_EQ(inFolder(), 0);
}

// Where the token may stand: the subject or an unquoted line of the text, not a quoted line.
// Tokens that do not confirm (wrong, another sender's) leave one log line and consume nothing.
TEST_F(CliConfirm, TheTokenCountsOnlyFromTheAddressAndOutsideQuotes) {
    const QString token = requestFrank();
    ASSERT_FALSE(token.isEmpty());
    const QString other = QStringLiteral("MVC-") + QString(32, QLatin1Char('0'));
    const struct {
        const char* from;
        QString subject, body;
        int left;          // messages left in the folder afterwards
        QString logLine;   // the one line logged (a prefix); empty: none
    } refused[] = {
        // Only quoted: no answer at all, the message stays like any other chatter.
        {"frank@example.com", "Re: hello", "Sure.\r\n> " + token + "\r\n  >> " + token, 1, QString()},
        {"frank@example.com", "Re: Please confirm " + other, "", 0,
         "Confirmation from frank@example.com not applied: its token is not known (mistyped, or its request has lapsed)"},
        {"mallory@example.com", "Re: Please confirm " + token, "", 0,
         "Confirmation from mallory@example.com not applied: its request (reference "},
    };
    qsizetype seen = 0;
    logSince(seen);
    for (const auto& c : refused) {
        QDir(requests + QStringLiteral("/new")).removeRecursively();
        QDir().mkpath(requests + QStringLiteral("/new"));
        put(mail(QString::fromLatin1(c.from), c.subject, c.body));
        check();
        EXPECT_TRUE(entries().isEmpty()) << c.from;
        EXPECT_TRUE(takeOutbox().empty());
        EXPECT_EQ(inFolder(), c.left) << c.subject.toStdString();
        const QStringList log = logSince(seen);
        if (c.logLine.isEmpty()) {
            EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(log.size(), 1) << log.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(log[0].startsWith(c.logLine)) << log[0].toStdString();
        }
    }
    QDir(requests + QStringLiteral("/new")).removeRecursively();
    QDir().mkpath(requests + QStringLiteral("/new"));
    // Frank's token on an unquoted line of a message with another subject still confirms.
    put(mail(QStringLiteral("frank@example.com"), QStringLiteral("my code"), QStringLiteral("Here it is:\r\n  ") + token));
    check();
    EXPECT_EQ(items(), QStringList{QStringLiteral("frank@example.com/sports")});
}

// What the rules refuse today is refused before anything is sent; removals stay immediate.
TEST_F(CliConfirm, RefusalsAndRemovalsAreAsBefore) {
    test::TestEnv::writeFile(env.programFolder() + QStringLiteral("never.txt"), "blocked@example.com\r\n");
    seed({QStringLiteral("member@example.com"), QStringLiteral("leaver@example.com")}, QStringLiteral("news"));
    put(mail(QStringLiteral("member@example.com"), QStringLiteral("subscribe news")));
    put(mail(QStringLiteral("blocked@example.com"), QStringLiteral("subscribe news")));
    put(mail(QStringLiteral("ann@example.com"), QStringLiteral("subscribe bad..address@example.com news")));
    put(mail(QStringLiteral("leaver@example.com"), QStringLiteral("unsubscribe news")));
    qsizetype seen = 0;
    EXPECT_EQ(check(), QStringLiteral("Personal Folders/MVMailingList\t4\t4\n"));
    EXPECT_EQ(items(), QStringList{QStringLiteral("member@example.com/news")});
    const QString log = logSince(seen).join(QLatin1Char('\n'));
    for (const char* line : {"ADD member@example.com news [", "-> Entry already exists!",
                             "ADD blocked@example.com news [", "-> Not Added: E-mail Address disallowed by rule!",
                             "ADD bad..address@example.com news [", "-> Not Added: Invalid E-mail Address!",
                             "REMOVE leaver@example.com news [", "-> Entry successfully deleted!"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Confirmation"))) << log.toStdString();
    // Only the acknowledgements of today: already contained and removed.
    QStringList subjects;
    for (const Sent& s : takeOutbox()) subjects << s.to + QLatin1Char(' ') + s.subject;
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("leaver@example.com Mailing List Changes"),
                                     QStringLiteral("member@example.com Mailing List Changes")}));
}

// With the setting off, a request adds at once and the table file gains no table.
TEST_F(CliConfirm, OffAddsAtOnceAsBefore) {
    settings("SendAcknowledgement=true\n");
    put(mail(QStringLiteral("Ann <ann@example.com>"), QStringLiteral("join \"frank@example.com\" sports")));
    check();
    EXPECT_EQ(items(), QStringList{QStringLiteral("frank@example.com/sports")});
    const std::vector<Sent> sent = takeOutbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subject, QStringLiteral("Mailing List Changes"));
    engine::Connection db(env.dbFolder() + QStringLiteral("mailist.dat"), SQLITE_OPEN_READONLY);
    EXPECT_EQ(db.queryInt(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'pending_confirmations'")), 0);
}

}  // namespace
}  // namespace mv
