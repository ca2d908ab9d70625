// Acknowledgements: the body and subject, both ways out (Simple MAPI and CDO) into the Outbox and
// through a real SMTP server, their log lines, and the boxes of their failures.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/mail/MailTestSupport.h"
#include "platform/mail/Message.h"
#include "processing/Acknowledgement.h"
#include "support/TestEnv.h"

using namespace mv;
namespace mt = mv::test::mail;

namespace {

// Log lines start with these two texts, followed by the address.
const QString kOk = QStringLiteral("Successful send of Acknowledgement e-mail to ");
const QString kError = QStringLiteral("Error sending Acknowledgement e-mail to ");
// Box texts: the Simple MAPI failure code and the advice CDO shows when it cannot log on.
const QString kSendmailFailed = QStringLiteral("MAPI Sendmail failed");
const QString kCdoAdvice = QStringLiteral(
    "MAPI Sending Error.  Go to Advanced options and select the 'Use External MAPI' sending option.");

// Each test gets a fresh environment with acknowledgements on, a two-line header and a one-line
// footer, so the body layout can be checked exactly.
struct AckWorld {
    test::TestEnv env;
    App& app = env.app();
    AckWorld() {
        app.settings.SendAcknowledgement = true;
        app.lists.ackHeader = {QStringLiteral("Header 1"), QStringLiteral("Header 2")};
        app.lists.ackFooter = {QStringLiteral("Footer")};
    }
    // Only lines about acknowledgement e-mail are kept, so other log output does not upset the
    // comparisons.
    QStringList ackLog() const {
        QStringList out;
        for (const QString& l : app.log.lines())
            if (l.contains(QLatin1String("Acknowledgement e-mail"))) out << l;
        return out;
    }
    // Returns the files in the Outbox's new folder in name order; an empty list means nothing was
    // queued there.
    QList<QByteArray> outbox() const {
        QList<QByteArray> out;
        const QString dir = env.programFolder() + QStringLiteral("Mail/Outbox/new/");
        for (const QString& f : QDir(dir).entryList(QDir::Files, QDir::Name))
            out << test::TestEnv::readFile(dir + f);
        return out;
    }
};

}  // namespace

TEST(Acknowledgement, BodySubjectAndLogLineOnBothWays) {
    for (const bool external : {true, false}) {
        SCOPED_TRACE(external ? "Simple MAPI" : "CDO");
        AckWorld w;
        w.app.settings.UseExternalMAPI = external;
        // A 300-character subject shows each way's limit: Simple MAPI cuts it to 255, while CDO
        // keeps all 300.
        w.app.settings.AcknowledgementSubject = QString(300, QLatin1Char('S'));
        // Through the App's hook, as insertentry calls it.
        ASSERT_TRUE(bool(w.app.processing.sendAcknowledgement));
        w.app.processing.sendAcknowledgement(QStringLiteral("ann@example.org"),
                                  QStringLiteral("ann@example.org was added"));
        const QList<QByteArray> out = w.outbox();
        ASSERT_EQ(out.size(), 1);
        const mail::MessageSummary s = mail::parseMessage(out[0]);
        EXPECT_EQ(s.subject.size(), external ? 255 : 300);
        EXPECT_EQ(s.to.first().address, QStringLiteral("ann@example.org"));
        // An automatic answer says so, so that other responders do not answer it.
        EXPECT_TRUE(out[0].left(out[0].indexOf("\n\n")).contains("\nAuto-Submitted: auto-replied"));
        // The body is the header lines, a blank line, the text, a blank line and the footer, each
        // line ending in CRLF.
        EXPECT_EQ(s.body,
                  QStringLiteral("Header 1\r\nHeader 2\r\n\r\nann@example.org was added\r\n\r\nFooter\r\n"));
        EXPECT_EQ(w.ackLog(), QStringList{kOk + QStringLiteral("ann@example.org")});
        EXPECT_TRUE(w.env.scripted.boxes().empty());
    }
    AckWorld w;
    w.app.lists.ackHeader.clear();
    w.app.lists.ackFooter.clear();
    // With no header or footer the blank separator lines remain, giving CRLF, text, CRLF, CRLF.
    EXPECT_EQ(acknowledgementBody(w.app.processing, QStringLiteral("text")), QStringLiteral("\r\ntext\r\n\r\n"));
}

