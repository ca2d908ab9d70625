// insertentry, processbounce, the log and error list, Importfile, "Process Entries" and the
// error-list reprocessing, on a real SQLite entry table.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "Printers.h"

#include <sqlite3.h>
#include <QFile>

#include "app/App.h"
#include "platform/engine/Sqlite.h"
#include "processing/AddressRules.h"
#include "processing/Bounce.h"
#include "processing/InsertEntry.h"
#include "mailbox/ProcessEntries.h"
#include "processing/ErrorLines.h"
#include "support/TestEnv.h"
#include "transfer/Importfile.h"

namespace mv {
namespace {

using engine::Entry;

// Each test gets a fresh App from env with an entry table, a clock fixed at one instant, an
// emptied log and a recording acknowledgement sender, so log lines, stamps and acks can be
// compared as exact strings.
class Processing : public ::testing::Test {
protected:
    void SetUp() override {
        app = &env.appWithTable();
        // The fixed clock makes getdatetimestring(app->ctx) give the same stamp inside insertentry
        // and in the test, so expected comments such as "Run at  " plus the stamp can be rebuilt
        // exactly.
        app->ctx.clock = std::make_shared<ManualClock>(QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5)));
        // A fresh ActivityLog starts with its header lines (see the ActivityLog tests); clearing
        // them here lets lastLog() and log.size() count only lines written by the test.
        app->log.clear();
        // Acknowledgements are recorded, not sent.
        app->processing.sendAcknowledgement = [this](const QString& a, const QString& t) {
            // Each acknowledgement is kept as "address | text", so one string shows both the
            // recipient and the wording, and the order of sends is kept.
            acks << a + QStringLiteral(" | ") + t;
        };
    }

    // Passes true as the first argument, which makes insertentry an addition; the fourth argument
    // is left empty and the seventh, the bounce count, is 0. The default comment "c" is why
    // expected log lines read "[c]".
    void add(const QString& address, const QString& category = QString(),
             const QString& comments = QStringLiteral("c"), bool ignoreRules = false, bool ack = false,
             const QString& name = QString()) {
        insertentry(app->processing, true, address, category, name, QString(), comments, 0, ignoreRules, ack);
    }
    void remove(const QString& address, const QString& category = QString(), bool ack = false) {
        insertentry(app->processing, false, address, category, QString(), QString(), QStringLiteral("c"), 0, false, ack);
    }
    // Returns an empty string on an empty log instead of reading index -1.
    QString lastLog() const { return app->log.size() ? app->log.line(app->log.size() - 1) : QString(); }
    // Gathers all rows through forEach with an empty filter; the lambda returns true after each
    // entry so that all of them are collected.
    std::vector<Entry> rows() const {
        std::vector<Entry> out;
        app->data.tblML.forEach({}, [&](const Entry& e) {
            out.push_back(e);
            return true;
        });
        return out;
    }
    QStringList items() const {
        QStringList out;
        for (const Entry& e : rows()) out << e.Item + QLatin1Char('/') + e.Category;
        return out;
    }
    // A trigger that makes every statement of the kind fail ("INSERT", "DELETE", "UPDATE").
    void failOn(const char* kind) {
        app->data.tblML.connection().exec(
            QStringLiteral("CREATE TEMP TRIGGER fail_%1 BEFORE %1 ON main.mailist BEGIN "
                           "SELECT RAISE(ABORT, 'refused by test'); END")
                .arg(QLatin1String(kind)));
    }

    // env owns the App that app points to, so app stays valid for the whole test.
    test::TestEnv env;
    App* app = nullptr;
    QStringList acks;
};

// Traces one full addition: the display name "John Smith" is split off, the item keeps its case,
// an empty category becomes "Default", the bounce argument 2 is stored, the salutation is guessed
// from the name, and the log line has the form "ADD item category [comments] -> result".
TEST_F(Processing, AddsANewEntryAndLogsIt) {
    app->settings.GuessSalutation = true;
    insertentry(app->processing, true, QStringLiteral("John Smith <John@Example.com>"), QString(), QString(), QString(),
                QStringLiteral("note"), 2, false, true);
    ASSERT_EQ(rows().size(), 1u);
    const Entry e = rows()[0];
    EXPECT_EQ(e.Item, QStringLiteral("John@Example.com"));
    EXPECT_EQ(e.Category, QStringLiteral("Default"));
    EXPECT_EQ(e.Bounces, 2);
    EXPECT_EQ(e.Comments, QStringLiteral("note"));
    EXPECT_EQ(e.Name, QStringLiteral("John Smith"));
    EXPECT_EQ(e.Salutation, QStringLiteral("John"));
    EXPECT_TRUE(e.SendRights);
    EXPECT_EQ(lastLog(), QStringLiteral("ADD John@Example.com Default [note] -> Entered Successfully"));
    EXPECT_EQ(acks, QStringList{QStringLiteral("John@Example.com | The e-mail address, John@Example.com, was "
                                               "sucessfully added to our Mailing list")});
    EXPECT_EQ(app->errors.size(), 0);
}

// A given name and salutation (fourth and fifth arguments) beat both the display name and
// guessing, and DefaultNoUserSend stores SendRights as false.
TEST_F(Processing, GivenNameAndSalutationWinAndNoUserSend) {
    app->settings.GuessSalutation = true;
    app->settings.DefaultNoUserSend = true;
    insertentry(app->processing, true, QStringLiteral("Display <a@example.com>"), QStringLiteral("Sales"),
                QStringLiteral("Jo Bloggs"), QStringLiteral("Joey"), QString(), 0, false, false);
    const Entry e = rows().at(0);
    EXPECT_EQ(e.Name, QStringLiteral("Jo Bloggs"));
    EXPECT_EQ(e.Salutation, QStringLiteral("Joey"));
    EXPECT_FALSE(e.SendRights);
}

// Text without "@" is skipped in both directions: no log line, no error line, no row.
TEST_F(Processing, TextWithoutAtLeavesNoTrace) {
    add(QStringLiteral("nobody"));
    remove(QStringLiteral("nobody"));
    EXPECT_EQ(app->log.size(), 0);
    EXPECT_EQ(app->errors.size(), 0);
    EXPECT_TRUE(rows().empty());
}

