// The mail client's objects over real messages: item members, replies and recipients, the
// profile and its default, name resolution, and outgoing items kept in the Outbox.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "MailTestSupport.h"
#include "platform/mail/transport/SendCounts.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"
#include "support/TestEnv.h"

using namespace mv::mail;
namespace mt = mv::test::mail;

namespace {

// The default profile's store with the fixtures in a "Requests" folder, oldest first.
struct Fixture {
    // Declared before run, whose initializer reads this env's program folder; members are built in
    // declaration order, and the constructor body that writes the fixtures runs only after both
    // exist.
    mv::test::TestEnv env;
    // The default profile's single Maildir store sits at the program folder plus "Mail"; the
    // program folder already ends in a separator, as the default-profile test also shows.
    QString store() const { return env.programFolder() + QStringLiteral("Mail"); }
    // Each fixture goes into the Requests folder's "new" subfolder as 17N.fixture, where N counts
    // from 1 in list order.
    Fixture() {
        // For example, broken-headers.eml is fifth, so it becomes 175.fixture, which the EntryID
        // check below expects.
        int n = 0;
        for (const char* f :
             {"plain.eml", "qp-latin1.eml", "rfc2047.eml", "attachments.eml", "broken-headers.eml"})
            mt::putMessage(store() + QStringLiteral("/Requests"), QStringLiteral("new"),
                           QStringLiteral("17%1.fixture").arg(++n), mt::data(QLatin1String(f)));
    }
    // The Namespace reads this run, and Send takes its date from this run's clock.
    mt::MailRun run{env.programFolder()};
    // Opens a fresh Namespace on each call, so a test keeps one and passes it to item so that all
    // items come from the same namespace.
    Namespace ns() const { return Namespace::open(run); }
    // Walks the store named Personal Folders, then its Requests folder, and returns the first item
    // whose subject starts with the given text.
    MailItem item(const Namespace& ns, const QString& subjectStart) const {
        const ItemList items = ns.Folders()
                                   .Item(QStringLiteral("Personal Folders"))
                                   .Folders()
                                   .Item(QStringLiteral("Requests"))
                                   .Items();
        // Indices run from 1 to Count inclusive, so the last item is Item(Count).
        for (int i = 1; i <= items.Count(); ++i)
            if (items.Item(i).subject().startsWith(subjectStart)) return items.Item(i);
        // Throwing makes a misspelled or missing fixture fail the test loudly instead of yielding
        // some default item.
        throw MailError(QStringLiteral("no fixture ") + subjectStart);
    }
    // Gathers every file in the Outbox's "new" folder, sorted by name, so tests can count and
    // parse what Send wrote; a folder with no files gives an empty list.
    QList<QByteArray> outbox() const {
        QList<QByteArray> out;
        const QString dir = store() + QStringLiteral("/Outbox/new/");
        for (const QString& f : QDir(dir).entryList(QDir::Files, QDir::Name))
            out << mv::test::TestEnv::readFile(dir + f);
        return out;
    }
};

}  // namespace

// With no profile file written, loading yields one Maildir store named Personal Folders and no
// transport; the store's folders appear only once a Namespace uses it.
TEST(MailNamespace, DefaultProfileIsPersonalFoldersUnderTheProgramFolder) {
    mv::test::TestEnv env;
    const MailProfile p = MailProfile::load(env.programFolder(), env.configFolder());
    ASSERT_EQ(p.stores.size(), 1);
    EXPECT_EQ(p.stores[0].name, QStringLiteral("Personal Folders"));
    EXPECT_EQ(p.stores[0].root, env.programFolder() + QStringLiteral("Mail"));
    EXPECT_EQ(p.transport.kind, TransportConfig::Kind::None);
    // Loading the profile alone writes nothing to disk.
    EXPECT_FALSE(QDir(p.stores[0].root).exists());
    mt::MailRun run(env.programFolder());
    // Built straight from the run and the loaded profile rather than through open, so the p
    // checked above is the one in use.
    const Namespace ns(run, p);
    EXPECT_EQ(ns.Folders().Item(1).Name(), QStringLiteral("Personal Folders"));
    EXPECT_TRUE(QDir(p.stores[0].root).exists());  // made on first use
    // The Outbox path is the store name, then the folder name, and its "new" subfolder exists
    // before anything has been sent.
    EXPECT_EQ(ns.outbox().path(), QStringLiteral("Personal Folders/Outbox"));
    EXPECT_TRUE(QDir(p.stores[0].root + QStringLiteral("/Outbox/new")).exists());
}

