// The mail profile's file edited in place: what is not changed stays as written, a changed value
// rewrites its own line, stores move with their comments.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "platform/mail/MailProfile.h"
#include "platform/mail/ProfileFile.h"

using namespace mv::mail;

namespace {

// The accounts of text after edit, written back in place.
QString edited(const QString& text, const std::function<void(Accounts&)>& edit) {
    // before keeps the accounts as read, and after receives the edit; applyTo compares the two, so
    // only the differences touch the text.
    ProfileFile file(text);
    const Accounts before = Accounts::read(file);
    Accounts after = before;
    edit(after);
    after.applyTo(file, before);
    return file.text();
}

}  // namespace

// Editing nothing must give back the exact text, including comments, spaced keys, repeated and
// unknown keys, CRLF endings, a last line with no newline, and an empty file.
TEST(ProfileFile, UnchangedAccountsLeaveTheTextAsItWas) {
    const QStringList texts = {
        QStringLiteral("# the operator's profile\n\n[Identity]\nAddress=owner@example.org\n\n"
                       "; work\n[Store]\n  Name = Work \nRoot=~/Maildir\nUnknown=kept\nRoot=second\n"
                       "[Transport]\nURL=smtp://mail.example.org:587\nTLS=required\n\n[Other]\nx=1\n"),
        QStringLiteral("[Store]\r\nName=A\r\nRoot=a\r\n\r\n[Transport]\r\nProgram=/usr/bin/msmtp -a x"),
        QString(),
    };
    for (const QString& text : texts) {
        // The values a dialog shows for missing ones (the defaults) change nothing either.
        EXPECT_EQ(edited(text,
                         [](Accounts& a) {
                             // Values are filled only where empty, so any value written in the
                             // text is left alone.
                             for (StoreAccount& s : a.stores)
                                 if (s.layout.isEmpty()) s.layout = QStringLiteral("auto");
                             for (TransportAccount& t : a.transports) {
                                 // These are the values an absent key already means, so applyTo
                                 // sees no change and writes no line.
                                 if (t.timeout.isEmpty()) t.timeout = QStringLiteral("120");
                                 if (t.auth.isEmpty()) t.auth = QStringLiteral("plain");
                                 if (t.tls.isEmpty()) t.tls = QStringLiteral("required");
                                 if (t.maxPerDay.isEmpty()) t.maxPerDay = QStringLiteral("0");
                             }
                         }),
                  text);
    }
}

TEST(ProfileFile, AChangedValueRewritesItsOwnLineOnly) {
    const QString text = QStringLiteral(
        "[Transport]\nurl = smtp://old.example.org:587\nUser=owner\n; a comment\n#CAFile=/etc/ssl/ca.pem\n"
        "Timeout=120\n\n[Other]\nKey=value\n");
    EXPECT_EQ(edited(text,
                     [](Accounts& a) {
                         // Giving an identity name where no Identity section exists adds one at
                         // the top, followed by a blank line.
                         a.identity.name = QStringLiteral("List Owner");
                         // The lower-case url key and its spaced equals sign stay; only the value
                         // is replaced.
                         a.transports[0].url = QStringLiteral("smtps://new.example.org");
                         // Clearing user removes the User line entirely.
                         a.transports[0].user.clear();
                         // The trailing newline is dropped when the value is written; the
                         // commented-out CAFile line stays a comment, and a new line is added.
                         a.transports[0].caFile = QStringLiteral("/etc/ssl/ca.pem\n");
                         // New keys go after the section's last key and before the blank line, TLS
                         // ahead of CAFile even though it is set after it.
                         a.transports[0].tls = QStringLiteral("none");
                     }),
              QStringLiteral("[Identity]\nName=List Owner\n\n"
                             "[Transport]\nurl = smtps://new.example.org\n; a comment\n#CAFile=/etc/ssl/ca.pem\n"
                             "Timeout=120\nTLS=none\nCAFile=/etc/ssl/ca.pem\n\n[Other]\nKey=value\n"));
    // A program instead of a server: the URL goes, the program comes.
    EXPECT_EQ(edited(QStringLiteral("[Transport]\nURL=smtp://h\n"),
                     [](Accounts& a) {
                         // Switching the kind to Program removes the URL line and writes a Program
                         // line in its place.
                         a.transports[0].kind = TransportAccount::Kind::Program;
                         a.transports[0].program = QStringLiteral("/usr/sbin/sendmail");
                     }),
              QStringLiteral("[Transport]\nProgram=/usr/sbin/sendmail\n"));
}

