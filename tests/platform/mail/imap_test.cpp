// The IMAP client: its response parser on transcripts of what servers send (in any pieces), and
// the client against a real Dovecot and a small fake server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QTcpServer>

#include "Dovecot.h"
#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/imap/ImapClient.h"

using namespace mv::mail;
using namespace mv::mail::imap;
namespace mt = mv::test::mail;

namespace {

// A response written out in one canonical form: atoms as they are, strings in quotes with
// control characters escaped, NIL, lists in parentheses.
std::string show(const Value& v) {
    // Gives each Value one printed form so that expected results can be written as text.
    switch (v.kind) {
        case Value::Kind::Nil:
            return "NIL";
        case Value::Kind::Atom:
            return v.text.toStdString();
        case Value::Kind::String: {
            std::string s = "\"";
            // Only CR and LF are escaped, so quotes and backslashes inside a string print bare, as
            // the quoted folder-name case shows.
            for (const char c : v.text) s += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
            return s + "\"";
        }
        case Value::Kind::List: {
            std::string s = "(";
            // s.size() > 1 holds once something follows the opening parenthesis, so items are
            // joined by single spaces.
            for (const Value& item : v.items) s += (s.size() > 1 ? " " : "") + show(item);
            return s + ")";
        }
    }
    // Reached only for a kind the switch does not list.
    return {};
}

// Prints the prefix, number, name, bracketed code with its arguments, the data, and any remaining
// text as text=.
std::string show(const Response& r) {
    // The prefix is + for a continuation, the tag for a tagged response and * otherwise. Tags
    // print as received, so a2 stays lower case while the parsed name prints as NO.
    std::string s = r.kind == Response::Kind::Continuation ? "+"
                    : r.kind == Response::Kind::Tagged     ? r.tag.toStdString()
                                                           : "*";
    // A number below zero stands for none, so responses such as * OK print without one.
    if (r.number >= 0) s += " " + std::to_string(r.number);
    if (!r.name.isEmpty()) s += " " + r.name.toStdString();
    if (!r.code.isEmpty()) {
        s += " [" + r.code.toStdString();
        for (const Value& v : r.codeArgs) s += " " + show(v);
        s += "]";
    }
    for (const Value& v : r.data) s += " " + show(v);
    if (!r.text.isEmpty()) s += " text=" + r.text.toStdString();
    return s;
}

// Feeds the bytes in the given pieces and gives every response, one per line.
std::string parseInPieces(const QByteArray& bytes, const QList<qsizetype>& cuts) {
    // The parser is fed each piece and then drained of every whole response. The cuts must rise,
    // and the full length is added as the last cut so that the tail is fed too.
    ResponseParser parser;
    std::string out;
    qsizetype from = 0;
    for (const qsizetype cut : cuts + QList<qsizetype>{bytes.size()}) {
        parser.feed(bytes.mid(from, cut - from));
        from = cut;
        while (std::optional<Response> r = parser.next()) out += show(*r) + "\n";
    }
    // No bytes may be left unread once the whole transcript is fed, so a trailing half response
    // fails the case.
    EXPECT_EQ(parser.pending(), 0);
    return out;
}

// The third field is a timeout in seconds, as the 1-second case at the end shows.
ServerConfig config(const QString& url, const QString& caFile = mt::TestCa::get().caFile) {
    return ServerConfig{url, caFile, 20};
}

// A connection to the test Dovecot, logged in.
std::unique_ptr<ImapClient> loggedIn(const mt::Dovecot& dovecot, bool implicitTls = true) {
    // implicitTls picks the TLS URL; false gives the plain URL that is upgraded with STARTTLS.
    auto c = std::make_unique<ImapClient>(config(dovecot.url(implicitTls)));
    c->connect();
    c->login(mt::Dovecot::user(), mt::Dovecot::password());
    return c;
}

// Collects every message the callback is handed; batchSize sets how many UIDs go into each fetch.
QList<FetchedMessage> fetchAll(ImapClient& c, const QList<quint32>& uids, int batchSize = 200) {
    QList<FetchedMessage> out;
    c.uidFetch(
        uids, [&](FetchedMessage& m) { out << m; }, batchSize);
    return out;
}

// Returns the MailError's message, or "(no error)" when nothing is thrown. Other exceptions pass
// through and fail the test.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const MailError& e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

}  // namespace