// The existing entry is found case-insensitively and, without multiple categories, even under
// another category; the log and the ack use the address as typed this time, and the stored comment
// stays "first".
TEST_F(Processing, ExistingEntryWithOneCategoryPerAddress) {
    add(QStringLiteral("a@example.com"), QStringLiteral("Sales"), QStringLiteral("first"));
    add(QStringLiteral("A@EXAMPLE.COM"), QStringLiteral("News"), QStringLiteral("second"), false, true);
    EXPECT_EQ(lastLog(), QStringLiteral("ADD A@EXAMPLE.COM News [second] -> Entry already exists!"));
    EXPECT_EQ(rows().at(0).Comments, QStringLiteral("first"));
    EXPECT_EQ(
        acks.last(),
        QStringLiteral(
            "A@EXAMPLE.COM | The e-mail address, A@EXAMPLE.COM, is already contained in our Mailing list"));

    app->settings.UpdateCommentsWhenEntryExists = true;
    // The empty category (Default) still matches the stored Sales entry, since only one category
    // per address is kept here.
    add(QStringLiteral("a@example.com"), QString(), QString());
    EXPECT_EQ(rows().at(0).Comments, QString());  // replaced, also by an empty comment
    EXPECT_EQ(rows().size(), 1u);
}

// ignoreRules lets "x@y" in although it would fail the validity rules; the plain add after it
// reports "already exists" with no error line, which shows the lookup runs before the rules are
// checked.
TEST_F(Processing, ExistingEntryIsFoundBeforeValidityAndNever) {
    add(QStringLiteral("x@y"), QString(), QStringLiteral("c"), true);
    ASSERT_EQ(rows().size(), 1u);
    add(QStringLiteral("x@y"));
    EXPECT_EQ(lastLog(), QStringLiteral("ADD x@y Default [c] -> Entry already exists!"));
    EXPECT_EQ(app->errors.size(), 0);
}

// With MultipleCategorySupport one address may hold a row per category; categories match
// case-insensitively (SALES finds Sales), and the acks switch to the form that names the category.
// Only two acks exist because the first add passed ack as false.
TEST_F(Processing, MultipleCategories) {
    app->settings.MultipleCategorySupport = true;
    add(QStringLiteral("a@example.com"), QStringLiteral("Sales"));
    add(QStringLiteral("a@example.com"), QStringLiteral("News"), QStringLiteral("c"), false, true);
    EXPECT_EQ(rows().size(), 2u);
    add(QStringLiteral("A@Example.com"), QStringLiteral("SALES"), QStringLiteral("c"), false, true);
    EXPECT_EQ(lastLog(), QStringLiteral("ADD A@Example.com SALES [c] -> Entry already exists!"));
    EXPECT_EQ(acks, (QStringList{QStringLiteral("a@example.com | The e-mail address, a@example.com, was "
                                                "sucessfully added to the Mailing list, News."),
                                 QStringLiteral("A@Example.com | The e-mail address, A@Example.com, is "
                                                "already contained in the Mailing list, SALES.")}));
    // A removal in one category leaves the other.
    remove(QStringLiteral("a@example.com"), QStringLiteral("news"), true);
    // "news" matched the stored "News" without regard to case, and only that row was deleted.
    EXPECT_EQ(items(), QStringList{QStringLiteral("a@example.com/Sales")});
    EXPECT_EQ(acks.last(), QStringLiteral("a@example.com | The e-mail address, a@example.com, was "
                                          "successfully removed from the Mailing list, news."));
}

// An invalid address is logged and also put on the error list as "ADD address category", without
// the comment.
TEST_F(Processing, InvalidAndBlockedAddresses) {
    add(QStringLiteral("bad@x"), QStringLiteral("Sales"));
    EXPECT_EQ(lastLog(), QStringLiteral("ADD bad@x Sales [c] -> Not Added: Invalid E-mail Address!"));
    EXPECT_EQ(app->errors.lines(), QStringList{QStringLiteral("ADD bad@x Sales")});

    // The never list is matched case-insensitively; a blocked address gets a log line but no error
    // line and no ack, although ack was requested.
    app->lists.never.setItems({QStringLiteral("Blocked@Example.com")});
    add(QStringLiteral("BLOCKED@example.com"), QString(), QStringLiteral("c"), false, true);
    EXPECT_EQ(lastLog(),
              QStringLiteral(
                  "ADD BLOCKED@example.com Default [c] -> Not Added: E-mail Address disallowed by rule!"));
    EXPECT_EQ(app->errors.size(), 1);  // no error line for a blocked address
    EXPECT_TRUE(acks.isEmpty());
    EXPECT_TRUE(rows().empty());

    // Ignoring the rules adds both.
    add(QStringLiteral("bad@x"), QString(), QStringLiteral("c"), true);
    add(QStringLiteral("BLOCKED@example.com"), QString(), QStringLiteral("c"), true);
    EXPECT_EQ(rows().size(), 2u);
}

