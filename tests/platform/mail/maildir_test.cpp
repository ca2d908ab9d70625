// Maildir trees on disk: both layouts, folder creation, listing while another program renames
// files, numbering, flags, deletion, delivery, contacts folders, entries that are not messages,
// file names that are not UTF-8, missing store roots and folder names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "MailTestSupport.h"
#include "platform/mail/MailError.h"
#include "platform/mail/MailNamespace.h"

using namespace mv::mail;
namespace mt = mv::test::mail;

namespace {

// Builds an in-memory profile with one store named "Store" rooted at the given directory. With the
// default Auto layout, the store's layout is worked out from what is already on disk. Passing
// MaildirPlusPlus forces that layout, which matters when the root is empty.
MailProfile storeAt(const QString& root, StoreConfig::Layout layout = StoreConfig::Layout::Auto) {
    MailProfile p;
    p.file = QStringLiteral("(test)");
    // The store's name "Store" is the first path element of every line that walk gives back. It is
    // also what Item("store") finds, because folder names are matched without regard to letter
    // case.
    p.stores.append(StoreConfig{QStringLiteral("Store"), root, layout});
    return p;
}

// Every folder of the namespace as "path<TAB>count<TAB>unread", depth first.
QStringList walk(const Namespace& ns) {
    // Lines come out in visiting order: each folder first, then its subfolders. The expected lists
    // in the tests depend on this order.
    QStringList out;
    // The lambda calls itself, so it is kept in a std::function that captures itself by reference;
    // a plain auto lambda could not name itself.
    std::function<void(const Folder&)> visit = [&](const Folder& f) {
        // A contacts folder gets a "*" after its path, so "Store/Contacts*\t3\t0" means a contacts
        // folder with three items and none unread.
        out << QStringLiteral("%1%2\t%3\t%4")
                   .arg(f.path(), f.DefaultItemType() == olContactItem ? QStringLiteral("*") : QString())
                   .arg(f.Items().Count())
                   .arg(f.UnReadItemCount());
        const FolderList sub = f.Folders();
        // Folder lists are 1-based, so the loop runs from 1 through Count() inclusive.
        for (int i = 1; i <= sub.Count(); ++i) visit(sub.Item(i));
    };
    const FolderList stores = ns.Folders();
    // The top level of a namespace holds the stores; each store is visited as a folder in its own
    // right.
    for (int i = 1; i <= stores.Count(); ++i) visit(stores.Item(i));
    return out;
}

QStringList files(const QString& dir) {
    // Lists only files, including dot files, sorted by name. Subdirectories are left out, so the
    // size of the result counts the entries sitting in a tmp/, new/ or cur/ directory.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(Maildir, BothLayoutsAndKMailSubfoldersAreRead) {
    mt::MailRun run;
    QTemporaryDir tmp;
    // One root holds several layouts at once, so Auto detection and the merged folder tree are
    // checked together.
    const QString r = tmp.path();
    // Nested: Lists/Requests, Lists only holds folders; Maildir++: root INBOX, .Archive,
    // .Archive.2023, .Gr&APwA3w-e (Grüße), .Deep.Er without .Deep; KMail: Projects/.Projects.directory/Sub
    mt::putMessage(r + QStringLiteral("/Lists/Requests"), QStringLiteral("new"), QStringLiteral("1.a"),
                   mt::message(QStringLiteral("r1")));
    // The ":2,S" info marks this message as seen, so Lists/Requests shows two items with one
    // unread.
    mt::putMessage(r + QStringLiteral("/Lists/Requests"), QStringLiteral("cur"), QStringLiteral("2.b:2,S"),
                   mt::message(QStringLiteral("r2")));
    // A message in the root's own new/ makes the root itself a maildir, which shows up as
    // Store/Inbox.
    mt::putMessage(r, QStringLiteral("new"), QStringLiteral("3.c"), mt::message(QStringLiteral("inbox")));
    mt::makeMaildir(r + QStringLiteral("/.Archive"));
    // In Maildir++ a dot separates folder levels: ".Archive.2023" becomes Archive/2023 under the
    // empty .Archive.
    mt::putMessage(r + QStringLiteral("/.Archive.2023"), QStringLiteral("cur"), QStringLiteral("4.d:2,"),
                   mt::message(QStringLiteral("old")));
    mt::makeMaildir(r + QStringLiteral("/.Gr&APwA3w-e"));
    // There is no ".Deep" directory, yet Store/Deep is still listed (empty) so that Deep/Er has a
    // parent.
    mt::makeMaildir(r + QStringLiteral("/.Deep.Er"));
    mt::makeMaildir(r + QStringLiteral("/Projects"));
    // A ".Projects.directory" next to Projects holds Projects' subfolders, so Sub is shown as
    // Store/Projects/Sub.
    mt::makeMaildir(r + QStringLiteral("/.Projects.directory/Sub"));
    QDir().mkpath(r + QStringLiteral("/stray-empty-dir"));
    // Neither directory is a maildir, and neither appears in the expected walk.
    QDir().mkpath(r + QStringLiteral("/courierimapkeywords"));

    const Namespace ns(run, storeAt(r));
    // Inbox comes first and the other folders follow sorted by name. Lists has no items because it
    // only holds folders.
    EXPECT_EQ(walk(ns), (QStringList{
                            QStringLiteral("Store\t0\t0"),
                            QStringLiteral("Store/Inbox\t1\t1"),
                            QStringLiteral("Store/Archive\t0\t0"),
                            QStringLiteral("Store/Archive/2023\t1\t1"),
                            QStringLiteral("Store/Deep\t0\t0"),
                            QStringLiteral("Store/Deep/Er\t0\t0"),
                            QStringLiteral("Store/Grüße\t0\t0"),
                            QStringLiteral("Store/Lists\t0\t0"),
                            QStringLiteral("Store/Lists/Requests\t2\t1"),
                            QStringLiteral("Store/Projects\t0\t0"),
                            QStringLiteral("Store/Projects/Sub\t0\t0"),
                        }));
    // By 1-based index and by name without regard to letter case; a missing one fails.
    const Folder store = ns.Folders().Item(QStringLiteral("store"));
    // Index 1 is Inbox, matching its first place in the walk above.
    EXPECT_EQ(store.Folders().Item(1).Name(), QStringLiteral("Inbox"));
    EXPECT_EQ(store.Folders()
                  .Item(QStringLiteral("LISTS"))
                  .Folders()
                  .Item(QStringLiteral("requests"))
                  .Items()
                  .Count(),
              2);
    // Each failed look-up throws MailError rather than returning an empty folder: an unknown name,
    // index 0 (lists are 1-based), and an index past Count().
    EXPECT_THROW(store.Folders().Item(QStringLiteral("Nope")), MailError);
    EXPECT_THROW(store.Folders().Item(0), MailError);
    EXPECT_THROW(store.Folders().Item(99), MailError);
    // StoreID is the root path exactly as configured.
    EXPECT_EQ(store.StoreID(), r);
}

TEST(Maildir, NewFoldersFollowTheStoresLayout) {
    mt::MailRun run;
    QTemporaryDir nestedDir, plusDir, emptyDir;
    // An existing ".Existing" folder is what makes Auto treat plusDir as Maildir++. nestedDir
    // starts empty, so it gets the nested layout.
    mt::makeMaildir(plusDir.path() + QStringLiteral("/.Existing"));

    const Namespace nested(run, storeAt(nestedDir.path()));
    Folder lists = nested.Folders().Item(1).Folders().Add(QStringLiteral("Lists"));
    lists.Folders().Add(QStringLiteral("Requests"));
    // A nested subfolder is a directory inside its parent, and it is created as a full maildir
    // (its tmp/ exists).
    EXPECT_TRUE(QDir(nestedDir.path() + QStringLiteral("/Lists/Requests/tmp")).exists());

    const Namespace plus(run, storeAt(plusDir.path()));
    Folder g = plus.Folders().Item(1).Folders().Add(QStringLiteral("Grüße"));
    g.Folders().Add(QStringLiteral("Sub"));
    // On disk the Maildir++ folder name is written in modified UTF-7, the same form the first test
    // reads back as Grüße.
    EXPECT_TRUE(QDir(plusDir.path() + QStringLiteral("/.Gr&APwA3w-e/cur")).exists());
    // A Maildir++ subfolder is a sibling directory named parent + "." + child, and it carries a
    // maildirfolder marker file.
    EXPECT_TRUE(QFile::exists(plusDir.path() + QStringLiteral("/.Gr&APwA3w-e.Sub/maildirfolder")));
    // Case-insensitive look-up also covers non-ASCII letters: "grüße" finds "Grüße".
    EXPECT_EQ(plus.Folders().Item(1).Folders().Item(QStringLiteral("grüße")).Folders().Item(1).Name(),
              QStringLiteral("Sub"));

    // A profile can ask for Maildir++ in an empty store.
    const Namespace forced(run, storeAt(emptyDir.path(), StoreConfig::Layout::MaildirPlusPlus));
    // The root is empty, so without the forced layout Auto would choose nested; the check below
    // expects a dot folder instead.
    forced.Folders().Item(1).Folders().Add(QStringLiteral("MVMailingList"));
    EXPECT_TRUE(QDir(emptyDir.path() + QStringLiteral("/.MVMailingList/new")).exists());

    // Names that cannot be folders, and a folder that exists, fail; nothing is made outside.
    const FolderList top = nested.Folders().Item(1).Folders();
    // Each name is refused: empty, "..", one with a slash, one with a leading dot, "cur" (a
    // maildir directory name), "lists" (the existing Lists with other case), and one with a tab.
    for (const QString& bad :
         {QStringLiteral(""), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral(".hidden"),
          QStringLiteral("cur"), QStringLiteral("lists"), QStringLiteral("tab\there")})
        EXPECT_THROW(top.Add(bad), MailError) << bad.toStdString();
    // In Maildir++ a dot would split the name into two levels, so "a.b" is refused there.
    EXPECT_THROW(plus.Folders().Item(1).Folders().Add(QStringLiteral("a.b")), MailError);
    // Stores come only from the profile, so adding at the top level fails.
    EXPECT_THROW(nested.Folders().Add(QStringLiteral("NewStore")), MailError);
}

TEST(Maildir, ItemsAreNumberedBySentTimeThenNameAndFlagsChangeByRename) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/Box");
    // The file names begin with seconds-style times in an order different from the Date headers.
    // The resulting order shows that Date is used first.
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral("1700000300.b"),
                   mt::message(QStringLiteral("third"), QStringLiteral("Wed, 03 Jan 2024 00:00:00 +0000")));
    // The info ":2,FS" carries F and S. The ",U=7" before it belongs to the base name and must
    // survive flag changes.
    mt::putMessage(d, QStringLiteral("cur"), QStringLiteral("1700000200.a,U=7:2,FS"),
                   mt::message(QStringLiteral("first"), QStringLiteral("Mon, 01 Jan 2024 00:00:00 +0000")));
    mt::putMessage(
        d, QStringLiteral("cur"), QStringLiteral("1700000100.c:2,"),
        mt::message(QStringLiteral("second-a"), QStringLiteral("Tue, 02 Jan 2024 00:00:00 +0000")));
    // Same Date as second-a, so the tie is broken by name: "1700000000.d" sorts before
    // "1700000100.c", and second-b comes first.
    mt::putMessage(
        d, QStringLiteral("new"), QStringLiteral("1700000000.d"),
        mt::message(QStringLiteral("second-b"), QStringLiteral("Tue, 02 Jan 2024 00:00:00 +0000")));
    // Without a Date, the time in the unique name orders it.
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral("1600000000.e"),
                   mt::message(QStringLiteral("undated"), QString()));

    const Namespace ns(run, storeAt(tmp.path()));
    const Folder box = ns.Folders().Item(1).Folders().Item(QStringLiteral("Box"));
    const ItemList items = box.Items();
    ASSERT_EQ(items.Count(), 5);
    QStringList subjects;
    for (int i = 1; i <= 5; ++i) subjects << items.Item(i).subject();
    // "undated" has no Date. Its order comes from the time in its name, which puts it before all
    // the dated messages.
    EXPECT_EQ(subjects,
              (QStringList{QStringLiteral("undated"), QStringLiteral("first"), QStringLiteral("second-b"),
                           QStringLiteral("second-a"), QStringLiteral("third")}));
    // Asking for the sent time of a message without a Date fails; the time from its name is not
    // used for this.
    EXPECT_THROW(items.Item(1).senton(), MailError);
    // Only "first" carries S; the other four are unread.
    EXPECT_EQ(box.UnReadItemCount(), 4);

    // Marking as read renames new/ → cur/ with S and keeps other information in the name.
    MailItem first = items.Item(2);
    EXPECT_FALSE(first.UnRead());
    // Clearing the read mark drops S but keeps F and ",U=7", giving "1700000200.a,U=7:2,F".
    first.setUnRead(true);
    EXPECT_TRUE(QFile::exists(d + QStringLiteral("/cur/1700000200.a,U=7:2,F")));
    first.setUnRead(false);
    // Setting it again restores the same name, flags written as "FS".
    EXPECT_TRUE(QFile::exists(d + QStringLiteral("/cur/1700000200.a,U=7:2,FS")));
    MailItem third = items.Item(5);
    EXPECT_TRUE(third.UnRead());
    third.setUnRead(false);
    EXPECT_FALSE(third.UnRead());
    // new/ had three files (300.b, 000.d, 600...e). Moving "third" to cur/ leaves two.
    EXPECT_EQ(files(d + QStringLiteral("/new")).size(), 2);
    EXPECT_TRUE(QFile::exists(d + QStringLiteral("/cur/1700000300.b:2,S")));
    // EntryID is the unique part without the ":2," info, so it stays the same across the rename.
    EXPECT_EQ(third.EntryID(), QStringLiteral("1700000300.b"));
    EXPECT_EQ(box.UnReadItemCount(), 3);

    // Deleting from the highest index down never skips or repeats an item.
    QStringList deleted;
    // Going from the highest index down means that deleting item i does not shift the items still
    // to be visited, which all have lower indexes.
    for (int i = items.Count(); i >= 1; --i) {
        MailItem item = items.Item(i);
        if (item.subject().startsWith(QLatin1String("second")) || item.subject() == QLatin1String("third")) {
            deleted << item.subject();
            item.Delete();
        }
    }
    // Visited at indexes 5, 4 and 3, which are the last three of the numbering checked above.
    EXPECT_EQ(deleted,
              (QStringList{QStringLiteral("third"), QStringLiteral("second-a"), QStringLiteral("second-b")}));
    // The list shrinks in place as items are deleted; no new Items() call is needed.
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Item(2).subject(), QStringLiteral("first"));
    // The files are gone on disk too: undated and first remain.
    EXPECT_EQ(files(d + QStringLiteral("/cur")).size() + files(d + QStringLiteral("/new")).size(), 2);
}