// Every transcript gives the same responses however the bytes are cut into reads: whole, one
// byte at a time, and in two pieces at every point (literals cut anywhere included).
TEST(ImapParser, ResponsesComeWholeFromAnyPieces) {
    // Cases cover several forms. Literals hold CR LF or a section name, there is a ~{n} binary
    // literal and an empty {0} one, and quoted names have their escapes undone. A lower-case no
    // prints as NO, a ] or [soon] may follow in the text, and SEARCH may come empty.
    const struct {
        QByteArray bytes;
        std::string expected;
    } cases[] = {
        {"* OK [CAPABILITY IMAP4rev1 UIDPLUS IDLE] Dovecot ready.\r\n",
         "* OK [CAPABILITY IMAP4rev1 UIDPLUS IDLE] text=Dovecot ready.\n"},
        // A literal holding line ends, flags, a section name: all inside one response.
        {"* 3 FETCH (UID 7 FLAGS (\\Seen $Label) BODY[] {11}\r\nHello\r\nBye! RFC822.SIZE 11)\r\n",
         "* 3 FETCH (UID 7 FLAGS (\\Seen $Label) BODY[] \"Hello\\r\\nBye!\" RFC822.SIZE 11)\n"},
        {"* 2 FETCH (BODY[HEADER.FIELDS (SUBJECT)] {9}\r\nSubj: x\r\n UID 4)\r\n",
         "* 2 FETCH (BODY[HEADER.FIELDS (SUBJECT)] \"Subj: x\\r\\n\" UID 4)\n"},
        {"* 4 FETCH (BINARY[] ~{3}\r\nabc)\r\n", "* 4 FETCH (BINARY[] \"abc\")\n"},
        // Folder names: quoted with escapes, a literal, an atom, empty; no separator (NIL).
        {"* LIST (\\HasNoChildren) \"/\" \"Lists/Caf&AOk-\"\r\n"
         "* LIST () \"/\" \"say \\\"hi\\\" \\\\ there\"\r\n"
         "* LIST (\\Noselect \\HasChildren) NIL {7}\r\nArchive\r\n"
         "* LIST () \".\" INBOX\r\n"
         "* LIST () \"/\" {0}\r\n\r\n",
         "* LIST (\\HasNoChildren) \"/\" \"Lists/Caf&AOk-\"\n"
         "* LIST () \"/\" \"say \"hi\" \\ there\"\n"
         "* LIST (\\Noselect \\HasChildren) NIL \"Archive\"\n"
         "* LIST () \".\" INBOX\n"
         "* LIST () \"/\" \"\"\n"},
        // Untagged news in the middle of a command, before its tagged end.
        {"* 5 EXISTS\r\n* 2 EXPUNGE\r\n* 4 FETCH (FLAGS (\\Seen \\Deleted))\r\n+ idling\r\n+\r\n"
         "A5 OK done\r\n",
         "* 5 EXISTS\n* 2 EXPUNGE\n* 4 FETCH (FLAGS (\\Seen \\Deleted))\n+ text=idling\n+\n"
         "A5 OK text=done\n"},
        {"A1 OK [APPENDUID 38505 3955] APPEND completed\r\n"
         "a2 no [TRYCREATE] No mailbox \"Foo]\"\r\n"
         "A3 OK\r\n",
         "A1 OK [APPENDUID 38505 3955] text=APPEND completed\n"
         "a2 NO [TRYCREATE] text=No mailbox \"Foo]\"\n"
         "A3 OK\n"},
        {"* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Flags\r\n"
         "* OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n"
         "* OK [UIDVALIDITY 1700000000] UIDs\r\n"
         "* OK [ALERT] System going down [soon]\r\n"
         "* BYE Server shutting down\r\n",
         "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] text=Flags\n"
         "* OK [COPYUID 38505 304,319:320 3956:3958] text=Done\n"
         "* OK [UIDVALIDITY 1700000000] text=UIDs\n"
         "* OK [ALERT] text=System going down [soon]\n"
         "* BYE text=Server shutting down\n"},
        {"* STATUS \"Lists/Requests\" (MESSAGES 3 UNSEEN 2 UIDNEXT 9 UIDVALIDITY 17)\r\n"
         "* SEARCH 2 84 882\r\n"
         "* SEARCH\r\n",
         "* STATUS \"Lists/Requests\" (MESSAGES 3 UNSEEN 2 UIDNEXT 9 UIDVALIDITY 17)\n"
         "* SEARCH 2 84 882\n"
         "* SEARCH\n"},
        // Nested lists; a bare line feed ends a line too.
        {"* 1 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 2 1)"
         "(\"TEXT\" \"HTML\" NIL NIL NIL \"7BIT\" 3 1) \"ALTERNATIVE\"))\n",
         "* 1 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 2 1) "
         "(\"TEXT\" \"HTML\" NIL NIL NIL \"7BIT\" 3 1) \"ALTERNATIVE\"))\n"},
    };
    // Each case is parsed whole, one byte at a time, then split once at every position. ASSERT in
    // the last loop stops the case at the first bad cut and prints its position.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        EXPECT_EQ(parseInPieces(c.bytes, {}), c.expected);
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < c.bytes.size(); ++i) everyByte << i;
        EXPECT_EQ(parseInPieces(c.bytes, everyByte), c.expected);
        for (qsizetype i = 1; i < c.bytes.size(); ++i)
            ASSERT_EQ(parseInPieces(c.bytes, {i}), c.expected) << i;
    }
}

