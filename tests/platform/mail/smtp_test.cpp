// Outgoing mail through a real SMTP server (aiosmtpd on 127.0.0.1) and through real
// sendmail-compatible programs: envelope and headers, attachments, refusals, TLS and
// credentials.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "support/TestEnv.h"

using namespace mv::mail;
namespace mt = mv::test::mail;
using Sink = mt::SmtpSink;

namespace {

MailProfile profileFor(const QString& url, const QString& storeRoot) {
    MailProfile p;
    p.file = QStringLiteral("(test)");
    p.address = QStringLiteral("owner@example.org");
    p.name = QStringLiteral("List Owner");
    p.stores.append(StoreConfig{QStringLiteral("Personal Folders"), storeRoot, StoreConfig::Layout::Auto});
    p.transport.kind = TransportConfig::Kind::Smtp;
    p.transport.url = url;
    p.transport.requireTls = false;
    p.transport.timeoutSeconds = 20;
    return p;
}

// Points the chosen scheme (smtp by default, or smtps) at the sink's port on 127.0.0.1.
QString url(const Sink& sink, const char* scheme = "smtp") {
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(sink.port());
}

// Recipients are bare addresses without display names. The body contains a line holding a single
// dot, which would end the SMTP DATA phase early if the transport did not dot-stuff it.
OutgoingMessage sample(const QStringList& to, const QStringList& bcc = {}) {
    OutgoingMessage m;
    for (const QString& a : to) m.to.append(Mailbox{QString(), a});
    for (const QString& a : bcc) m.bcc.append(Mailbox{QString(), a});
    m.subject = QStringLiteral("Test");
    m.body = QStringLiteral("Hello\r\n.\r\nA line with a dot alone above");
    return m;
}

// msmtp sending to the sink, configured in dir.
MailProfile msmtpProfile(const Sink& sink, const QString& dir) {
    // The transport command runs msmtp with -C and the config file written for the sink's port.
    // The path is quoted so that the command line splits correctly if it contains spaces.
    MailProfile p = profileFor(QString(), dir + QStringLiteral("/store"));
    p.transport.kind = TransportConfig::Kind::Sendmail;
    p.transport.program = QStringLiteral("/usr/bin/msmtp -C \"%1\"").arg(mt::msmtpConfig(dir, sink.port()));
    return p;
}

// Returns false at the first LF that is not preceded by a CR, including an LF at index 0. For
// example, "a\r\nb\n" fails at its last byte.
bool onlyCrLf(const QByteArray& b) {
    for (qsizetype i = 0; i < b.size(); ++i)
        if (b.at(i) == '\n' && (i == 0 || b.at(i - 1) != '\r')) return false;
    return true;
}

}  // namespace