// A message is read once for all that is asked of it (text, bytes, a prefix of them): a small one
// whole while the folder is sorted, a large one when it is first read. Either way the bytes are the
// file's, and a deleted item has none.
TEST(Maildir, ItemsGiveTextAndBytesOfOneReading) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/Box");
    const QByteArray small = mt::message(QStringLiteral("small"), QStringLiteral("Mon, 01 Jan 2024 00:00:00 +0000"));
    QByteArray large = mt::message(QStringLiteral("large"), QStringLiteral("Tue, 02 Jan 2024 00:00:00 +0000"));
    // 8000 lines of 27 bytes each add 216000 bytes, which pushes this message into the path that
    // reads it when it is first asked for.
    large += QByteArray("A line of a long message.\r\n").repeated(8000);  // past what a listing keeps
    // putMessage returns the written path; it is kept to check that Delete removes the file.
    const QStringList paths = {mt::putMessage(d, QStringLiteral("new"), QStringLiteral("1.small"), small),
                               mt::putMessage(d, QStringLiteral("new"), QStringLiteral("2.large"), large)};
    const Namespace ns(run, storeAt(tmp.path()));
    const ItemList items = ns.Folders().Item(1).Folders().Item(QStringLiteral("Box")).Items();
    ASSERT_EQ(items.Count(), 2);
    const QList<QByteArray> bytes = {small, large};
    for (int i = 1; i <= 2; ++i) {
        MailItem item = items.Item(i);
        EXPECT_EQ(item.subject(), i == 1 ? QStringLiteral("small") : QStringLiteral("large"));
        EXPECT_EQ(item.source(), bytes[i - 1]);
        // source(n) gives the first n bytes of the same reading.
        EXPECT_EQ(item.source(100), bytes[i - 1].left(100));
        // After the held bytes are released, the next source() reads the file again and must
        // return identical bytes.
        item.releaseContent();
        EXPECT_EQ(item.source(), bytes[i - 1]) << "read again once released";
        // A handle fetched again by index gives the same body as the released and re-read one.
        EXPECT_EQ(items.Item(i).body(), item.body());
    }
    MailItem first = items.Item(1);
    EXPECT_FALSE(first.source().isEmpty());
    first.Delete();
    // After Delete, source() returns empty bytes rather than throwing.
    EXPECT_TRUE(first.source().isEmpty());
    EXPECT_FALSE(QFile::exists(paths.first()));
}