TEST(ImapParser, MalformedOrOversizedInputIsRefused) {
    // Going by the cases, the limits are 1000 bytes of literal per response, 200 bytes of line,
    // and lists nested 8 deep.
    const ParseLimits small{1000, 200, 8};
    // Nine nested opening parentheses, one past the depth of 8.
    const QByteArray deep = "* X " + QByteArray(9, '(') + QByteArray(9, ')') + "\r\n";
    // The two 600-byte literals are each under 1000 but together over it, so the limit applies to
    // a response's literals in sum. A twenty-digit size is refused as over the limit rather than
    // overflowing, and 300 bytes with no line end are refused before any line end arrives.
    const struct {
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"* 1 FETCH (UID 1\r\n", "a list without )"},
        {"* LIST () \"/\" \"abc\r\n", "a quoted string without its end"},
        {"A1\r\n", "a space expected"},
        {"* X )\r\n", "an atom expected"},
        {"* OK [ALERT stuff\r\n", "a response code without ]"},
        {"* 1 FETCH (BODY[HEADER\r\n", "a section without ]"},
        {"* 1 FETCH (BODY[] {5}x)\r\n", "a literal not followed by a line end"},
        {"* 1 FETCH (BODY[] {1001}\r\n", "IMAP literal over the size limit"},
        {"* 1 FETCH (A {600}\r\n" + QByteArray(600, 'x') + " B {600}\r\n",
         "IMAP literal over the size limit"},
        {"* 1 FETCH (BODY[] {99999999999999999999}\r\n", "IMAP literal over the size limit"},
        {"* SEARCH" + QByteArray(300, ' '), "IMAP response line too long"},
        {deep, "lists nested too deep"},
    };
    // next() must throw a ParseError whose text holds the expected phrase; any return counts as
    // acceptance.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.left(60).toStdString());
        ResponseParser parser(small);
        parser.feed(c.bytes);
        try {
            parser.next();
            ADD_FAILURE() << "accepted";
        } catch (const ParseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

// Folder names travel in IMAP's modified UTF-7, where & starts an encoded run and &- stands for a
// plain &. Each name must map both ways.
TEST(ImapParser, FolderNamesAndUidSets) {
    const struct {
        QByteArray wire;
        QString name;
    } names[] = {
        {"Lists/Caf&AOk-", QStringLiteral("Lists/Café")},
        {"&ZeVnLIqe-", QStringLiteral("日本語")},
        {"A&-B", QStringLiteral("A&B")},
        {"INBOX", QStringLiteral("INBOX")},
    };
    for (const auto& n : names) {
        EXPECT_EQ(folderFromWire(n.wire), n.name);
        EXPECT_EQ(folderToWire(n.name), n.wire);
    }
    // Reading also accepts raw UTF-8, while writing always gives the encoded form shown above.
    EXPECT_EQ(folderFromWire("Caf\xc3\xa9"), QStringLiteral("Café"));  // a server that sends UTF-8

    // uidSets sorts, drops duplicates and zero, and joins runs into ranges: {8,1,3,2,5,7,3,0}
    // gives 1:3,5,7:8.
    EXPECT_EQ(uidSets({8, 1, 3, 2, 5, 7, 3, 0}, 100), QList<QByteArray>{"1:3,5,7:8"});
    // The second argument caps the UIDs per set. With 2, the six UIDs split into three sets of
    // two, each written as a range where the UIDs run on.
    EXPECT_EQ(uidSets({1, 2, 3, 5, 7, 8}, 2), (QList<QByteArray>{"1:2", "3,5", "7:8"}));
    // No UIDs give no sets.
    EXPECT_TRUE(uidSets({}, 10).isEmpty());
}

// Messages land in a non-ASCII folder and the inbox, and another non-ASCII folder is created
// through the client. The names must survive the wire encoding both ways.
TEST(ImapClient, FoldersWithNonAsciiNamesAreListedCountedAndCreated) {
    mt::Dovecot dovecot;
    ASSERT_TRUE(dovecot.started()) << dovecot.error().toStdString();
    dovecot.deliver(QStringLiteral("Listen/Café"), mt::message(QStringLiteral("one")));
    dovecot.deliver(QStringLiteral("Listen/Café"), mt::message(QStringLiteral("two")));
    dovecot.deliver(QString(), mt::message(QStringLiteral("three")));
    auto c = loggedIn(dovecot);
    c->create(QStringLiteral("Neu/日本語"));

    QMap<QString, Folder> folders;
    // Folders are keyed by decoded name, so the look-ups below compare plain text.
    for (const Folder& f : c->list()) folders.insert(f.name, f);
    ASSERT_TRUE(folders.contains(QStringLiteral("INBOX")));
    ASSERT_TRUE(folders.contains(QStringLiteral("Listen/Café")))
        << folders.keys().join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(folders.contains(QStringLiteral("Neu/日本語")));
    EXPECT_EQ(folders[QStringLiteral("Listen/Café")].separator, QLatin1Char('/'));
    EXPECT_TRUE(folders[QStringLiteral("Listen/Café")].selectable());

    // Two new messages are both unseen, and uidNext is 3 since UIDs 1 and 2 are taken.
    const FolderStatus s = c->status(QStringLiteral("Listen/Café"));
    EXPECT_EQ(s.messages, 2);
    EXPECT_EQ(s.unseen, 2);
    EXPECT_EQ(s.uidNext, 3);
    EXPECT_GT(s.uidValidity, 0);
    EXPECT_EQ(c->status(QStringLiteral("Neu/日本語")).messages, 0);
    // Creating the folder again is refused, and the error names the command, the folder and the
    // server's NO.
    EXPECT_NE(failure([&] { c->create(QStringLiteral("Neu/日本語")); }).find("refused CREATE Neu/日本語: NO"),
              std::string::npos);
    EXPECT_TRUE(c->isConnected());  // a refusal leaves the connection usable
    c->logout();
    EXPECT_FALSE(c->isConnected());
}

// Reading leaves messages unread, in batches pipelined; \Seen marks one read.
TEST(ImapClient, FetchingLeavesMessagesUnreadAndSeenMarksThem) {
    mt::Dovecot dovecot;
    ASSERT_TRUE(dovecot.started()) << dovecot.error().toStdString();
    for (int i = 1; i <= 5; ++i) dovecot.deliver(QString(), mt::message(QStringLiteral("message %1").arg(i)));
    auto c = loggedIn(dovecot, false);  // imap:// upgraded with STARTTLS
    const Selection sel = c->select(QStringLiteral("INBOX"));
    EXPECT_EQ(sel.exists, 5);
    EXPECT_GT(sel.uidValidity, 0u);
    EXPECT_EQ(sel.uidNext, 6u);
    const QList<quint32> uids = c->uidSearch();
    ASSERT_EQ(uids, (QList<quint32>{1, 2, 3, 4, 5}));

    // Six UIDs with a batch size of 2 make three batches. UID 99 does not exist and is simply
    // absent, leaving five messages in UID order.
    const QList<FetchedMessage> got = fetchAll(*c, uids + QList<quint32>{99}, 2);
    ASSERT_EQ(got.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i].uid, quint32(i + 1));
        EXPECT_TRUE(got[i].body.contains("Subject: message " + QByteArray::number(i + 1) + "\r\n"));
        // The size the server reports must equal the body's length.
        EXPECT_EQ(got[i].size, got[i].body.size());
        EXPECT_TRUE(got[i].internalDate.isValid());
        EXPECT_FALSE(got[i].hasFlag("\\Seen"));
    }
    // Fetching set \Seen on none of the five.
    EXPECT_EQ(c->status(QStringLiteral("INBOX")).unseen, 5);

    c->uidStoreFlag({2, 4}, "\\Seen");
    // Marking UIDs 2 and 4 read leaves three of the five unseen.
    EXPECT_EQ(c->status(QStringLiteral("INBOX")).unseen, 3);
    const QList<FetchedMessage> again = fetchAll(*c, {2, 3});
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0].hasFlag("\\Seen"));
    // again[0] is UID 2, which was marked; again[1] is UID 3, which was not.
    EXPECT_FALSE(again[1].hasFlag("\\Seen"));
}