TEST(MailSmtp, EnvelopeHeadersAndAttachmentsArriveExactly) {
    mt::MailRun run;
    Sink sink;
    ASSERT_TRUE(sink.started());
    QTemporaryDir store;
    const Namespace ns(run, profileFor(url(sink), store.path()));
    OutgoingMessage m;
    // The non-ASCII display name and subject must survive header encoding; parseMessage decodes
    // them back so they can be compared below.
    m.to = {Mailbox{QStringLiteral("Zöe Ünicode"), QStringLiteral("zoe@example.net")}};
    m.cc = {Mailbox{QString(), QStringLiteral("cc@example.net")}};
    // Two Bcc addresses differ only in case. The envelope lists hidden1 only once, with the first
    // spelling, so duplicates are matched without regard to case.
    m.bcc = {Mailbox{QString(), QStringLiteral("hidden1@example.net")},
             Mailbox{QString(), QStringLiteral("HIDDEN1@example.net")},
             Mailbox{QString(), QStringLiteral("hidden2@example.net")}};
    m.subject = QStringLiteral("Grüße – a subject");
    // A line holding a single dot and a line starting with two dots both come back unchanged after
    // SMTP transparency.
    m.body = QStringLiteral("Line one\r\n.\r\n..two dots\r\nLast: café");
    m.attachments = {
        AttachmentData{QStringLiteral("data.bin"), "application/octet-stream",
                       mt::data(QStringLiteral("attachments-data.bin"))},
        AttachmentData{QStringLiteral("Übersicht März.txt"), "text/plain", QByteArray("a\nb\r\nc\r")}};
    m.readReceipt = true;
    const SendResult r = ns.submit(m);
    ASSERT_TRUE(r.ok) << r.error.toStdString();

    const QList<mt::Received> got = sink.received();
    ASSERT_EQ(got.size(), 1);
    const mt::Received& msg = got[0];
    EXPECT_EQ(msg.mailFrom, QStringLiteral("owner@example.org"));
    // The envelope lists To, then Cc, then Bcc, in that order.
    EXPECT_EQ(msg.rcptTos,
              (QStringList{QStringLiteral("zoe@example.net"), QStringLiteral("cc@example.net"),
                           QStringLiteral("hidden1@example.net"), QStringLiteral("hidden2@example.net")}));
    const QByteArray headers = msg.headers();
    // Blind copies appear in RCPT TO only; neither their addresses nor a Bcc header appear in the
    // content.
    EXPECT_FALSE(msg.content.contains("hidden")) << "Bcc only in the envelope";
    EXPECT_FALSE(headers.contains("Bcc"));
    EXPECT_TRUE(headers.contains("From: List Owner <owner@example.org>\r\n"));
    EXPECT_TRUE(headers.contains("Cc: cc@example.net\r\n"));
    EXPECT_TRUE(headers.contains("Disposition-Notification-To: List Owner <owner@example.org>\r\n"));
    EXPECT_TRUE(headers.contains("\r\nMessage-Id: <")) << headers.constData();
    EXPECT_TRUE(headers.startsWith("Date: "));
    // Every line of the transmitted content ends in CRLF.
    EXPECT_TRUE(onlyCrLf(msg.content));
    const MessageSummary s = parseMessage(msg.content);
    EXPECT_EQ(s.subject, m.subject);
    EXPECT_EQ(s.to.first().name, QStringLiteral("Zöe Ünicode"));
    EXPECT_EQ(s.body, QStringLiteral("Line one\r\n.\r\n..two dots\r\nLast: café"));
    EXPECT_TRUE(s.sent.isValid());
    const QList<AttachmentData> parts = extractAttachments(msg.content);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].data, mt::data(QStringLiteral("attachments-data.bin")));
    EXPECT_EQ(parts[1].fileName, QStringLiteral("Übersicht März.txt"));
    EXPECT_EQ(parts[1].data, QByteArray("a\nb\r\nc\r"));
}

TEST(MailSmtp, RefusalsAndUnreachableServers) {
    mt::MailRun run;
    Sink sink;
    ASSERT_TRUE(sink.started());
    QTemporaryDir store;
    const Namespace ns(run, profileFor(url(sink), store.path()));

    // A recipient refused for good: the others get the message, the refusal is reported.
    SendResult r =
        ns.submit(sample({QStringLiteral("ok@example.net")},
                         {QStringLiteral("reject550@example.net"), QStringLiteral("ok2@example.net")}));
    // One of three recipients is refused with 550. The send still counts as ok, names the refused
    // address, and delivers a single message to the other two.
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.refused, QStringList{QStringLiteral("reject550@example.net")});
    ASSERT_EQ(sink.received().size(), 1);
    EXPECT_EQ(sink.received()[0].rcptTos,
              (QStringList{QStringLiteral("ok@example.net"), QStringLiteral("ok2@example.net")}));

    // Every recipient refused: a permanent failure.
    r = ns.submit(sample({QStringLiteral("reject550@example.net")}));
    // When every recipient is refused, the send fails and is not marked temporary.
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.temporary);
    EXPECT_EQ(sink.received().size(), 1);

    // A recipient put off (4xx): nobody gets the message, so that sending it again later
    // reaches everyone once.
    r = ns.submit(sample({QStringLiteral("ok@example.net"), QStringLiteral("defer450@example.net")}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.temporary);
    EXPECT_TRUE(r.error.contains(QLatin1String("defer450@example.net")));
    EXPECT_EQ(sink.received().size(), 1);

    // Refused after DATA with 451.
    OutgoingMessage late = sample({QStringLiteral("ok@example.net")});
    // The body "fail451" makes the sink answer 451 after DATA; that code comes back in smtpCode.
    late.body = QStringLiteral("fail451");
    r = ns.submit(late);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.temporary);
    EXPECT_EQ(r.smtpCode, 451);

    // The connection is still usable afterwards.
    r = ns.submit(sample({QStringLiteral("again@example.net")}));
    // The next submit through the same Namespace succeeds, and the received count reaches 2.
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(sink.received().size(), 2);

    // Nobody listening.
    const Namespace nowhere(
        run, profileFor(QStringLiteral("smtp://127.0.0.1:%1").arg(mt::closedPort()), store.path()));
    // With nothing listening on the port, the send fails as temporary with libcurl's code 7.
    r = nowhere.submit(sample({QStringLiteral("ok@example.net")}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.temporary);
    EXPECT_EQ(r.curlCode, 7);
}

