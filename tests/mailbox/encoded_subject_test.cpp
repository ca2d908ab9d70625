// A request whose subject is written in encoded words, read by a whole check of the request
// folder: what the words decode to reaches the table and the log on one line.
#include <gtest/gtest.h>

#include "app/App.h"
#include "mailbox/MailboxCheck.h"
#include "platform/mail/MailNamespace.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

TEST(EncodedSubject, ALineBreakInAnEncodedSubjectAddsNothingButTheRequest) {
    test::TestEnv env;
    App& app = env.appWithTable();
    app.settings.MailingListGroup = QStringLiteral("Requests");
    const QString requests = mail::Namespace::open(app.mail)
                                 .Folders()
                                 .Item(1)
                                 .Folders()
                                 .Add(QStringLiteral("Requests"))
                                 .maildirPath();
    test::TestEnv::writeFile(
        requests + QStringLiteral("/new/1700000000.M1P1.test"),
        "From: =?UTF-8?Q?Ann=0D=0AExample?= <ann@example.com>\r\nTo: list@example.net\r\n"
        "Subject: =?UTF-8?Q?subscribe_news=0D=0ABcc:_victim2@example.com?=\r\n"
        "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\n\r\nPlease add me.\r\n");
    const int logLines = app.log.size();

    MailboxCheck check(app.processing, app.addressCache, app.mail);
    const ScanResult r = check.run({true, false});
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.handled, 1);

    QStringList entries;
    app.data.tblML.forEach({}, [&](const engine::Entry& e) {
        entries << e.Item + QLatin1Char('|') + e.Category + QLatin1Char('|') + e.Name;
        return true;
    });
    // The words of the decoded line: the address it names, in the category that follows the
    // command; nothing of the line break is left in either.
    EXPECT_EQ(entries, QStringList{QStringLiteral("victim2@example.com|news|")});
    const QStringList added = app.log.lines().mid(logLines);
    ASSERT_EQ(added.size(), 1) << added.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(added[0].startsWith(QLatin1String("ADD victim2@example.com news [")))
        << added[0].toStdString();
    EXPECT_TRUE(added[0].endsWith(QLatin1String("by ann@example.com] -> Entered Successfully")))
        << added[0].toStdString();
    for (const QString& text : entries + added)
        for (QChar c : text) EXPECT_GE(c.unicode(), 0x20) << text.toStdString();
}

}  // namespace
}  // namespace mv
