/*
 * Copies a whole list from an open table into another location, then reads the counts of both
 * sides again to check the copy. The target is created when missing and opened exclusively, and it
 * is refused if it already holds entries or notes. Inside one transaction on the target go the
 * entries in batches with their Index, the last auto-increment value, the scan's notes, the daily
 * tally when the target keeps one, and the pending confirmations. The mail accounts' send counts
 * are added after the commit, outside that transaction.
 */
#include "store/Migrate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/engine/DailyTally.h"
#include "platform/engine/EntryScan.h"
#include "platform/mail/transport/SendCounts.h"
#include "store/PendingConfirmations.h"

namespace mv {

namespace {

// Entries go over in batches of this many.
constexpr size_t kBatch = 5000;

QString text(std::string_view v) {
    // The explicit length means the view needs no terminating NUL.
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// Where a record kept beside a list lives: the file in a folder, or the server's database.
QString recordAt(const QString& location, const QString& fileInFolder) {
    // For a server the location itself is returned: its records are in the server's database, so
    // the file name is not used.
    if (engine::EntryTable::isServer(location)) return location;
    return QDir(location).filePath(fileInFolder);
}

// there is the count read back from the target, and here is the count the copy recorded.
engine::EngineError mismatch(const QString& what, qint64 there, qint64 here) {
    return engine::EngineError(engine::kGeneralError, QStringLiteral("The copy of %1 does not match: %2 there, %3 here")
                                                          .arg(what)
                                                          .arg(there)
                                                          .arg(here));
}

}  // namespace

MigrateResult migrateList(engine::EntryTable& source, const QString& target) {
    using engine::EngineError;
    MigrateResult result;
    // Checked before the target is touched, so no target is created for a closed source.
    if (!source.isOpen()) throw EngineError(engine::kGeneralError, QStringLiteral("No list is open to copy"));
    const QString shownTarget = engine::EntryTable::displayName(target);
    if (!engine::EntryTable::exists(target)) {
        // The creation happens before the transaction, so a target created here remains after a
        // later failure.
        engine::EntryTable::create(target);
        result.createdTarget = true;
    }
    engine::EntryTable to;
    to.open(target, engine::OpenMode::Exclusive);
    to.prepareNotes();
    const qint64 present = to.recordCount();
    const qint64 presentNotes = qint64(to.allNotes().size());
    // Refused before the transaction begins, so nothing is written to a target that already holds
    // a list.
    if (present > 0 || presentNotes > 0)
        throw EngineError(engine::kGeneralError,
                          QStringLiteral("%1 already holds a mailing list (%2 entries, %3 notes of the scan); a list is "
                                         "copied only into an empty one")
                              .arg(shownTarget)
                              .arg(present)
                              .arg(presentNotes));

    to.beginTransaction();
    try {
        std::vector<engine::Entry> batch;
        batch.reserve(kBatch);
        // The callback returns true to keep scanning from index 0 to the end.
        engine::scanEntries(source, 0, [&](const engine::RawEntry& r) {
            engine::Entry e;
            e.Index = r.index;
            e.Item = text(r.item);
            e.Category = text(r.category);
            e.Bounces = r.bounces;
            e.Comments = text(r.comments);
            e.Name = text(r.name);
            e.Salutation = text(r.salutation);
            e.SendRights = r.sendRights;
            batch.push_back(std::move(e));
            // Batches are flushed at 5000. With 12,000 entries, two batches of 5000 go inside the
            // callback and the remaining 2000 go after the scan.
            if (batch.size() >= kBatch) {
                to.appendWithIndex(batch);
                result.entries += qint64(batch.size());
                batch.clear();
            }
            return true;
        });
        to.appendWithIndex(batch);
        result.entries += qint64(batch.size());
        // Copied so that new entries in the target get Indexes after the source's last one, not
        // just after the highest Index copied.
        to.setLastAutoIncrement(source.lastAutoIncrement());
        source.prepareNotes();
        for (const auto& [folder, id] : source.allNotes()) {
            to.note(folder, id);
            ++result.notes;
        }
        // The tally as the list kept it (the copy's own additions counted nothing).
        if (to.tally()) {
            const std::vector<engine::TallyDay> days = engine::tallyDays(source);
            engine::replaceTally(to, days);
            result.tallyDays = qint64(days.size());
        }
        PendingConfirmations into(to);
        // add always inserts with used at 0, so markUsed restores the flag for confirmations that
        // were already used.
        for (const auto& [digest, p] : PendingConfirmations(source).all()) {
            into.add(digest, p.entry, p.requested);
            if (p.used) into.markUsed(digest);
            ++result.pending;
        }
        to.commitTransaction();
    } catch (...) {
        to.rollbackTransaction();
        throw;
    }

    // The counts of both sides, read again.
    const qint64 sourceEntries = source.recordCount(), targetEntries = to.recordCount();
    const qint64 sourceNotes = qint64(source.allNotes().size()), targetNotes = qint64(to.allNotes().size());
    // Entries are checked three ways: source against target, and target against the number this
    // function appended.
    if (sourceEntries != targetEntries || sourceNotes != targetNotes || targetEntries != result.entries)
        throw EngineError(engine::kGeneralError,
                          QStringLiteral("The copy on %1 does not match the list: %2 entries and %3 notes there, %4 "
                                         "and %5 here")
                              .arg(shownTarget)
                              .arg(targetEntries)
                              .arg(targetNotes)
                              .arg(sourceEntries)
                              .arg(sourceNotes));
    if (to.tally()) {
        const qint64 days = qint64(engine::tallyDays(to).size());
        if (days != result.tallyDays) throw mismatch(QStringLiteral("the daily tally"), days, result.tallyDays);
    }
    const qint64 pending = qint64(PendingConfirmations(to).all().size());
    if (pending != result.pending) throw mismatch(QStringLiteral("the pending confirmations"), pending, result.pending);
    result.lastIndex = to.lastAutoIncrement();

    // The records kept beside the table: in files of a folder, in the database of a server.
    const QString from = source.folder();
    const QString countsFrom = recordAt(from, mail::SendCounts::fileIn(QString()));
    // A folder's send counts are read only when the file exists; a server's are always read.
    if (engine::EntryTable::isServer(from) || QFileInfo::exists(countsFrom)) {
        const std::vector<mail::SendCounts::Sent> sent = mail::SendCounts(countsFrom).all();
        if (!sent.empty()) {
            mail::SendCounts into(recordAt(target, mail::SendCounts::fileIn(QString())));
            const qint64 before = qint64(into.all().size());
            into.add(sent);
            result.sendCounts = qint64(sent.size());
            // The check uses the growth of the target's count, so rows already there do not
            // matter: 3 before and 7 added must give 10.
            const qint64 after = qint64(into.all().size()) - before;
            if (after != result.sendCounts)
                throw mismatch(QStringLiteral("the mail accounts' send counts"), after, result.sendCounts);
        }
    }
    return result;
}

}  // namespace mv