TEST(MailSmtp, CertificatesAreCheckedStrictly) {
    mt::MailRun run;
    const mt::TestCa& ca = mt::TestCa::get();
    QTemporaryDir store;
    // Both TLS modes are checked: STARTTLS on a plain port, and implicit TLS with smtps.
    for (const Sink::Mode mode : {Sink::Mode::StartTls, Sink::Mode::Smtps}) {
        Sink sink(mode);
        ASSERT_TRUE(sink.started());
        MailProfile p = profileFor(url(sink, mode == Sink::Mode::Smtps ? "smtps" : "smtp"), store.path());
        p.transport.requireTls = true;

        p.transport.caFile = ca.otherCaFile;  // a CA that did not sign the server's certificate
        // With the wrong CA the handshake fails with libcurl's code 60 (peer certificate not
        // verified), and no message reaches the sink.
        SendResult r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.curlCode, 60) << r.error.toStdString();
        EXPECT_TRUE(sink.received().isEmpty());

        // The same profile with the signing CA succeeds, and the sink reports that the session
        // used TLS.
        p.transport.caFile = ca.caFile;
        r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        ASSERT_EQ(sink.received().size(), 1);
        EXPECT_TRUE(sink.received()[0].tls);
    }
}

// The server's name goes out in the TLS handshake (SNI), and a server that never answers fails the
// message after Timeout instead of holding the run.
TEST(MailSmtp, ServerNameIsSentAndASilentServerTimesOut) {
    mt::MailRun run;
    const mt::TestCa& ca = mt::TestCa::get();
    QTemporaryDir store;
    Sink sink(Sink::Mode::Smtps);
    ASSERT_TRUE(sink.started());
    // The URL uses the host name localhost instead of an IP, so the handshake carries a name; the
    // sink records the names it receives in sni.log.
    MailProfile p = profileFor(QStringLiteral("smtps://localhost:%1").arg(sink.port()), store.path());
    p.transport.caFile = ca.caFile;
    const SendResult r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    QFile sni(sink.folder() + QStringLiteral("/sni.log"));
    ASSERT_TRUE(sni.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sni.readAll().split('\n').contains("localhost"));
    // A copy of the sent message is kept among the sent items of the first store.
    EXPECT_EQ(QDir(store.path() + QStringLiteral("/Sent/cur")).entryList(QDir::Files).size(), 1);

    QTcpServer silent;  // accepts (in the kernel's backlog) and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    MailProfile q = profileFor(QStringLiteral("smtp://127.0.0.1:%1").arg(silent.serverPort()), store.path());
    // With a 2 s timeout the send fails with libcurl's code 28 (timed out). The 15 s bound leaves
    // room for slow machines while still catching a send that hangs.
    q.transport.timeoutSeconds = 2;
    QElapsedTimer t;
    t.start();
    const SendResult s = Namespace(run, q).submit(sample({QStringLiteral("ok@example.net")}));
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.temporary);
    EXPECT_EQ(s.curlCode, 28) << s.error.toStdString();
    EXPECT_LT(t.elapsed(), 15000);
}