// The profile comes from the settings folder the run was given, not from the environment.
TEST(MailNamespace, ProfileIsReadFromTheRunsSettingsFolder) {
    mv::test::TestEnv env;
    const QString other = env.root() + QStringLiteral("other-config/");
    QDir().mkpath(other);
    mt::writeProfile(other, QStringLiteral("[Store]\nName=Elsewhere\nRoot=elsewhere\n"));
    mv::ManualClock clock;
    // Both systems share one program folder and one manual clock, so the settings folder is the
    // only thing that differs between them.
    MailSystem system(env.programFolder(), other, clock);
    EXPECT_EQ(Namespace::open(system).Folders().Item(1).Name(), QStringLiteral("Elsewhere"));
    // No profile was written to the usual settings folder, so the default store name comes back.
    MailSystem usual(env.programFolder(), env.configFolder(), clock);
    EXPECT_EQ(Namespace::open(usual).Folders().Item(1).Name(), QStringLiteral("Personal Folders"));
}

// A full profile is read with relative paths resolved against the program folder and a leading
// tilde against the home folder; each text in refused must make load throw MailError.
TEST(MailNamespace, ProfileIsReadAndUnsafeSettingsAreRefused) {
    mv::test::TestEnv env;
    mt::writeProfile(
        env.configFolder(),
        QStringLiteral("# the operator's profile\n[Identity]\nAddress=owner@example.org\nName=List Owner\n"
                       "[Store]\nName=Work\nRoot=~/Maildir/work\nLayout=maildir++\n"
                       "[Store 2]\nName=Archive\nRoot=archive\n"
                       "[Transport]\nURL=smtp://mail.example.org:587\nUser=owner\nPasswordCommand=pass show "
                       "mail\nCAFile=ca.pem\n"));
    const MailProfile p = MailProfile::load(env.programFolder(), env.configFolder());
    // From combines the Identity section's Name and Address.
    EXPECT_EQ(p.from(), (Mailbox{QStringLiteral("List Owner"), QStringLiteral("owner@example.org")}));
    ASSERT_EQ(p.stores.size(), 2);
    // A tilde expands to the home path: ~/Maildir/work becomes the home path plus /Maildir/work.
    EXPECT_EQ(p.stores[0].root, QDir::homePath() + QStringLiteral("/Maildir/work"));
    EXPECT_EQ(p.stores[0].layout, StoreConfig::Layout::MaildirPlusPlus);
    // A relative Root such as archive is joined to the program folder, which already ends in a
    // separator.
    EXPECT_EQ(p.stores[1].root, env.programFolder() + QStringLiteral("archive"));
    EXPECT_EQ(p.transport.kind, TransportConfig::Kind::Smtp);
    EXPECT_EQ(p.transport.caFile, env.programFolder() + QStringLiteral("ca.pem"));

    // Beside the commented cases, these are refused: a non-SMTP scheme, a URL together with a
    // Program in one section, a store without Root, an unsupported layout, and a key outside any
    // section.
    const char* refused[] = {
        "[Transport]\nURL=smtp://h\nUser=u\nTLS=none\n",  // credentials in the clear
        "[Transport]\nURL=smtp://u:secret@h\n",           // a password in the file
        "[Transport]\nURL=http://h\n",
        "[Transport]\nURL=smtp://h\nProgram=/usr/sbin/sendmail\n",
        "[Store]\nName=NoRoot\n",
        "[Store]\nName=X\nRoot=x\nLayout=mbox\n",
        "no section=1\n",
    };
    // Each text overwrites the profile file; streaming the text into the expectation names the
    // case that failed.
    for (const char* text : refused) {
        mt::writeProfile(env.configFolder(), QString::fromLatin1(text));
        EXPECT_THROW(MailProfile::load(env.programFolder(), env.configFolder()), MailError) << text;
    }
    // Unlike the first refused case, this section has no User, so TLS=none is accepted and turns
    // requireTls off.
    mt::writeProfile(env.configFolder(),
                     QStringLiteral("[Transport]\nURL=smtp://relay.local:25\nTLS=none\n"));
    EXPECT_FALSE(MailProfile::load(env.programFolder(), env.configFolder()).transport.requireTls);
}

