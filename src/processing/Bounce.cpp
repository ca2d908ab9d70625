#include "processing/Bounce.h"

#include "app/App.h"
#include "platform/text/CaseFold.h"
#include "processing/InsertEntry.h"

namespace mv {

void processbounce(App& app, const QString& address) {
    QString resultText;
    engine::EntryTable& table = app.data.tblML;
    if (const std::optional<engine::Entry> found = LocateEmailAddress(app, address)) {
        const int count = found->Bounces + 1;
        const int threshold = app.settings.bounceThreshold();
        if (threshold > 0 && count >= threshold) {
            try {
                table.remove(found->Index);
                resultText = result::kDeleted;
            } catch (...) {
                resultText = result::kNotDeleted;
                app.AddToErrorsList(false, address, QString());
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
    app.AddToLog(QStringLiteral("Update Undeliverable ") + address + QStringLiteral(" -> ") + resultText);
}

bool BounceList::add(const QString& address) {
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

void ResetBounceCountforallEntries(App& app) {
    FormPreparation bracket(app);
    try {
        app.data.tblML.setFieldAll(engine::Field::Bounces, 0);
    } catch (const engine::EngineError&) {
        app.ui.prompter.error(QStringLiteral("Error resetting bounce counts!"));
    }
}

}  // namespace mv