// With RestrictCategories only listed categories are accepted, matched without case but stored as
// typed; "DEFAULT" passes although it is not in the list.
TEST_F(Processing, CategoryPolicy) {
    Settings& s = app->settings;
    s.RestrictCategories = true;
    app->lists.cats.setItems({QStringLiteral("Sales"), QStringLiteral("News")});
    add(QStringLiteral("a@example.com"), QStringLiteral("sales"));
    add(QStringLiteral("b@example.com"), QStringLiteral("DEFAULT"));  // the default is always accepted
    EXPECT_EQ(items(),
              (QStringList{QStringLiteral("a@example.com/sales"), QStringLiteral("b@example.com/DEFAULT")}));

    // When WrongCategoryIsError is set a category outside the list is refused even with
    // ignoreRules, and a removal gets the same "Not Added" text; both go on the error list with
    // their category.
    s.WrongCategoryIsError = true;
    add(QStringLiteral("c@example.com"), QStringLiteral("Other"), QStringLiteral("c"),
        true);  // ignoreRules does not help
    EXPECT_EQ(lastLog(),
              QStringLiteral("ADD c@example.com Other [c] -> Not Added: Invalid Category Address!"));
    remove(QStringLiteral("a@example.com"), QStringLiteral("Other"));
    EXPECT_EQ(lastLog(),
              QStringLiteral("REMOVE a@example.com Other [c] -> Not Added: Invalid Category Address!"));
    EXPECT_EQ(app->errors.lines(), (QStringList{QStringLiteral("ADD c@example.com Other"),
                                                QStringLiteral("REMOVE a@example.com Other")}));
    EXPECT_EQ(rows().size(), 2u);

    // With the error off, an unlisted category is replaced by AlternativeCategory, and the log
    // shows the replacement "Misc" instead of "Other".
    s.WrongCategoryIsError = false;
    s.AlternativeCategory = QStringLiteral("Misc");
    add(QStringLiteral("d@example.com"), QStringLiteral("Other"));
    EXPECT_EQ(lastLog(), QStringLiteral("ADD d@example.com Misc [c] -> Entered Successfully"));

    // With an empty category list the restriction does not count.
    app->lists.cats.setItems({});
    s.WrongCategoryIsError = true;
    add(QStringLiteral("e@example.com"), QStringLiteral("Other"));
    EXPECT_EQ(lastLog(), QStringLiteral("ADD e@example.com Other [c] -> Entered Successfully"));
}

// A removal with no category, "all" or "Me" deletes every row of the address; the loop adds three
// rows each round so each form is checked from the same start, and the other address is never
// touched.
TEST_F(Processing, RemovalDeletesEveryEntryOfTheAddress) {
    app->settings.MultipleCategorySupport = true;
    add(QStringLiteral("b@example.com"), QStringLiteral("Sales"));
    const QString removed = QStringLiteral(
        "A@example.com | The e-mail address, A@example.com, was successfully removed from our Mailing list");
    // No category, "all" and "Me" all mean every category.
    for (const char* cat : {"", "all", "Me"}) {
        for (const char* c : {"Sales", "News", "Misc"})
            add(QStringLiteral("a@example.com"), QLatin1String(c));
        acks.clear();
        remove(QStringLiteral("A@example.com"), QLatin1String(cat), true);
        EXPECT_EQ(lastLog(), QStringLiteral("REMOVE A@example.com  [c] -> Entry successfully deleted!"))
            << cat;
        // One acknowledgement is sent per deleted row, three here, while the log gets a single
        // line.
        EXPECT_EQ(acks, (QStringList{removed, removed, removed})) << cat;
        EXPECT_EQ(items(), QStringList{QStringLiteral("b@example.com/Sales")}) << cat;
    }
    // Nothing left to delete: the log says "not found", the NoRecord text is sent, and no error
    // line is added.
    acks.clear();
    remove(QStringLiteral("A@example.com"), QString(), true);
    EXPECT_EQ(lastLog(), QStringLiteral("REMOVE A@example.com  [c] -> E-mail address not found!"));
    EXPECT_EQ(acks, QStringList{QStringLiteral("A@example.com | There is no record of the e-mail address, "
                                               "A@example.com, in our Mailing list!")});
    EXPECT_EQ(app->errors.size(), 0);
}

// Each AckKind has two wordings: with multi false the text names "our Mailing list", with multi
// true it names the given category.
TEST_F(Processing, AcknowledgementTexts) {
    const QString a = QStringLiteral("a@x.com"), c = QStringLiteral("Sales");
    struct {
        AckKind kind;
        bool multi;
        const char* want;
    } cases[] = {
        {AckKind::Added, false, "The e-mail address, a@x.com, was sucessfully added to our Mailing list"},
        {AckKind::Added, true,
         "The e-mail address, a@x.com, was sucessfully added to the Mailing list, Sales."},
        {AckKind::AlreadyContained, false,
         "The e-mail address, a@x.com, is already contained in our Mailing list"},
        {AckKind::AlreadyContained, true,
         "The e-mail address, a@x.com, is already contained in the Mailing list, Sales."},
        {AckKind::Removed, false,
         "The e-mail address, a@x.com, was successfully removed from our Mailing list"},
        {AckKind::Removed, true,
         "The e-mail address, a@x.com, was successfully removed from the Mailing list, Sales."},
        {AckKind::NoRecord, false, "There is no record of the e-mail address, a@x.com, in our Mailing list!"},
        {AckKind::NoRecord, true,
         "There is no record of the e-mail address, a@x.com, in the Mailing list, Sales."},
    };
    for (const auto& k : cases)
        EXPECT_EQ(acknowledgementText(k.kind, a, c, k.multi), QString::fromUtf8(k.want));
    // Several categories allowed but none given: the first form.
    EXPECT_EQ(acknowledgementText(AckKind::NoRecord, a, QString(), true),
              QStringLiteral("There is no record of the e-mail address, a@x.com, in our Mailing list!"));
}

// With no sender set a requested acknowledgement is skipped and the addition still succeeds.
TEST_F(Processing, NoAcknowledgementSenderSendsNothing) {
    app->processing.sendAcknowledgement = nullptr;
    add(QStringLiteral("a@example.com"), QString(), QStringLiteral("c"), false, true);
    EXPECT_EQ(lastLog(), QStringLiteral("ADD a@example.com Default [c] -> Entered Successfully"));
}

TEST_F(Processing, FailingWritesAreReported) {
    add(QStringLiteral("keep@example.com"));
    failOn("INSERT");
    add(QStringLiteral("a@example.com"), QStringLiteral("Sales"));
    EXPECT_EQ(lastLog(), QStringLiteral("ADD a@example.com Sales [c] -> Error inserting into database!"));
    failOn("DELETE");
    remove(QStringLiteral("keep@example.com"));
    EXPECT_EQ(lastLog(), QStringLiteral("REMOVE keep@example.com  [c] -> Entry could not be deleted!"));
    EXPECT_EQ(app->errors.lines(), (QStringList{QStringLiteral("ADD a@example.com Sales"),
                                                QStringLiteral("REMOVE keep@example.com")}));
    EXPECT_EQ(items(), QStringList{QStringLiteral("keep@example.com/Default")});
}

