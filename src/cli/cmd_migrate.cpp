// mailvane-cli migrate --to TARGET: copies the open list (entries with their Index, the scan's
// notes) to another database, a folder or a postgresql:// server, which must hold no list yet or
// an empty one; says what it copied.
#include "cli/Cli.h"
#include "sending/SendJournal.h"
#include "store/Migrate.h"

namespace mv::cli {

// Accepts exactly "--to TARGET" with a non-empty target; anything else prints the usage line.
std::optional<Run> parseMigrate(const QStringList& args, QTextStream& err) {
    if (args.size() != 2 || args.at(0) != QLatin1String("--to") || args.at(1).isEmpty()) {
        err << "usage: mailvane-cli [--yes|--no] [--db DIR|URI] migrate --to DIR|URI\n";
        return std::nullopt;
    }
    const QString target = args.at(1);
    return Run([target](Context& c) {
        // A target that holds a password is refused before anything is read or copied.
        if (engine::EntryTable::carriesPassword(target)) {
            c.app.ui.prompter.error(QStringLiteral(
                "The target location holds a password; keep it in ~/.pgpass (or the file PGPASSFILE names) instead"));
            // The int casts give the lambda one return type across its three returns.
            return int(kFailed);
        }
        // Both ends are shown by displayName in the messages, for the open list's folder and the
        // target.
        const QString from = engine::EntryTable::displayName(c.app.data.tblML.folder());
        const QString to = engine::EntryTable::displayName(target);
        try {
            // The list is copied first; the record of the last mailing is copied after it, in its
            // own step.
            const MigrateResult r = migrateList(c.app.data.tblML, target);
            const MailingRecordCopy record = copyMailingRecord(c.app.data.tblML.folder(), target);
            // The next Index is the last copied one plus one, so with a last Index of 41 the
            // message says the next new entry gets 42.
            c.out << "Copied " << r.entries << " entries (Index kept; the next new entry gets " << (r.lastIndex + 1)
                  << ") and " << r.notes << " notes of the scan from " << from << " to " << to
                  << (r.createdTarget ? " (the table was created there)" : "") << ".\n";
            c.out << "Also copied: " << r.tallyDays << " rows of the daily tally, " << r.pending
                  << " pending confirmations and " << r.sendCounts << " messages counted in the mail accounts' "
                  << "windows.\n";
            c.out << "Counts checked: " << r.entries << " entries, " << r.notes << " notes, " << r.tallyDays
                  << " rows of the tally, " << r.pending << " pending confirmations and " << r.sendCounts
                  << " counted messages on both sides.\n";
            // The record is copied only when it could be; otherwise left names where it stays,
            // because the target has one of its own.
            if (record.copied)
                c.out << "The record of the last mailing was copied too (" << record.rows << " recipients).\n";
            if (!record.left.isEmpty())
                c.out << "The record of the last mailing stays in " << record.left
                      << "; the target holds a record of its own.\n";
        } catch (const engine::EngineError& e) {
            // Any engine error in either copy step is reported with this prefix and fails the
            // command.
            c.app.ui.prompter.error(QStringLiteral("The list was not copied: ") + e.message());
            return int(kFailed);
        }
        return int(kOk);
    });
}

}  // namespace mv::cli