// While unsent messages are kept (a check), a server that has hung is tried once: that message
// and the next are kept in the Outbox, marked, and leave later whole, blind copies and a return
// path of their own in the envelope only; what else the Outbox holds stays where it is.
TEST(MailSmtp, MessagesKeptWhileTheServerHangsLeaveLaterWithTheirBlindCopies) {
    mt::MailRun run;
    QTemporaryDir store;
    // The --hang sink accepts a connection and then stops responding; the 1 s timeout keeps this
    // test short.
    Sink hung(Sink::Mode::Plain, QString(), {QStringLiteral("--hang")});
    ASSERT_TRUE(hung.started());
    MailProfile p = profileFor(url(hung), store.path());
    p.transport.timeoutSeconds = 1;
    const QString outbox = store.path() + QStringLiteral("/Outbox");
    // The Outbox is created in advance and seeded with an unrelated message, which must stay where
    // it is.
    maildir::Maildir::create(outbox);
    maildir::Maildir(outbox).deliver("From: a@example.org\nTo: b@example.org\nSubject: Other\n\nkept here\n",
                                     run.clock);
    // With keepUnsent on, a send that fails is stored instead, and the result reports both ok and
    // kept.
    run.system.keepUnsent(true);
    const Namespace ns(run, p);
    for (const char* subject : {"First", "Second"}) {
        OutgoingMessage m =
            sample({QStringLiteral("to@example.net")}, {QStringLiteral("hidden@example.net")});
        m.subject = QLatin1String(subject);
        if (m.subject == QLatin1String("Second"))
            m.envelopeFrom = QStringLiteral("owner+to=example.net@example.org");
        const SendResult r = ns.submit(m);
        EXPECT_TRUE(r.ok && r.kept) << r.error.toStdString();
    }
    // Only one connection is made for the two messages: after the first one hangs, the second is
    // kept without another attempt.
    EXPECT_EQ(hung.connections(), 1);
    EXPECT_EQ(run.system.keptCount(), 2);
    run.system.keepUnsent(false);
    // The Outbox holds 3 messages: the seeded one and the two that were kept.
    EXPECT_EQ(maildir::Maildir(outbox).list().size(), 3);

    Sink sink;
    ASSERT_TRUE(sink.started());
    QStringList lines;
    // deliverUnsent sends the kept messages through the new profile, writes one line per message
    // through the callback, and returns the number sent (2).
    EXPECT_EQ(deliverUnsent(run, profileFor(url(sink), store.path()), [&](const QString& l) { lines << l; }),
              2);
    const QList<mt::Received> got = sink.received();
    ASSERT_EQ(got.size(), 2);
    for (const mt::Received& m : got) {
        EXPECT_EQ(m.rcptTos,
                  (QStringList{QStringLiteral("to@example.net"), QStringLiteral("hidden@example.net")}));
        EXPECT_FALSE(m.content.contains("hidden")) << m.content.constData();
        EXPECT_FALSE(m.content.contains("Unsent"));
        EXPECT_TRUE(onlyCrLf(m.content));
    }
    EXPECT_EQ(parseMessage(got[0].content).subject, QStringLiteral("First"));
    EXPECT_EQ(got[0].mailFrom, QStringLiteral("owner@example.org"));
    // The second message keeps its own envelopeFrom after being stored, and that sender is not
    // written into the content as a Return-Path header.
    EXPECT_EQ(got[1].mailFrom, QStringLiteral("owner+to=example.net@example.org"));
    EXPECT_FALSE(got[1].content.contains("Return-Path"));
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("Sent from the Outbox: \"First\" to to@example.net, hidden@example.net"),
                  QStringLiteral("Sent from the Outbox: \"Second\" to to@example.net, hidden@example.net")}));
    // Only the two kept messages leave the Outbox, and each gets a copy in Sent.
    EXPECT_EQ(maildir::Maildir(outbox).list().size(), 1) << "the message that was not kept stays";
    EXPECT_EQ(QDir(store.path() + QStringLiteral("/Sent/cur")).entryList(QDir::Files).size(), 2);
}