TEST(Maildir, ListingSurvivesFilesMovedOrDeletedByAnotherProgram) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/Box");
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral("1.moving"),
                   mt::message(QStringLiteral("moving")));
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral("2.renamed"),
                   mt::message(QStringLiteral("renamed")));
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral("3.vanishing"),
                   mt::message(QStringLiteral("vanishing")));
    mt::putMessage(d, QStringLiteral("cur"), QStringLiteral("4.late:2,S"),
                   mt::message(QStringLiteral("late")));

    // The probe only interferes during the first listing, so listings made later to find a
    // vanished file see a still tree.
    bool firstListing = true;
    NamespaceOptions options;
    // The probe is called for each directory listed, at each listing stage. Only the Box folder is
    // disturbed.
    options.probe = [&](const QString& dir, maildir::ListingStage stage) {
        if (!dir.endsWith(QLatin1String("/Box")) || !firstListing) return;
        if (stage == maildir::ListingStage::AfterNew) {  // between reading new/ and cur/
            // A message renamed from new/ to cur/ after new/ was read but before cur/ was read
            // would appear in both listings if they were simply concatenated.
            QFile::rename(d + QStringLiteral("/new/1.moving"), d + QStringLiteral("/cur/1.moving:2,S"));
        } else {  // listed, before the headers are read
            // These changes land after the file names are known but before any file is opened, so
            // the stored paths are stale.
            QFile::rename(d + QStringLiteral("/new/2.renamed"), d + QStringLiteral("/cur/2.renamed:2,S"));
            QFile::remove(d + QStringLiteral("/new/3.vanishing"));
            firstListing = false;
        }
    };
    // Only this MailRun carries the probe; the namespace below is built on it.
    mt::MailRun probed(QString(), options);
    const Namespace ns(probed, storeAt(tmp.path()));
    const Folder box = ns.Folders().Item(1).Folders().Item(QStringLiteral("Box"));
    const ItemList items = box.Items();
    // The message moved between the two directory reads is listed once, in its later state.
    EXPECT_EQ(items.Count(), 4);
    // renamed and vanishing were still in new/ when listed, so they count as unread. moving was
    // listed in its later, seen state.
    EXPECT_EQ(box.UnReadItemCount(), 2);
    QStringList subjects, gone;
    for (int i = 1; i <= items.Count(); ++i) {
        try {
            subjects << items.Item(i).subject();
        } catch (const MailError&) {
            // The EntryID is still available for an item whose file cannot be found.
            gone << items.Item(i).EntryID();
        }
    }
    // The renamed one is found again; the deleted one counts as gone only after it was looked
    // for again, and then only that item fails.
    EXPECT_EQ(subjects,
              (QStringList{QStringLiteral("moving"), QStringLiteral("renamed"), QStringLiteral("late")}));
    // Only the deleted file fails; the renamed one was found again under its new name.
    EXPECT_EQ(gone, QStringList{QStringLiteral("3.vanishing")});
    // Deleting a message that another program removed first is not an error; marking one fails.
    EXPECT_NO_THROW(items.Item(3).Delete());
    // Index 3 is the vanished message. Deleting it just drops it from the list.
    EXPECT_EQ(items.Count(), 3);
    MailItem moving = items.Item(1);
    QFile::remove(d + QStringLiteral("/cur/1.moving:2,S"));
    // Marking a message whose file is gone has nothing to rename, so it throws MailError.
    EXPECT_THROW(moving.setUnRead(true), MailError);
}