// UID EXPUNGE removes the message given and leaves one that another client flagged \Deleted.
TEST(ImapClient, ExpungeRemovesOnlyTheGivenMessages) {
    mt::Dovecot dovecot;
    ASSERT_TRUE(dovecot.started()) << dovecot.error().toStdString();
    for (int i = 1; i <= 3; ++i) dovecot.deliver(QString(), mt::message(QStringLiteral("message %1").arg(i)));
    auto ours = loggedIn(dovecot);
    auto other = loggedIn(dovecot, false);
    ours->select(QStringLiteral("INBOX"));
    other->select(QStringLiteral("INBOX"));
    EXPECT_TRUE(ours->hasUidPlus());
    // The other connection flags UID 3 \Deleted, so a plain EXPUNGE would remove it as well.
    other->uidStoreFlag({3}, "\\Deleted");

    ours->uidStoreFlag({1}, "\\Deleted");
    // UID EXPUNGE of UID 1 removes only that message; UID 3 stays with its flag.
    ours->uidExpunge({1});
    EXPECT_EQ(ours->uidSearch(), (QList<quint32>{2, 3}));
    // exists follows the server's EXPUNGE news: three messages less one.
    EXPECT_EQ(ours->exists(), 2);
    const QList<FetchedMessage> left = fetchAll(*ours, {3});
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].hasFlag("\\Deleted"));
}

