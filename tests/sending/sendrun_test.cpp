// The send run: batches and single messages, salutation and signature, Cancel, the record that
// lets a stopped run continue and a refused recipient be tried again, a server that asks to
// wait, staggered messages; to the Outbox and to a real SMTP server on 127.0.0.1.
#include "sending/SendingFixture.h"

#include <QDir>
#include <QRegularExpression>

#include "platform/Clock.h"
#include "platform/mail/Message.h"
#include "platform/mail/MailTestSupport.h"
#include "sending/SendJournal.h"
#include "sending/SendSession.h"

namespace mv::test {
namespace {

namespace mt = mv::test::mail;

// One message as it left: its To, Bcc and text.
struct Sent {
    QStringList to, bcc;
    QString body, subject;
    QByteArray raw;
};

QStringList addresses(const QList<mv::mail::Mailbox>& boxes) {
    QStringList out;
    for (const auto& b : boxes) out << b.address;
    return out;
}

Sent readSent(const QByteArray& raw) {
    Sent s;
    s.raw = raw;
    const mv::mail::MessageSummary m = mv::mail::parseMessage(raw);
    s.to = addresses(m.to);
    s.body = m.body;
    s.subject = m.subject;
    QByteArray head = raw.left(raw.indexOf("\n\n") < 0 ? raw.size() : raw.indexOf("\n\n"));
    head.replace("\r\n", "\n").replace("\n ", " ").replace("\n\t", " ");
    for (const QByteArray& line : head.split('\n'))
        if (line.startsWith("Bcc:")) s.bcc = addresses(mv::mail::parseAddressList(QString::fromUtf8(line.mid(4))));
    return s;
}

class SendRunTest : public SendingFixture {
protected:
    void SetUp() override {
        SendingFixture::SetUp();
        app->settings.SendCount = 1;
        app->settings.DefaultSalutation.clear();
    }
    // The dialog opened as the main window opens it (with the questions scripted before).
    SendSession& open() {
        session.reset();
        SendSessionContext ctx{app->ctx,
                               app->settings,
                               app->lists,
                               app->data,
                               env.scripted.ui(),
                               app->mail,
                               [this](bool show, qint64 pos, const QString& m, qint64 total) {
                                   if (show && !breakAt.isEmpty() && m.endsWith(breakAt)) {
                                       session->bulk.BitBtn1Click();
                                       breakAt.clear();
                                   }
                                   if (show && pos == 0 && total == 0) waitMessages << m;
                                   app->showprogress(show, pos, m, total);
                               },
                               {},
                               [this](qint64 ms) {
                                   sleeps += ms;
                                   clock.advanceMs(ms);
                               },
                               &clock};
        session = std::make_unique<SendSession>(ctx);
        session->startToList();
        session->FormShow(QString(), false);
        return *session;
    }
    BulkMail::Report send(const QString& text = QStringLiteral("Hello")) {
        session->bulk.composition.subject = QStringLiteral("News");
        session->bulk.composition.text = text + session->bulk.composition.text;
        return session->bulk.Button2Click([this] { return !session->stale || session->recalculate(); });
    }
    // The messages in the Outbox, oldest first.
    QList<Sent> outbox() const {
        QList<Sent> out;
        const QString dir = env.programFolder() + QStringLiteral("Mail/Outbox/");
        QStringList files;
        for (const char* sub : {"new", "cur"})
            for (const QString& f : QDir(dir + sub).entryList(QDir::Files)) files << dir + sub + QLatin1Char('/') + f;
        // In delivery order: the Q number of the unique name counts this process's deliveries.
        const auto counter = [](const QString& path) {
            static const QRegularExpression q(QStringLiteral("Q(\\d+)R"));
            return q.match(QFileInfo(path).fileName()).captured(1).toLongLong();
        };
        std::sort(files.begin(), files.end(),
                  [&](const QString& a, const QString& b) { return counter(a) < counter(b); });
        for (const QString& f : files) out << readSent(TestEnv::readFile(f));
        return out;
    }
    QStringList journal() const {
        return SendJournal(SendJournal::fileIn(env.dbFolder())).dump();
    }
    void entries(int n, const QString& category = QStringLiteral("news")) {
        QStringList lines;
        for (int i = 1; i <= n; ++i) lines << QStringLiteral("m%1@example.org|%2|Member %1|M%1").arg(i).arg(category);
        addEntries(lines);
    }