TEST(Maildir, TenThousandMessagesOddNamesAndEmptyFiles) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/Big");
    mt::makeMaildir(d);
    const QByteArray body =
        mt::message(QStringLiteral("bulk"), QStringLiteral("Mon, 01 Jan 2024 10:00:00 +0000"));
    for (int i = 0; i < 10000; ++i) {
        // Zero-padding to five digits gives 10000 distinct names, all in cur/ with S, so none of
        // them counts as unread.
        QFile f(d + QStringLiteral("/cur/17000%1.M1P1.host:2,S").arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(body);
    }
    const QStringList odd = {QStringLiteral("with space.eml"), QStringLiteral("ünïcödé"),
                             QStringLiteral("no-info"), QStringLiteral("semi;2,S"), QStringLiteral("-dash")};
    for (const QString& n : odd) mt::putMessage(d, QStringLiteral("new"), n, mt::message(n, QString()));
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral("empty"), QByteArray());
    // A dot file in new/ is not a message, so it is left out of the count.
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral(".hidden"),
                   mt::message(QStringLiteral("hidden")));
    QDir().mkpath(d + QStringLiteral("/new/a-directory"));
    // A file in tmp/ is still being written and is not an item.
    mt::putMessage(d, QStringLiteral("tmp"), QStringLiteral("half-written"), QByteArray("From: x"));

    const Namespace ns(run, storeAt(tmp.path()));
    const Folder big = ns.Folders().Item(1).Folders().Item(QStringLiteral("Big"));
    const ItemList items = big.Items();
    // 10000 bulk messages, the five odd names and the empty file make 10006. The dot file, the
    // directory and the tmp/ file do not count.
    ASSERT_EQ(items.Count(), 10006);
    // Unread are the four odd names without flags plus the empty file. "semi;2,S" counts as read:
    // its ";2,S" is taken as the info part.
    EXPECT_EQ(big.UnReadItemCount(), 5);  // "semi;2,S" is read
    int empty = 0;
    QStringList seen;
    for (int i = 1; i <= items.Count(); ++i) {
        const MailItem item = items.Item(i);
        if (item.EntryID().startsWith(QLatin1String("17000"))) {
            // Only every 997th bulk message is opened, which samples indexes across the whole
            // range while keeping the loop short.
            if (i % 997 == 0) {
                EXPECT_EQ(item.subject(), QStringLiteral("bulk"));
            }
            continue;
        }
        // The empty file is the only item with neither subject nor body.
        if (item.subject().isEmpty() && item.body().isEmpty()) {
            ++empty;
        } else {
            seen << item.subject();
        }
    }
    EXPECT_EQ(empty, 1);
    seen.sort();
    QStringList expected = odd;
    expected.sort();
    // Each odd message was made with its file name as subject, so every odd name must come back
    // once.
    EXPECT_EQ(seen, expected);
}