TEST_F(Processing, FailingAcknowledgementOfAnAdditionIsAnInsertError) {
    app->processing.sendAcknowledgement = [](const QString&, const QString&) { throw std::runtime_error("no mail"); };
    add(QStringLiteral("a@example.com"), QString(), QStringLiteral("c"), false, true);
    EXPECT_EQ(lastLog(), QStringLiteral("ADD a@example.com Default [c] -> Error inserting into database!"));
    EXPECT_EQ(app->errors.lines(), QStringList{QStringLiteral("ADD a@example.com Default")});
    // A removal that deleted stays deleted.
    remove(QStringLiteral("a@example.com"), QString(), true);
    // The removal finds the entry, so the row written before the failing acknowledgement remained
    // in the table.
    EXPECT_EQ(lastLog(), QStringLiteral("REMOVE a@example.com  [c] -> Entry successfully deleted!"));
}

// With the table closed the lookup throws EngineError out of insertentry, and the log line is
// already written with an empty result; processbounce lets the same error through.
TEST_F(Processing, FailingLookupPassesToTheCallerAfterTheLogLine) {
    app->data.tblML.close();
    EXPECT_THROW(add(QStringLiteral("a@example.com")), engine::EngineError);
    EXPECT_EQ(lastLog(), QStringLiteral("ADD a@example.com Default [c] -> "));
    EXPECT_THROW(processbounce(app->processing, QStringLiteral("a@example.com")), engine::EngineError);
}

// These inputs go through the normal paths, checking field lengths, literal matching and embedded
// NULs.
TEST_F(Processing, HostileInput) {
    app->settings.MultipleCategorySupport = true;
    // Far longer than the field: refused, not stored cut short.
    const QString huge = QString(10000, QLatin1Char('a')) + QStringLiteral("@example.com");
    // The 10000-character local part is refused both with and without ignoreRules, and each
    // refusal adds an error line, giving two.
    add(huge);
    add(huge, QString(), QStringLiteral("c"), true);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(app->errors.size(), 2);
    EXPECT_TRUE(lastLog().endsWith(QStringLiteral("-> Not Added: Invalid E-mail Address!")));

    // Quotes, percent signs and underscores in categories are plain characters.
    add(QStringLiteral("a@example.com"), QStringLiteral("5%_'\"off"));
    add(QStringLiteral("a@example.com"), QStringLiteral("5xyz'\"off"));
    add(QStringLiteral("a@example.com"), QStringLiteral("%"));
    EXPECT_EQ(rows().size(), 3u);
    // "_" matches no category, and removing "%" deletes only the row whose category is exactly
    // "%".
    remove(QStringLiteral("a@example.com"), QStringLiteral("_"));
    EXPECT_EQ(lastLog(), QStringLiteral("REMOVE a@example.com _ [c] -> E-mail address not found!"));
    remove(QStringLiteral("a@example.com"), QStringLiteral("%"));
    EXPECT_EQ(rows().size(), 2u);
    add(QStringLiteral("%@example.com"));
    remove(QStringLiteral("_@example.com"));
    EXPECT_EQ(lastLog(), QStringLiteral("REMOVE _@example.com  [c] -> E-mail address not found!"));

    // A category longer than the field is kept at the field's size, so it is found again.
    const QString longCat = QString(200, QLatin1Char('k'));
    // The second add of the same 200-character category reports "already exists", so the value
    // looked up matches the value stored.
    add(QStringLiteral("b@example.com"), longCat);
    add(QStringLiteral("b@example.com"), longCat);
    EXPECT_TRUE(lastLog().endsWith(QStringLiteral("-> Entry already exists!")));

    // NUL and control characters inside an address do not break anything.
    add(QString::fromUtf16(u"nu\0l@example.com", 16));
    add(QString::fromUtf16(u"nu\0l@example.com", 16));
    EXPECT_TRUE(lastLog().endsWith(QStringLiteral("-> Entry already exists!")));
}

// LocateEmailAddress matches the whole Item case-insensitively, never a prefix, and its result
// gives the row Index used with setField; UserCanSend reads SendRights and is false for an address
// that has no entry.
TEST_F(Processing, LocateAndUserCanSend) {
    app->settings.MultipleCategorySupport = true;
    add(QStringLiteral("a@example.com"), QStringLiteral("Sales"));
    add(QStringLiteral("ab@example.com"), QStringLiteral("Sales"));
    EXPECT_FALSE(LocateEmailAddress(app->data.tblML, QStringLiteral("a@example")));  // whole value, not a prefix
    ASSERT_TRUE(LocateEmailAddress(app->data.tblML, QStringLiteral("A@EXAMPLE.COM")));
    EXPECT_TRUE(UserCanSend(app->data.tblML, QStringLiteral("a@example.com")));
    app->data.tblML.setField(LocateEmailAddress(app->data.tblML, QStringLiteral("a@example.com"))->Index,
                             engine::Field::SendRights, false);
    EXPECT_FALSE(UserCanSend(app->data.tblML, QStringLiteral("a@example.com")));
    EXPECT_FALSE(UserCanSend(app->data.tblML, QStringLiteral("nobody@example.com")));
}

// --- Bounces -----------------------------------------------------------------------------------

TEST_F(Processing, BounceCountsAndThreshold) {
    // With BounceMax 3 each bounce adds one to the count, matched without case; the bounce that
    // would make 2 into 3 deletes the entry instead, and no acknowledgement is sent.
    app->settings.BounceMaxOn = true;
    app->settings.BounceMax = 3;
    add(QStringLiteral("a@example.com"), QString(), QStringLiteral("c"), false, false);
    processbounce(app->processing, QStringLiteral("A@example.com"));
    EXPECT_EQ(lastLog(), QStringLiteral("Update Undeliverable A@example.com -> Bounce count incremented!"));
    EXPECT_EQ(rows().at(0).Bounces, 1);
    processbounce(app->processing, QStringLiteral("a@example.com"));
    EXPECT_EQ(rows().at(0).Bounces, 2);
    acks.clear();
    processbounce(app->processing, QStringLiteral("a@example.com"));  // would reach 3
    EXPECT_EQ(lastLog(), QStringLiteral("Update Undeliverable a@example.com -> Entry successfully deleted!"));
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(acks.isEmpty());
    processbounce(app->processing, QStringLiteral("a@example.com"));
    EXPECT_EQ(lastLog(), QStringLiteral("Update Undeliverable a@example.com -> E-mail address not found!"));

    // Off: counts grow without limit.
    app->settings.BounceMaxOn = false;
    add(QStringLiteral("b@example.com"));
    for (int i = 0; i < 12; ++i) processbounce(app->processing, QStringLiteral("b@example.com"));
    EXPECT_EQ(rows().at(0).Bounces, 12);
}

