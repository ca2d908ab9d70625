// The recipient set of a mailing: entries by category choice, typed lists, the unique key.
#include "sending/SendingFixture.h"

#include "listview/CategoryFilter.h"
#include "processing/AddressRules.h"

namespace mv::test {
namespace {

class RecipientsTest : public SendingFixture {
protected:
    // Each call starts from a fresh calculation and recalculates tblML into tblTemp. A failed
    // calculation is recorded as a test failure, but the rows temp() reads are still returned, so
    // the caller's comparison reports as well.
    QStringList fromEntries(const engine::CategoryFilter& filter, GreetingField field) {
        RecipientCalculation c = calculation();
        EXPECT_TRUE(calculateFromEntries(c, app->data.tblML, filter, field, app->data.tblTemp));
        return temp();
    }
};

// Five entries collapse to three. The two Bob lines differ only in letter case and surrounding
// blanks, and the two Über lines only in the case of their first letter and of the domain. The
// first entry of each keeps its names, and names are trimmed, as Amy's show.
TEST_F(RecipientsTest, EntriesAreMadeUniqueWithoutRegardToCaseOrBlanksAndTheFirstNameStays) {
    addEntries({QStringLiteral("Bob@Example.org|news|Bob Brown|Bob"),
                QStringLiteral("  bob@example.ORG\t|sales|Robert B|Rob"),
                QStringLiteral("\u00dcber@example.org|news|U One|U1"),
                QStringLiteral("\u00fcber@EXAMPLE.org|news|U Two|U2"),
                QStringLiteral("amy@example.org|sales| Amy Adams |  Amy ")});
    // The greeting field picks what follows the bar in each row: nothing, the first name or the
    // full name.
    const struct {
        GreetingField field;
        QStringList expected;
    } cases[] = {
        {GreetingField::None,
         {"amy@example.org|", "Bob@Example.org|", QStringLiteral("\u00dcber@example.org|")}},
        {GreetingField::FirstName,
         {"amy@example.org|Amy", "Bob@Example.org|Bob", QStringLiteral("\u00dcber@example.org|U1")}},
        {GreetingField::FullName,
         {"amy@example.org|Amy Adams", "Bob@Example.org|Bob Brown", QStringLiteral("\u00dcber@example.org|U One")}},
    };
    // All cases write to the same working table. The count of three afterwards shows that the last
    // calculation replaced the rows rather than adding to them.
    for (const auto& tc : cases) EXPECT_EQ(fromEntries({}, tc.field), tc.expected);
    EXPECT_EQ(app->data.tblTemp.recordCount(), 3);
    // The calculation runs quietly: no message is shown and the busy depth is back to zero.
    EXPECT_TRUE(env.scripted.texts().isEmpty());
    EXPECT_FALSE(env.scripted.isOpen()) << "the progress display is closed";
    EXPECT_EQ(env.scripted.busyDepth(), 0);
}

TEST_F(RecipientsTest, CategoryChoicesIncludeSeveralOrExcludeSeveralAndAnEmptyBoxMeansAll) {
    addEntries({QStringLiteral("a@x.org|news"), QStringLiteral("b@x.org|Sales"), QStringLiteral("c@x.org|other"),
                QStringLiteral("A@x.org|sales"), QStringLiteral("d@x.org|")});
    // include and exclude choose the mode, and inc and exc are the two boxes. Only the box of the
    // chosen mode is read, as the last two cases show.
    const struct {
        bool include, exclude;
        QString inc, exc;
        QStringList expected;
    } cases[] = {
        {true, false, QStringLiteral("news, sales"), {}, {"a@x.org|", "b@x.org|"}},
        {false, true, {}, QStringLiteral("news,sales"), {"c@x.org|", "d@x.org|"}},
        {true, false, QString(), QStringLiteral("news"), {"a@x.org|", "b@x.org|", "c@x.org|", "d@x.org|"}},
        {false, true, QStringLiteral("news"), QString(), {"a@x.org|", "b@x.org|", "c@x.org|", "d@x.org|"}},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(fromEntries(SetFilter(tc.include, tc.inc, tc.exc, tc.exclude), GreetingField::None), tc.expected)
            << tc.inc.toStdString() << "/" << tc.exc.toStdString();
}

// The name-and-address line yields the address with the name as its greeting. The capitalised
// repeat is dropped as a duplicate, and the blanks around the last address are trimmed.
TEST_F(RecipientsTest, ManualListSplitsNamesRefusesInvalidLinesAndKeepsEarlierRejects) {
    const QStringList lines = {QStringLiteral("Jane Doe <jane@example.org>"), QString(),
                               QStringLiteral("not an address"), QStringLiteral("JANE@example.org"),
                               QStringLiteral("  joe@example.org ")};
    // The validator wraps the app's own address check with its settings and exception list; the
    // check flag of calculateManual decides whether it is consulted.
    const auto valid = [this](const QString& a) { return validemailaddress(app->settings, app->lists.except, a, false); };
    RecipientCalculation c = calculation();
    // Rejects start non-empty to show that each run appends to the list instead of replacing it.
    QStringList rejects{QStringLiteral("earlier@")};

    ASSERT_TRUE(calculateManual(c, lines, true, valid, app->data.tblTemp, rejects));
    EXPECT_EQ(temp(), (QStringList{"jane@example.org|Jane Doe", "joe@example.org|"}));
    ASSERT_TRUE(calculateManual(c, lines, true, valid, app->data.tblTemp, rejects));
    // Two runs appended the empty line and the invalid line twice each; the duplicate address does
    // not count as a reject.
    EXPECT_EQ(rejects, (QStringList{"earlier@", "", "not an address", "", "not an address"}));

    // Without the check every line counts, the empty one too (the run skips it).
    ASSERT_TRUE(calculateManual(c, lines, false, valid, app->data.tblTemp, rejects));
    // The empty line becomes the row "|" and the invalid text becomes an ordinary row, four rows
    // in all.
    EXPECT_EQ(temp(), (QStringList{"|", "jane@example.org|Jane Doe", "joe@example.org|", "not an address|"}));
    EXPECT_EQ(uniqueRecipientsLabel(app->data.tblTemp.recordCount()), QStringLiteral("4 Unique Recipients"));
}

// Destroying the temporary tables makes clearing the working table fail before any line is read.
TEST_F(RecipientsTest, AFailingWorkingTableGivesBothMessagesAndNoSet) {
    app->data.DestroyTemporaryTables();
    RecipientCalculation c = calculation();
    QStringList rejects;
    // An empty validator is passed with the check off, so no validator is needed.
    EXPECT_FALSE(calculateManual(c, {QStringLiteral("a@x.org")}, false, {}, app->data.tblTemp, rejects));
    // Both errors are shown, the clearing error first, and the calculation returns false.
    EXPECT_EQ(env.scripted.texts(), (QStringList{"Error encountered clearing your temporary table!",
                                                 "An error was encountered calculating your recipeints!"}));
}

}  // namespace
}  // namespace mv::test