TEST(Maildir, DeliveryLeavesWholeMessagesOnly) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const maildir::Maildir box(tmp.path() + QStringLiteral("/Outbox"));
    const QByteArray data = mt::message(QStringLiteral("delivered"));
    // deliver returns the Entry of the new file, which lands in new/ because no flags were given.
    const maildir::Entry e = box.deliver(data, run.clock);
    EXPECT_TRUE(e.inNew);
    // The message is first written to tmp/ and then moved, so nothing stays behind in tmp/.
    EXPECT_TRUE(files(box.dir() + QStringLiteral("/tmp")).isEmpty());
    QFile f(box.pathOf(e));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);
    // The name records the message size as ",S=<bytes>".
    EXPECT_TRUE(e.fileName.endsWith(QStringLiteral(",S=%1").arg(data.size())));
    // With flags, delivery goes to cur/ with the flags in the ":2," info.
    const maildir::Entry seen = box.deliver(data, run.clock, QStringLiteral("S"));
    EXPECT_TRUE(seen.fileName.endsWith(QLatin1String(":2,S")));
    // Two deliveries with the same clock still get distinct unique names.
    EXPECT_NE(seen.unique, e.unique);
    // A message interrupted while it was written stays in tmp/ and is never an item.
    mt::putMessage(box.dir(), QStringLiteral("tmp"), QStringLiteral("99.interrupted"),
                   QByteArray("From: half"));
    // Only the two delivered messages are listed; the file left in tmp/ is not.
    EXPECT_EQ(box.list().size(), 2);
    // A folder that cannot be made fails loudly (a file where the directory should be).
    QFile blocker(tmp.path() + QStringLiteral("/blocked"));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    // A plain file where a directory is needed makes creating the maildir fail, and deliver throws
    // instead of losing the message.
    EXPECT_THROW(maildir::Maildir(tmp.path() + QStringLiteral("/blocked/Outbox")).deliver(data, run.clock), MailError);
}

// Messages delivered as a group are only in tmp/ until the group commits; then each is in new/
// whole, and tmp/ is empty again (a group large enough to be synced on several threads). What is
// still held when the group ends is delivered too. A held file that another program removed from
// tmp/ fails alone.
TEST(Maildir, HeldDeliveriesReachNewOnlyWhenCommitted) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/Outbox");
    constexpr int kHeld = 60;
    QList<QByteArray> sent;
    for (int i = 0; i < kHeld; ++i) sent << mt::message(QStringLiteral("held %1").arg(i));
    {
        // A group writes each added message to tmp/ at once. Moving it to new/ waits for commit.
        maildir::HeldDelivery group(dir, run.clock);
        for (const QByteArray& m : sent) group.add(m);
        EXPECT_EQ(files(dir + QStringLiteral("/tmp")).size(), kHeld);
        // Nothing is listed while the messages are only held.
        EXPECT_TRUE(maildir::Maildir(dir).list().isEmpty());
        // commit returns one Entry per held message, in the order they were added, as the byte
        // check below relies on.
        const QList<maildir::Entry> delivered = group.commit();
        ASSERT_EQ(delivered.size(), kHeld);
        for (int i = 0; i < kHeld; ++i) {
            QFile f(maildir::Maildir(dir).pathOf(delivered.at(i)));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), sent.at(i));
        }
        EXPECT_TRUE(files(dir + QStringLiteral("/tmp")).isEmpty());
        // A commit with nothing held returns an empty list.
        EXPECT_TRUE(group.commit().isEmpty());

        for (int i = 0; i < 10; ++i) group.add(sent.at(i));
        // One of the ten newly held tmp/ files is removed behind the group's back.
        ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/tmp/") + files(dir + QStringLiteral("/tmp")).first()));
        // The commit throws for the missing file, yet the other nine still reach new/, giving 60 +
        // 9.
        EXPECT_THROW(group.commit(), MailError);
        EXPECT_EQ(maildir::Maildir(dir).list().size(), kHeld + 9);
        // This message is still held when the group is destroyed. The destructor delivers it,
        // bringing the total to 60 + 10.
        group.add(sent.first());
    }
    EXPECT_EQ(maildir::Maildir(dir).list().size(), kHeld + 10);
    EXPECT_TRUE(files(dir + QStringLiteral("/tmp")).isEmpty());
}