// Transport accounts come in the order of their numbers, each with its limits; one without a
// URL or a Program among several, a limit that is not a number, or a number twice is refused.
TEST(MailNamespace, TransportAccountsAreReadInOrderWithTheirLimits) {
    mv::test::TestEnv env;
    // The sections are written in the order 3, unnumbered, 2, yet they must come out as
    // unnumbered, 2, 3.
    mt::writeProfile(env.configFolder(),
                     QStringLiteral("[Transport 3]\nProgram=/usr/bin/msmtp -a third\nMaxPerMinute=20\n"
                                    "[Transport]\nURL=smtp://a.example.org:587\nTLS=none\nMaxPerHour=100\nMaxPerDay=500\n"
                                    "[Transport 2]\nURL=smtps://b.example.org\n"));
    const MailProfile p = MailProfile::load(env.programFolder(), env.configFolder());
    ASSERT_EQ(p.transports.size(), 3);
    // The single transport field mirrors the first account in transports.
    EXPECT_EQ(p.transport.url, QStringLiteral("smtp://a.example.org:587"));
    EXPECT_EQ(p.transports[0].url, p.transport.url);
    EXPECT_EQ(p.transports[0].maxPerHour, 100);
    EXPECT_EQ(p.transports[0].maxPerDay, 500);
    // A limit that is not given reads as 0; account 2 sets none at all, so limited() is false for
    // it.
    EXPECT_EQ(p.transports[0].maxPerMinute, 0);
    EXPECT_FALSE(p.transports[1].limited());
    // The label is the section header followed by the URL, or, for a program, by its first word
    // only, so the arguments of account 3 are dropped.
    EXPECT_EQ(p.transports[1].label(), QStringLiteral("[Transport 2] smtps://b.example.org"));
    EXPECT_EQ(p.transports[2].kind, TransportConfig::Kind::Sendmail);
    EXPECT_EQ(p.transports[2].maxPerMinute, 20);
    EXPECT_EQ(p.transports[2].label(), QStringLiteral("[Transport 3] /usr/bin/msmtp"));
    // Distinct accounts get distinct count keys, so their sends are counted apart.
    EXPECT_NE(p.transports[0].countKey(), p.transports[1].countKey());

    // One section without URL or Program is no transport, as before.
    mt::writeProfile(env.configFolder(), QStringLiteral("[Transport]\nTimeout=5\n"));
    // Timeout alone makes no account and gives an empty list rather than an error.
    EXPECT_TRUE(MailProfile::load(env.programFolder(), env.configFolder()).transports.isEmpty());

    // Refused: a second section with neither URL nor Program, a non-numeric or negative limit, the
    // same number used twice, and a password in the URL of any account, not only the first.
    const char* refused[] = {
        "[Transport]\nURL=smtp://h\nTLS=none\n[Transport 2]\nTimeout=5\n",
        "[Transport]\nURL=smtp://h\nTLS=none\nMaxPerDay=many\n",
        "[Transport]\nURL=smtp://h\nTLS=none\nMaxPerHour=-1\n",
        "[Transport 2]\nURL=smtp://h\nTLS=none\n[Transport 2]\nURL=smtp://i\nTLS=none\n",
        "[Transport]\nURL=smtp://h\nTLS=none\n[Transport 2]\nURL=smtp://u:pw@i\n",
    };
    for (const char* text : refused) {
        mt::writeProfile(env.configFolder(), QString::fromLatin1(text));
        EXPECT_THROW(MailProfile::load(env.programFolder(), env.configFolder()), MailError) << text;
    }
}