    ManualClock clock;
    QList<qint64> sleeps;
    QStringList waitMessages;
    QString breakAt;
    std::unique_ptr<SendSession> session;
};

TEST_F(SendRunTest, BatchesOfSendCountGoHiddenToTheOutboxOnBothWays) {
    entries(7);
    for (bool external : {true, false}) {
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
        app->settings.UseExternalMAPI = external;
        app->settings.AlwaysResolveAddresses = !external;
        app->settings.SendCount = 3;
        open();
        const BulkMail::Report r = send();
        EXPECT_TRUE(r.allSent());
        const QList<Sent> sent = outbox();
        ASSERT_EQ(sent.size(), 3);
        QList<qsizetype> sizes;
        for (const Sent& s : sent) sizes << s.bcc.size();
        EXPECT_EQ(sizes, (QList<qsizetype>{3, 3, 1}));
        EXPECT_EQ(sent[0].bcc.first(), QStringLiteral("m1@example.org"));
        EXPECT_EQ(sent[0].body, QStringLiteral("Hello\r\n")) << "the empty signature follows a line break";
        EXPECT_EQ(session->bulk.sendlog,
                  (QStringList{"Commencing send to 7 recipeints", "", "SEND OK", "", "SEND OK", "", "SEND OK", "",
                               "Send to 7 recipients has been completed"}));
        EXPECT_EQ(env.scripted.texts(),
                  QStringList{"Your e-mails to 7 recipients have been sent to your Outlook Outbox."});
        EXPECT_EQ(journal().filter(QStringLiteral("|1|")).size(), 7);
    }
}

TEST_F(SendRunTest, OneMessagePerRecipientCarriesTheDefaultToTheSalutationAndTheSignature) {
    addEntries({QStringLiteral("bob@example.org|news|Bob Brown|Bob"), QStringLiteral("amy@example.org|news||")});
    app->settings.DefaultToAddress = QStringLiteral("owner@example.org");
    app->settings.DefaultSalutation = QStringLiteral("Dear");
    app->lists.signature = QStringList{QStringLiteral("-- "), QStringLiteral("The List")};
    struct Case {
        bool prior;
        int field;
        QStringList bodies;
    };
    const Case cases[] = {
        {false, 0, {"Hello\r\n-- \r\nThe List\r\n", "Dear Bob\r\nHello\r\n-- \r\nThe List\r\n"}},
        {true, 1, {"Hello\r\n-- \r\nThe List\r\n", "Dear Bob Brown\r\nHello\r\n-- \r\nThe List\r\n"}},
    };
    for (const Case& tc : cases) {
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        env.scripted.clear();
        app->settings.AddSignaturePrior = tc.prior;
        app->settings.DefaultSalutationFieldIsName = tc.field == 1;
        SendSession& s = open();
        EXPECT_TRUE(s.bulk.composition.salutationChecked);
        EXPECT_EQ(s.lbTo(), QStringList{"owner@example.org"});
        send();
        EXPECT_EQ(s.bulk.composition.greeting, QStringLiteral("Dear ")) << "the greeting gets its space";
        const QList<Sent> sent = outbox();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[0].to, (QStringList{"owner@example.org", "amy@example.org"}));
        EXPECT_EQ(sent[1].to, (QStringList{"owner@example.org", "bob@example.org"}));
        EXPECT_TRUE(sent[0].bcc.isEmpty());
        EXPECT_EQ((QStringList{sent[0].body, sent[1].body}), tc.bodies);
        EXPECT_EQ(s.lbTo(), QStringList{"owner@example.org"}) << "restored after the run";
    }
}

TEST_F(SendRunTest, ABreakSendsTheOpenBatchOrNotTheRowAndTheNextOpeningContinuesWithTheRest) {
    entries(7);
    const struct {
        int sendCount;
        QString breakAt;
        QList<qsizetype> first;  // recipients per message before the break
        qint64 processed;
    } cases[] = {
        {3, QStringLiteral("m5@example.org"), {3, 2}, 4},
        {1, QStringLiteral("m3@example.org"), {1, 1}, 2},
    };
    for (const auto& tc : cases) {
        QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
        QFile::remove(SendJournal::fileIn(env.dbFolder()));
        env.scripted.clear();
        app->settings.SendCount = tc.sendCount;
        open();
        breakAt = tc.breakAt;
        env.scripted.expect(QStringLiteral("Really want to break?"), ui::Answer::Yes);
        const BulkMail::Report r = send();
        EXPECT_EQ(r.end, BulkMail::End::Stopped);
        EXPECT_EQ(r.processed, tc.processed);
        QList<qsizetype> sizes;
        QStringList got;
        for (const Sent& s : outbox()) {
            sizes << qMax(s.bcc.size(), s.to.size());
            got += s.bcc + s.to;
        }
        EXPECT_EQ(sizes, tc.first);
        EXPECT_TRUE(env.scripted.texts().last().startsWith(
            QStringLiteral("Your e-mails to %1 recipients have been sent to your Outlook Outbox. ").arg(tc.processed)));

        // The next opening offers the rest; nobody gets the message twice.
        env.scripted.expect(QStringLiteral("was stopped after"), ui::Answer::Yes);
        SendSession& s = open();
        EXPECT_EQ(s.offer, BulkMail::Offer::Continue);
        EXPECT_EQ(s.bulk.composition.subject, QStringLiteral("News"));
        EXPECT_TRUE(s.bulk.Button2Click([] { return false; }).allSent()) << "no calculation when continuing";
        got.clear();
        for (const Sent& m : outbox()) got += m.bcc + m.to;
        got.sort();
        EXPECT_EQ(got, (QStringList{"m1@example.org", "m2@example.org", "m3@example.org", "m4@example.org",
                                    "m5@example.org", "m6@example.org", "m7@example.org"}));
        EXPECT_TRUE(env.scripted.scriptDone());
    }
}

TEST_F(SendRunTest, RefusedRecipientsAreNamedNeverCalledSentAndOfferedASecondTry) {
    mt::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    mt::writeProfile(env.configFolder(), QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\n"
                                                        "URL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=20\n")
                                             .arg(sink.port()));
    addEntries({QStringLiteral("a@example.org|news"), QStringLiteral("b.reject550@example.org|news"),
                QStringLiteral("c@example.org|news"), QStringLiteral("d.defer450@example.org|news"),
                QStringLiteral("e@example.org|news")});
    app->settings.SendCount = 2;
    app->settings.AddListUnsubscribe = true;
    SendSession& s = open();
    s.choice = SendSession::Choice::Include;
    s.edtfilter = QStringLiteral("news");
    s.choiceChanged();
    const BulkMail::Report r = send();
    EXPECT_FALSE(r.allSent());
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.undelivered, 3) << "one refused, two in the message a 450 failed";
    const QList<mt::Received> got = sink.received();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].rcptTos, QStringList{"a@example.org"});
    EXPECT_EQ(got[1].rcptTos, QStringList{"e@example.org"});
    EXPECT_TRUE(got[0].headers().contains("List-Unsubscribe: <mailto:list@example.org?subject=REMOVE%20news>"));
    EXPECT_TRUE(s.bulk.sendlog.contains(QStringLiteral("Not sent to b.reject550@example.org: 550 5.1.1 User unknown")));
    EXPECT_TRUE(s.bulk.sendlog.contains(QStringLiteral("SEND FAILURE")));
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("MAPI Sendmail failed")));
    EXPECT_FALSE(env.scripted.texts().last().contains(QStringLiteral("have been sent to your Outlook Outbox.")));
    // A copy of the message that left is kept among the sent items.
    EXPECT_EQ(QDir(env.programFolder() + QStringLiteral("Mail/Sent/cur")).entryList(QDir::Files).size(), 2);

    env.scripted.clear();
    env.scripted.expect(QStringLiteral("could not be sent to 3 of its 5 recipients"), ui::Answer::Yes);
    open();
    EXPECT_EQ(session->offer, BulkMail::Offer::Retry);
    session->bulk.Button2Click([] { return false; });
    QStringList again;
    for (const mt::Received& m : sink.received().mid(2)) again += m.rcptTos;
    EXPECT_EQ(again, QStringList{"c@example.org"}) << "only the undelivered; the refused are refused again";
    // After the second try the offer comes again for those still not reached, once.
    env.scripted.clear();
    env.scripted.expect(QStringLiteral("could not be sent to 2 of its 5 recipients"), ui::Answer::No);
    open();
    EXPECT_EQ(session->offer, BulkMail::Offer::None);
    open();
    EXPECT_TRUE(env.scripted.scriptDone());
}