// Two rows share one address; a bounce increments only one of them, so the total over all rows is
// 1.
TEST_F(Processing, BounceTouchesOnlyTheFirstEntryAndReportsFailures) {
    app->settings.MultipleCategorySupport = true;
    add(QStringLiteral("a@example.com"), QStringLiteral("One"));
    add(QStringLiteral("a@example.com"), QStringLiteral("Two"));
    processbounce(app->processing, QStringLiteral("a@example.com"));
    int total = 0;
    for (const Entry& e : rows()) total += e.Bounces;
    EXPECT_EQ(total, 1);

    // A refused UPDATE gives its own log result but adds no error line; the only error line below
    // comes from the refused delete.
    failOn("UPDATE");
    processbounce(app->processing, QStringLiteral("a@example.com"));
    EXPECT_EQ(lastLog(),
              QStringLiteral("Update Undeliverable a@example.com -> Bounce count could not be incremented!"));
    app->settings.BounceMaxOn = true;
    app->settings.BounceMax = 1;
    failOn("DELETE");
    processbounce(app->processing, QStringLiteral("a@example.com"));
    EXPECT_EQ(lastLog(), QStringLiteral("Update Undeliverable a@example.com -> Entry could not be deleted!"));
    EXPECT_EQ(app->errors.lines(), QStringList{QStringLiteral("REMOVE a@example.com")});
}

TEST(BounceList, SortedCaseInsensitiveFirstFormStays) {
    BounceList list;
    EXPECT_TRUE(list.add(QStringLiteral("b@x.com")));
    EXPECT_TRUE(list.add(QStringLiteral("A@x.com")));
    EXPECT_FALSE(list.add(QStringLiteral("B@X.COM")));
    EXPECT_TRUE(list.add(QStringLiteral("c@x.com")));
    EXPECT_EQ(list.items(),
              (QStringList{QStringLiteral("A@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com")}));
    EXPECT_TRUE(list.contains(QStringLiteral("a@X.com")));
}

// --- Log and error list ---------------------------------------------------------------------

TEST(ActivityLog, LimitTrimsHeaderLinesLikeAnyOther) {
    ActivityLog log;
    EXPECT_EQ(log.lines(), ActivityLog::headerLines());
    EXPECT_EQ(log.line(1), QString(28, QLatin1Char(' ')) + QStringLiteral("Mailing List Log"));
    EXPECT_EQ(log.line(0), QString(63, QLatin1Char('*')));
    // The second argument of AddToLog is the line limit; after five lines with limit 3 the header
    // is gone too and "3", "4", "5" remain.
    for (int i = 1; i <= 5; ++i) log.AddToLog(QString::number(i), 3);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));

    // false gives "REMOVE address" and an empty category is left out; a call with an empty address
    // adds nothing; true with a category gives "ADD address category".
    ErrorList errors;
    errors.AddToErrorsList(false, QStringLiteral("a@x.com"), QString());
    errors.AddToErrorsList(true, QString(), QStringLiteral("Sales"));
    errors.AddToErrorsList(true, QStringLiteral("b@x.com"), QStringLiteral("Sales"));
    EXPECT_EQ(errors.lines(),
              (QStringList{QStringLiteral("REMOVE a@x.com"), QStringLiteral("ADD b@x.com Sales")}));
}

// The lines share one buffer whose trimmed top is given back as the log goes on: whatever the
// mix of lengths, empty lines and scripts, the log reads back and saves exactly its last lines.
TEST(ActivityLog, ALongTrimmedLogReadsBackAndSavesExactly) {
    // expected starts with the header because a new log holds it; it is trimmed from the front to
    // 700 the same way, mixing empty lines (every 50th), non-Latin text and 0 to 96 extra
    // characters.
    ActivityLog log;
    QStringList expected = ActivityLog::headerLines();
    for (int i = 0; i < 5000; ++i) {
        const QString line = i % 50 == 0 ? QString()
                                         : QStringLiteral("ADD b\u00f6-%1@example.com ").arg(i) +
                                               QString(i % 97, QChar(0x4E2D));
        log.AddToLog(line, 700);
        expected << line;
        while (expected.size() > 700) expected.removeFirst();
    }
    ASSERT_EQ(log.size(), 700);
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(log.line(699), expected.last());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // saveTo followed by loadFrom into a new log gives back the same 700 lines.
    log.saveTo(path);
    ActivityLog back;
    back.loadFrom(path);
    EXPECT_EQ(back.lines(), expected);
}

