#include "store/Migrate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/engine/EntryScan.h"

namespace mv {

namespace {

// Entries go over in batches of this many.
constexpr size_t kBatch = 5000;

QString text(std::string_view v) {
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

const QString kMailingRecord = QStringLiteral("sendrun.dat");

}  // namespace

MigrateResult migrateList(engine::EntryTable& source, const QString& target) {
    using engine::EngineError;
    MigrateResult result;
    if (!source.isOpen()) throw EngineError(engine::kGeneralError, QStringLiteral("No list is open to copy"));
    const QString shownTarget = engine::EntryTable::displayName(target);
    if (!engine::EntryTable::exists(target)) {
        engine::EntryTable::create(target);
        result.createdTarget = true;
    }
    engine::EntryTable to;
    to.open(target, engine::OpenMode::Exclusive);
    to.prepareNotes();
    const qint64 present = to.recordCount();
    const qint64 presentNotes = qint64(to.allNotes().size());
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
            if (batch.size() >= kBatch) {
                to.appendWithIndex(batch);
                result.entries += qint64(batch.size());
                batch.clear();
            }
            return true;
        });
        to.appendWithIndex(batch);
        result.entries += qint64(batch.size());
        to.setLastAutoIncrement(source.lastAutoIncrement());
        source.prepareNotes();
        for (const auto& [folder, id] : source.allNotes()) {
            to.note(folder, id);
            ++result.notes;
        }
        to.commitTransaction();
    } catch (...) {
        to.rollbackTransaction();
        throw;
    }

    // The counts of both sides, read again.
    const qint64 sourceEntries = source.recordCount(), targetEntries = to.recordCount();
    const qint64 sourceNotes = qint64(source.allNotes().size()), targetNotes = qint64(to.allNotes().size());
    if (sourceEntries != targetEntries || sourceNotes != targetNotes || targetEntries != result.entries)
        throw EngineError(engine::kGeneralError,
                          QStringLiteral("The copy on %1 does not match the list: %2 entries and %3 notes there, %4 "
                                         "and %5 here")
                              .arg(shownTarget)
                              .arg(targetEntries)
                              .arg(targetNotes)
                              .arg(sourceEntries)
                              .arg(sourceNotes));
    result.lastIndex = to.lastAutoIncrement();

    // The record of a mailing is a file beside a folder's table: it goes with a folder to a folder.
    const QString from = source.folder();
    if (!engine::EntryTable::isServer(from) && QFileInfo::exists(from + kMailingRecord)) {
        if (engine::EntryTable::isServer(target)) {
            result.mailingRecordLeft = from + kMailingRecord;
        } else {
            const QString dest = QDir(target).filePath(kMailingRecord);
            result.mailingRecordCopied = !QFileInfo::exists(dest) && QFile::copy(from + kMailingRecord, dest);
            if (!result.mailingRecordCopied) result.mailingRecordLeft = from + kMailingRecord;
        }
    }
    return result;
}

}  // namespace mv