// Copies of sent messages are held the same way and go to cur/, already read.
TEST(Maildir, HeldDeliveriesWithFlagsGoToCurWithThem) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/Sent");
    {
        // With the "S" flags, committed messages go to cur/ already marked seen.
        maildir::HeldDelivery group(dir, run.clock, QStringLiteral("S"));
        group.add(mt::message(QStringLiteral("one")));
        group.add(mt::message(QStringLiteral("two")));
        // heldBytes is the sum of the held message sizes. "one" and "two" give messages of equal
        // length, so it is twice one size.
        EXPECT_EQ(group.heldBytes(), mt::message(QStringLiteral("one")).size() * 2);
        EXPECT_TRUE(maildir::Maildir(dir).list().isEmpty());
    }
    // The group was never committed explicitly; leaving the scope delivered both messages.
    const QList<maildir::Entry> kept = maildir::Maildir(dir).list();
    ASSERT_EQ(kept.size(), 2);
    for (const maildir::Entry& e : kept) {
        EXPECT_FALSE(e.inNew);
        EXPECT_TRUE(e.seen());
    }
    EXPECT_TRUE(files(dir + QStringLiteral("/tmp")).isEmpty());
}

TEST(Maildir, ContactsFoldersHoldContactItems) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString r = tmp.path();
    // A vdir of .vcf files, and a Maildir marked as contacts whose messages carry vCards.
    QDir().mkpath(r + QStringLiteral("/Contacts"));
    // A folder of .vcf files is a contacts folder; the copied file yields three contacts in the
    // walk below.
    QFile::copy(mt::dataPath(QStringLiteral("contacts.vcf")), r + QStringLiteral("/Contacts/all.vcf"));
    mt::putMessage(r + QStringLiteral("/Address Book"), QStringLiteral("cur"), QStringLiteral("1.x:2,S"),
                   "From: me@example.org\nSubject: card\nContent-Type: "
                   "text/vcard\n\nBEGIN:VCARD\nFN:Ada\nEMAIL:ada@example.org\nEND:VCARD\n");
    // The .contacts marker turns this maildir into a contacts folder; the marker itself is not
    // listed as a folder.
    QFile marker(r + QStringLiteral("/Address Book/.contacts"));
    marker.open(QIODevice::WriteOnly);
    marker.close();

    const Namespace ns(run, storeAt(r));
    // Contacts folders show no unread items, and "Address Book" sorts before "Contacts".
    EXPECT_EQ(walk(ns),
              (QStringList{QStringLiteral("Store\t0\t0"), QStringLiteral("Store/Address Book*\t1\t0"),
                           QStringLiteral("Store/Contacts*\t3\t0")}));
    const Folder contacts = ns.Folders().Item(1).Folders().Item(QStringLiteral("Contacts"));
    EXPECT_EQ(contacts.DefaultItemType(), olContactItem);
    // A contact with several addresses gives them joined by ";".
    EXPECT_EQ(contacts.Items().Item(1).Email1Address(),
              QStringLiteral("grace@example.mil;grace@home.example"));
    EXPECT_EQ(contacts.Items().Item(2).Email1Address(), QStringLiteral("juergen@example.de"));
    // Contact items have no subject; asking for one throws.
    EXPECT_THROW(contacts.Items().Item(1).subject(), MailError);
    EXPECT_EQ(ns.Folders().Item(1).Folders().Item(1).Items().Item(1).Email1Address(),
              QStringLiteral("ada@example.org"));
    // contacts() gathers cards from every contacts folder: three from the .vcf file and one from
    // the message.
    EXPECT_EQ(ns.contacts().size(), 4);
}