TEST(Acknowledgement, NothingIsSentOrLoggedWhenOffOrTheAddressIsInvalid) {
    AckWorld w;
    w.app.settings.SendAcknowledgement = false;
    // With the setting off nothing is sent, even for a valid address.
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("ann@example.org"), QStringLiteral("t"));
    w.app.settings.SendAcknowledgement = true;
    // An address with no '@', an empty one and one with two '@' are refused without a log line or
    // a message.
    for (const QString& bad :
         {QStringLiteral("no-at-sign"), QStringLiteral(""), QStringLiteral("two@@example.org")})
        SendAcknowledgement(w.app.processing, w.app.mail, bad, QStringLiteral("t"));
    EXPECT_TRUE(w.outbox().isEmpty());
    EXPECT_TRUE(w.ackLog().isEmpty());
    // Three removals send three identical acknowledgements.
    for (int i = 0; i < 3; ++i)
        SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("bob@example.org"), QStringLiteral("removed"));
    // There is no deduplication: each call queues its own message and writes its own log line.
    EXPECT_EQ(w.outbox().size(), 3);
    EXPECT_EQ(w.ackLog().size(), 3);
}

TEST(Acknowledgement, LeaveThroughARealSmtpServerBothWays) {
    // SmtpSink records each envelope it receives, and its port goes into the profile's Transport
    // URL.
    mt::SmtpSink sink;
    ASSERT_TRUE(sink.started());
    AckWorld w;
    mt::writeProfile(w.env.configFolder(),
                     QStringLiteral("[Identity]\nAddress=owner@example.org\nName=List Owner\n"
                                    "[Transport]\nURL=smtp://127.0.0.1:%1\nTLS=none\n")
                         .arg(sink.port()));
    // Simple MAPI, then CDO without and with address resolution, each reach the sink with exactly
    // one recipient.
    w.app.settings.UseExternalMAPI = true;
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("one@example.org"), QStringLiteral("added"));
    w.app.settings.UseExternalMAPI = false;
    w.app.settings.AlwaysResolveAddresses = false;
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("two@example.org"), QStringLiteral("added"));
    w.app.settings.AlwaysResolveAddresses = true;
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("three@example.org"), QStringLiteral("added"));
    const QList<mt::Received> got = sink.received();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].rcptTos, QStringList{QStringLiteral("one@example.org")});
    EXPECT_EQ(got[1].rcptTos, QStringList{QStringLiteral("two@example.org")});
    EXPECT_EQ(got[2].rcptTos, QStringList{QStringLiteral("three@example.org")});
    // MAIL FROM is the profile's Identity address.
    EXPECT_EQ(got[0].mailFrom, QStringLiteral("owner@example.org"));
    EXPECT_EQ(w.ackLog(),
              (QStringList{kOk + QStringLiteral("one@example.org"), kOk + QStringLiteral("two@example.org"),
                           kOk + QStringLiteral("three@example.org")}));
    // Delivered by SMTP, nothing is left in the Outbox.
    EXPECT_TRUE(w.outbox().isEmpty());
}

TEST(Acknowledgement, FailuresShowTheirBoxesAndLogAsTheWayDoes) {
    AckWorld w;
    // The transport points at a closed port, so every send through it fails.
    mt::writeProfile(w.env.configFolder(),
                     QStringLiteral("[Identity]\nAddress=owner@example.org\n[Transport]\n"
                                    "URL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=10\n")
                         .arg(mt::closedPort()));
    // Simple MAPI: the failure code is shown (one Abort button), then logged.
    w.app.settings.UseExternalMAPI = true;
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("a@example.org"), QStringLiteral("t"));
    // Exactly one box is shown, with a single Abort button, and the error line is logged after it.
    ASSERT_EQ(w.env.scripted.boxes().size(), 1u);
    EXPECT_EQ(w.env.scripted.boxes()[0].text, kSendmailFailed);
    EXPECT_EQ(w.env.scripted.boxes()[0].buttons, ui::Buttons::Abort);
    EXPECT_EQ(w.ackLog(), QStringList{kError + QStringLiteral("a@example.org")});
    // CDO: a failed Send is logged without a box.
    w.env.scripted.clear();
    w.app.settings.UseExternalMAPI = false;
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("b@example.org"), QStringLiteral("t"));
    EXPECT_TRUE(w.env.scripted.boxes().empty());
    EXPECT_EQ(w.ackLog().last(), kError + QStringLiteral("b@example.org"));
    // CDO: a session that cannot log on shows the advice and logs nothing.
    mt::writeProfile(w.env.configFolder(), QStringLiteral("[Transport]\nURL=ftp://nowhere\n"));
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("c@example.org"), QStringLiteral("t"));
    EXPECT_TRUE(w.env.scripted.shown(kCdoAdvice));
    // There are still two lines, because the failed logon logged none.
    EXPECT_EQ(w.ackLog().size(), 2);
    // Simple MAPI with a profile that cannot log on: a failure code like any other.
    w.env.scripted.clear();
    w.app.settings.UseExternalMAPI = true;
    SendAcknowledgement(w.app.processing, w.app.mail, QStringLiteral("d@example.org"), QStringLiteral("t"));
    EXPECT_TRUE(w.env.scripted.shown(kSendmailFailed));
    EXPECT_EQ(w.ackLog().last(), kError + QStringLiteral("d@example.org"));
    // No failure left a message in the Outbox.
    EXPECT_TRUE(w.outbox().isEmpty());
}