// The windows roll: a slot counts for a minute, an hour and a day after it was taken. Two
// programs on one file share them; a slot given back is free again at once.
TEST(SendCounts, TwoProgramsOnOneFileShareRollingWindowsAndAGivenBackSlotIsFree) {
    mv::test::TestEnv env;
    // Two SendCounts objects on one file stand for two programs; a slot taken by one is seen by
    // the other.
    const QString file = SendCounts::fileIn(env.dbFolder());
    SendCounts first(file), second(file);
    TransportConfig a, b;
    // Account a allows 2 sends a minute and 3 an hour, and b allows 1 a day; any limit left unset
    // stays 0, meaning none.
    a.kind = b.kind = TransportConfig::Kind::Smtp;
    a.url = QStringLiteral("smtp://a");
    b.url = QStringLiteral("smtp://b");
    a.maxPerMinute = 2;
    a.maxPerHour = 3;
    b.maxPerDay = 1;
    const QList<TransportConfig> accounts{a, b};
    // A fixed time in milliseconds; every call is given its own now, so the windows do not depend
    // on the machine's clock.
    const qint64 t0 = 1'800'000'000'000;
    // take tries the listed account indices in order and returns the first one with room; a's
    // first two slots go at t0 and t0+10, one from each object.
    EXPECT_EQ(first.take(accounts, {0, 1}, t0).account, 0);
    EXPECT_EQ(second.take(accounts, {0, 1}, t0 + 10).account, 0);
    // At t0+20, a's minute already holds two, so the slot falls to b and uses b's one send for the
    // day.
    const SendCounts::Slot third = first.take(accounts, {0, 1}, t0 + 20);
    EXPECT_EQ(third.account, 1) << "a's minute is full";
    // At t0+30 both accounts are full, so account is -1, and opensAtMs gives the earliest
    // reopening: a's slot at t0 plus a minute plus 1 ms, on account 0.
    const SendCounts::Slot none = second.take(accounts, {0, 1}, t0 + 30);
    EXPECT_EQ(none.account, -1);
    EXPECT_EQ(none.opensAccount, 0);
    EXPECT_EQ(none.opensAtMs, t0 + SendCounts::kMinuteMs + 1);
    // The slot id taken through first is given back through second, and b's day is free again at
    // once.
    second.giveBack(third.id);
    EXPECT_EQ(first.take(accounts, {0, 1}, t0 + 40).account, 1) << "given back";

    // At this point only a's slot at t0 has left the minute window, so a's minute holds one and a
    // takes its third slot of the hour.
    const qint64 later = t0 + SendCounts::kMinuteMs + 5;
    EXPECT_EQ(first.take(accounts, {0, 1}, later).account, 0);
    // One ms later, a holds 2 in its minute and 3 in its hour, and b's slot from t0+40 still fills
    // its day, so nothing opens before a's t0 slot leaves the hour at t0 plus an hour plus 1 ms.
    const SendCounts::Slot full = first.take(accounts, {0, 1}, later + 1);
    EXPECT_EQ(full.account, -1) << "a's hour holds three";
    EXPECT_EQ(full.opensAtMs, t0 + SendCounts::kHourMs + 1);
    // use reports a's counts per window as the other object sees them: the slots at t0+10 and
    // later in the minute, and all three slots in the hour and in the day.
    const WindowUse u = second.use(a, later + 1);
    EXPECT_EQ(u.minute, 2);
    EXPECT_EQ(u.hour, 3);
    EXPECT_EQ(u.day, 3);
    // b's only slot, taken at t0+40, no longer counts a day later.
    EXPECT_EQ(second.use(b, t0 + SendCounts::kDayMs + 40).day, 0) << "a day later";
}

