// Reading a request-folder message: delivery failures, request lines, the address extractor,
// and which messages are members' messages for which category.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "mailbox/MemberMessages.h"
#include "mailbox/RequestInterpretation.h"
#include "processing/Bounce.h"
#include "processing/WordSplit.h"

namespace mv {
namespace {

// Words are split on the given separator only. Two blanks in a row give an empty piece, leading or
// trailing blanks give empty first or last pieces, quotes are removed, and a tab stays inside its
// word. An empty line or a lone blank gives no pieces, while a lone quote gives one empty piece.
TEST(WordSplit, PiecesAreTrimmedUnquotedAndEmptyOnesKept) {
    const struct {
        const char* line;
        QStringList words;
    } cases[] = {
        {"", {}},
        {" ", {}},
        {"subscribe news", {"subscribe", "news"}},
        {"Subscribe  news", {"Subscribe", "", "news"}},
        {"join \"a@b.com\" news", {"join", "a@b.com", "news"}},
        {"\"", {""}},
        {"a\tb", {"a\tb"}},
        {" x ", {"", "x", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitWords(QString::fromUtf8(c.line), QLatin1Char(' ')), c.words) << c.line;
}

// Holds the insert arguments the request tests check; the other arguments are checked once in the
// fixture's callback.
struct Call {
    bool add;
    QString address, category, name, comments;
};

class Interpretation_ : public ::testing::Test {
protected:
    Settings settings;
    RuleLists lists;
    BounceList bounces;
    std::vector<Call> calls;
    // Every call from processEntry is recorded. The arguments a mailed request never sets must
    // stay fixed: an empty s, b of zero, ignore off and the acknowledgement on.
    InsertEntryFn insert = [this](bool add, const QString& a, const QString& c, const QString& n, const QString& s,
                                  const QString& comments, int b, bool ignore, bool ack) {
        EXPECT_TRUE(s.isEmpty());
        EXPECT_EQ(b, 0);
        EXPECT_FALSE(ignore);
        EXPECT_TRUE(ack);
        calls.push_back({add, a, c, n, comments});
    };

    // A record as the scan fills it, with the sender as the target (allowfromaddressasentry on).
    RequestRecord record(const QString& subject, const QStringList& body = {}) {
        RequestRecord r;
        r.Memo1 = QStringList{subject} + body;
        r.edtsubject = subject;
        r.edtdate = QStringLiteral("05/03/2024 13:04:05");
        r.edtsender = r.edtemail = QStringLiteral("joe@example.com");
        r.edtsendername = r.edtname = QStringLiteral("Joe Bloggs");
        return r;
    }
    // Feeds one record through processEntry with the fixture's bounce list, settings, lists and
    // recording insert.
    Interpretation run(RequestRecord& r) { return processEntry(r, bounces, settings, lists, insert); }
};

TEST_F(Interpretation_, RequestLinesOfTheSubjectAndFirstBodyLine) {
    const struct {
        const char* subject;
        QStringList body;
        bool handled, add;
        const char* address;
        const char* category;
        const char* name;
    } cases[] = {
        {"subscribe", {}, true, true, "joe@example.com", "", "Joe Bloggs"},
        {"UNSUBSCRIBE news", {}, true, false, "joe@example.com", "news", "Joe Bloggs"},
        {"Subscribe  news", {}, true, true, "joe@example.com", "", "Joe Bloggs"},  // two blanks: empty category
        {"Re: subscribe", {}, false, false, "", "", ""},
        {"Re: subscribe", {"subscribe"}, true, true, "joe@example.com", "", "Joe Bloggs"},
        {"join news ann@example.org", {}, true, true, "ann@example.org", "news", ""},
        {"join ann@example.org news", {}, true, true, "ann@example.org", "news", ""},
        {"subscribe \"ann@example.org\"", {}, true, true, "ann@example.org", "", ""},
        {"remove me", {}, true, false, "joe@example.com", "me", "Joe Bloggs"},
        {"subscribe\tnews", {}, false, false, "", "", ""},  // a tab does not separate words
        {"hello", {"", "subscribe"}, false, false, "", "", ""},  // third line unseen
    };
    for (const auto& c : cases) {
        calls.clear();
        RequestRecord r = record(QString::fromUtf8(c.subject), c.body);
        const Interpretation got = run(r);
        EXPECT_EQ(got == Interpretation::Request, c.handled) << c.subject;
        if (!c.handled) {
            EXPECT_TRUE(calls.empty()) << c.subject;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << c.subject;
        EXPECT_EQ(calls[0].add, c.add) << c.subject;
        EXPECT_EQ(calls[0].address, QString::fromUtf8(c.address)) << c.subject;
        EXPECT_EQ(calls[0].category, QString::fromUtf8(c.category)) << c.subject;
        EXPECT_EQ(calls[0].name, QString::fromUtf8(c.name)) << c.subject;
        // The comment text is built from the record's edtdate and its sender.
        EXPECT_EQ(calls[0].comments, QStringLiteral("Changed enacted by e-mail sent 05/03/2024 13:04:05 by joe@example.com"));
    }
}

TEST_F(Interpretation_, AWordOnBothListsMeansRemovalAndAllLinesAreSearchedWhenAsked) {
    // LEAVE is on both lists and the request says "leave" in lower case, so matching ignores case,
    // and the removal wins.
    lists.addstr.add(QStringLiteral("LEAVE"));
    lists.remstr.add(QStringLiteral("LEAVE"));
    RequestRecord r = record(QStringLiteral("leave news"));
    EXPECT_EQ(run(r), Interpretation::Request);
    EXPECT_FALSE(calls.at(0).add);

    calls.clear();
    // With ScanAllEmailLines on, the third line "join x" is read; without it, a third line goes
    // unseen, as in the last case above.
    settings.ScanAllEmailLines = true;
    RequestRecord third = record(QStringLiteral("hello"), {QStringLiteral("hi"), QStringLiteral("join x")});
    EXPECT_EQ(run(third), Interpretation::Request);
    EXPECT_EQ(calls.at(0).category, QStringLiteral("x"));
}

TEST_F(Interpretation_, NoAddressWithoutTheSenderStillCountsAsHandled) {
    RequestRecord r = record(QStringLiteral("subscribe"));
    // With edtemail and edtname cleared, the request still counts, and insert gets an empty
    // address.
    r.edtemail.clear();
    r.edtname.clear();
    EXPECT_EQ(run(r), Interpretation::Request);
    EXPECT_TRUE(calls.at(0).address.isEmpty());
}

TEST_F(Interpretation_, DeliveryFailuresGoOnTheBounceListOnceAndNoRequestIsRead) {
    RequestRecord r = record(QStringLiteral("Mail UNDELIVERABLE: returned"),
                             {QStringLiteral("subscribe"), QStringLiteral("<gone@example.com> lists@example.org"),
                              QStringLiteral("again GONE@example.com")});
    EXPECT_EQ(run(r), Interpretation::DeliveryFailure);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(bounces.items(), (QStringList{QStringLiteral("gone@example.com"), QStringLiteral("lists@example.org")}));

    // With FailedMail off, the delivery-failure check is skipped, so a subject like this one is
    // read as a request.
    settings.FailedMail = false;
    RequestRecord off = record(QStringLiteral("undeliverable"), {QStringLiteral("subscribe")});
    EXPECT_EQ(run(off), Interpretation::Request);
}

TEST_F(Interpretation_, AReadReportCountsOnlyItsFailedRecipients) {
    RequestRecord r = record(QStringLiteral("Delivery Status Notification"), {QStringLiteral("subscribe")});
    r.report = DeliveryFailures{{QStringLiteral("gone@example.com")}, {QStringLiteral("policy@example.com")}};
    EXPECT_EQ(run(r), Interpretation::DeliveryFailure);
    EXPECT_EQ(bounces.items(), QStringList{QStringLiteral("gone@example.com")});

    // A plain-text notice: only the report part's addresses count.
    RequestRecord text = record(QStringLiteral("failure notice"), {QStringLiteral("x")});
    text.reportLines = QStringList{QStringLiteral("<other@example.net>: mailbox unavailable")};
    run(text);
    EXPECT_TRUE(bounces.contains(QStringLiteral("other@example.net")));
    EXPECT_FALSE(bounces.contains(QStringLiteral("joe@example.com")));
}

TEST(ExtractEmailAddresses, DelimitersTabsAndTheValidityRule) {
    Settings settings;
    RuleLists lists;
    const struct {
        const char* line;
        QStringList found;
    } cases[] = {
        {"write to <ann@example.org> now", {"ann@example.org"}},
        {"mailto:bob@example.org", {"bob@example.org"}},
        {"x\tcarl@example.org", {"carl@example.org"}},
        {"see dan@example.org.", {}},  // ends in "." and is refused
        {"ab@cd.com, cd@ef.com;ef@gh.com", {"ab@cd.com", "cd@ef.com", "ef@gh.com"}},
        {"@first ann@example.org", {}},  // an "@" first ends the line
        {"ann@example.org@", {}},
        {"no address here", {}},
        {"(f@example.org)=g@example.org", {"f@example.org", "g@example.org"}},
    };
    for (const auto& c : cases) {
        // out starts with "stale" to show that the extractor replaces the list rather than adding
        // to it.
        QStringList out{QStringLiteral("stale")};
        extractemailaddresses({QString::fromUtf8(c.line)}, out, settings, lists.except);
        EXPECT_EQ(out, c.found) << c.line;
    }
    // Seventy characters or more is noise.
    QStringList out;
    const QString longAddress = QString(60, QLatin1Char('a')) + QStringLiteral("@example.org");
    // 60 letters plus "@example.org" give 72 characters, so the first line is dropped. Both copies
    // of z are kept, which shows the extractor does not remove duplicates.
    extractemailaddresses({longAddress, QStringLiteral("z@example.org z@example.org")}, out, settings, lists.except);
    EXPECT_EQ(out, (QStringList{QStringLiteral("z@example.org"), QStringLiteral("z@example.org")}));
}

TEST(MemberMessages, MemberTestAndRecipientGroupInEveryMode) {
    Settings s;
    // A subject counts as a member's message when it holds "[" and "]" as the cases show; "[
    // hello" has no "]" and fails.
    EXPECT_TRUE(IsUserEmail(s, QStringLiteral("[news] hello")));
    EXPECT_FALSE(IsUserEmail(s, QStringLiteral("[ hello")));
    EXPECT_TRUE(IsUserEmail(s, QStringLiteral("a] b [c")));
    EXPECT_FALSE(IsUserEmail(s, QStringLiteral("]x [")));  // "]" first character only
    s.ForwardAll = true;
    // With ForwardAll on, any subject counts, even one with no brackets.
    EXPECT_TRUE(IsUserEmail(s, QStringLiteral("plain")));

    const struct {
        const char* mode;
        const char* subject;
        const char* recipient;
        std::optional<QString> group;
    } cases[] = {
        {"Subject", "[ news ] hello", "", QStringLiteral("news")},
        {"Subject", "[] hello", "", std::nullopt},
        {"Subject", "x [rest of it", "", std::nullopt},  // no "]" at all: P2 missing
        {"Subject", "a] b [c", "", QStringLiteral("c")},
        {"Subject", "[a [b] c", "", QStringLiteral("a [b")},
        {"", "[news] x", "", QStringLiteral("news")},  // unset acts as Subject
        {"Email", "", "Sports@lists.example.org", QStringLiteral("Sports")},
        {"Email", "", "nobody", std::nullopt},
        {"Email", "", "", std::nullopt},
        {"All", "anything", "", QString()},
    };
    for (const auto& c : cases) {
        s.ForwardToWhom = QString::fromUtf8(c.mode);
        EXPECT_EQ(GetRecipientGroup(s, QString::fromUtf8(c.subject), QString::fromUtf8(c.recipient)), c.group)
            << c.mode << " " << c.subject;
    }
}

}  // namespace
}  // namespace mv