TEST(MailSmtp, CredentialsOnlyInsideTlsAndThePasswordStaysSecret) {
    mt::MailRun run;
    const mt::TestCa& ca = mt::TestCa::get();
    QTemporaryDir store;
    const QString secret = QStringLiteral("s3cret pass");

    // A server without STARTTLS never sees the credentials.
    {
        // This sink accepts owner with the secret but offers no STARTTLS. With a user configured,
        // the send fails with libcurl's code 64 (TLS required) before any login, and nothing
        // arrives.
        Sink plain(Sink::Mode::Plain, QStringLiteral("owner:") + secret);
        ASSERT_TRUE(plain.started());
        MailProfile p = profileFor(url(plain), store.path());
        p.transport.user = QStringLiteral("owner");
        // arg places the secret inside single quotes, so printf outputs it, space included, as one
        // line.
        p.transport.passwordCommand = QStringLiteral("printf '%s\\n' '%1'").arg(secret);
        const SendResult r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.curlCode, 64);
        EXPECT_TRUE(plain.authLog().isEmpty());
        EXPECT_TRUE(plain.received().isEmpty());
    }
    Sink sink(Sink::Mode::StartTls, QStringLiteral("owner:") + secret);
    ASSERT_TRUE(sink.started());
    MailProfile p = profileFor(url(sink), store.path());
    p.transport.caFile = ca.caFile;
    p.transport.user = QStringLiteral("owner");
    p.transport.passwordCommand = QStringLiteral("printf '%s\\n' '%1'").arg(secret);
    SendResult r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(sink.received()[0].authUser, QStringLiteral("owner"));
    // The sink logged one PLAIN login, made inside TLS.
    EXPECT_EQ(sink.authLog(), QStringList{QStringLiteral("PLAIN ok tls=True")});

    // A wrong password fails as a login failure whose text never holds it.
    p.transport.passwordCommand = QStringLiteral("echo wrong-one");
    // A wrong password fails with libcurl's code 67 (login denied), and the error text does not
    // contain it.
    r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.curlCode, 67);
    EXPECT_FALSE(r.error.contains(QLatin1String("wrong-one")));
    // A failing PasswordCommand: its output is not shown either.
    p.transport.passwordCommand = QStringLiteral("echo leaked-output; exit 3");
    // A command that exits with 3 fails the send. The error names PasswordCommand but does not
    // include the command's output, and the sink still holds only the earlier message.
    r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.contains(QLatin1String("leaked")));
    EXPECT_TRUE(r.error.contains(QLatin1String("PasswordCommand")));
    EXPECT_EQ(sink.received().size(), 1);
}