// A store may be an account on an IMAP server, beside Maildir stores; nothing that would send a
// password in the clear (or keep it in the file) is taken.
TEST(MailNamespace, ImapStoresAreReadBesideMaildirOnesAndCleartextIsRefused) {
    mv::test::TestEnv env;
    // Store 1 is IMAP over TLS with an explicit Auth, store 2 is Maildir, and store 3 is IMAP on a
    // plain port with no Auth given.
    mt::writeProfile(env.configFolder(),
                     QStringLiteral("[Store]\nName=Mailbox\nURL=imaps://imap.example.org\nUser=lists@example.org\n"
                                    "PasswordCommand=pass show mail/lists\nCAFile=ca.pem\nAuth=xoauth2\n"
                                    "[Store 2]\nName=Archive\nRoot=archive\n"
                                    "[Store 3]\nName=Work\nURL=imap://mail.example.com:143\nUser=me\n"
                                    "PasswordCommand=cat pw\nTimeout=30\n"));
    const MailProfile p = MailProfile::load(env.programFolder(), env.configFolder());
    ASSERT_EQ(p.stores.size(), 3);
    // A URL in place of a Root makes the store IMAP; Root alone makes it Maildir.
    EXPECT_EQ(p.stores[0].kind, StoreConfig::Kind::Imap);
    EXPECT_EQ(p.stores[0].url, QStringLiteral("imaps://imap.example.org"));
    EXPECT_EQ(p.stores[0].user, QStringLiteral("lists@example.org"));
    EXPECT_EQ(p.stores[0].passwordCommand, QStringLiteral("pass show mail/lists"));
    // CAFile is resolved against the program folder, as it is for transports.
    EXPECT_EQ(p.stores[0].caFile, env.programFolder() + QStringLiteral("ca.pem"));
    EXPECT_EQ(p.stores[0].auth, Auth::Xoauth2);
    EXPECT_EQ(p.stores[1].kind, StoreConfig::Kind::Maildir);
    EXPECT_EQ(p.stores[1].root, env.programFolder() + QStringLiteral("archive"));
    // Auth falls back to Plain when it is not given, and Timeout is read as whole seconds.
    EXPECT_EQ(p.stores[2].auth, Auth::Plain);
    EXPECT_EQ(p.stores[2].timeoutSeconds, 30);

    // Beside the commented cases, these are refused: a non-IMAP scheme, a path after the host, a
    // URL together with Root, a missing User, a missing PasswordCommand, and an unknown Auth
    // value.
    const char* refused[] = {
        "[Store]\nName=S\nURL=imap://h\nUser=u\nPasswordCommand=c\nTLS=none\n",  // in the clear
        "[Store]\nName=S\nURL=imaps://u:secret@h\nUser=u\nPasswordCommand=c\n",   // a password in the file
        "[Store]\nName=S\nURL=pop3://h\nUser=u\nPasswordCommand=c\n",
        "[Store]\nName=S\nURL=imaps://h/INBOX\nUser=u\nPasswordCommand=c\n",
        "[Store]\nName=S\nURL=imaps://h\nRoot=r\nUser=u\nPasswordCommand=c\n",
        "[Store]\nName=S\nURL=imaps://h\nPasswordCommand=c\n",
        "[Store]\nName=S\nURL=imaps://h\nUser=u\n",
        "[Store]\nName=S\nURL=imaps://h\nUser=u\nPasswordCommand=c\nAuth=cram\n",
    };
    // Each case must fail on its own, so it replaces the whole profile text.
    for (const char* text : refused) {
        mt::writeProfile(env.configFolder(), QString::fromLatin1(text));
        EXPECT_THROW(MailProfile::load(env.programFolder(), env.configFolder()), MailError) << text;
    }
}

