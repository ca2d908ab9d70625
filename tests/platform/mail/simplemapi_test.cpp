// The Simple MAPI component TEmail: result codes, recipient classes, resolution with its retry,
// attachments, the subject limit and sessions opened for one operation.
#include <gtest/gtest.h>

#include <QDir>

#include "MailTestSupport.h"
#include "platform/mail/SimpleMapi.h"
#include "support/TestEnv.h"

using namespace mv::mail;
namespace mt = mv::test::mail;

namespace {

// World gives each test a program folder whose Mail/Contacts holds one unique name (Grace Hopper)
// and two cards sharing the name Twin. With these a test can try a name that resolves, one that is
// ambiguous and one that is unknown.
struct World {
    mv::test::TestEnv env;
    World() {
        // The contacts folder may not exist yet in a fresh environment, so mkpath runs before the
        // file is written into it.
        const QString contacts = env.programFolder() + QStringLiteral("Mail/Contacts");
        QDir().mkpath(contacts);
        mv::test::TestEnv::writeFile(contacts + QStringLiteral("/people.vcf"),
                                     "BEGIN:VCARD\nFN:Grace Hopper\nEMAIL:grace@example.mil\nEND:VCARD\n"
                                     "BEGIN:VCARD\nFN:Twin\nEMAIL:one@example.org\nEND:VCARD\n"
                                     "BEGIN:VCARD\nFN:Twin\nEMAIL:two@example.org\nEND:VCARD\n");
    }
    QString folder() const { return env.programFolder(); }
    // Returns the raw bytes of every file in Mail/Outbox/new, ordered by file name. Tests count
    // these files to see whether a send stored a message, and inspect the contents.
    QList<QByteArray> outbox() const {
        QList<QByteArray> out;
        const QString dir = env.programFolder() + QStringLiteral("Mail/Outbox/new/");
        for (const QString& f : QDir(dir).entryList(QDir::Files, QDir::Name))
            out << mv::test::TestEnv::readFile(dir + f);
        return out;
    }
};

}  // namespace

TEST(MailTEmail, SendsEveryRecipientClassAndClearsOnRequest) {
    World w;
    mt::MailRun run(w.folder());
    TEmail email(run);
    email.Recipient = {QStringLiteral("to@example.org"), QStringLiteral("Grace Hopper"), QString()};
    // An entry written as "Name <address>" is split into a display name and an address, as the
    // parsed Cc shows.
    email.CC = {QStringLiteral("Carol <cc@example.org>")};
    email.BCC = {QStringLiteral("bcc1@example.org"), QStringLiteral("bcc2@example.org")};
    const QString dataFile = mt::dataPath(QStringLiteral("attachments-data.bin"));
    email.Attachment = {dataFile};
    email.Text = QStringLiteral("Line 1\r\nLine 2");
    // 254 ASCII characters followed by an emoji, which is two UTF-16 units, straddle the 255
    // limit. The expected size of 254 shows that the whole pair is dropped rather than cut in
    // half.
    QString longSubject = QString(254, QLatin1Char('s')) + QStringLiteral("😀 and more beyond the limit");
    email.setSubject(longSubject);
    EXPECT_EQ(email.Subject().size(), 254);  // never half of a surrogate pair
    // With ASCII only, the cut falls at exactly 255: 300 x's become 255.
    email.setSubject(QString(300, QLatin1Char('x')));
    EXPECT_EQ(email.Subject(), QString(255, QLatin1Char('x')));
    // Acknowledge asks for a read receipt, which is checked below as the
    // Disposition-Notification-To header.
    email.Acknowledge = true;
    ASSERT_EQ(email.SendMail(), mapi::SUCCESS_SUCCESS) << email.lastResult().error.toStdString();
    // Logon was never called, so SendMail opened a session for itself and closed it again
    // afterwards.
    EXPECT_FALSE(email.loggedOn());  // the session was opened for the send only

    const QList<QByteArray> out = w.outbox();
    ASSERT_EQ(out.size(), 1);
    const MessageSummary s = parseMessage(out[0]);
    EXPECT_EQ(s.subject, QString(255, QLatin1Char('x')));
    EXPECT_EQ(s.to, (QList<Mailbox>{{QString(), QStringLiteral("to@example.org")},
                                    {QStringLiteral("Grace Hopper"), QStringLiteral("grace@example.mil")}}));
    EXPECT_EQ(s.cc, (QList<Mailbox>{{QStringLiteral("Carol"), QStringLiteral("cc@example.org")}}));
    // The stored Outbox copy keeps a Bcc header that lists both blind copies, separated by a
    // comma.
    EXPECT_TRUE(out[0].contains("\nBcc: bcc1@example.org, bcc2@example.org\n"));
    EXPECT_TRUE(out[0].contains("\nDisposition-Notification-To: "));
    EXPECT_EQ(s.body, QStringLiteral("Line 1\r\nLine 2"));
    ASSERT_EQ(extractAttachments(out[0]).size(), 1);
    EXPECT_EQ(extractAttachments(out[0])[0].data, mt::data(QStringLiteral("attachments-data.bin")));

    // Clear empties every list, the subject and the text, and it resets Acknowledge.
    email.Clear();
    EXPECT_TRUE(email.Recipient.isEmpty() && email.CC.isEmpty() && email.BCC.isEmpty() &&
                email.Attachment.isEmpty());
    EXPECT_TRUE(email.Subject().isEmpty() && email.Text.isEmpty());
    EXPECT_FALSE(email.Acknowledge);
}

