// Confirmed subscriptions inside one program: the tokens (their form, where a message carries
// them), the fields of the texts, and whole checks on a clock the test moves, for requests that
// lapse and answers that come from automatic responders.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QRegularExpression>
#include <QSet>

#include "app/App.h"
#include "mailbox/Confirmation.h"
#include "mailbox/MailboxCheck.h"
#include "platform/Clock.h"
#include "platform/engine/Sqlite.h"
#include "platform/mail/MailNamespace.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

TEST(ConfirmationToken, CarriesA128BitRandomNumberInHex) {
    const QRegularExpression form(QStringLiteral("^MVC-[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString t = newConfirmationToken();
        EXPECT_TRUE(form.match(t).hasMatch()) << t.toStdString();
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 1000);
}

TEST(ConfirmationToken, FoundOnTheSubjectAndUnquotedLinesOnly) {
    const QString hex = QStringLiteral("0123456789abcdef0123456789ABCDEF");
    const QString t = QStringLiteral("MVC-0123456789abcdef0123456789abcdef");
    const struct {
        QStringList lines;  // line 0 the subject
        QStringList found;
    } cases[] = {
        {{QStringLiteral("Re: Please confirm ") + QStringLiteral("mvc-") + hex}, {t}},
        {{QStringLiteral("hello"), QStringLiteral("> MVC-") + hex, QStringLiteral("   >MVC-") + hex}, {}},
        {{QStringLiteral("hello"), QStringLiteral("  MVC-") + hex + QStringLiteral(".")}, {t}},
        // A quote sign first on the subject is no quote.
        {{QStringLiteral("> MVC-") + hex}, {t}},
        // Part of a longer word or number: no token.
        {{QStringLiteral("xMVC-") + hex, QStringLiteral("MVC-") + hex + QStringLiteral("0"),
          QStringLiteral("MVC-") + hex.left(31)},
         {}},
        // Each once, in order.
        {{QStringLiteral("MVC-") + hex, QStringLiteral("[MVC-") + QString(32, QLatin1Char('1')) +
                                            QStringLiteral("] MVC-") + hex},
         {t, QStringLiteral("MVC-") + QString(32, QLatin1Char('1'))}},
        {{QString(), QString()}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(confirmationTokens(c.lines), c.found) << c.lines.join('|').toStdString();
}

TEST(ConfirmationToken, FieldsAreFilledOnceWithoutReadingTheirValues) {
    engine::Entry e;
    e.Item = QStringLiteral("frank@example.com");
    e.Category = QStringLiteral("%TOKEN%");
    EXPECT_EQ(confirmationFields(QStringLiteral("%ADDRESS% to %CATEGORY% in %DAYS% days: %TOKEN% %token% %NONE%"),
                                 QStringLiteral("MVC-1"), e, 7),
              QStringLiteral("frank@example.com to %TOKEN% in 7 days: MVC-1 %token% %NONE%"));
}

// Whole checks on the program's clock.
class Confirm : public ::testing::Test {
protected:
    test::TestEnv env;
    App& app = env.appWithTable();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The mail layer keeps the clock it was made with.
    std::shared_ptr<const Clock> systemClock = app.ctx.clock;
    QString requests;
    int next = 0;

    void SetUp() override {
        app.ctx.clock = clock;
        app.settings.MailingListGroup = QStringLiteral("Requests");
        app.settings.ConfirmSubscriptions = true;
        requests = mail::Namespace::open(app.mail).Folders().Item(1).Folders().Add(QStringLiteral("Requests")).maildirPath();
    }
    void put(const QString& from, const QString& subject, const QByteArray& extraHeaders = {}) {
        ++next;
        test::TestEnv::writeFile(requests + QStringLiteral("/new/%1.M%2P1.test").arg(1700000000 + next).arg(next),
                                 "From: " + from.toUtf8() + "\r\nTo: list@example.net\r\nSubject: " + subject.toUtf8() +
                                     "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n" + extraHeaders + "\r\nHello\r\n");
    }
    QStringList check() {
        const int before = app.log.size();
        MailboxCheck check(app.processing, app.addressCache, app.mail);
        EXPECT_FALSE(check.run({true, false}).failed);
        return app.log.lines().mid(before);
    }
    // The token of the one confirmation message in the Outbox, which is emptied.
    QString takeToken() {
        const mail::Namespace ns = mail::Namespace::open(app.mail);
        const mail::ItemList items = ns.outbox().Items();
        QString token;
        for (int i = 1; i <= items.Count(); ++i) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("MVC-[0-9a-f]{32}")).match(items.Item(i).subject());
            if (m.hasMatch()) token = m.captured();
        }
        for (int i = items.Count(); i >= 1; --i) items.Item(i).Delete();
        return token;
    }
    int entries() const { return int(app.data.tblML.indexes().size()); }
    qint64 pendingRows() const {
        return app.data.tblML.connection().queryInt(QStringLiteral("SELECT count(*) FROM pending_confirmations"));
    }
};

// A request lapses after ConfirmDays: a reply on the last day confirms; one a day later only
// leaves a log line, and the check that met it has dropped the lapsed request.
TEST_F(Confirm, RequestsLapseAfterTheirDays) {
    app.settings.ConfirmDays = 3;
    for (const int days : {3, 4}) {
        put(QStringLiteral("ann@example.com"), QStringLiteral("subscribe news"));
        check();
        const QString token = takeToken();
        ASSERT_FALSE(token.isEmpty());
        // The first round's request, confirmed, is still within its days.
        EXPECT_EQ(pendingRows(), days == 3 ? 1 : 2);
        clock->advanceMs(days * 24LL * 3600 * 1000);
        put(QStringLiteral("ann@example.com"), QStringLiteral("Re: ") + token);
        const QStringList log = check();
        if (days == 3) {
            EXPECT_EQ(entries(), 1);
            EXPECT_TRUE(log.first().startsWith(QStringLiteral("Confirmation received from ann@example.com")));
            // Used, it stays until it lapses too.
            EXPECT_EQ(pendingRows(), 1);
            app.data.tblML.remove(app.data.tblML.indexes().front());
        } else {
            EXPECT_EQ(entries(), 0);
            EXPECT_EQ(log, QStringList{QStringLiteral("Confirmation from ann@example.com not applied: its token is not "
                                                      "known (mistyped, or its request has lapsed)")});
            EXPECT_EQ(pendingRows(), 0);
        }
    }
}

// A responder that quotes the subject does not confirm; the owner still can.
TEST_F(Confirm, AnAutomaticAnswerDoesNotConfirm) {
    put(QStringLiteral("ann@example.com"), QStringLiteral("subscribe news"));
    check();
    const QString token = takeToken();
    put(QStringLiteral("ann@example.com"), QStringLiteral("Out of office: ") + token, "Auto-Submitted: auto-replied\r\n");
    QStringList log = check();
    ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Confirmation from ann@example.com not applied: it came in an automatic "
                                                 "message (")))
        << log[0].toStdString();
    EXPECT_EQ(entries(), 0);
    put(QStringLiteral("ann@example.com"), QStringLiteral("Re: ") + token);
    check();
    EXPECT_EQ(entries(), 1);
}

}  // namespace
}  // namespace mv