TEST(MailNamespace, MailItemMembersGiveTheMessagesFields) {
    Fixture fx;
    const Namespace ns = fx.ns();
    // Its body keeps its CRLF line ends exactly as stored.
    const MailItem plain = fx.item(ns, QStringLiteral("SUBSCRIBE"));
    EXPECT_EQ(plain.body(), QStringLiteral("SUBSCRIBE ann@example.org news\r\nThanks!\r\n"));
    // The expected time is built in UTC and turned into local time, because that is how senton
    // returns it.
    EXPECT_EQ(plain.senton(), QDateTime(QDate(2024, 1, 2), QTime(9, 30), Qt::UTC).toLocalTime());
    EXPECT_EQ(plain.sendername(), QStringLiteral("Ann Example"));
    // Reply: Reply-To, else From. Replyrecipients: Reply-To only.
    EXPECT_EQ(plain.Reply().Recipients().Item(1).Address(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(plain.Reply().Recipients().Item(1).Name(), QStringLiteral("Ann Example"));
    // This message has no Reply-To, so Replyrecipients is empty while Reply still addresses From.
    EXPECT_EQ(plain.Replyrecipients().Count(), 0);
    const RecipientList recipients = plain.RECIPIENTs();
    // Indices are 1-based, and Item(4) past Count throws instead of returning an empty recipient.
    ASSERT_EQ(recipients.Count(), 3);  // To and Cc
    EXPECT_EQ(recipients.Item(3).Address(), QStringLiteral("carol@example.net"));
    EXPECT_THROW(recipients.Item(4), MailError);

    // Names in this fixture carry umlauts that must be decoded; its Reply-To feeds both Reply and
    // Replyrecipients.
    const MailItem qp = fx.item(ns, QStringLiteral("Preis"));
    EXPECT_EQ(qp.Reply().Recipients().Item(1).Address(), QStringLiteral("verwaltung@example.de"));
    ASSERT_EQ(qp.Replyrecipients().count(), 1);
    EXPECT_EQ(qp.Replyrecipients().Item(1).AddressEntry().Name(), QStringLiteral("Listen Verwaltung"));
    EXPECT_EQ(qp.Replyrecipients().Item(1).AddressEntry().Address(), QStringLiteral("verwaltung@example.de"));
    EXPECT_EQ(qp.sendername(), QStringLiteral("Jürgen Müller"));

    // The fixture with broken headers still gives a sender name, but members whose header cannot
    // be read throw MailError instead of returning empty values.
    const MailItem broken = fx.item(ns, QStringLiteral("Café"));
    EXPECT_THROW(broken.senton(), MailError);
    EXPECT_EQ(broken.sendername(), QStringLiteral("François"));
    EXPECT_THROW(broken.Email1Address(), MailError);
    // EntryID is the file name the Fixture gave it, the fifth fixture's 175.fixture.
    EXPECT_EQ(broken.EntryID(), QStringLiteral("175.fixture"));
}

TEST(MailNamespace, ResolveTakesAddressesAsTheyAreAndNamesFromContacts) {
    mv::test::TestEnv env;
    // Contacts are vCard files in a Contacts folder under the default store's root.
    const QString contacts = env.programFolder() + QStringLiteral("Mail/Contacts");
    QDir().mkpath(contacts);
    QFile::copy(mt::dataPath(QStringLiteral("contacts.vcf")), contacts + QStringLiteral("/a.vcf"));
    // b.vcf holds two cards whose names differ only in case, which makes a search for Twin
    // ambiguous.
    mv::test::TestEnv::writeFile(contacts + QStringLiteral("/b.vcf"),
                                 "BEGIN:VCARD\nFN:Twin\nEMAIL:one@example.org\nEND:VCARD\n"
                                 "BEGIN:VCARD\nFN:twin\nEMAIL:two@example.org\nEND:VCARD\n");
    mt::MailRun run(env.programFolder());
    const Namespace ns = Namespace::open(run);
    // Raw addresses, the angle form and an SMTP: prefix resolve as written. Other text is matched
    // against contact names ignoring case, so two matches give Ambiguous and a partial name gives
    // Unknown. A comment after an address becomes the name, one before it does not, and an encoded
    // domain comes back decoded.
    struct Case {
        QString text;
        Resolution::Status status;
        QString address;
        QString name;
    } cases[] = {
        {QStringLiteral("someone@example.com"), Resolution::Resolved, QStringLiteral("someone@example.com"),
         QString()},
        {QStringLiteral(" Some One <some.one@example.com> "), Resolution::Resolved,
         QStringLiteral("some.one@example.com"), QStringLiteral("Some One")},
        {QStringLiteral("SMTP:cdo@example.com"), Resolution::Resolved, QStringLiteral("cdo@example.com"),
         QString()},
        {QStringLiteral("grace hopper"), Resolution::Resolved, QStringLiteral("grace@example.mil"),
         QStringLiteral("Grace Hopper")},
        {QStringLiteral("Folded Name"), Resolution::Resolved, QStringLiteral("folded@example.com"),
         QStringLiteral("Folded Name")},
        {QStringLiteral("Twin"), Resolution::Ambiguous, QString(), QString()},
        {QStringLiteral("Grace"), Resolution::Unknown, QString(), QString()},
        {QStringLiteral("a@@b"), Resolution::Unknown, QString(), QString()},
        // The address shown must be the one read: the parser takes "a@b" out of "a@b@c".
        {QStringLiteral("a@b@c.example"), Resolution::Unknown, QString(), QString()},
        {QStringLiteral("Ann <a@b@c.example>"), Resolution::Unknown, QString(), QString()},
        {QStringLiteral("Ann <@route.example:a@b.example>"), Resolution::Unknown, QString(), QString()},
        {QStringLiteral("a@b.example (Ann)"), Resolution::Resolved, QStringLiteral("a@b.example"),
         QStringLiteral("Ann")},
        {QStringLiteral("(Ann) a@b.example"), Resolution::Resolved, QStringLiteral("a@b.example"), QString()},
        {QStringLiteral("\"Doe, Ann\" <a@b.example> (work)"), Resolution::Resolved,
         QStringLiteral("a@b.example"), QStringLiteral("Doe, Ann")},
        {QStringLiteral("Ann <a@xn--bcher-kva.example>"), Resolution::Resolved,
         QStringLiteral("a@b\u00FCcher.example"), QStringLiteral("Ann")},
        {QStringLiteral(""), Resolution::Unknown, QString(), QString()},
    };
    // Status, address and name are checked for every case, with the input text in any failure
    // message.
    for (const Case& c : cases) {
        const Resolution r = ns.resolve(c.text);
        EXPECT_EQ(r.status, c.status) << c.text.toStdString();
        EXPECT_EQ(r.mailbox.address, c.address) << c.text.toStdString();
        EXPECT_EQ(r.mailbox.name, c.name) << c.text.toStdString();
    }
    // For an ambiguous name the mailbox stays empty, but both matching cards are offered as
    // candidates.
    EXPECT_EQ(ns.resolve(QStringLiteral("twin")).candidates.size(), 2);
}

TEST(MailNamespace, ForwardedItemsKeepAttachmentsAndLandInTheOutbox) {
    Fixture fx;
    const Namespace ns = fx.ns();
    const MailItem received = fx.item(ns, QStringLiteral("With attachments"));
    // forward prefixes the subject with "FW: " and carries over the received item's attachments.
    OutgoingItem fw = received.forward();
    EXPECT_EQ(fw.Subject, QStringLiteral("FW: With attachments"));
    ASSERT_EQ(fw.attachments().size(), 2);
    // The subject is overwritten with the original one, so the sent subject checks this assignment
    // rather than the prefix.
    fw.Subject = received.subject();
    fw.body = received.body();
    fw.Recipients().Add(QStringLiteral("member@example.org"));  // by name, then resolved
    fw.Recipients().Item(1).Resolve();
    // Add with an empty name and an address needs no resolving; it returns a reference, so the
    // Type set next applies to the stored recipient.
    OutgoingRecipient& hidden = fw.Recipients().Add(QString(), QStringLiteral("hidden@example.org"));
    hidden.Type = olBCC;
    // Requesting a read receipt adds the Disposition-Notification-To header checked below.
    fw.ReadReceiptRequested = true;
    // Send writes one file into the Outbox folder that fx.outbox() reads.
    fw.Send();

    const QList<QByteArray> out = fx.outbox();
    ASSERT_EQ(out.size(), 1);
    const MessageSummary s = parseMessage(out[0]);
    EXPECT_EQ(s.subject, QStringLiteral("With attachments"));
    // Dated by the run's clock, not the machine's.
    EXPECT_EQ(s.sent.toSecsSinceEpoch(), fx.run.clock.now().toSecsSinceEpoch());
    // To holds only the resolved member, with no name; the BCC recipient is not in it.
    EXPECT_EQ(s.to, (QList<Mailbox>{{QString(), QStringLiteral("member@example.org")}}));
    EXPECT_TRUE(out[0].contains("\nBcc: hidden@example.org\n"));  // the kept copy shows it
    EXPECT_TRUE(out[0].contains("\nDisposition-Notification-To: "));
    // Both attachments come through byte for byte, and the non-ASCII file name reads back decoded.
    const QList<AttachmentData> parts = extractAttachments(out[0]);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].data, mt::data(QStringLiteral("attachments-data.bin")));
    EXPECT_EQ(parts[1].fileName, QStringLiteral("übersicht.png"));

    // A name that resolves to nothing stops the send; nothing more is kept.
    OutgoingItem bad(ns.context());
    // A name that no contact matches makes Resolve return false.
    bad.Recipients().Add(QStringLiteral("Nobody Known"));
    EXPECT_FALSE(bad.Recipients().Item(1).Resolve());
    EXPECT_THROW(bad.Send(), MailError);
    // An item with no recipients at all also throws when sent.
    OutgoingItem none(ns.context());
    EXPECT_THROW(none.Send(), MailError);
    // The Outbox still holds only the first message, so neither failed send left a file.
    EXPECT_EQ(fx.outbox().size(), 1);
}