TEST(MailTEmail, MissingAttachmentSendsNothing) {
    World w;
    mt::MailRun run(w.folder());
    TEmail email(run);
    email.Recipient = {QStringLiteral("to@example.org")};
    email.Attachment = {w.folder() + QStringLiteral("no-such-file.pdf")};
    EXPECT_EQ(email.SendMail(), mapi::MAPI_E_ATTACHMENT_NOT_FOUND);
    // The numeric value 11 is pinned so that callers comparing against the Simple MAPI number keep
    // working.
    EXPECT_EQ(mapi::MAPI_E_ATTACHMENT_NOT_FOUND, 11);
    // A directory is rejected with the same code as a path that does not exist.
    email.Attachment = {w.folder()};  // a directory is not a file
    EXPECT_EQ(email.SendMail(), mapi::MAPI_E_ATTACHMENT_NOT_FOUND);
    // Neither of the failed sends left a file in the Outbox.
    EXPECT_TRUE(w.outbox().isEmpty());
    // The next message carries only the current lists.
    email.Attachment.clear();
    // The same object sends again once the list is cleared. The single message it stores has no
    // attachment, so the failed attempts left nothing behind in it.
    EXPECT_EQ(email.SendMail(), mapi::SUCCESS_SUCCESS);
    ASSERT_EQ(w.outbox().size(), 1);
    EXPECT_TRUE(extractAttachments(w.outbox()[0]).isEmpty());
}

TEST(MailTEmail, UnresolvedTextsAreLeftOutAndTheDialogsGetASecondTry) {
    World w;
    mt::MailRun run(w.folder());
    TEmail email(run);
    // Contact names match without regard to case and come back as the contact's display name. A
    // bare address comes back unchanged. Unknown and ambiguous names give an empty string.
    EXPECT_EQ(email.ResolveName(QStringLiteral("grace hopper")), QStringLiteral("Grace Hopper"));
    EXPECT_EQ(email.ResolveName(QStringLiteral("x@example.org")), QStringLiteral("x@example.org"));
    EXPECT_EQ(email.ResolveName(QStringLiteral("Nobody")), QString());
    EXPECT_EQ(email.ResolveName(QStringLiteral("Twin")), QString());  // ambiguous, no dialog

    // One entry resolves and one does not: the send still succeeds, and only the resolved
    // recipient appears in To.
    email.Recipient = {QStringLiteral("Nobody"), QStringLiteral("ok@example.org")};
    EXPECT_EQ(email.SendMail(), mapi::SUCCESS_SUCCESS);
    EXPECT_EQ(parseMessage(w.outbox().last()).to.size(), 1);

    // When no entry resolves, the send fails with MAPI_E_UNKNOWN_RECIPIENT and the Outbox stays at
    // one message.
    email.Recipient = {QStringLiteral("Nobody"), QStringLiteral("Twin")};
    EXPECT_EQ(email.SendMail(), mapi::MAPI_E_UNKNOWN_RECIPIENT);
    EXPECT_EQ(w.outbox().size(), 1);

    // The retry: the candidates of an ambiguous name, or every contact for an unknown one.
    QStringList asked;
    email.chooseRecipient = [&](const QString& text,
                                const QList<Contact>& candidates) -> std::optional<Mailbox> {
        asked << QStringLiteral("%1:%2").arg(text).arg(candidates.size());
        if (text == QLatin1String("Twin"))
            return Mailbox{candidates[1].displayName, candidates[1].emails.first()};
        return std::nullopt;
    };
    EXPECT_EQ(email.SendMail(), mapi::SUCCESS_SUCCESS);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Nobody:3"), QStringLiteral("Twin:2")}));
    EXPECT_EQ(parseMessage(w.outbox().last()).to.first().address, QStringLiteral("two@example.org"));

    // Nobody resolved: the address book stands in for the mail program's own dialog.
    email.chooseRecipient = nullptr;
    email.Recipient = {QStringLiteral("Nobody")};
    email.addressBook = [](QStringList&, QStringList&, QStringList&, const QList<Contact>&) { return false; };
    EXPECT_EQ(email.SendMail(), mapi::MAPI_USER_ABORT);
    // When it returns true, the lists it filled are used for the send, and Grace Hopper resolves
    // to her address.
    email.addressBook = [](QStringList& to, QStringList&, QStringList& bcc, const QList<Contact>&) {
        to = {QStringLiteral("Grace Hopper")};
        bcc = {QStringLiteral("b@example.org")};
        return true;
    };
    EXPECT_EQ(email.SendMail(), mapi::SUCCESS_SUCCESS);
    EXPECT_EQ(parseMessage(w.outbox().last()).to.first().address, QStringLiteral("grace@example.mil"));
}

