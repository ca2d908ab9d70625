/*
 * These tests check the rule-list files in the program folder. On load, RuleLists fills each list
 * from its text file, and keeps the built-in default when the file is absent. On save, it writes
 * every list back with a CR LF after each line. Loading stops at the first file that cannot be
 * read and throws FileError, so later lists keep their earlier values. SaveEntries reports a
 * failed write in one message box. editedListItems applies a list's EditRules to edited lines, and
 * EditEntries replaces the list only when its dialog is confirmed. splitLines and decodeLine carry
 * the reading: CR, LF or CR LF end a line, and text that is not UTF-8 is read as 8-bit text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "records/RuleLists.h"
#include "records/TextFile.h"
#include "app/forms/edtentry.h"
#include "support/TestEnv.h"

using namespace mv;
using test::TestEnv;
using ui::Answer;

namespace {
// The nine list files that save writes whatever their contents.
const QStringList kNine = {"AckFooter.txt", "AckHeader.txt", "except.txt", "remstr.txt", "addstr.txt",
                           "signature.txt", "cats.txt",      "never.txt",  "failed.txt"};
}

TEST(RuleLists, DefaultsAreWrittenWholeWithCrLf) {
    TestEnv env;
    RuleLists lists;
    lists.load(env.programFolder());  // none of the files exists: the defaults stay
    EXPECT_EQ(lists.addstr.items(), QStringList({"ADD", "JOIN", "SUBSCRIBE"}));
    // The default failed list has 15 entries.
    EXPECT_EQ(lists.failed.size(), 15);
    EXPECT_EQ(lists.failed.items().first(), "Delivery failure");
    EXPECT_EQ(lists.failed.items().last(), "Unzustellbar");
    EXPECT_TRUE(lists.cats.isEmpty());
    // Saving writes all nine files, including the empty cats list.
    lists.save(env.programFolder());
    for (const QString& f : kNine) EXPECT_TRUE(QFile::exists(env.programFolder() + f)) << f.toStdString();
    // Each line, the last one included, ends in CR LF.
    EXPECT_EQ(TestEnv::readFile(env.programFolder() + "AckHeader.txt"),
              "Your mailing list changes have been \r\nprocessed.  The result of this processing was:\r\n");
    EXPECT_EQ(TestEnv::readFile(env.programFolder() + "AckFooter.txt"),
              "If this action was incorrect, please reply to this \r\ne-mail and advise us of the problem.\r\n"
              "\r\nThank you\r\n\r\nWebmaster\r\n");
    EXPECT_EQ(TestEnv::readFile(env.programFolder() + "cats.txt"), "");  // an empty list, still written

    // An existing but empty cats.txt gives an empty list: the in-memory "stale" entry is replaced,
    // not kept.
    RuleLists next;
    next.cats.setItems({"stale"});
    next.load(env.programFolder());
    EXPECT_TRUE(next.cats.isEmpty());
    EXPECT_EQ(next.ackHeader, lists.ackHeader);
}

// The confirmation texts gain files only once changed; a missing file is the default, also at
// a later load (the Cancel of the options dialog undoes an edit that was never written).
TEST(RuleLists, ConfirmationTextsAreWrittenOnceChanged) {
    TestEnv env;
    const QString p = env.programFolder();
    RuleLists lists;
    lists.load(p);
    lists.save(p);
    // Saving unchanged defaults creates neither confirmation file.
    EXPECT_FALSE(QFile::exists(p + "ConfirmSubject.txt") || QFile::exists(p + "ConfirmText.txt"));
    lists.confirmText = {"Reply with %TOKEN%", ""};
    lists.save(p);
    EXPECT_FALSE(QFile::exists(p + "ConfirmSubject.txt"));
    // Each line is followed by CR LF, so the empty second line shows as "\r\n\r\n". The subject
    // was not changed, so it still has no file.
    EXPECT_EQ(TestEnv::readFile(p + "ConfirmText.txt"), "Reply with %TOKEN%\r\n\r\n");

    RuleLists next;
    next.confirmSubject = {"edited, never written"};
    // Without ConfirmSubject.txt, load resets the subject to its default and discards the unsaved
    // in-memory edit.
    next.load(p);
    EXPECT_EQ(next.confirmSubject, RuleLists::defaultConfirmSubject());
    EXPECT_EQ(next.confirmText, QStringList({"Reply with %TOKEN%", ""}));
    // Back to the default text: its file is kept up to date.
    next.confirmText = RuleLists::defaultConfirmText();
    next.save(p);
    // Once the file exists, saving the default text still rewrites it.
    EXPECT_EQ(readLines(p + "ConfirmText.txt"), RuleLists::defaultConfirmText());
}

TEST(RuleLists, ReadsAnyLineBreakAndOddBytes) {
    TestEnv env;
    const QString p = env.programFolder();
    // A lone CR, a lone LF and CR LF each end a line, and the last line needs no break.
    TestEnv::writeFile(p + "addstr.txt", "join\rAdd\nsubscribe\r\n\r\nlast");  // no final break, an empty line
    // The explicit length of 20 keeps the NUL byte and everything after it.
    TestEnv::writeFile(p + "never.txt", QByteArray("a@b.cd\0x\n\xff\xfe@caf\xe9.fr\n", 20));
    // A single 200000-byte line with no break is read as one whole entry.
    TestEnv::writeFile(p + "except.txt", QByteArray(200000, 'x'));
    TestEnv::writeFile(p + "cats.txt", "zeta\r\nalpha\r\n");
    RuleLists lists;
    lists.load(p);
    // This list comes back sorted without regard to case, with the empty line first.
    EXPECT_EQ(lists.addstr.items(), QStringList({"", "Add", "join", "last", "subscribe"}));
    ASSERT_EQ(lists.never.size(), 2);
    EXPECT_EQ(lists.never.items().at(0), QString::fromUtf8("a@b.cd\0x", 8));
    EXPECT_EQ(lists.never.items().at(1), QString::fromUtf8("ÿþ@café.fr"));  // read as an 8-bit line
    EXPECT_EQ(lists.except.items().first().size(), 200000);
    // cats keeps the file's order when loaded, unlike the list above.
    EXPECT_EQ(lists.cats.items(), QStringList({"zeta", "alpha"}));  // the file's order until edited
    // containsNoCase ignores letter case, and the NUL counts as an ordinary character.
    EXPECT_TRUE(lists.never.containsNoCase("A@B.CD" + QString(QChar(0)) + "X"));
}

TEST(RuleLists, UnreadableFileStopsTheLoadingThere) {
    TestEnv env;
    const QString p = env.programFolder();
    TestEnv::writeFile(p + "except.txt", "bad\r\n");
    // A folder under a list file's name exists but cannot be read.
    QDir().mkpath(p + "remstr.txt");  // exists, but cannot be read as a file
    TestEnv::writeFile(p + "addstr.txt", "NEW\r\n");
    RuleLists lists;
    // except.txt is read before remstr.txt, and addstr.txt after it, so one load shows both sides
    // of the stop.
    EXPECT_THROW(lists.load(p), FileError);
    EXPECT_EQ(lists.except.items(), QStringList{"bad"});  // before it: loaded
    EXPECT_EQ(lists.addstr.items(), QStringList({"ADD", "JOIN", "SUBSCRIBE"}));  // after it: unchanged
}

TEST(RuleLists, WriteFailureIsReported) {
    TestEnv env;
    App& app = env.app();
    // A folder in the place of except.txt makes that write fail.
    QDir().mkpath(env.programFolder() + "except.txt");  // a folder where a list file goes
    // A changed setting shows that settings are saved even after the list write fails.
    app.settings.DBPath = "/somewhere/";
    app.SaveEntries();
    // One message box, with this text, is the only report.
    EXPECT_EQ(env.scripted.texts(),
              QStringList{"An Error was encountered saving your data files.  Please check that you have sufficient "
                          "disk space and the application is run from a write-enabled directory"});
    // The files before the failure are written, the registry values all the same.
    EXPECT_TRUE(QFile::exists(env.programFolder() + "AckHeader.txt"));
    // never.txt comes after except.txt in the saving order, so it is not written.
    EXPECT_FALSE(QFile::exists(env.programFolder() + "never.txt"));
    // The settings go to an ini file named after the registry hive, in the config folder.
    EXPECT_TRUE(TestEnv::readFile(env.configFolder() + "HKEY_LOCAL_MACHINE.ini").contains("DBPath=/somewhere/"));
}

TEST(RuleLists, EditorAppliesCaseCommaAndBlankRules) {
    // Each row sets its own EditRules. The expected lines show what each set does: words
    // upper-cases and merges duplicates. cats lower-cases, asks about commas and blanks, and turns
    // each into "_". patterns drops only empty lines.
    const EditRules words{false, false, false, true};
    const EditRules cats{true, true, true, false};
    const EditRules patterns{true, false, false, false};
    struct Case {
        const char* name;
        QStringList lines;
        EditRules rules;
        std::vector<std::pair<QString, Answer>> answers;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"join twice is one word in capitals", {"join", "Join", "add"}, words, {}, {"ADD", "JOIN"}},
        {"blank question OK joins the words", {"My List"}, cats, {{"contains a space", Answer::OK}}, {"my_list"}},
        {"blank question Cancel drops the line", {"My List", "news"}, cats, {{"contains a space", Answer::Cancel}}, {"news"}},
        {"comma first, then blank", {"a, b"}, cats,
         {{"contains a comma", Answer::OK}, {"contains a space", Answer::OK}}, {"a__b"}},
        {"comma Cancel asks no more", {"a, b"}, cats, {{"contains a comma", Answer::Cancel}}, {}},
        {"empty lines vanish, blank lines stay", {"", "  ", "x@y"}, patterns, {}, {"  ", "x@y"}},
        {"sorted without regard to case", {"beta", "Alpha", "gamma"}, EditRules{}, {}, {"Alpha", "beta", "gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedUi ui;
        // The answers are queued in the order the questions are expected.
        for (const auto& [text, answer] : c.answers) ui.expect(text, answer);
        EXPECT_EQ(editedListItems(c.lines, c.rules, ui), c.expected);
    }
}

TEST(RuleLists, EditorDialogReplacesTheListOnOkOnly) {
    TestEnv env;
    App& app = env.app();
    int refreshed = 0;
    // Counts calls to the refresh callback, which should happen only after an edit is accepted.
    app.view.updateCategoryListBoxes = [&] { ++refreshed; };
    app.lists.cats.setItems({"zeta", "alpha"});
    // singleShot(0) runs the lambda once the modal dialog's event loop is running. It checks that
    // the dialog shows the list one item per line in its current order, then replaces the text and
    // clicks OK or Cancel.
    auto answer = [](const QString& text, bool ok) {
        QTimer::singleShot(0, [text, ok] {
            auto* dlg = qobject_cast<Tdlgeditentries*>(QApplication::activeModalWidget());
            // A failed ASSERT here leaves only this lambda, not the test.
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(), "Edit Entries");
            EXPECT_EQ(dlg->memEntries->toPlainText(), "zeta\nalpha");
            dlg->memEntries->setPlainText(text);
            (ok ? dlg->btnOK : dlg->btnCancel)->click();
        });
    };
    // Cancel returns false, leaves the list as it was and does not refresh.
    answer("Zeta\nnew one", false);
    EXPECT_FALSE(EditEntries(app.lists.cats, {true, true, true, false}, app.lists.cats, app.ui.prompter, app.view.updateCategoryListBoxes));
    EXPECT_EQ(app.lists.cats.items(), QStringList({"zeta", "alpha"}));
    EXPECT_EQ(refreshed, 0);

    // "New One" raises the blank question, and OK turns it into "new_one".
    env.scripted.expect("contains a space", Answer::OK);
    answer("zeta\nalpha\nNew One", true);
    EXPECT_TRUE(EditEntries(app.lists.cats, {true, true, true, false}, app.lists.cats, app.ui.prompter, app.view.updateCategoryListBoxes));
    // The accepted list comes back sorted.
    EXPECT_EQ(app.lists.cats.items(), QStringList({"alpha", "new_one", "zeta"}));
    EXPECT_EQ(refreshed, 1);
    // After an accepted edit, add keeps the sorted order, so "beta" lands at index 1.
    app.lists.cats.add("beta");  // sorted from now on
    EXPECT_EQ(app.lists.cats.items().at(1), "beta");
}

TEST(TextFile, SplitsLinesAndDecodesEightBitText) {
    EXPECT_EQ(splitLines(QByteArray("a\r\nb\rc\nd")), QStringList({"a", "b", "c", "d"}));
    // "\n\r" is two breaks with an empty line between them, not one CR LF.
    EXPECT_EQ(splitLines(QByteArray("a\n\rb")), QStringList({"a", "", "b"}));
    // A final break adds no extra empty line, so one CR LF gives a single empty line.
    EXPECT_EQ(splitLines(QByteArray("\r\n")), QStringList({""}));
    // Empty input gives no lines at all.
    EXPECT_TRUE(splitLines(QByteArray()).isEmpty());
    // Bytes that are not valid UTF-8 are decoded as 8-bit text, in which 0x80 is the euro sign.
    EXPECT_EQ(decodeLine("\x80 Gr\xfc\xdf"), QString::fromUtf8("€ Grüß"));
    // Valid UTF-8 is decoded as UTF-8.
    EXPECT_EQ(decodeLine("Gr\xc3\xbc\xc3\x9f"), QString::fromUtf8("Grüß"));
}