// APPEND gives the new message's UID; a connection in IDLE on that folder hears of it.
TEST(ImapClient, AppendGivesTheUidAndIdleHearsOfIt) {
    mt::Dovecot dovecot;
    ASSERT_TRUE(dovecot.started()) << dovecot.error().toStdString();
    auto watcher = loggedIn(dovecot);
    auto writer = loggedIn(dovecot, false);
    const Selection sel = watcher->select(QStringLiteral("INBOX"));
    ASSERT_TRUE(watcher->hasIdle());
    // idleWait(0) only checks for news without waiting.
    watcher->idleStart();
    EXPECT_FALSE(watcher->idleWait(0));  // nothing yet

    const AppendResult added = writer->append(QStringLiteral("INBOX"),
                                              "From: a@example.org\nSubject: appended\n\nText\n", {"\\Seen"});
    // The APPENDUID result carries the folder's UIDVALIDITY, matching the one select gave, and UID
    // 1 as the first message in the empty inbox.
    EXPECT_EQ(added.uidValidity, sel.uidValidity);
    EXPECT_EQ(added.uid, 1u);
    // Waits up to 20000 ms and returns true once the server reports the new message, which also
    // updates exists.
    EXPECT_TRUE(watcher->idleWait(20000));
    EXPECT_EQ(watcher->exists(), 1);
    // IDLE is ended before the fetch, since no other command may be sent while it lasts.
    watcher->idleDone();

    const QList<FetchedMessage> got = fetchAll(*watcher, {added.uid});
    ASSERT_EQ(got.size(), 1);
    // The message was given with LF line ends and comes back with CRLF.
    EXPECT_EQ(got[0].body, "From: a@example.org\r\nSubject: appended\r\n\r\nText\r\n");
    EXPECT_TRUE(got[0].hasFlag("\\Seen"));
    // Appending to a folder that does not exist fails with TRYCREATE in the message.
    EXPECT_NE(failure([&] { writer->append(QStringLiteral("Missing"), "Subject: x\n\n"); }).find("TRYCREATE"),
              std::string::npos);
}