TEST(MailTEmail, AddressBookReplacesTheListsOnlyWhenConfirmed) {
    World w;
    mt::MailRun run(w.folder());
    TEmail email(run);
    email.Recipient = {QStringLiteral("a@example.org")};
    email.CC = {QStringLiteral("c@example.org")};
    // Without an addressBook callback, Address reports MAPI_E_NOT_SUPPORTED.
    EXPECT_EQ(email.Address(), mapi::MAPI_E_NOT_SUPPORTED);
    QList<Contact> shown;
    // The callback receives the current lists by reference, along with every contact. It changes
    // all three lists and then declines.
    email.addressBook = [&](QStringList& to, QStringList& cc, QStringList& bcc,
                            const QList<Contact>& contacts) {
        shown = contacts;
        EXPECT_EQ(to, QStringList{QStringLiteral("a@example.org")});
        to.clear();
        cc = {QStringLiteral("Grace Hopper")};
        bcc = {QStringLiteral("Twin")};
        return false;
    };
    // After the callback declines, none of its edits reach the object: Recipient still holds the
    // original address.
    EXPECT_EQ(email.Address(), mapi::MAPI_USER_ABORT);
    EXPECT_EQ(email.Recipient, QStringList{QStringLiteral("a@example.org")});
    EXPECT_EQ(shown.size(), 3);
    email.addressBook = [](QStringList& to, QStringList& cc, QStringList&, const QList<Contact>&) {
        to.clear();
        cc = {QStringLiteral("Grace Hopper")};
        return true;
    };
    // After it confirms, the lists are written back: Recipient becomes empty, and CC holds the
    // chosen name as plain text, not resolved.
    EXPECT_EQ(email.Address(), mapi::SUCCESS_SUCCESS);
    EXPECT_TRUE(email.Recipient.isEmpty());
    EXPECT_EQ(email.CC, QStringList{QStringLiteral("Grace Hopper")});
}

TEST(MailTEmail, SessionsAndFailureCodes) {
    World w;
    {
        mt::MailRun run(w.folder());
        TEmail email(run);
        // Logoff succeeds even when no session is open.
        EXPECT_EQ(email.Logoff(), mapi::SUCCESS_SUCCESS);
        EXPECT_EQ(email.Logon(), mapi::SUCCESS_SUCCESS);
        EXPECT_TRUE(email.loggedOn());
        email.Recipient = {QStringLiteral("a@example.org")};
        EXPECT_EQ(email.SendMail(), mapi::SUCCESS_SUCCESS);
        // A session opened by Logon is left open by SendMail.
        EXPECT_TRUE(email.loggedOn());  // an open session stays open
        EXPECT_EQ(email.Logoff(), mapi::SUCCESS_SUCCESS);
        EXPECT_FALSE(email.loggedOn());
    }
    // A transport that cannot be reached: the general failure code, nothing kept.
    mt::writeProfile(w.env.configFolder(),
                     QStringLiteral("[Identity]\nAddress=owner@example.org\n[Transport]\n"
                                    "URL=smtp://127.0.0.1:%1\nTLS=none\nTimeout=10\n")
                         .arg(mt::closedPort()));
    // A new run that uses the profile pointing at a closed port. The send maps to MAPI_E_FAILURE,
    // and lastResult carries libcurl's code 7 (could not connect).
    mt::MailRun run(w.folder());
    TEmail email(run);
    email.Recipient = {QStringLiteral("a@example.org")};
    EXPECT_EQ(email.SendMail(), mapi::MAPI_E_FAILURE);
    EXPECT_EQ(email.lastResult().curlCode, 7);
    // A profile that cannot be used: the logon fails, and so does every operation.
    mt::writeProfile(w.env.configFolder(), QStringLiteral("[Transport]\nURL=ftp://nowhere\n"));
    // An ftp URL makes the profile unusable. Logon and SendMail both report MAPI_E_LOGON_FAILURE,
    // and ResolveName returns empty even for a bare address.
    EXPECT_EQ(email.Logon(), mapi::MAPI_E_LOGON_FAILURE);
    EXPECT_EQ(email.SendMail(), mapi::MAPI_E_LOGON_FAILURE);
    EXPECT_EQ(email.ResolveName(QStringLiteral("a@example.org")), QString());
    // The only message in the Outbox is the one from the first block; the failed SMTP send stored
    // nothing there.
    EXPECT_EQ(w.outbox().size(), 1);
}