TEST(ProfileFile, StoresAreRemovedMovedAndAddedWithTheirComments) {
    const QString text = QStringLiteral(
        "# my mail\n[Identity]\nAddress=a@example.org\n\n"
        "# home\n[Store]\nName=Home\nRoot=~/Maildir\nLayout=nested\n\n"
        "[Store 2]\nName=Work\nRoot=work\nX-Note=kept\n\n"
        "# old mail\n[Store 3]\nName=Archive\nRoot=archive\n"
        "[Transport]\nURL=smtp://mail.example.org\n");
    // The stores become archive, a changed copy of work, and a new lists store; home is dropped.
    const QString result = edited(text, [](Accounts& a) {
        // Work turned into IMAP loses its Root line and gains a URL, while its unknown X-Note key
        // stays.
        StoreAccount work = a.stores[1];
        work.kind = StoreAccount::Kind::Imap;
        work.url = QStringLiteral("imaps://work.example.org");
        StoreAccount lists;
        lists.kind = StoreAccount::Kind::Imap;
        lists.name = QStringLiteral("Lists");
        lists.url = QStringLiteral("imaps://imap.example.org");
        lists.user = QStringLiteral("lists@example.org");
        lists.auth = QStringLiteral("xoauth2");
        a.stores = {a.stores[2], work, lists};
    });
    // Each store moves with the comment above its section and is renumbered by position: Archive
    // becomes [Store] under "# old mail", and Home goes together with "# home".
    EXPECT_EQ(result, QStringLiteral("# my mail\n[Identity]\nAddress=a@example.org\n\n"
                                     "# old mail\n[Store]\nName=Archive\nRoot=archive\n\n"
                                     "[Store 2]\nName=Work\nX-Note=kept\nURL=imaps://work.example.org\n\n"
                                     "[Store 3]\nName=Lists\nURL=imaps://imap.example.org\nUser=lists@example.org\n"
                                     "Auth=xoauth2\n\n"
                                     "[Transport]\nURL=smtp://mail.example.org\n"));
    // Named sections keep their names; the first store of a file without any comes before the
    // transport.
    EXPECT_EQ(edited(QStringLiteral("[Store Work]\nName=W\nRoot=w\n\n[Store 2]\nName=H\nRoot=h\n"),
                     [](Accounts& a) { std::swap(a.stores[0], a.stores[1]); }),
              QStringLiteral("[Store]\nName=H\nRoot=h\n\n[Store Work]\nName=W\nRoot=w\n\n"));
    // In a file that has only a transport, a new store is placed before it.
    EXPECT_EQ(edited(QStringLiteral("[Transport]\nURL=smtp://h\n"),
                     [](Accounts& a) {
                         StoreAccount s;
                         s.name = QStringLiteral("Mail");
                         s.root = QStringLiteral("~/Mail");
                         a.stores = {s};
                     }),
              QStringLiteral("[Store]\nName=Mail\nRoot=~/Mail\n\n[Transport]\nURL=smtp://h\n"));
}

// A path inside a folder that does not exist yet reads as an empty file; write must create that
// folder, and MailProfile::load reads back what applyTo produced.
TEST(ProfileFile, ANewFileIsWrittenWithItsFolderAndTheProfileReadsIt) {
    QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/config");
    const QString path = MailProfile::path(config);
    ProfileFile file = ProfileFile::read(path);
    Accounts a;
    a.identity.address = QStringLiteral("lists@example.org");
    TransportAccount t;
    t.kind = TransportAccount::Kind::Smtp;
    t.url = QStringLiteral("smtps://smtp.example.org");
    t.user = QStringLiteral("lists@example.org");
    t.passwordCommand = QStringLiteral("pass show mail");
    a.transports = {t};
    a.applyTo(file, Accounts::read(file));
    // The config folder does not exist inside the temporary directory, so write has to create it.
    file.write(path);
    EXPECT_EQ(ProfileFile::read(path).text(),
              QStringLiteral("[Identity]\nAddress=lists@example.org\n\n[Transport]\nURL=smtps://smtp.example.org\n"
                             "User=lists@example.org\nPasswordCommand=pass show mail\n"));
    // The program folder is passed with a trailing slash, as program folders are joined directly
    // to relative paths.
    const MailProfile p = MailProfile::load(dir.path() + QStringLiteral("/program/"), config);
    EXPECT_EQ(p.from().address, QStringLiteral("lists@example.org"));
    EXPECT_EQ(p.transport.kind, TransportConfig::Kind::Smtp);
}