// The certificate is checked before anything else is said: a server whose certificate another
// CA signed (or that the system does not trust) is refused and never sees a login.
TEST(ImapClient, UntrustedCertificateIsRefusedBeforeLogin) {
    mt::Dovecot dovecot;
    ASSERT_TRUE(dovecot.started()) << dovecot.error().toStdString();
    // Both TLS modes are tried with another CA's file and with no CA file, which leaves the
    // system's trust.
    for (const bool implicitTls : {true, false}) {
        for (const QString& ca : {mt::TestCa::get().otherCaFile, QString()}) {
            ImapClient c(config(dovecot.url(implicitTls), ca));
            const std::string error = failure([&] { c.connect(); });
            EXPECT_NE(error.find("its certificate is not trusted"), std::string::npos) << error;
            // The error names the host and port.
            EXPECT_NE(error.find(QStringLiteral("localhost:").toStdString()), std::string::npos);
            EXPECT_FALSE(c.isConnected());
            // login on a connection that never opened fails as well.
            EXPECT_NE(failure([&] { c.login(mt::Dovecot::user(), mt::Dovecot::password()); }), "(no error)");
        }
    }
    // The server's log holds no login line, so no credential reached it.
    EXPECT_FALSE(dovecot.log().contains(QLatin1String("Login:")));

    ImapClient wrong(config(dovecot.url(true)));
    wrong.connect();
    // A wrong password is refused with the server's reply quoted, and the error must not contain
    // the password.
    const std::string error = failure([&] { wrong.login(mt::Dovecot::user(), "not the password"); });
    EXPECT_NE(error.find("refused AUTHENTICATE PLAIN: NO [AUTHENTICATIONFAILED]"), std::string::npos)
        << error;
    EXPECT_EQ(error.find("not the password"), std::string::npos);
}