TEST_F(SendRunTest, AServerThatAsksToWaitIsWaitedForAndADroppedConnectionReconnects) {
    mt::SmtpSink sink(mt::SmtpSink::Mode::Plain, QString(), {QStringLiteral("--throttle"), QStringLiteral("2"),
                                                             QStringLiteral("--drop"), QStringLiteral("5")});
    ASSERT_TRUE(sink.started());
    mt::writeProfile(env.configFolder(), QStringLiteral("[Identity]\nAddress=list@example.org\n[Transport]\n"
                                                        "URL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=20\n")
                                             .arg(sink.port()));
    entries(4);
    app->settings.UseExternalMAPI = false;
    app->settings.AlwaysResolveAddresses = false;
    open();
    EXPECT_TRUE(send().allSent());
    QStringList got;
    for (const mt::Received& m : sink.received()) got += m.rcptTos;
    EXPECT_EQ(got, (QStringList{"m1@example.org", "m2@example.org", "m3@example.org", "m4@example.org"}));
    EXPECT_EQ(sleeps.size() > 0, true);
    qint64 waited = 0;
    for (qint64 ms : sleeps) waited += ms;
    // MAIL 2, 4, 6 and 8 are answered 421 (the pause doubles for m3's second 421); MAIL 5 loses
    // the connection, which is made again for the same message.
    EXPECT_EQ(waited, 60000 + 60000 + 120000 + 60000);
    EXPECT_EQ(session->bulk.sendlog.filter(QStringLiteral("The mail server asked to wait")).size(), 4)
        << session->bulk.sendlog.join(QLatin1Char('|')).toStdString();
}