namespace {

// Writes a message under a file name given as raw bytes (which need not be UTF-8).
void putRaw(const QString& dir, const char* sub, const QByteArray& name, const QByteArray& bytes) {
    mt::makeMaildir(dir);
    // The path is built from bytes so that a name that is not UTF-8 reaches the file system
    // unchanged.
    const QByteArray path = QFile::encodeName(dir) + '/' + sub + '/' + name;
    // O_EXCL makes the open fail if the file already exists; the assertion below then stops the
    // helper.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

bool rawExists(const QString& dir, const QByteArray& rest) {
    // access works on the raw byte path, so a name that is not UTF-8 can be checked without going
    // through QString.
    return ::access((QFile::encodeName(dir) + rest).constData(), F_OK) == 0;
}

}  // namespace

TEST(Maildir, OnlyRegularFilesAreMessagesAndAnyFileNameWorks) {
    mt::MailRun run;
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/Box");
    mt::putMessage(d, QStringLiteral("new"), QStringLiteral("1.regular"), mt::message(QStringLiteral("regular")));
    const QString outside = mt::putMessage(tmp.path() + QStringLiteral("/elsewhere"), QStringLiteral("cur"),
                                           QStringLiteral("x"), mt::message(QStringLiteral("linked")));
    // A symbolic link to a regular message file is followed and counts as an item ("linked").
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(d + QStringLiteral("/cur/2.linked:2,S")).constData()),
              0);
    // A link that points nowhere is skipped.
    ASSERT_EQ(::symlink("/nonexistent/message", QFile::encodeName(d + QStringLiteral("/new/3.dangling")).constData()),
              0);
    // A directory named like a message in cur/ is not an item.
    QDir().mkpath(d + QStringLiteral("/cur/4.directory:2,"));
    // A FIFO would block a reader that opens it for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + QStringLiteral("/new/5.fifo")).constData(), 0600), 0);
    // A name in Latin-1, not UTF-8.
    putRaw(d, "cur", QByteArray("6.caf\xe9:2,"), mt::message(QStringLiteral("latin1")));

    const Namespace ns(run, storeAt(tmp.path()));
    const Folder box = ns.Folders().Item(1).Folders().Item(QStringLiteral("Box"));
    const ItemList items = box.Items();
    // Only regular, linked and latin1 remain of the six entries.
    ASSERT_EQ(items.Count(), 3);
    QStringList subjects;
    for (int i = 1; i <= items.Count(); ++i) subjects << items.Item(i).subject();
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("latin1"), QStringLiteral("linked"), QStringLiteral("regular")}));

    // The Latin-1 name keeps its bytes: it is found by its EntryID, flagged and deleted.
    std::optional<MailItem> latin = items.find(maildir::decodeName(QByteArray("6.caf\xe9")));
    ASSERT_TRUE(latin.has_value());
    // encodePath gives back the exact original bytes, so renames and deletes reach the right file.
    EXPECT_EQ(maildir::encodePath(latin->EntryID()), QByteArray("6.caf\xe9"));
    EXPECT_TRUE(latin->UnRead());
    latin->setUnRead(false);
    // Marking it read renamed the file in place to the same bytes plus ":2,S".
    EXPECT_TRUE(rawExists(d, QByteArray("/cur/6.caf\xe9:2,S")));
    EXPECT_FALSE(latin->UnRead());
    latin->Delete();
    EXPECT_FALSE(rawExists(d, QByteArray("/cur/6.caf\xe9:2,S")));
    EXPECT_EQ(items.Count(), 2);
    // The FIFO was never an item, so it cannot be found either.
    EXPECT_FALSE(items.find(QStringLiteral("5.fifo")).has_value());
}

TEST(Maildir, FileNamesThatAreNotUtf8SurviveTheRoundTrip) {
    const QList<QByteArray> names = {QByteArray("plain"), QByteArray("caf\xc3\xa9"), QByteArray("caf\xe9"),
                                     QByteArray("\xff\xfe"), QByteArray("\xed\xb2\x80"),  // an encoded surrogate
                                     QByteArray("\xf0\x9f\x98\x80"), QByteArray("\xe2\x82"),
                                     QByteArray("\xc0\xaf")};  // an overlong "/"
    for (const QByteArray& n : names) {
        // Each name, valid UTF-8 or not, must map to text and back to the same bytes.
        const QString text = maildir::decodeName(n);
        EXPECT_EQ(maildir::encodePath(text), n) << n.toHex().constData();
        // The decoded text never contains '/', even for the overlong byte form, so it cannot name
        // a path outside the folder.
        EXPECT_FALSE(text.contains(QLatin1Char('/')));
    }
    // Valid UTF-8 decodes to its plain text.
    EXPECT_EQ(maildir::decodeName(QByteArray("caf\xc3\xa9")), QStringLiteral("café"));
}

TEST(Maildir, AScanMeetsEveryMessageOnceWhileAnotherProgramRenamesFlags) {
    QTemporaryDir tmp;
    const QString d = tmp.path() + QStringLiteral("/Requests");
    constexpr int kMessages = 3000;
    mt::makeMaildir(d);
    QSet<QString> all;
    for (int i = 0; i < kMessages; ++i) {
        // Unique names built from i are all distinct, and each message's subject is its own unique
        // name.
        const QString unique = QStringLiteral("17%1.M%2P77.host").arg(i, 8, 10, QLatin1Char('0')).arg(i);
        all.insert(unique);
        // Every third message starts in new/. The others start in cur/, with S for odd i.
        const bool inNew = i % 3 == 0;
        mt::putMessage(d, inNew ? QStringLiteral("new") : QStringLiteral("cur"),
                       inNew ? unique : unique + QStringLiteral(":2,") + (i % 2 ? QStringLiteral("S") : QString()),
                       mt::message(unique));
    }
    // Another program: moves new mail to cur/ and sets or clears the seen flag, a few thousand
    // times a second (a mail client and a sync tool at work).
    QProcess renamer;
    // Each pass lists new/ and cur/, takes up to 400 shuffled names, toggles S, and renames each
    // into cur/. A name already moved by the time it is renamed is skipped. It prints "ready"
    // once, before it starts.
    renamer.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import os, random, sys, time
d = sys.argv[1]
print('ready', flush=True)
while True:
    for sub in ('new', 'cur'):
        names = os.listdir(os.path.join(d, sub))
        random.shuffle(names)
        for n in names[:400]:
            base, _, flags = n.partition(':2,')
            flags = flags.replace('S', '') if 'S' in flags else ''.join(sorted(flags + 'S'))
            try:
                os.rename(os.path.join(d, sub, n), os.path.join(d, 'cur', base + ':2,' + flags))
            except FileNotFoundError:
                pass
            time.sleep(0.0002)
)"),
                                                  d});
    // Kills the child when the scope ends, including when an ASSERT returns from the test early.
    struct StopOnExit {
        QProcess& p;
        ~StopOnExit() {
            p.kill();
            p.waitForFinished(10000);
        }
    } stop{renamer};
    // Waits for "ready" so the renamer is running before the first scan.
    ASSERT_TRUE(renamer.waitForReadyRead(30000));

    // Each run builds a fresh MailRun and namespace, so every run lists the directory anew while
    // renames go on.
    for (int run = 0; run < 4; ++run) {
        mt::MailRun mailRun;
        const Namespace ns(mailRun, storeAt(tmp.path()));
        const ItemList items = ns.Folders().Item(1).Folders().Item(QStringLiteral("Requests")).Items();
        // The count must be exact even though files keep moving between new/ and cur/.
        ASSERT_EQ(items.Count(), kMessages) << "run " << run;
        // The scan's walk: from the highest index down, read each message and mark it read.
        QSet<QString> met;
        for (int i = items.Count(); i >= 1; --i) {
            MailItem item = items.Item(i);
            // Subject equals EntryID only if the file opened is the message that was listed at
            // this index.
            ASSERT_EQ(item.subject(), item.EntryID()) << "run " << run;
            ASSERT_FALSE(met.contains(item.EntryID()));
            met.insert(item.EntryID());
            // Every fifth message is marked read, so this program's renames compete with the
            // renamer's.
            if (i % 5 == 0) item.setUnRead(false);
        }
        // Every message was met exactly once in this run.
        EXPECT_EQ(met, all) << "run " << run;
    }
    renamer.kill();
    renamer.waitForFinished(10000);
    // The renamer must have stopped before counting, or files could still be moving.
    ASSERT_EQ(renamer.state(), QProcess::NotRunning);
    const QStringList cur = files(d + QStringLiteral("/cur")), fresh = files(d + QStringLiteral("/new"));
    EXPECT_EQ(cur.size() + fresh.size(), kMessages);  // nothing lost or doubled on the way
}