// A long run keeps its lines in log.txt as it goes: each keep appends only the lines added since
// the last, the save at the end replaces the file with the log (trimmed), and a log that the
// operator cleared or edited meanwhile is written whole instead of appended.
TEST(ActivityLog, KeptLinesAreAppendedOnceAndTheFinalSaveMatchesTheLog) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    auto file = [&] { return test::TestEnv::readFile(path); };
    ActivityLog log;
    // flushTo with no new lines does not create the file.
    log.flushTo(path);  // nothing new: no file is made
    EXPECT_FALSE(QFile::exists(path));

    // The file ends without a line break; loadFrom reads "old" and "unended", and the next flush
    // adds the missing CRLF before appending "one" and "two".
    test::TestEnv::writeFile(path, "old\r\nunended");  // cut short by an earlier kill
    log.loadFrom(path);
    log.AddToLog(QStringLiteral("one"), 4);
    log.AddToLog(QStringLiteral("two"), 4);
    log.flushTo(path);
    EXPECT_EQ(file(), QByteArray("old\r\nunended\r\none\r\ntwo\r\n"));
    // A flush with nothing new leaves the file as it was.
    log.flushTo(path);
    // Limit 4: old, unended, one and two fill the log, so "three" pushes "old" out of the log
    // while the file keeps it.
    log.AddToLog(QStringLiteral("three"), 4);  // trims "old" from the log, not from the file
    log.flushTo(path);
    EXPECT_EQ(file(), QByteArray("old\r\nunended\r\none\r\ntwo\r\nthree\r\n"));
    // saveTo rewrites the file with the four lines the log holds, and later flushes append to it
    // again.
    log.saveTo(path);
    EXPECT_EQ(file(), QByteArray("unended\r\none\r\ntwo\r\nthree\r\n"));
    log.AddToLog(QStringLiteral("four"), 4);
    log.flushTo(path);
    EXPECT_EQ(file(), QByteArray("unended\r\none\r\ntwo\r\nthree\r\nfour\r\n"));

    // After clear() or setLines() the next flush rewrites the file whole instead of appending.
    log.clear();
    log.AddToLog(QStringLiteral("after clearing"), 4);
    log.flushTo(path);
    EXPECT_EQ(file(), QByteArray("after clearing\r\n"));
    log.setLines({QStringLiteral("edited")});
    log.AddToLog(QStringLiteral("five"), 4);
    log.flushTo(path);
    EXPECT_EQ(file(), QByteArray("edited\r\nfive\r\n"));

    // Another file is never appended to as if it held this log.
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    test::TestEnv::writeFile(other, "foreign\r\n");
    log.AddToLog(QStringLiteral("six"), 4);
    // Flushing to a path the log was not kept in writes the whole log, discarding the file's
    // "foreign" content.
    log.flushTo(other);
    EXPECT_EQ(test::TestEnv::readFile(other), QByteArray("edited\r\nfive\r\nsix\r\n"));
}

TEST_F(Processing, LogAndErrorsLoadAndSave) {
    App& a = *app;
    a.log.setLines(ActivityLog::headerLines());
    // No files: the defaults stay.
    a.loadLogAndErrors();
    EXPECT_EQ(a.log.lines(), ActivityLog::headerLines());
    test::TestEnv::writeFile(env.programFolder() + QStringLiteral("log.txt"), "one\r\ntwo\r\n");
    test::TestEnv::writeFile(env.programFolder() + QStringLiteral("errors.txt"), "ADD a@x.com\n");
    a.loadLogAndErrors();
    EXPECT_EQ(a.log.lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(a.errors.lines(), QStringList{QStringLiteral("ADD a@x.com")});
    // A cleared log saves as an empty log.txt; errors.txt is written with CRLF and includes the
    // line added through processing; the empty QString returned means no error message.
    a.log.clear();
    a.processing.AddToErrorsList(false, QStringLiteral("b@x.com"), QString());
    EXPECT_EQ(a.saveLogAndErrors(), QString());
    EXPECT_EQ(test::TestEnv::readFile(env.programFolder() + QStringLiteral("log.txt")), QByteArray());
    EXPECT_EQ(test::TestEnv::readFile(env.programFolder() + QStringLiteral("errors.txt")),
              QByteArray("ADD a@x.com\r\nREMOVE b@x.com\r\n"));
}

// An errors.txt that cannot be read is reported, and log.txt still loads: the next save then
// keeps the operator's old log instead of replacing it with the new lines only.
TEST_F(Processing, AnUnreadableErrorListStillLoadsTheLog) {
    App& a = *app;
    // A directory with the file's name exists but cannot be read, so loading it shows one Error
    // box, and log.txt is still read.
    QDir().mkpath(env.programFolder() + QStringLiteral("errors.txt"));  // exists, cannot be read
    test::TestEnv::writeFile(env.programFolder() + QStringLiteral("log.txt"), "old\r\n");
    env.scripted.clear();
    a.loadLogAndErrors();
    ASSERT_EQ(env.scripted.boxes().size(), 1u);
    EXPECT_EQ(env.scripted.boxes()[0].icon, ui::Icon::Error);
    EXPECT_EQ(a.log.lines(), QStringList{QStringLiteral("old")});
    a.processing.AddToLog(QStringLiteral("new"));
    a.saveLogAndErrors();
    // Because the old log was loaded, the save keeps "old" and adds "new" after it.
    EXPECT_EQ(test::TestEnv::readFile(env.programFolder() + QStringLiteral("log.txt")), QByteArray("old\r\nnew\r\n"));
}

// --- Importfile --------------------------------------------------------------------------------

TEST_F(Processing, ImportfileCountsSkipsAndLabels) {
    // Leading and trailing whitespace is trimmed from each address and from the category "  Sales
    // "; the empty line is skipped uncounted, the blank line and "bad" are counted, and only the
    // two lines with "@" reach the log.
    const QStringList lines{QStringLiteral("  a@example.com\t"), QString(), QStringLiteral("   "),
                            QStringLiteral("bad"), QStringLiteral("Jo Smith <b@example.com>")};
    // The third argument chooses adding (true) or removing (false) and the last one makes the run
    // record bounces; the label gets one space and the stamp appended, which is why the comment
    // reads "Run at  " plus the stamp.
    const ImportOutcome out =
        Importfile(app->processing, lines, true, QStringLiteral("Run at "), QStringLiteral("  Sales "), false);
    EXPECT_EQ(out.processed, 4);  // the empty line is not counted; the blank one is
    EXPECT_TRUE(out.ranToEnd());
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("4 entries have been processed!")});
    EXPECT_EQ(items(),
              (QStringList{QStringLiteral("a@example.com/Sales"), QStringLiteral("b@example.com/Sales")}));
    const QString stamp = getdatetimestring(app->ctx);
    EXPECT_EQ(rows().at(0).Comments, QStringLiteral("Run at  ") + stamp);
    EXPECT_EQ(rows().at(1).Name, QStringLiteral("Jo Smith"));
    EXPECT_EQ(app->log.size(), 2);  // lines without "@" leave no log line
    // The progress text shows each line as read, before trimming.
    EXPECT_TRUE(env.scripted.progressMessages().contains(QStringLiteral("Processing:   a@example.com\t")));
    // After the run the progress dialog is closed and the busy depth is back to 0.
    EXPECT_FALSE(env.scripted.isOpen());
    EXPECT_EQ(env.scripted.busyDepth(), 0);
}

