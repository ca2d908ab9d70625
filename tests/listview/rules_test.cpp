// The list view's rules without windows: the filter expression and its structured query, the
// stored layout, the address cache and the entry commands.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/App.h"
#include "listview/CategoryFilter.h"
#include "listview/EntryCommands.h"
#include "listview/EntrySearch.h"
#include "listview/GridLayout.h"
#include "platform/engine/Sqlite.h"
#include "platform/registry/Registry.h"
#include "support/TestEnv.h"

namespace mv::test {
namespace {

using engine::Entry;
using ui::Answer;

// Builds an Entry with only Item and Category set; every other field keeps Entry's defaults, which
// rows() below shows as 0 bounces and send rights 1.
Entry entry(const QString& item, const QString& category) {
    Entry e;
    e.Item = item;
    e.Category = category;
    return e;
}

// Each text is trimmed and split on commas, and empty pieces are dropped; each piece becomes a "=
// 'p*'" test for include or "<> 'p*'" for exclude, joined with OR for include and AND for exclude,
// with parentheses only when there are several pieces. A text of only blanks and commas gives an
// empty expression, while a wholly empty text still gives "Category = '*'". The quote in O'Brien
// appears in the expression unchanged.
TEST(BuildCategoryFilter, ExpressionsForOneOrSeveralCategories) {
    const struct {
        const char* text;
        bool include;
        const char* expected;
    } cases[] = {
        {"news", true, "Category = 'news*'"},
        {"  news ", false, "Category <> 'news*'"},
        {"a, b,", true, "(Category = 'a*') OR (Category = 'b*')"},
        {"a,b", false, "(Category <> 'a*') AND (Category <> 'b*')"},
        {" , ,, ", true, ""},
        {",", false, ""},
        {"O'Brien", true, "Category = 'O'Brien*'"},
        {"", true, "Category = '*'"},
    };
    // Streaming c.text into the assertion names the failing case in the gtest message.
    for (const auto& c : cases)
        EXPECT_EQ(BuildCategoryFilter(QString::fromUtf8(c.text), c.include), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(SetFilter, ChoosesTheBoxOfTheChosenButton) {
    using Mode = engine::CategoryFilter::Mode;
    // The first flag picks the include box and the last flag the exclude box; the chosen box's
    // text becomes the prefix list.
    EXPECT_EQ(SetFilter(true, QStringLiteral("a"), QStringLiteral("b"), false).mode, Mode::Include);
    EXPECT_EQ(SetFilter(false, QStringLiteral("a"), QStringLiteral("b"), true).prefixes,
              QStringList{QStringLiteral("b")});
    // An empty include box with include chosen falls through to nothing (not to the exclude box).
    EXPECT_EQ(SetFilter(true, QString(), QStringLiteral("b"), false).mode, Mode::None);
    // With neither flag set, both boxes are ignored even though both hold text.
    EXPECT_EQ(SetFilter(false, QStringLiteral("a"), QStringLiteral("b"), false).mode, Mode::None);
    // A box holding only blanks and commas gives no prefixes, so the mode is None.
    EXPECT_EQ(SetFilter(true, QStringLiteral(" ,, "), QString(), false).mode, Mode::None);
}

// The structured filter keeps what the expression means, and takes every letter literally.
TEST(SetFilter, QueryKeepsWhatTheExpressionMeans) {
    // The environment supplies an App whose entry table is already open.
    TestEnv env;
    App& app = env.appWithTable();
    const QStringList categories{QStringLiteral("news"),
                                 QStringLiteral("Newsletter"),
                                 QStringLiteral("sports"),
                                 QStringLiteral("50%"),
                                 QStringLiteral("500"),
                                 QStringLiteral("a_b"),
                                 QStringLiteral("axb"),
                                 QStringLiteral("O'Brien"),
                                 QStringLiteral("back\\slash"),
                                 QStringLiteral("backXslash"),
                                 QStringLiteral("Über"),
                                 QStringLiteral("über-alles"),
                                 QString()};
    // Each category gets one entry whose address is the category plus "@x.org"; the blank category
    // gives just "@x.org".
    for (const QString& c : categories) app.data.tblML.append(entry(c + QStringLiteral("@x.org"), c));
    // Collects the category of every row the filter lets through and sorts it, so the checks do
    // not depend on the table's walk order.
    auto shown = [&](const engine::CategoryFilter& f) {
        QStringList out;
        app.data.tblML.forEach(f, [&](const Entry& e) {
            out << e.Category;
            return true;
        });
        out.sort();
        return out;
    };
    // Each helper sets only its own flag and leaves the other box empty, so the result comes from
    // one box.
    auto include = [](const QString& t) { return SetFilter(true, t, QString(), false); };
    auto exclude = [](const QString& t) { return SetFilter(false, QString(), t, true); };
    // Matching is by prefix and ignores case: "news" takes both "news" and "Newsletter" and
    // nothing else.
    EXPECT_EQ(shown(include(QStringLiteral("news"))),
              (QStringList{QStringLiteral("Newsletter"), QStringLiteral("news")}));
    // Excluding "NEWS" drops those same two of the 13 rows, leaving 11, the blank category among
    // them.
    EXPECT_EQ(shown(exclude(QStringLiteral("NEWS"))).size(), categories.size() - 2);
    EXPECT_FALSE(shown(exclude(QStringLiteral("news"))).contains(QStringLiteral("Newsletter")));
    // "%" and "_" are taken literally, so "50%" does not reach "500" and "a_" does not reach
    // "axb".
    EXPECT_EQ(shown(include(QStringLiteral("50%"))), QStringList{QStringLiteral("50%")});
    EXPECT_EQ(shown(include(QStringLiteral("a_"))), QStringList{QStringLiteral("a_b")});
    // The quote and the backslash are literal too: "back\\" matches "back\\slash" but not
    // "backXslash".
    EXPECT_EQ(shown(include(QStringLiteral("o'b"))), QStringList{QStringLiteral("O'Brien")});
    EXPECT_EQ(shown(include(QStringLiteral("back\\"))), QStringList{QStringLiteral("back\\slash")});
    // Case folding also covers letters outside ASCII: "ÜBER" takes both "Über" and "über-alles".
    EXPECT_EQ(shown(include(QStringLiteral("ÜBER"))),
              (QStringList{QStringLiteral("Über"), QStringLiteral("über-alles")}));
    // Several prefixes with a trailing comma combine with OR, and the empty last piece adds
    // nothing.
    EXPECT_EQ(shown(include(QStringLiteral("sports, 500,"))),
              (QStringList{QStringLiteral("500"), QStringLiteral("sports")}));
    // These prefixes cover the first letter of every non-blank category (n, s, 5, a, b, o, Ü), so
    // only the blank one survives the AND of exclusions.
    EXPECT_EQ(shown(exclude(QStringLiteral("n, s, 5, a, b, o, Ü"))),
              QStringList{QString()});  // the blank stays
    // Only separators gives Mode::None, and an empty filter shows every row.
    EXPECT_EQ(shown(include(QStringLiteral(",  ,"))).size(), categories.size());
    // A 5000-letter prefix longer than any category simply matches nothing.
    EXPECT_TRUE(shown(include(QString(5000, QLatin1Char('x')))).isEmpty());
    // recordCount with a filter agrees with the two rows the walk found for "news".
    EXPECT_EQ(app.data.tblML.recordCount(include(QStringLiteral("news"))), 2);
}

TEST(GridLayout, RoundTripAndGarbageKeepsTheCurrentValues) {
    TestEnv env;
    // Each ColumnLayout is {shown, index, group index, width, sort mark}; every column starts from
    // its kGridColumns default, with its own position as index and -1 as group index.
    std::array<ColumnLayout, kColumnCount> layout;
    for (int c = 0; c < kColumnCount; ++c)
        layout[c] = {kGridColumns[c].shown, c, -1, kGridColumns[c].width, SortMark::None};
    // Category is made visible, grouped at 0, 120 wide and sorted up, so the round trip checks
    // every field with non-default values.
    layout[colCategory] = {true, 0, 0, 120, SortMark::Up};
    layout[colItem].index = 1;
    // Saving with default GridOptions and then loading into a fresh array must give back exactly
    // what was saved.
    SaveGridLayout(env.configFolder(), GridOptions{}, layout);
    std::array<ColumnLayout, kColumnCount> fresh;
    EXPECT_EQ(LoadGridLayout(env.configFolder(), fresh), layout);
    {
        registry::RegistryKey key(env.configFolder(), registry::Hive::CurrentUser, kGridLayoutKey);
        // Default GridOptions are stored with AutoWidth written as the string "1".
        EXPECT_EQ(key.readString(QStringLiteral("AutoWidth")), QStringLiteral("1"));
    }

    // Hand-edited garbage: every bad value keeps what the column has now.
    {
        // Each column has its own subkey under kGridLayoutKey, named as here for Category.
        registry::RegistryKey key(env.configFolder(), registry::Hive::CurrentUser,
                                  kGridLayoutKey + QStringLiteral("\\dxDBGrid1Category"));
        // None of these values parse to a usable setting: a word for a flag, an index of 99, a
        // group of -7, a width with units and a sort value of 3.
        key.writeString(QStringLiteral("Visible"), QStringLiteral("yes"));
        key.writeString(QStringLiteral("Index"), QStringLiteral("99"));
        key.writeString(QStringLiteral("GroupIndex"), QStringLiteral("-7"));
        key.writeString(QStringLiteral("Width"), QStringLiteral("12px"));
        key.writeString(QStringLiteral("Sorted"), QStringLiteral("3"));
        key.close();
    }
    std::array<ColumnLayout, kColumnCount> current;
    // The array passed in holds the column's current values; load returns it, and a value that
    // fails to parse leaves the matching field as it was.
    current[colCategory] = {false, 4, -1, 77, SortMark::None};
    EXPECT_EQ(LoadGridLayout(env.configFolder(), current)[colCategory], current[colCategory]);
}

TEST(AddressCache, ReusedUntilAnEntryIsPostedOrDeleted) {
    TestEnv env;
    App& app = env.appWithTable();
    engine::EntryTable& t = app.data.tblML;
    // Three categories differ only in case, and two addresses differ only in case.
    t.append(entry(QStringLiteral("b@x.org"), QStringLiteral("News")));
    t.append(entry(QStringLiteral("a@x.org"), QStringLiteral("news")));
    t.append(entry(QStringLiteral("A@x.org"), QStringLiteral("NEWS")));
    const qint64 other = t.append(entry(QStringLiteral("c@x.org"), QStringLiteral("sports")));
    QSignalSpy changed(&app.addressCache, &AddressCache::changed);

    EXPECT_EQ(app.addressCache.LoadCacheEntries(QStringLiteral("news")),
              (QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@x.org")}));
    // The cache takes the category name in upper case.
    EXPECT_EQ(app.addressCache.name(), QStringLiteral("NEWS"));
    // Changing any field of any row, even one outside the cached category, invalidates the cache.
    t.setField(other, engine::Field::Comments, QStringLiteral("untouched cache?"));
    EXPECT_FALSE(app.addressCache.valid());
    app.addressCache.LoadCacheEntries(QStringLiteral("NEWS"));
    // Counts the changed signals after reloading, so the next call can show that it emits nothing.
    const int loads = int(changed.count());
    // A name equal except for case reuses the valid cache without reloading.
    app.addressCache.LoadCacheEntries(QStringLiteral("News"));  // reused
    EXPECT_EQ(changed.count(), loads);
    // An empty name loads every category under the name "ALL": a, b and c, with A merged into a.
    EXPECT_EQ(app.addressCache.LoadCacheEntries(QString()).size(), 3);
    EXPECT_EQ(app.addressCache.name(), QStringLiteral("ALL"));
    // Deleting a row also invalidates the cache; the reload then finds only a and b.
    t.remove(other);
    EXPECT_FALSE(app.addressCache.valid());
    EXPECT_EQ(app.addressCache.LoadCacheEntries(QString()).size(), 2);

    t.close();  // a failing walk leaves the cache empty and invalid
    EXPECT_TRUE(app.addressCache.LoadCacheEntries(QStringLiteral("sports")).isEmpty());
    EXPECT_FALSE(app.addressCache.valid());
}

// Members are declared in the order env, app, t, so each reference is bound after the object it
// refers to exists; every test gets a fresh environment and table.
class EntryCommandsTest : public ::testing::Test {
protected:
    TestEnv env;
    App& app = env.appWithTable();
    engine::EntryTable& t = app.data.tblML;
    // Lists each row as "Item|Category|Bounces|SendRights" in the table's walk order, with an
    // empty filter taking every row.
    QStringList rows() {
        QStringList out;
        t.forEach({}, [&](const Entry& e) {
            out << QStringLiteral("%1|%2|%3|%4").arg(e.Item, e.Category).arg(e.Bounces).arg(e.SendRights);
            return true;
        });
        return out;
    }
};

TEST_F(EntryCommandsTest, DeleteAsksWithTheCountAndBeepsWithoutSelection) {
    const qint64 a = t.append(entry(QStringLiteral("a@x.org"), QStringLiteral("n")));
    t.append(entry(QStringLiteral("b@x.org"), QStringLiteral("n")));
    // An empty selection beeps and returns false without asking anything.
    EXPECT_FALSE(DeleteSelectedEntries(app.processing, {}));
    EXPECT_EQ(env.scripted.beeps(), 1);
    // expect queues the answer the scripted dialogs give when this message appears; answering No
    // deletes nothing and returns false.
    env.scripted.expect(QStringLiteral("Are you sure you want to delete the 1 selected entries?"),
                        Answer::No);
    EXPECT_FALSE(DeleteSelectedEntries(app.processing, {a}));
    env.scripted.expect(QStringLiteral("Are you sure you want to delete the 2 selected entries?"),
                        Answer::Yes);
    // One of them vanished meanwhile: the other still goes, without a message.
    EXPECT_TRUE(DeleteSelectedEntries(app.processing, {a, 999999}));
    // Only a was deleted; the id that does not exist was skipped.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("b@x.org|n|0|1")});
    // Only the two confirmation texts were shown, so the missing id added no error message.
    EXPECT_EQ(env.scripted.texts().size(), 2);
    // The busy state opened by the command is closed again afterwards.
    EXPECT_EQ(env.scripted.busyDepth(), 0);
}

TEST_F(EntryCommandsTest, MoveToNeverListAddsLowerCaseAddressesEvenTwice) {
    const qint64 a = t.append(entry(QStringLiteral("Dup@X.org"), QStringLiteral("n")));
    const qint64 b = t.append(entry(QStringLiteral("dup@x.org"), QStringLiteral("m")));
    const int before = app.lists.never.size();
    env.scripted.expect(
        QStringLiteral("Are you sure you want to move the 0 selected entries to your never send list?"),
        Answer::Yes);
    // Unlike delete, an empty selection still asks, with a count of 0.
    MoveToNeverList(app.processing, {});
    // Only part of the message is given here, and the scripted dialog still recognises it.
    env.scripted.expect(QStringLiteral("move the 3 selected entries"), Answer::Yes);
    MoveToNeverList(app.processing, {a, 424242, b});
    EXPECT_EQ(app.lists.never.size(), before + 2);
    EXPECT_EQ(app.lists.never.items().count(QStringLiteral("dup@x.org")), 2);
    EXPECT_TRUE(rows().isEmpty());
    // The missing id 424242 gives this error, while the two real rows are still moved out of the
    // table.
    EXPECT_TRUE(env.scripted.shown(QStringLiteral("Error moving record!")));
    // The progress text shows the address as stored, not lower-cased.
    EXPECT_TRUE(env.scripted.progressMessages().contains(QStringLiteral("Moving Record, Dup@X.org")));
    EXPECT_FALSE(env.scripted.isOpen());
}

TEST_F(EntryCommandsTest, ChangeCategoryLeavesSameCaseAndMergesDuplicates) {
    const qint64 same = t.append(entry(QStringLiteral("a@x.org"), QStringLiteral("News")));
    const qint64 dup = t.append(entry(QStringLiteral("B@x.org"), QStringLiteral("old")));
    t.append(entry(QStringLiteral("b@X.org"), QStringLiteral("news")));
    const qint64 moved = t.append(entry(QStringLiteral("c@x.org"), QStringLiteral("old")));
    ChangeCategory(app.processing, {same, dup, moved, 777777}, QStringLiteral("NEWS"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("a@x.org|News|0|1"), QStringLiteral("b@X.org|news|0|1"),
                                   QStringLiteral("c@x.org|NEWS|0|1")}));
    // The one missing id gives the single error text.
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("Error changing category!")});
    EXPECT_EQ(env.scripted.progressMessages().last(), QStringLiteral("Setting category to NEWS"));
}

TEST_F(EntryCommandsTest, BatchModesSetTheirFieldAndReportFailures) {
    Entry e = entry(QStringLiteral("a@x.org"), QStringLiteral("n"));
    e.Bounces = 4;
    const qint64 a = t.append(e);
    // An empty selection only beeps.
    BatchProcess(app.processing, {}, BatchMode::GrantSending);
    EXPECT_EQ(env.scripted.beeps(), 1);
    // Bounces goes from 4 to 0 for a, and the missing id reports the error once.
    BatchProcess(app.processing, {a, 555555}, BatchMode::ResetBounces);
    BatchProcess(app.processing, {a}, BatchMode::WithdrawSending);
    // Withdrawing sets send rights to 0, and granting sets them back to 1.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("a@x.org|n|0|0")});
    BatchProcess(app.processing, {a}, BatchMode::GrantSending);
    EXPECT_EQ(rows(), QStringList{QStringLiteral("a@x.org|n|0|1")});
    EXPECT_EQ(env.scripted.texts(), QStringList{QStringLiteral("Error Encountered Resetting Bounce Count")});
    // Two entries show the step text; one entry (a total of 1) shows nothing.
    QStringList steps = env.scripted.progressMessages();
    // The step text can repeat, so duplicates are removed before comparing.
    steps.removeDuplicates();
    EXPECT_EQ(steps, QStringList{QStringLiteral("Resetting Bounce Count")});
}

TEST_F(EntryCommandsTest, DeleteAllEmptiesOrReportsAndKeepsTheTableOpen) {
    t.append(entry(QStringLiteral("a@x.org"), QStringLiteral("n")));
    env.scripted.expect(QStringLiteral("This will delete all the entries in mailing list!  Are you sure"),
                        Answer::No);
    // Answering No leaves the one row in place.
    EXPECT_FALSE(DeleteAllEntries(app.processing));
    EXPECT_EQ(t.recordCount(), 1);

    // Shared, with another reader holding the file: the exclusive opening fails.
    t.close();
    // Reopened in shared mode so that a second reader can hold the same file.
    t.open(env.dbFolder(), engine::OpenMode::Shared);
    {
        engine::EntryTable other;
        other.open(env.dbFolder(), engine::OpenMode::Shared);
        // The open read transaction on the second connection holds a lock on the database file, so
        // emptying the table fails.
        other.connection().exec(QStringLiteral("BEGIN; SELECT count(*) FROM mailist;"));
        env.scripted.expect(QStringLiteral("delete all the entries"), Answer::Yes);
        EXPECT_FALSE(DeleteAllEntries(app.processing));
        // The expected text is spelled as the command shows it.
        EXPECT_TRUE(env.scripted.shown(QStringLiteral("Error empying your table!")));
        // Committing releases the lock before the second table goes out of scope.
        other.connection().exec(QStringLiteral("COMMIT"));
    }
    // After the failed attempt the table is open again in its earlier shared mode.
    ASSERT_TRUE(t.isOpen());
    EXPECT_EQ(t.mode(), engine::OpenMode::Shared);
    env.scripted.expect(QStringLiteral("delete all the entries"), Answer::Yes);
    // With the lock gone the table empties, and the shared mode survives the success too.
    EXPECT_TRUE(DeleteAllEntries(app.processing));
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(t.mode(), engine::OpenMode::Shared);
    // The preparation state entered for the command is left again.
    EXPECT_EQ(app.preparation.depth(), 0);
}

TEST(FindRecord, ConditionsFollowTheTickedRows) {
    using engine::Field;
    // Rows are {ticked, label, text}; the only ticked row here is empty and the unticked row is
    // ignored, so no condition set is produced.
    EXPECT_FALSE(findConditions(
        {{true, QStringLiteral("E-mail"), {}}, {false, QStringLiteral("Name"), QStringLiteral("x")}}));
    // The unticked E-mail row is skipped, and the empty ticked Salutation is still kept once Name
    // carries text, in row order.
    const auto c = findConditions({{false, QStringLiteral("E-mail"), QStringLiteral("zz")},
                                   {true, QStringLiteral("Name"), QStringLiteral("Jo")},
                                   {true, QStringLiteral("Salutation"), QString()}});
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 2u);
    EXPECT_EQ((*c)[0].field, Field::Name);
    EXPECT_EQ((*c)[1].field, Field::Salutation);
    // Labels map to fields: "Full Name" and "Name" give the same field, and "First Name" gives
    // Salutation.
    EXPECT_EQ(findField(QStringLiteral("Full Name")), findField(QStringLiteral("Name")));
    EXPECT_EQ(findField(QStringLiteral("First Name")), Field::Salutation);

    Entry e = entry(QStringLiteral("Jo@x.org"), QStringLiteral("Über"));
    e.Name = QStringLiteral("Jonathan Smith");
    const std::vector<engine::FieldMatch> jon{{Field::Name, QStringLiteral("jon")}};
    // With both flags set, "jon" matches "Jonathan Smith"; clearing the first flag makes case
    // count, and clearing the second asks for the whole value.
    EXPECT_TRUE(EntryMatcher(jon, true, true).matches(e));
    EXPECT_FALSE(EntryMatcher(jon, false, true).matches(e));
    EXPECT_FALSE(EntryMatcher(jon, true, false).matches(e));
    // A whole-value match that ignores case works outside ASCII too, and empty text matches an
    // empty field.
    EXPECT_TRUE(EntryMatcher({{Field::Category, QStringLiteral("üBER")}}, true, false).matches(e));
    EXPECT_TRUE(EntryMatcher({{Field::Comments, QString()}}, true, false).matches(e));
    // A letter outside ASCII that folds into ASCII (the Kelvin sign folds to "k").
    e.Salutation = QStringLiteral("\u212Aelvin");
    EXPECT_TRUE(EntryMatcher({{Field::Salutation, QStringLiteral("KE")}}, true, true).matches(e));
    EXPECT_TRUE(EntryMatcher({{Field::Salutation, QStringLiteral("kelvin")}}, true, false).matches(e));
    // A search text longer than the address fails even as a partial match.
    EXPECT_FALSE(EntryMatcher({{Field::Item, QStringLiteral("jo@x.org.uk")}}, true, true).matches(e));
}

}  // namespace
}  // namespace mv::test