// Several transport accounts: read in the order of their numbers, written back renumbered in the
// new order with their comments and unknown keys; limits written, changed and removed; a removed
// account's section goes; a new one comes after the others.
TEST(ProfileFile, TransportAccountsAreRenumberedInTheirNewOrder) {
    const QString text = QStringLiteral(
        "# outgoing\n[Store]\nName=Mail\nRoot=~/Mail\n\n"
        "[Transport 2]\nURL=smtps://b.example.org\nX-Note=provider b\nMaxPerDay=1000\n\n"
        "; the first provider\n[Transport]\nURL=smtp://a.example.org:587\nmaxperhour = 100\n\n"
        "[Transport 3]\nProgram=/usr/sbin/sendmail\n\n[Other]\nx=1\n");
    // The sections are numbered 2, unnumbered, 3 in the file and are read in number order, the
    // unnumbered first; the lower-case maxperhour key is still read.
    const Accounts read = Accounts::read(ProfileFile(text));
    ASSERT_EQ(read.transports.size(), 3);
    EXPECT_EQ(read.transports[0].url, QStringLiteral("smtp://a.example.org:587"));
    EXPECT_EQ(read.transports[0].maxPerHour, QStringLiteral("100"));
    EXPECT_EQ(read.transports[1].maxPerDay, QStringLiteral("1000"));
    EXPECT_EQ(read.transports[2].kind, TransportAccount::Kind::Program);

    const struct {
        const char* what;
        std::function<void(Accounts&)> edit;
        QString result;
    } cases[] = {
        {"the second moved to the top, its limit removed, the other's changed and a minute's added",
         [](Accounts& a) {
             // After the swap, b takes the unnumbered header, and a keeps its comment and the
             // spelling of its maxperhour line under Transport 2.
             std::swap(a.transports[0], a.transports[1]);
             a.transports[0].maxPerDay.clear();
             a.transports[1].maxPerHour = QStringLiteral("50");
             a.transports[1].maxPerMinute = QStringLiteral("5");
         },
         QStringLiteral("# outgoing\n[Store]\nName=Mail\nRoot=~/Mail\n\n"
                        "[Transport]\nURL=smtps://b.example.org\nX-Note=provider b\n\n"
                        "; the first provider\n[Transport 2]\nURL=smtp://a.example.org:587\nmaxperhour = 50\n"
                        "MaxPerMinute=5\n\n"
                        "[Transport 3]\nProgram=/usr/sbin/sendmail\n\n[Other]\nx=1\n")},
        {"the first removed, a new one added at the end",
         [](Accounts& a) {
             // Removing the first account drops a's section and its comment; the rest move up, and
             // the new account becomes Transport 3, ahead of [Other].
             a.transports.removeFirst();
             TransportAccount t;
             t.kind = TransportAccount::Kind::Smtp;
             t.url = QStringLiteral("smtps://c.example.org");
             t.maxPerMinute = QStringLiteral("20");
             a.transports.append(t);
         },
         QStringLiteral("# outgoing\n[Store]\nName=Mail\nRoot=~/Mail\n\n"
                        "[Transport]\nURL=smtps://b.example.org\nX-Note=provider b\nMaxPerDay=1000\n\n"
                        "[Transport 2]\nProgram=/usr/sbin/sendmail\n\n"
                        "[Transport 3]\nURL=smtps://c.example.org\nMaxPerMinute=20\n\n[Other]\nx=1\n")},
        {"every account removed",
         [](Accounts& a) { a.transports.clear(); },
         QStringLiteral("# outgoing\n[Store]\nName=Mail\nRoot=~/Mail\n\n[Other]\nx=1\n")},
    };
    // SCOPED_TRACE tags each failure with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString result = edited(text, c.edit);
        EXPECT_EQ(result, c.result);
        // What is written reads back as the accounts that were edited.
        Accounts expected = read;
        c.edit(expected);
        const Accounts back = Accounts::read(ProfileFile(result));
        ASSERT_EQ(back.transports.size(), expected.transports.size());
        for (qsizetype i = 0; i < back.transports.size(); ++i) {
            EXPECT_EQ(back.transports[i].url, expected.transports[i].url);
            EXPECT_EQ(back.transports[i].program, expected.transports[i].program);
            EXPECT_EQ(back.transports[i].maxPerMinute, expected.transports[i].maxPerMinute);
            EXPECT_EQ(back.transports[i].maxPerHour, expected.transports[i].maxPerHour);
            EXPECT_EQ(back.transports[i].maxPerDay, expected.transports[i].maxPerDay);
        }
    }
}