TEST(MailSendmail, ProgramGetsEnvelopeArgumentsAndTheMessage) {
    mt::MailRun run;
    QTemporaryDir dir;
    const QString script = dir.path() + QStringLiteral("/fake-sendmail");
    // The fake program writes its arguments one per line and its stdin to files next to it. It
    // exits with 75 (EX_TEMPFAIL) when any argument contains "tempfail".
    mv::test::TestEnv::writeFile(script,
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                 "cat > \"$(dirname \"$0\")/stdin\"\n"
                                 "case \"$*\" in *tempfail*) exit 75;; esac\n");
    // The script must be executable before the transport can run it.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MailProfile p = profileFor(QString(), dir.path() + QStringLiteral("/store"));
    p.transport.kind = TransportConfig::Kind::Sendmail;
    p.transport.program = script;
    const Namespace ns(run, p);
    // The blind copy begins with a dash, which tests how it is passed as an argument.
    SendResult r = ns.submit(sample({QStringLiteral("a@example.net")}, {QStringLiteral("-b@example.net")}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(mv::test::TestEnv::readFile(dir.path() + QStringLiteral("/args")),
              QByteArray("-i\n-f\nowner@example.org\n--\na@example.net\n-b@example.net\n"));
    const QByteArray input = mv::test::TestEnv::readFile(dir.path() + QStringLiteral("/stdin"));
    // The program receives LF line endings only and no Bcc header.
    EXPECT_FALSE(input.contains('\r'));
    EXPECT_FALSE(input.contains("Bcc"));
    EXPECT_TRUE(input.contains("\nSubject: Test\n"));

    // Exit status 75 maps to a temporary failure.
    r = ns.submit(sample({QStringLiteral("tempfail@example.net")}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.temporary);
    p.transport.program = dir.path() + QStringLiteral("/missing-program");
    // A program path that does not exist fails the send.
    r = Namespace(run, p).submit(sample({QStringLiteral("a@example.net")}));
    EXPECT_FALSE(r.ok);
}

TEST(MailSendmail, MsmtpDeliversToTheServer) {
    mt::MailRun run;
    Sink sink;
    ASSERT_TRUE(sink.started());
    QTemporaryDir dir;
    const MailProfile p = msmtpProfile(sink, dir.path());
    // msmtp carries the blind copy in the envelope, but the address does not appear anywhere in
    // the content.
    const SendResult r =
        Namespace(run, p).submit(sample({QStringLiteral("a@example.net")}, {QStringLiteral("b@example.net")}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QList<mt::Received> got = sink.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcptTos,
              (QStringList{QStringLiteral("a@example.net"), QStringLiteral("b@example.net")}));
    EXPECT_FALSE(got[0].content.contains("b@example.net"));
    EXPECT_EQ(parseMessage(got[0].content).subject, QStringLiteral("Test"));
}

// msmtp gives up the whole message for one refused recipient and names it: the others still get
// the message, and the refused are reported with the server's reply.
TEST(MailSendmail, AMsmtpRefusalOfOneRecipientFailsOnlyThatRecipient) {
    mt::MailRun run;
    Sink sink;
    ASSERT_TRUE(sink.started());
    QTemporaryDir dir;
    const MailProfile p = msmtpProfile(sink, dir.path());
    const SendResult some = Namespace(run, p).submit(
        sample({QStringLiteral("x.reject550@example.net"), QStringLiteral("c@example.net")},
               {QStringLiteral("y.reject550@example.net")}));
    EXPECT_TRUE(some.ok) << some.error.toStdString();
    EXPECT_EQ(some.refused, (QStringList{QStringLiteral("x.reject550@example.net"),
                                         QStringLiteral("y.reject550@example.net")}));
    EXPECT_EQ(some.refusedReplies, (QStringList{QStringLiteral("550 5.1.1 User unknown"),
                                                QStringLiteral("550 5.1.1 User unknown")}));
    ASSERT_EQ(sink.received().size(), 1);
    EXPECT_EQ(sink.received()[0].rcptTos, QStringList{QStringLiteral("c@example.net")});
    // Everyone refused: the message fails for good, nobody got it.
    const SendResult none = Namespace(run, p).submit(sample({QStringLiteral("x.reject550@example.net")}));
    // When the only recipient is refused, the failure is neither temporary nor unreachable.
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.temporary || none.unreachable);
    EXPECT_EQ(sink.received().size(), 1);
}

// With Auth=xoauth2 the PasswordCommand prints an OAuth2 access token, which signs in through SASL
// XOAUTH2 inside TLS and shows in no error.
TEST(MailSmtp, AnAccessTokenSignsInWithXoauth2) {
    mt::MailRun run;
    mv::test::TestEnv env;
    const mt::TestCa& ca = mt::TestCa::get();
    QTemporaryDir store;
    Sink sink(Sink::Mode::StartTls, QString(), {QStringLiteral("--xoauth2"), QStringLiteral("owner@example.org:tok-123")});
    ASSERT_TRUE(sink.started());
    const QString transport = QStringLiteral("[Transport]\nURL=%1\nUser=owner@example.org\nCAFile=%2\nAuth=xoauth2\n")
                                  .arg(url(sink), ca.caFile);
    mt::writeProfile(env.configFolder(), transport + QStringLiteral("PasswordCommand=echo tok-123\n"));
    // The profile is read from the config folder, so parsing Auth=xoauth2 is tested along with the
    // login.
    MailProfile p = MailProfile::load(env.programFolder(), env.configFolder());
    EXPECT_EQ(p.transport.auth, Auth::Xoauth2);
    // The stores are replaced by the temporary folder so that the sent copy lands there.
    p.stores = {StoreConfig{QStringLiteral("Personal Folders"), store.path(), StoreConfig::Layout::Auto}};
    SendResult r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(sink.received()[0].authUser, QStringLiteral("owner@example.org"));
    EXPECT_EQ(sink.authLog(), QStringList{QStringLiteral("XOAUTH2 ok tls=True")});

    // A token the sink rejects gives libcurl's code 67, and the token does not appear in the
    // error.
    p.transport.passwordCommand = QStringLiteral("echo tok-expired");
    r = Namespace(run, p).submit(sample({QStringLiteral("ok@example.net")}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.curlCode, 67);
    EXPECT_FALSE(r.error.contains(QLatin1String("tok-expired")));
    EXPECT_EQ(sink.received().size(), 1);

    // load throws MailError for both profiles: the Auth value oauth is rejected, and xoauth2
    // without a User is rejected.
    for (const char* refused : {"[Transport]\nURL=smtps://h\nUser=u\nAuth=oauth\n",
                                "[Transport]\nURL=smtps://h\nAuth=xoauth2\n"}) {
        mt::writeProfile(env.configFolder(), QString::fromLatin1(refused));
        EXPECT_THROW(MailProfile::load(env.programFolder(), env.configFolder()), MailError) << refused;
    }
}

// The server test connects and signs in as a send does and gives the server's replies; it never
// shows the password, and a server without STARTTLS never sees it.
TEST(MailSmtp, TheServerTestSignsInAndGivesTheReplies) {
    const mt::TestCa& ca = mt::TestCa::get();
    const QString secret = QStringLiteral("s3cret");
    Sink sink(Sink::Mode::StartTls, QStringLiteral("owner:") + secret);
    ASSERT_TRUE(sink.started());
    TransportConfig t;
    t.kind = TransportConfig::Kind::Smtp;
    t.url = url(sink);
    t.caFile = ca.caFile;
    t.user = QStringLiteral("owner");
    t.passwordCommand = QStringLiteral("echo ") + secret;
    // The replies, joined with newlines, start with the 220 greeting, include a 235 login success,
    // and end with 250 OK.
    const QString replies = greetSmtpServer(t).join(QLatin1Char('\n'));
    EXPECT_TRUE(replies.startsWith(QLatin1String("220 "))) << replies.toStdString();
    EXPECT_TRUE(replies.contains(QLatin1String("\n235 "))) << replies.toStdString();
    EXPECT_TRUE(replies.endsWith(QLatin1String("\n250 OK"))) << replies.toStdString();
    EXPECT_FALSE(replies.contains(secret));
    EXPECT_EQ(sink.authLog(), QStringList{QStringLiteral("PLAIN ok tls=True")});
    // The test only connects and logs in; no message is sent.
    EXPECT_TRUE(sink.received().isEmpty());

    t.passwordCommand = QStringLiteral("echo wrong-one");
    // A refused login throws MailError whose message contains the URL and the 535 reply, but not
    // the password.
    try {
        greetSmtpServer(t);
        ADD_FAILURE() << "a refused login passed the test";
    } catch (const MailError& e) {
        EXPECT_TRUE(e.message().contains(t.url)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("535"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QLatin1String("wrong-one")));
    }

    // Against a server without STARTTLS the test throws before logging in, so the sink records no
    // login attempt.
    Sink plain(Sink::Mode::Plain, QStringLiteral("owner:") + secret);
    ASSERT_TRUE(plain.started());
    t.url = url(plain);
    EXPECT_THROW(greetSmtpServer(t), MailError);
    EXPECT_TRUE(plain.authLog().isEmpty());
}