TEST(MailNamespace, HeaderTextsCannotAddHeaders) {
    OutgoingMessage m;
    // Line breaks in a display name and in the subject must not start new header lines.
    m.from = Mailbox{QStringLiteral("Owner\r\nBcc: thief@example.org"), QStringLiteral("owner@example.org")};
    m.to = {Mailbox{QString(), QStringLiteral("to@example.org")}};
    m.subject = QStringLiteral("Hello\r\nBcc: thief@example.org\nX-Evil: 1");
    const QByteArray bytes = BuiltMessage(m).bytes(BuiltMessage::Newlines::CrLf, true);
    EXPECT_FALSE(bytes.contains("\r\nBcc:"));
    EXPECT_FALSE(bytes.contains("\r\nX-Evil:"));
    // Each CR and LF in the subject becomes a space: the CRLF gives two spaces after Hello, and
    // the lone LF gives one before X-Evil.
    EXPECT_EQ(parseMessage(bytes).subject, QStringLiteral("Hello  Bcc: thief@example.org X-Evil: 1"));
    // Addresses with line breaks or blanks are refused outright.
    m.to = {Mailbox{QString(), QStringLiteral("to@example.org\r\nX-Evil: 1")}};
    // Construction itself throws, before any bytes are built.
    EXPECT_THROW(BuiltMessage{m}, MailError);
}
