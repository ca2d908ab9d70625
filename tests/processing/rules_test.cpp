// The shared text rules: address validity, display-name splitting, first names, categories,
// paths and file names, the date stamp.
#include <gtest/gtest.h>

#include "Printers.h"

#include <QDir>
#include <QLocale>
#include <QRandomGenerator>

#include "records/RuleLists.h"
#include "records/Settings.h"
#include "processing/AddressRules.h"
#include "support/ScriptedUi.h"
#include "support/TestEnv.h"

namespace mv {
namespace {

struct AddressCase {
    const char* address;
    bool withExceptions;  // result with applyExceptions true
    bool without;         // result with applyExceptions false
};

// Each row is checked twice against a five-pattern list. A row that is false only in the first
// column is refused by the list alone. For example, "joe@example..com" passes every shape rule,
// but it contains "..", so only the call with exceptions refuses it.
TEST(ValidEmailAddress, RulesWithDefaultExceptList) {
    const AddressCase cases[] = {
        {"a@b.cdef", true, true},   // exactly eight characters
        {"a@b.cde", false, false},  // seven
        {"", false, false},         // empty
        {"joe@example.com", true, true},
        {"JOE@EXAMPLE.COM", true, true},     // letter case does not matter
        {"joe@example.co1", false, false},   // last character a digit
        {"joe@example.com.", false, false},  // last character a dot
        {"joe@example.cOm", true, true},
        {"@joeexample.com", false, false},      // leading "@"
        {"joe@ex@ample.com", false, false},     // second "@"
        {"joeexample.com", false, false},       // no "@"
        {"joe.x@examplecom", false, false},     // dot only before the "@"
        {"joe@example..com", false, true},      // except.txt ".."
        {"joe.@example.com", false, true},      // except.txt ".@"
        {"joe@.example.com", false, true},      // except.txt "@."
        {"sdfjoe@example.com", false, true},    // except.txt "sdf"
        {"mial@example.com", true, true},       // "mial" at 1
        {"amial@example.com", true, true},      // at 2
        {"abcmial@example.com", true, true},    // at 4
        {"abcdmial@example.com", false, true},  // at 5
        {"joe@hotmial.com", false, true},       // a misspelt domain
        {"mial@hotmial.com", true, true},       // only the first occurrence counts
        {"j=o[e]\"x@example.com", true, true},  // "=", "[", "]", quotes are allowed
        {"j\tx@example.com", true, true},       // control characters are allowed
        {"jürgen@example.de", true, true},      // characters above 127 are allowed
    };
    // Default Settings leave the exception check switched on; ExceptOffAcceptsAnything below
    // switches it off.
    Settings s;
    // No address in the table contains "dasd", so that pattern only shows that an unmatched
    // pattern does not affect the result.
    RuleList except(true, {QStringLiteral(".."), QStringLiteral(".@"), QStringLiteral("@."),
                           QStringLiteral("dasd"), QStringLiteral("sdf")});
    for (const AddressCase& c : cases) {
        // Decoding as UTF-8 turns the "jürgen" row into a real character above 127, not two bytes.
        const QString a = QString::fromUtf8(c.address);
        // Streaming the address into each expectation names the failing row in the test output.
        EXPECT_EQ(validemailaddress(s, except, a, true), c.withExceptions) << c.address;
        EXPECT_EQ(validemailaddress(s, except, a, false), c.without) << c.address;
    }
}

// Each of these twelve characters is inserted after "jo" in an otherwise valid address. It must be
// refused with applyExceptions false, so the refusal comes from the shape rules and not from any
// list.
TEST(ValidEmailAddress, EveryInvalidCharacterRefuses) {
    Settings s;
    // An empty list, so no pattern can cause the refusal.
    RuleList none(true, {});
    for (QChar c : QStringLiteral(" !&(),/:;<>\\")) {
        const QString a = QStringLiteral("jo") + c + QStringLiteral("e@example.com");
        EXPECT_FALSE(validemailaddress(s, none, a, false)) << a.toStdString();
    }
}

// With Settings::Except false, every string passes, even with applyExceptions true. This includes
// an empty string, two "@" signs and a blank.
TEST(ValidEmailAddress, ExceptOffAcceptsAnything) {
    Settings s;
    s.Except = false;
    RuleList except(true, {QStringLiteral("x")});
    for (const char* a : {"", "nonsense", "@@", "a b@c"})
        EXPECT_TRUE(validemailaddress(s, except, QString::fromUtf8(a), true)) << a;
}

TEST(ValidEmailAddress, ExceptLinesAreComparedUnchanged) {
    Settings s;
    // Capitals never match the lower-cased address; an empty line matches nothing.
    RuleList except(true, {QStringLiteral("Example"), QString(), QStringLiteral("spam")});
    // "Example" has a capital, so it never occurs in the lower-cased address, and the address
    // passes.
    EXPECT_TRUE(validemailaddress(s, except, QStringLiteral("joe@example.com"), true));
    // "spam" is found in "SPAMMER", so the address is lowered before the search.
    EXPECT_FALSE(validemailaddress(s, except, QStringLiteral("joe@SPAMMER.com"), true));
    // The same address with applyExceptions false: the list is skipped and it passes.
    EXPECT_TRUE(validemailaddress(s, except, QStringLiteral("joe@SPAMMER.com"), false));
}

TEST(ValidEmailAddress, ExceptMatchingAgreesWithPlainSearch) {
    // The one-pass matcher against a plain search, over patterns that overlap and share
    // prefixes and suffixes, and over lists that change between calls.
    Settings s;
    // A fixed seed makes every run draw the same patterns and addresses, so a failure can be
    // repeated.
    QRandomGenerator rng(7);
    // The four-character alphabet makes overlapping patterns, and hits on "..", ".@" and "@.",
    // frequent.
    const QString alphabet = QStringLiteral("ab.@");
    // bounded(maxLen) gives 0 to maxLen-1, so word(4) returns 1 to 4 characters.
    auto word = [&](int maxLen) {
        QString w;
        const int n = 1 + int(rng.bounded(maxLen));
        for (int i = 0; i < n; ++i) w += alphabet.at(int(rng.bounded(alphabet.size())));
        return w;
    };
    for (int round = 0; round < 300; ++round) {
        QStringList patterns;
        // A count of 0 to 5 patterns, so some rounds test an empty list.
        const int count = int(rng.bounded(6));
        for (int i = 0; i < count; ++i) patterns << word(4);
        RuleList except(true, patterns);
        for (int k = 0; k < 20; ++k) {
            // The address starts with "x" and ends with "z", and has at least nine characters. The
            // length and last-character rules therefore never decide. A word may still add a
            // second "@", and then both sides expect a refusal.
            const QString address =
                QStringLiteral("x") + word(10) + QStringLiteral("@q.qq") + word(3) + QStringLiteral("z");
            // The reference result: the shape rules alone, then a refusal if any pattern occurs as
            // a plain substring. The search is case-sensitive, which is enough because the
            // alphabet is all lower case.
            bool plain = validemailaddress(s, RuleList(true, {}), address, true);
            if (plain)
                for (const QString& p : patterns)
                    if (address.contains(p)) plain = false;
            // ASSERT stops at the first mismatch. The message shows the address and the patterns
            // joined by "|".
            ASSERT_EQ(validemailaddress(s, except, address, true), plain)
                << address.toStdString() << " / " << patterns.join(QLatin1Char('|')).toStdString();
        }
    }
}

TEST(ValidEmailAddress, HostileInputNeverCrashes) {
    Settings s;
    RuleList except(true, {QStringLiteral("..")});
    // 10000 characters before the "@" are still accepted, so no upper length limit is applied.
    EXPECT_TRUE(validemailaddress(s, except,
                                  QString(10000, QLatin1Char('a')) + QStringLiteral("@example.com"), true));
    // The explicit length of 15 keeps the embedded NUL and the text after it. The NUL does not
    // stop the check.
    EXPECT_TRUE(validemailaddress(s, except, QString::fromUtf16(u"a\0b@example.com", 15), true));
    // A string made only of "@" signs is refused without trouble.
    EXPECT_FALSE(validemailaddress(s, except, QString(10000, QLatin1Char('@')), true));
}

// Both strings go in, and the expected values of both come out, since the function edits address
// and name in place.
struct SplitCase {
    const char* address;
    const char* name;
    const char* wantAddress;
    const char* wantName;
};

// The rows fix these rules. The part inside the angle brackets becomes the address, and a given
// name wins over the text before "<". Quotes and outer blanks are removed from the name. A name
// that is itself an address becomes empty. Text after ">", such as "(work)", stays with the
// address.
TEST(SMTPAddressToEmailName, Splits) {
    const SplitCase cases[] = {
        {"John Smith <john@example.com>", "", "john@example.com", "John Smith"},
        {"John Smith <john@example.com>", "  Given Name ", "john@example.com", "Given Name"},
        {"\"Smith, John\" <john@example.com>", "", "john@example.com", "Smith, John"},
        {"\"john@example.com\" <john@example.com>", "", "john@example.com", ""},
        {"<john@example.com>", "", "john@example.com", ""},
        {"  john@example.com  ", "", "  john@example.com  ", ""},  // no "<": left exactly as it was
        {"John <john@example.com> (work)", "", "john@example.com (work)", "John"},
        {"a>b <john@example.com>>", "", "john@example.com", "a>b"},
        {"john@example.com", "\" Jo \"", "john@example.com", " Jo "},  // blanks inside quotes stay
        {"john@example.com", "jo@example.com", "john@example.com", ""},
        {"", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        // Locals, because SMTPAddressToEmailName writes its results back into both arguments.
        QString address = QString::fromUtf8(c.address), name = QString::fromUtf8(c.name);
        SMTPAddressToEmailName(address, name);
        EXPECT_EQ(address, QString::fromUtf8(c.wantAddress)) << c.address;
        EXPECT_EQ(name, QString::fromUtf8(c.wantName)) << c.address;
    }
}

// Blanks, tabs and line breaks are trimmed at both ends, and one quote at each end is dropped. A
// lone quote or a pair gives an empty name. "Jo\"\"" loses only its last quote.
TEST(CleanDisplayName, QuotesAndAddresses) {
    EXPECT_EQ(CleanDisplayName(u"\""), QString());
    EXPECT_EQ(CleanDisplayName(u"\"\""), QString());
    EXPECT_EQ(CleanDisplayName(u"\"Jo"), QStringLiteral("Jo"));
    EXPECT_EQ(CleanDisplayName(u"Jo\"\""), QStringLiteral("Jo\""));
    EXPECT_EQ(CleanDisplayName(u"\t Jo Smith \r\n"), QStringLiteral("Jo Smith"));
}

// The result is the text before the first blank. A double blank after it makes no difference, and
// an empty name gives an empty result.
TEST(SalutationFromName, FirstWord) {
    EXPECT_EQ(SalutationFromName(QStringLiteral("John Smith")), QStringLiteral("John"));
    EXPECT_EQ(SalutationFromName(QStringLiteral("Cher")), QStringLiteral("Cher"));
    EXPECT_EQ(SalutationFromName(QString()), QString());
    EXPECT_EQ(SalutationFromName(QStringLiteral("Mary  Ann Lee")), QStringLiteral("Mary"));
}

TEST(CheckCategory, CommaRefusesSpaceAsks) {
    // ScriptedUi records each message box. The empty checks after the first two calls show that a
    // valid or empty category raises no box.
    test::ScriptedUi ui;
    EXPECT_TRUE(CheckCategory(ui, QString()));
    EXPECT_TRUE(CheckCategory(ui, QStringLiteral("Sales")));
    EXPECT_TRUE(ui.boxes().empty());

    // A leading comma is refused with one information box and no question.
    EXPECT_FALSE(CheckCategory(ui, QStringLiteral(",Sales")));
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(
        ui.boxes()[0].text,
        QStringLiteral(
            "The category you have entered contains a comma.  Commas are not permitted in category names."));
    EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Information);

    // A comma wins over a space: refused without a question.
    EXPECT_FALSE(CheckCategory(ui, QStringLiteral("a b,c")));

    // A space only raises a question. The answer decides the result, with Yes accepting and No
    // refusing.
    const QString question =
        QStringLiteral("The category you have entered contains a space.  Are you sure you want to continue?");
    // expect() queues the answer given to the next box that shows this text.
    ui.expect(question, ui::Answer::Yes);
    EXPECT_TRUE(CheckCategory(ui, QStringLiteral(" Sales")));
    ui.expect(question, ui::Answer::No);
    EXPECT_FALSE(CheckCategory(ui, QStringLiteral("News Letter")));
    // The space question offers Yes and No buttons.
    EXPECT_EQ(ui.boxes().back().buttons, ui::Buttons::YesNo);
}

// fixpath trims blanks and then adds or removes one trailing separator, accepting both "/" and
// "\". A blank path stays empty even when a separator is asked for, and "/" without one becomes
// empty.
TEST(Fixpath, Separators) {
    struct {
        const char* path;
        bool with;
        const char* want;
    } cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {"/tmp/db", true, "/tmp/db/"},
        {"/tmp/db", false, "/tmp/db"},
        {"/tmp/db/", true, "/tmp/db/"},
        {"/tmp/db/", false, "/tmp/db"},
        {"C:\\db\\", true, "C:\\db\\"},
        {"C:\\db\\", false, "C:\\db"},
        {"  /tmp/db  ", true, "/tmp/db/"},
        {"/", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixpath(QString::fromUtf8(c.path), c.with), QString::fromUtf8(c.want)) << c.path;
}

// Only the last extension is removed, and a dot in a folder name does not count.
TEST(FileNames, WithoutExtAndUnique) {
    EXPECT_EQ(FileNameWithoutExt(QStringLiteral("/a/b.dir/backup.csv")), QStringLiteral("backup"));
    EXPECT_EQ(FileNameWithoutExt(QStringLiteral("/a/b.dir/backup")), QStringLiteral("backup"));
    EXPECT_EQ(FileNameWithoutExt(QStringLiteral("x.tar.gz")), QStringLiteral("x.tar"));

    test::TestEnv env;
    // root() already ends in a separator, since file names are appended to it directly.
    const QString name = env.root() + QStringLiteral("backup.csv");
    // A name that does not exist yet is returned unchanged.
    EXPECT_EQ(UniqueFileName(name), name);
    test::TestEnv::writeFile(name, "x");
    // Once the name exists, "_2" goes before the extension. When "_2" also exists, the next free
    // number, 3, is used.
    EXPECT_EQ(UniqueFileName(name), env.root() + QStringLiteral("backup_2.csv"));
    test::TestEnv::writeFile(env.root() + QStringLiteral("backup_2.csv"), "x");
    EXPECT_EQ(UniqueFileName(name), env.root() + QStringLiteral("backup_3.csv"));
    const QString bare = env.root() + QStringLiteral("data");
    test::TestEnv::writeFile(bare, "x");
    // Without an extension, the number goes at the end of the name.
    EXPECT_EQ(UniqueFileName(bare), env.root() + QStringLiteral("data_2"));
}

TEST(GetDateTimeString, LocaleFormatFromTheContextClock) {
    ProgramContext ctx;
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(13, 4, 5));
    // A ManualClock in the context makes the stamp depend only on the time the test sets.
    auto clock = std::make_shared<ManualClock>(afternoon);
    ctx.clock = clock;
    const QLocale loc;
    // The short date, a blank and the long time, all from the same QLocale, so the test holds in
    // any locale.
    EXPECT_EQ(getdatetimestring(ctx), loc.toString(afternoon.date(), QLocale::ShortFormat) +
                                          QLatin1Char(' ') +
                                          loc.toString(afternoon.time(), QLocale::LongFormat));
    const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
    clock->setNow(midnight);
    // At exactly midnight only the date is written.
    EXPECT_EQ(getdatetimestring(ctx), loc.toString(midnight.date(), QLocale::ShortFormat));
    // An invalid date and time gives an empty string.
    clock->setNow(QDateTime());
    EXPECT_EQ(getdatetimestring(ctx), QString());
}

}  // namespace
}  // namespace mv