TEST_F(Processing, ImportfileRemovesAndBounces) {
    add(QStringLiteral("a@example.com"));
    add(QStringLiteral("b@example.com"));
    Importfile(app->processing, {QStringLiteral("a@example.com"), QStringLiteral("zz@example.com")}, false,
               QStringLiteral("L "), QString(), false);
    EXPECT_EQ(items(), QStringList{QStringLiteral("b@example.com/Default")});
    Importfile(app->processing, {QStringLiteral("b@example.com"), QStringLiteral("b@example.com")}, true,
               QStringLiteral("L "), QString(), true);
    EXPECT_EQ(rows().at(0).Bounces, 2);
    EXPECT_EQ(lastLog(), QStringLiteral("Update Undeliverable b@example.com -> Bounce count incremented!"));
    EXPECT_EQ(env.scripted.texts().last(), QStringLiteral("2 entries have been processed!"));
}

// A lookup that fails for one address: its entry's Item makes our folding function fail.
void breakLookupOf(App& app) {
    auto failing = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        if (p && QString::fromUtf8(p).contains(QStringLiteral("boom"))) {
            sqlite3_result_error(ctx, "boom", -1);
            return;
        }
        // SQLITE_TRANSIENT makes SQLite copy the text before p goes out of scope.
        sqlite3_result_text(ctx, p ? p : "", -1, SQLITE_TRANSIENT);
    };
    sqlite3_create_function_v2(app.data.tblML.connection().handle(), "mv_fold", 1, SQLITE_UTF8, nullptr,
                               failing, nullptr, nullptr, nullptr);
    // The appended entry's Item contains "boom", so any fold of that Item fails.
    Entry e;
    e.Item = QStringLiteral("bö-boom@example.com");
    app.data.tblML.append(e);
}

TEST_F(Processing, ImportfileAsksAfterAFailingLine) {
    breakLookupOf(*app);
    const QStringList lines{QStringLiteral("a@example.com"), QStringLiteral("bö-boom@example.com"),
                            QStringLiteral("c@example.com")};
    env.scripted.expect(QStringLiteral("An error was encountered with line 1: "), ui::Answer::Yes);
    ImportOutcome out = Importfile(app->processing, lines, true, QStringLiteral("L "), QString(), false);
    // The failing line counts as a line error, not as processed, and the run still ends normally
    // with two processed.
    EXPECT_EQ(out.processed, 2);
    EXPECT_EQ(out.lineErrors, 1);
    EXPECT_TRUE(out.ranToEnd());
    const auto& q = env.scripted.boxes().at(0);
    EXPECT_EQ(q.icon, ui::Icon::Warning);
    EXPECT_EQ(q.buttons, ui::Buttons::YesNo);
    EXPECT_TRUE(q.text.contains(QStringLiteral("boom"))) << q.text.toStdString();
    EXPECT_TRUE(q.text.endsWith(QStringLiteral(".  Do you want to continue?")));
    EXPECT_EQ(env.scripted.texts().last(), QStringLiteral("2 entries have been processed!"));
    // The failing line's log entry is already written with an empty result, like a lookup that
    // throws in insertentry.
    EXPECT_TRUE(app->log.lines().contains(QStringLiteral("ADD bö-boom@example.com Default [L  ") +
                                          getdatetimestring(app->ctx) + QStringLiteral("] -> ")));

    // No ends the run there.
    env.scripted.clear();
    env.scripted.expect(QStringLiteral("An error was encountered with line 0: "), ui::Answer::No);
    out = Importfile(app->processing, {QStringLiteral("bö-boom@example.com"), QStringLiteral("d@example.com")}, true,
                     QStringLiteral("L "), QString(), false);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.processed, 0);
    EXPECT_FALSE(LocateEmailAddress(app->data.tblML, QStringLiteral("d@example.com")));
    EXPECT_EQ(env.scripted.texts().last(), QStringLiteral("0 entries have been processed!"));
}

TEST_F(Processing, ImportfileOtherFailureSaysError) {
    // A closed table fails in a way the run does not ask about: the run is marked failed, one
    // "error" message is shown, and the dialog and busy state are undone.
    app->data.tblML.close();
    const ImportOutcome out =
        Importfile(app->processing, {QStringLiteral("a@example.com")}, true, QStringLiteral("L "), QString(), false);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("error")});
    EXPECT_FALSE(env.scripted.isOpen());
    EXPECT_EQ(env.scripted.busyDepth(), 0);
}

TEST_F(Processing, ImportfileGroupsItsWrites) {
    // Inside the run the writes share transactions: SQLite is not in autocommit mode.
    bool sawTransaction = false;
    app->processing.sendAcknowledgement = nullptr;
    // posted fires during a write; SQLite's autocommit flag being off then shows a transaction is
    // open.
    QObject::connect(&app->data.tblML, &engine::EntryTable::posted, [&] {
        sawTransaction = sawTransaction || !sqlite3_get_autocommit(app->data.tblML.connection().handle());
    });
    Importfile(app->processing, {QStringLiteral("a@example.com")}, true, QStringLiteral("L "), QString(), false);
    EXPECT_TRUE(sawTransaction);
    // After the run autocommit is on again, so no transaction is left open.
    EXPECT_TRUE(sqlite3_get_autocommit(app->data.tblML.connection().handle()));
}

// --- Process Entries ---------------------------------------------------------------------------

