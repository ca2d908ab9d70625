// The CDO session: logon, the Outbox's messages with recipients and attachments, Update and
// Send, and GetMessage with its Sender.
#include <gtest/gtest.h>

#include <QDir>

#include "MailTestSupport.h"
#include "platform/mail/CdoSession.h"
#include "platform/mail/MailError.h"
#include "support/TestEnv.h"

using namespace mv::mail;
namespace mt = mv::test::mail;

namespace {
// Reads every file under the program folder's Mail/Outbox/new/ in name order and returns their raw
// bytes. A folder that does not exist yields an empty list, which the counts below rely on before
// anything has been sent.
QList<QByteArray> outbox(const mv::test::TestEnv& env) {
    QList<QByteArray> out;
    const QString dir = env.programFolder() + QStringLiteral("Mail/Outbox/new/");
    for (const QString& f : QDir(dir).entryList(QDir::Files, QDir::Name))
        out << mv::test::TestEnv::readFile(dir + f);
    return out;
}
}  // namespace

// One session runs through everything a message can go through. It is used before logon, gets
// recipients of each type (resolved or set by hand) and has an attachment read fail, and then a
// clean message is updated and sent.
TEST(MailCdo, OutboxMessageWithRecipientsAndAttachmentsIsSent) {
    mv::test::TestEnv env;
    // The Contacts folder and a card are set up so that the CC recipient's name has something to
    // resolve against.
    QDir().mkpath(env.programFolder() + QStringLiteral("Mail/Contacts"));
    mv::test::TestEnv::writeFile(env.programFolder() + QStringLiteral("Mail/Contacts/g.vcf"),
                                 "BEGIN:VCARD\nFN:Grace Hopper\nEMAIL:grace@example.mil\nEND:VCARD\n");
    mt::MailRun run(env.programFolder());
    cdo::Session session(run);
    // Outbox is refused until Logon has run.
    EXPECT_THROW(session.Outbox(), MailError);  // not logged on
    session.Logon(QString(), QString(), false, false, 0);
    std::shared_ptr<cdo::Message> m = session.Outbox().Messages().Add();
    // 300 characters, checked whole in the written file at the end.
    m->Subject = QString(300, QLatin1Char('s'));  // whole on this way
    m->Text = QStringLiteral("Body");
    m->Recipients().Add()->Address = QStringLiteral("to@example.org");
    auto cc = m->Recipients().Add();
    cc->Type = cdo::CdoCc;
    cc->Name = QStringLiteral("grace hopper");
    // The name is written in lower case while the card has capitals, so this Resolve passes only
    // if the look-up ignores case.
    cc->Resolve();
    auto bcc = m->Recipients().Add();
    bcc->Type = cdo::CdoBcc;
    bcc->Address = QStringLiteral("SMTP:hidden@example.org");
    auto unknown = m->Recipients().Add();
    unknown->Name = QStringLiteral("Nobody");
    // A name that no card holds makes Resolve throw. The recipient stays on the message and is
    // given an address by hand afterwards.
    EXPECT_THROW(unknown->Resolve(), MailError);
    unknown->Address = QStringLiteral("late@example.org");
    auto a = m->Attachments().Add();
    a->Position = -1;
    a->Type = cdo::CdoFileData;
    const QString file = mt::dataPath(QStringLiteral("attachments-data.bin"));
    a->ReadFromFile(file);
    a->Source = file;
    // Reading a file that does not exist throws MailError, leaving an added attachment with
    // nothing read.
    EXPECT_THROW(m->Attachments().Add()->ReadFromFile(env.programFolder() + QStringLiteral("missing")),
                 MailError);
    // The first message was never updated or sent, so it is never written. The single outbox file
    // checked below is this second one.
    m = session.Outbox().Messages().Add();  // start again without the failed attachment
    m->Subject = QString(300, QLatin1Char('s'));
    m->Text = QStringLiteral("Body");
    m->Recipients().Add()->Address = QStringLiteral("to@example.org");
    auto only = m->Recipients().Add();
    only->Type = cdo::CdoBcc;
    only->Address = QStringLiteral("hidden@example.org");
    auto att = m->Attachments().Add();
    att->ReadFromFile(file);
    att->Source = file;
    // Update runs before Send. In the next test Update is already where bad addresses are refused.
    m->Update();
    m->Send();
    session.Logoff();
    // A second Logoff without a logon in between throws.
    EXPECT_THROW(session.Logoff(), MailError);

    const QList<QByteArray> out = outbox(env);
    ASSERT_EQ(out.size(), 1);
    const MessageSummary s = parseMessage(out[0]);
    EXPECT_EQ(s.subject.size(), 300);
    EXPECT_EQ(s.to.first().address, QStringLiteral("to@example.org"));
    // The written file keeps the Bcc header, with the address in plain form.
    EXPECT_TRUE(out[0].contains("\nBcc: hidden@example.org\n"));
    ASSERT_EQ(extractAttachments(out[0]).size(), 1);
    // The attachment is named after the file it was read from.
    EXPECT_EQ(extractAttachments(out[0])[0].fileName, QStringLiteral("attachments-data.bin"));
}