TEST(Maildir, StoreRootsLayoutsHiddenFoldersAndFolderNames) {
    mt::MailRun run;
    QTemporaryDir tmp;

    // A configured store whose root does not exist is an error naming it, and nothing is made.
    const QString missing = tmp.path() + QStringLiteral("/not-synced-yet");
    // Building the namespace does not touch the missing root; the failure comes at the first
    // listing.
    const Namespace absent(run, storeAt(missing));
    const Folder store = absent.Folders().Item(1);
    try {
        store.Folders();
        ADD_FAILURE() << "a missing store root listed as empty";
    } catch (const MailError& e) {
        // The error names the missing path.
        EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
    }
    EXPECT_THROW(store.Items().Count(), MailError);
    QDir().mkpath(missing);
    const FolderList top = store.Folders();
    // The root vanishes after its folder list was taken.
    QDir(missing).removeRecursively();
    EXPECT_THROW(top.Add(QStringLiteral("Requests")), MailError);
    // The failed Add did not recreate the root.
    EXPECT_FALSE(QDir(missing).exists());

    // A Maildir++ tree holding only its INBOX gets Maildir++ folders.
    const QString plus = tmp.path() + QStringLiteral("/plus");
    mt::makeMaildir(plus);
    // A tree that holds only its own INBOX maildir is taken as Maildir++, so the new folder is
    // ".Requests".
    Namespace(run, storeAt(plus)).Folders().Item(1).Folders().Add(QStringLiteral("Requests"));
    EXPECT_TRUE(maildir::Maildir::isMaildir(plus + QStringLiteral("/.Requests")));
    EXPECT_FALSE(QDir(plus + QStringLiteral("/Requests")).exists());

    // Hidden directories of tools are not mail folders; a name that is not valid modified UTF-7
    // is shown as it stands.
    const QString nested = tmp.path() + QStringLiteral("/nested");
    mt::makeMaildir(nested + QStringLiteral("/Lists/Requests"));
    // Dot directories that are not maildirs are skipped rather than shown as folders.
    QDir().mkpath(nested + QStringLiteral("/.notmuch/xapian"));
    QDir().mkpath(nested + QStringLiteral("/.git/objects"));
    mt::makeMaildir(nested + QStringLiteral("/.Gr&APwA3w-e"));
    // "&AGE-" encodes a letter that must not be encoded, so it is invalid and shown as it stands.
    mt::makeMaildir(nested + QStringLiteral("/.&AGE-"));
    QStringList shown;
    // Only the path column of each walk line is kept.
    for (const QString& line : walk(Namespace(run, storeAt(nested)))) shown << line.section(QLatin1Char('\t'), 0, 0);
    // Folders are sorted by shown name: "&AGE-" comes before "Grüße".
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Store"), QStringLiteral("Store/&AGE-"), QStringLiteral("Store/Grüße"),
                                  QStringLiteral("Store/Lists"), QStringLiteral("Store/Lists/Requests")}));
}

TEST(Maildir, InvalidModifiedUtf7IsShownAsItStands) {
    // Each case pairs a name as written with the text expected once decoded, both given as UTF-8.
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"&APwA3w-", "üß"},     {"&-", "&"},          {"a&-b", "a&b"},
        {"&AGE-", "&AGE-"},     // "a" must not be encoded
        {"&APwA-", "&APwA-"},   // left-over bits
        {"&APx-", "&APx-"},     // padding bits not zero
        {"&2D0-", "&2D0-"},       // a lone high surrogate
        {"&Jjo!-", "&Jjo!-"},   {"bad&AP", "bad&AP"},
        {"&2D3eAA-", "\xF0\x9F\x98\x80"},  // a surrogate pair
    };
    // A valid "&…-" run decodes and "&-" is a literal "&". Any invalid run is returned unchanged
    // instead of failing.
    for (const Case& c : cases)
        EXPECT_EQ(maildir::decodeModifiedUtf7(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown)) << c.name;
    // A name with no "&" is returned unchanged, even when it holds non-ASCII letters.
    EXPECT_EQ(maildir::decodeModifiedUtf7(QStringLiteral("Grüße")), QStringLiteral("Grüße"));
}