// imap:// without STARTTLS on offer: refused before any credential is sent.
TEST(ImapClient, PlainConnectionWithoutStartTlsIsRefused) {
    // The fake's capabilities are IMAP4rev1 and AUTH=PLAIN only, with no STARTTLS.
    mt::FakeImap fake(
        false, {QStringLiteral("--caps"), QStringLiteral("IMAP4rev1 AUTH=PLAIN"), QStringLiteral("--user"),
                QStringLiteral("alice"), QStringLiteral("--password"), QStringLiteral("secret")});
    ASSERT_TRUE(fake.started());
    ImapClient c(config(fake.url()));
    const std::string error = failure([&] { c.connect(); });
    EXPECT_NE(error.find("does not offer STARTTLS; credentials are never sent in the clear"),
              std::string::npos)
        << error;
    EXPECT_NE(failure([&] { c.login(QStringLiteral("alice"), "secret"); }), "(no error)");
    // No login or authenticate command may appear in the fake's log.
    for (const QString& line : fake.log()) {
        EXPECT_FALSE(line.contains(QLatin1String("LOGIN"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("AUTHENTICATE"), Qt::CaseInsensitive)) << line.toStdString();
    }
}

// LOGIN where AUTHENTICATE PLAIN is not offered: a password that can be quoted is, one that
// cannot goes as a literal.
TEST(ImapClient, LoginQuotesThePasswordOrSendsItAsALiteral) {
    // Without AUTH=PLAIN, LOGIN is used. The first password holds only a quote and a backslash,
    // which escape inside a quoted string; the second's non-ASCII letter makes it go as a literal.
    for (const QString& password : {QStringLiteral("pa\"ss\\word"), QStringLiteral("pa\"ss wörd")}) {
        mt::FakeImap fake(true,
                          {QStringLiteral("--caps"), QStringLiteral("IMAP4rev1"), QStringLiteral("--user"),
                           QStringLiteral("alice@example.org"), QStringLiteral("--password"), password});
        ASSERT_TRUE(fake.started());
        ImapClient c(config(fake.url()));
        c.connect();
        c.login(QStringLiteral("alice@example.org"), password.toUtf8());
        // A second login with the wrong password fails with AUTHENTICATIONFAILED, so the fake
        // really checks what it receives.
        EXPECT_NE(failure([&] {
                      c.login(QStringLiteral("alice@example.org"), "wrong");
                  }).find("AUTHENTICATIONFAILED"),
                  std::string::npos);
    }
}

// XOAUTH2 sends "user=U^Aauth=Bearer T^A^A" in base64, at once (SASL-IR) or when invited; a
// refused token's challenge is answered with an empty line and the refusal reported.
TEST(ImapClient, Xoauth2SendsTheBearerToken) {
    // With SASL-IR the token goes in the AUTHENTICATE command itself. Without it, the token
    // follows the server's continuation.
    for (const QString& caps :
         {QStringLiteral("IMAP4rev1 SASL-IR AUTH=XOAUTH2"), QStringLiteral("IMAP4rev1 AUTH=XOAUTH2")}) {
        SCOPED_TRACE(caps.toStdString());
        mt::FakeImap fake(true, {QStringLiteral("--caps"), caps, QStringLiteral("--user"),
                                 QStringLiteral("alice@example.org"), QStringLiteral("--token"),
                                 QStringLiteral("tok-123")});
        ASSERT_TRUE(fake.started());
        ImapClient c(config(fake.url()));
        c.connect();
        c.authenticateXoauth2(QStringLiteral("alice@example.org"), "tok-123");
        // An expired token is refused, and the error carries the server's full reply.
        const std::string error =
            failure([&] { c.authenticateXoauth2(QStringLiteral("alice@example.org"), "expired"); });
        EXPECT_NE(error.find("refused AUTHENTICATE XOAUTH2: NO [AUTHENTICATIONFAILED] Invalid credentials"),
                  std::string::npos)
            << error;
        const QStringList log = fake.log();
        // The client sent localhost as the TLS server name.
        EXPECT_TRUE(log.contains(QStringLiteral("SNI localhost")));
        EXPECT_TRUE(log.contains(
            QStringLiteral("XOAUTH2 \"user=alice@example.org\\u0001auth=Bearer tok-123\\u0001\\u0001\"")))
            << log.join(QLatin1Char('\n')).toStdString();
        // The client answered the refusal's challenge with an empty line.
        EXPECT_TRUE(log.contains(QStringLiteral("after challenge \"\\r\\n\"")));
        // The connection stays usable after the refused token.
        EXPECT_TRUE(c.isConnected());
    }
}

// A connection that ends in the middle of a message, or a server that says nothing, fails with a
// message that names the server and closes the connection.
TEST(ImapClient, LostConnectionAndSilentServerAreReported) {
    // This fake lets INBOX be selected with UIDVALIDITY 7, then closes the connection in the
    // middle of the fetch.
    mt::FakeImap fake(true,
                      {QStringLiteral("--caps"), QStringLiteral("IMAP4rev1"), QStringLiteral("--user"),
                       QStringLiteral("alice"), QStringLiteral("--password"), QStringLiteral("secret")});
    ASSERT_TRUE(fake.started());
    ImapClient c(config(fake.url()));
    c.connect();
    c.login(QStringLiteral("alice"), "secret");
    EXPECT_EQ(c.select(QStringLiteral("INBOX")).uidValidity, 7u);
    int delivered = 0;
    const std::string error = failure([&] { c.uidFetch({1, 2}, [&](FetchedMessage&) { ++delivered; }); });
    // The error names the server and the command that was running.
    EXPECT_NE(error.find(c.server().toStdString() + " closed the connection during UID FETCH"),
              std::string::npos)
        << error;
    // A message only half received is never handed to the callback.
    EXPECT_EQ(delivered, 0);
    // The lost connection leaves the client marked as disconnected.
    EXPECT_FALSE(c.isConnected());

    // listen() alone lets the kernel complete the TCP handshake, so the connection opens but no
    // greeting ever comes.
    QTcpServer silent;  // takes the connection (in the kernel's backlog) and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // A timeout of 1 second and no CA file; the plain URL waits for the greeting before any
    // STARTTLS.
    ImapClient quiet(
        ServerConfig{QStringLiteral("imap://127.0.0.1:%1").arg(silent.serverPort()), QString(), 1});
    const std::string timeout = failure([&] { quiet.connect(); });
    // The error states the timeout in seconds.
    EXPECT_NE(timeout.find("did not answer the greeting within the timeout of 1 s"), std::string::npos)
        << timeout;
    EXPECT_FALSE(quiet.isConnected());
}
