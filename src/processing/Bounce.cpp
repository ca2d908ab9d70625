/*
 * Counts a bounce against an address, keeps a scan's bounced addresses, and resets all counts.
 * processbounce finds the first entry of the address, raises its count or deletes it at the
 * threshold, and logs one outcome line. BounceList keys each address by its case-folded form in a
 * std::map, which gives both one entry per address and the sorted order.
 */
#include "processing/Bounce.h"

#include "processing/ProcessingContext.h"
#include "platform/engine/DailyTally.h"
#include "platform/text/CaseFold.h"
#include "processing/InsertEntry.h"

namespace mv {

void processbounce(ProcessingContext& ctx, const QString& address) {
    QString resultText;
    engine::EntryTable& table = ctx.table;
    if (const std::optional<engine::Entry> found = LocateEmailAddress(ctx.table, address)) {
        // The raised count, or the removal at the threshold, is a bounce in the daily tally.
        engine::BounceCount counting(table);
        const int count = found->Bounces + 1;
        const int threshold = ctx.settings.bounceThreshold();
        // A threshold of 0 or less never deletes. With a threshold of 3 and a stored count of 2,
        // count becomes 3, so the entry is removed rather than set to 3.
        if (threshold > 0 && count >= threshold) {
            try {
                table.remove(found->Index);
                resultText = result::kDeleted;
            } catch (...) {
                resultText = result::kNotDeleted;
                ctx.AddToErrorsList(false, address, QString());
            }
        } else {
            try {
                table.setField(found->Index, engine::Field::Bounces, count);
                resultText = result::kBounceIncremented;
            } catch (...) {
                resultText = result::kBounceNotIncremented;
            }
        }
    } else {
        resultText = result::kNotFound;
    }
    ctx.AddToLog(QStringLiteral("Update Undeliverable ") + address + QStringLiteral(" -> ") + resultText);
}

bool BounceList::add(const QString& address) {
    // emplace leaves an existing key untouched, so the form met first stays and second is false.
    return items_.emplace(foldCase(address), address).second;
}

bool BounceList::contains(const QString& address) const {
    return items_.count(foldCase(address)) > 0;
}

QStringList BounceList::items() const {
    QStringList out;
    out.reserve(qsizetype(items_.size()));
    for (const auto& [folded, address] : items_) out << address;
    return out;
}

void ResetBounceCountforallEntries(ProcessingContext& ctx) {
    FormPreparation bracket(ctx.preparation);
    try {
        ctx.table.setFieldAll(engine::Field::Bounces, 0);
    } catch (const engine::EngineError&) {
        ctx.ui.prompter.error(QStringLiteral("Error resetting bounce counts!"));
    }
}

}  // namespace mv
