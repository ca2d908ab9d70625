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
    ProfileFile file(text);
    const Accounts before = Accounts::read(file);
    Accounts after = before;
    edit(after);
    after.applyTo(file, before);
    return file.text();
}

}  // namespace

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
                             for (StoreAccount& s : a.stores)
                                 if (s.layout.isEmpty()) s.layout = QStringLiteral("auto");
                             if (a.transport.timeout.isEmpty()) a.transport.timeout = QStringLiteral("120");
                             if (a.transport.auth.isEmpty()) a.transport.auth = QStringLiteral("plain");
                             if (a.transport.tls.isEmpty()) a.transport.tls = QStringLiteral("required");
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
                         a.identity.name = QStringLiteral("List Owner");
                         a.transport.url = QStringLiteral("smtps://new.example.org");
                         a.transport.user.clear();
                         a.transport.caFile = QStringLiteral("/etc/ssl/ca.pem\n");
                         a.transport.tls = QStringLiteral("none");
                     }),
              QStringLiteral("[Identity]\nName=List Owner\n\n"
                             "[Transport]\nurl = smtps://new.example.org\n; a comment\n#CAFile=/etc/ssl/ca.pem\n"
                             "Timeout=120\nTLS=none\nCAFile=/etc/ssl/ca.pem\n\n[Other]\nKey=value\n"));
    // A program instead of a server: the URL goes, the program comes.
    EXPECT_EQ(edited(QStringLiteral("[Transport]\nURL=smtp://h\n"),
                     [](Accounts& a) {
                         a.transport.kind = TransportAccount::Kind::Program;
                         a.transport.program = QStringLiteral("/usr/sbin/sendmail");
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
    const QString result = edited(text, [](Accounts& a) {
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
    EXPECT_EQ(edited(QStringLiteral("[Transport]\nURL=smtp://h\n"),
                     [](Accounts& a) {
                         StoreAccount s;
                         s.name = QStringLiteral("Mail");
                         s.root = QStringLiteral("~/Mail");
                         a.stores = {s};
                     }),
              QStringLiteral("[Store]\nName=Mail\nRoot=~/Mail\n\n[Transport]\nURL=smtp://h\n"));
}

TEST(ProfileFile, ANewFileIsWrittenWithItsFolderAndTheProfileReadsIt) {
    QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/config");
    const QString path = MailProfile::path(config);
    ProfileFile file = ProfileFile::read(path);
    Accounts a;
    a.identity.address = QStringLiteral("lists@example.org");
    a.transport.kind = TransportAccount::Kind::Smtp;
    a.transport.url = QStringLiteral("smtps://smtp.example.org");
    a.transport.user = QStringLiteral("lists@example.org");
    a.transport.passwordCommand = QStringLiteral("pass show mail");
    a.applyTo(file, Accounts::read(file));
    file.write(path);
    EXPECT_EQ(ProfileFile::read(path).text(),
              QStringLiteral("[Identity]\nAddress=lists@example.org\n\n[Transport]\nURL=smtps://smtp.example.org\n"
                             "User=lists@example.org\nPasswordCommand=pass show mail\n"));
    const MailProfile p = MailProfile::load(dir.path() + QStringLiteral("/program/"), config);
    EXPECT_EQ(p.from().address, QStringLiteral("lists@example.org"));
    EXPECT_EQ(p.transport.kind, TransportConfig::Kind::Smtp);
}