TEST_F(SendRunTest, StaggeredMessagesWaitBetweenThemAndACancelWhileWaitingLeavesTheRestForLater) {
    entries(3);
    app->settings.StaggerDelay = 2;
    open();
    EXPECT_TRUE(send().allSent());
    EXPECT_EQ(sleeps.size() >= 2, true);
    qint64 waited = 0;
    for (qint64 ms : sleeps) waited += ms;
    EXPECT_EQ(waited, 2 * 120000) << "between messages, not before the first or after the last";
    EXPECT_TRUE(waitMessages.first().startsWith(QStringLiteral("Next message leaves at 12:02:00")));

    // Cancel pressed while the run waits: the next message has not left and stays for later.
    QDir(env.programFolder() + QStringLiteral("Mail")).removeRecursively();
    QFile::remove(SendJournal::fileIn(env.dbFolder()));
    env.scripted.clear();
    open();
    breakAt = QStringLiteral("leaves at 12:06:00");
    env.scripted.expect(QStringLiteral("Really want to break?"), ui::Answer::Yes);
    const BulkMail::Report r = send();
    EXPECT_EQ(r.end, BulkMail::End::Stopped);
    EXPECT_EQ(r.processed, 1);
    EXPECT_EQ(r.remaining, 2);
    EXPECT_EQ(outbox().size(), 1);
}

TEST_F(SendRunTest, NonAsciiTextIsEncodedAndNoFieldCanAddAHeader) {
    addEntries({QStringLiteral("juergen@example.org|news|J\u00fcrgen|J\u00fcrgen")});
    app->settings.DefaultSalutation = QStringLiteral("Gr\u00fc\u00df Gott");
    open();
    session->addTo(QStringLiteral("boss@example.org\r\nBcc: evil@example.org"));
    session->bulk.composition.subject = QStringLiteral("Gr\u00fc\u00dfe\r\nBcc: evil@example.org");
    session->bulk.composition.text = QStringLiteral("Sch\u00f6ne Gr\u00fc\u00dfe aus K\u00f6ln");
    session->bulk.Button2Click([this] { return session->recalculate(); });
    const QList<Sent> sent = outbox();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, QStringLiteral("Gr\u00fc\u00df Gott J\u00fcrgen\r\nSch\u00f6ne Gr\u00fc\u00dfe aus K\u00f6ln\r\n"));
    EXPECT_TRUE(sent[0].subject.startsWith(QStringLiteral("Gr\u00fc\u00dfe")));
    EXPECT_TRUE(sent[0].raw.contains("Content-Transfer-Encoding: quoted-printable"));
    EXPECT_TRUE(sent[0].raw.contains("Subject: =?"));
    EXPECT_FALSE(sent[0].raw.contains("\nBcc: evil"));
}

}  // namespace
}  // namespace mv::test