TEST_F(Processing, ProcessEntriesChecksTheChoiceFirst) {
    // suspend counts how often processing starts; the refused choices below must leave it at 0.
    int suspended = 0;
    app->preparation.suspend = [&] { ++suspended; };
    const QStringList lines{QStringLiteral("a@example.com")};
    ProcessingChoice c;
    // Remove with removeFromCategory but no removeCategory is refused with a message before
    // anything runs.
    c.mode = ProcessingChoice::Mode::Remove;
    c.removeFromCategory = true;
    EXPECT_FALSE(ProcessEntries(app->processing, c, lines, kManualEntryLabel));
    EXPECT_EQ(env.scripted.texts(),
              QStringList{QStringLiteral("You have not entered a category to remove these addresses from!")});

    c = ProcessingChoice();
    // A category with a comma is refused; one with a space asks, and answering No refuses it too.
    c.addCategory = QStringLiteral("a,b");
    EXPECT_FALSE(ProcessEntries(app->processing, c, lines, kManualEntryLabel));
    env.scripted.expect(QStringLiteral("contains a space"), ui::Answer::No);
    c.addCategory = QStringLiteral("a b");
    EXPECT_FALSE(ProcessEntries(app->processing, c, lines, kManualEntryLabel));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(suspended, 0);

    // Bounces ask nothing about the category.
    c.mode = ProcessingChoice::Mode::Bounce;
    c.addCategory = QStringLiteral("a,b");
    EXPECT_TRUE(ProcessEntries(app->processing, c, lines, kManualEntryLabel));
    EXPECT_EQ(lastLog(), QStringLiteral("Update Undeliverable a@example.com -> E-mail address not found!"));
    EXPECT_EQ(suspended, 1);
    EXPECT_EQ(app->preparation.depth(), 0);

    c.mode = ProcessingChoice::Mode::Add;
    c.addCategory = QStringLiteral("Sales");
    ProcessEntries(app->processing, c, lines, kManualEntryLabel);
    // kManualEntryLabel becomes the comment with one space and the stamp appended.
    EXPECT_EQ(rows().at(0).Comments,
              QStringLiteral("Manual insertion of addresses at  ") + getdatetimestring(app->ctx));
    c.mode = ProcessingChoice::Mode::Remove;
    // Without removeFromCategory the removeCategory text is not used and the address is removed
    // from every category.
    c.removeFromCategory = false;
    c.removeCategory = QStringLiteral("ignored");
    ProcessEntries(app->processing, c, lines, kManualEntryLabel);
    EXPECT_TRUE(rows().empty());
}

// --- Reprocessing ------------------------------------------------------------------------------

TEST(Reprocess, ParsesErrorLines) {
    // In these cases the keyword is matched without case and extra spaces are skipped; only the
    // first word after the address becomes the category ("News Letter" gives "News"); a line with
    // no address keeps add true with empty fields; lines starting with "RE:" or "subscribe" give
    // add false with the address found.
    struct {
        const char* line;
        bool add;
        const char* address;
        const char* category;
    } cases[] = {
        {"ADD a@x.com Sales", true, "a@x.com", "Sales"},
        {"REMOVE a@x.com", false, "a@x.com", ""},
        {"add  a@x.com  News Letter", true, "a@x.com", "News"},
        {"RE: me Remove a@x.com", false, "a@x.com", ""},
        {"", true, "", ""},
        {"ADD", true, "", ""},
        {"subscribe a@x.com", false, "a@x.com", ""},
    };
    for (const auto& c : cases) {
        const ReprocessRequest r = parseErrorLine(QString::fromUtf8(c.line));
        EXPECT_EQ(r.add, c.add) << c.line;
        EXPECT_EQ(r.address, QString::fromUtf8(c.address)) << c.line;
        EXPECT_EQ(r.category, QString::fromUtf8(c.category)) << c.line;
    }
}

// Indices may come in any order; the return value is the index to select afterwards, or -1 when
// the selection is empty or nothing remains.
TEST(Reprocess, DeletingLinesSelectsTheFollowingOne) {
    ErrorList e;
    const QStringList five{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")};
    e.setLines(five);
    // Deleting "c" and "a" leaves b, d, e, and 1 selects "d", the line that followed the last
    // deleted one.
    EXPECT_EQ(deleteErrorLines(e, {2, 0}), 1);
    EXPECT_EQ(e.lines(), (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("e")}));
    // Deleting the last line "e" selects the new last line, index 1 ("d").
    EXPECT_EQ(deleteErrorLines(e, {2}), 1);  // the last line: the new last one
    EXPECT_EQ(deleteErrorLines(e, {}), -1);
    EXPECT_EQ(deleteErrorLines(e, {0, 1}), -1);
    EXPECT_EQ(e.size(), 0);
}

TEST_F(Processing, ReprocessingRunsTheCorrectedLine) {
    app->lists.never.setItems({QStringLiteral("blocked@example.com")});
    // The last argument true lets the blocked address in; a line that succeeds is taken off the
    // error list and is logged with the label "Reprocessing of entry at " plus the stamp.
    app->errors.setLines({QStringLiteral("ADD blocked@example.com"), QStringLiteral("ADD other@x")});
    EXPECT_EQ(reprocessErrorLine(app->processing, 0, parseErrorLine(app->errors.lines().at(0)), true), 0);
    EXPECT_EQ(items(), QStringList{QStringLiteral("blocked@example.com/Default")});
    EXPECT_EQ(lastLog(), QStringLiteral("ADD blocked@example.com Default [Reprocessing of entry at ") +
                             getdatetimestring(app->ctx) + QStringLiteral("] -> Entered Successfully"));
    EXPECT_EQ(app->errors.lines(), QStringList{QStringLiteral("ADD other@x")});

    // Refused again: a fresh line at the end.
    app->settings.RestrictCategories = app->settings.WrongCategoryIsError = true;
    app->lists.cats.setItems({QStringLiteral("Sales")});
    app->errors.setLines({QStringLiteral("ADD a@example.com Wrong"), QStringLiteral("ADD z@x")});
    EXPECT_EQ(reprocessErrorLine(app->processing, 0, parseErrorLine(app->errors.lines().at(0)), true), 0);
    EXPECT_EQ(app->errors.lines(),
              (QStringList{QStringLiteral("ADD z@x"), QStringLiteral("ADD a@example.com Wrong")}));

    // A lookup that cannot run leaves the line where it was.
    app->data.tblML.close();
    EXPECT_THROW(reprocessErrorLine(app->processing, 0, parseErrorLine(app->errors.lines().at(0)), false),
                 engine::EngineError);
    EXPECT_EQ(app->errors.lines(),
              (QStringList{QStringLiteral("ADD z@x"), QStringLiteral("ADD a@example.com Wrong")}));
}

}  // namespace
}  // namespace mv