TEST(MailCdo, BlindCopiesOnlyAndBadAddressesFailAtUpdate) {
    mv::test::TestEnv env;
    mt::MailRun run(env.programFolder());
    cdo::Session session(run);
    session.Logon();
    auto m = session.Outbox().Messages().Add();
    m->Subject = QStringLiteral("bcc only");
    auto r = m->Recipients().Add();
    r->Type = cdo::CdoBcc;
    r->Address = QStringLiteral("only-hidden@example.org");
    // A message whose only recipient is a blind copy, with no To, still passes Update and Send and
    // is written.
    m->Update();
    m->Send();
    EXPECT_EQ(outbox(env).size(), 1);

    // Texts the header parser would read as another address ("a@b") fail as well.
    for (const char* text : {"not an address", "a@b@c.example", "Ann <a@b@c.example>"}) {
        // Each text gets a fresh message, and both Update and Send throw for it. The count after
        // the loop shows that none of them reached the outbox.
        auto bad = session.Outbox().Messages().Add();
        bad->Recipients().Add()->Address = QString::fromUtf8(text);
        EXPECT_THROW(bad->Update(), MailError) << text;
        EXPECT_THROW(bad->Send(), MailError) << text;
    }
    EXPECT_EQ(outbox(env).size(), 1);
}

TEST(MailCdo, GetMessageGivesTheSender) {
    mv::test::TestEnv env;
    const QString store = env.programFolder() + QStringLiteral("Mail");
    // The message goes into the folder's new/ subfolder under a fixed file name, which later
    // serves as its entry ID.
    mt::putMessage(store + QStringLiteral("/MVMailingList"), QStringLiteral("new"),
                   QStringLiteral("1704000000.q"), mt::data(QStringLiteral("qp-latin1.eml")));
    mt::MailRun run(env.programFolder());
    // The folder is reached through the mail client's objects. Item(1) is the first top-level
    // folder, then the list folder is picked by name, and Item(1) of its items is the message just
    // put there.
    const Namespace ns = Namespace::open(run);
    const Folder folder = ns.Folders().Item(1).Folders().Item(QStringLiteral("MVMailingList"));
    const MailItem item = folder.Items().Item(1);
    // The look-up the scan does: entry ID and store ID from the mail client's objects.
    cdo::Session session(run);
    session.Logon(QString(), QString(), false, true, 0);
    // The entry ID and store ID taken from those objects are what GetMessage accepts.
    const auto m = session.GetMessage(item.EntryID(), folder.StoreID());
    // The expected name holds non-ASCII letters, so the sender header has to be decoded from the
    // file's encoding.
    EXPECT_EQ(m->Sender().Name(), QStringLiteral("Jürgen Müller"));
    EXPECT_EQ(m->Sender().Address(), QStringLiteral("juergen@example.de"));
    EXPECT_EQ(m->Subject, item.subject());
    // Moved by another program: found again under its new name; gone: fails.
    QFile::rename(store + QStringLiteral("/MVMailingList/new/1704000000.q"),
                  store + QStringLiteral("/MVMailingList/cur/1704000000.q:2,S"));
    // The file is renamed from new/ into cur/ with the ":2,S" flag suffix Maildir uses. GetMessage
    // with the entry ID alone still finds the message by its base name.
    EXPECT_EQ(session.GetMessage(QStringLiteral("1704000000.q"))->Sender().Address(),
              QStringLiteral("juergen@example.de"));
    // The same ID under a store path that does not hold it throws.
    EXPECT_THROW(session.GetMessage(QStringLiteral("1704000000.q"), env.root() + QStringLiteral("elsewhere")),
                 MailError);
    EXPECT_THROW(session.GetMessage(QStringLiteral("no-such-id"), folder.StoreID()), MailError);
    // An ID with parent-folder steps is refused rather than read from outside the store.
    EXPECT_THROW(session.GetMessage(QStringLiteral("../../etc/passwd"), folder.StoreID()), MailError);
    session.Logoff();
}
