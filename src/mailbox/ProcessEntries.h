#pragma once
// "Process Entries" of the manual entry and harvesting dialogs: a list of addresses added to a
// category, removed (from every category or from one), or counted as undeliverable, through
// Importfile. Widget-free: the dialogs and mailvane-cli hand over the operator's choice.
#include <QString>
#include <QStringList>
#include <optional>

#include "transfer/Importfile.h"

namespace mv {

struct ProcessingContext;

struct ProcessingChoice {
    enum class Mode { Add, Remove, Bounce };
    Mode mode = Mode::Add;
    QString addCategory;              // edtcategory
    bool removeFromCategory = false;  // rdbremovecat chosen (else rdbremoveall)
    QString removeCategory;           // edtremovecat
};

// The category the run uses: for a removal empty with "All Categories", else edtremovecat;
// otherwise edtcategory.
QString processingCategory(const ProcessingChoice& choice);

// Checks the choice (a removal from a category needs one; a category other than for bounces
// must pass CheckCategory), then runs Importfile over the lines with the label inside the
// newformpreparation bracket. nullopt when the choice was refused and nothing ran.
std::optional<ImportOutcome> ProcessEntries(ProcessingContext& ctx, const ProcessingChoice& choice,
                                            const QStringList& lines, const QString& label);

// The run labels of the two dialogs.
inline const QString kManualEntryLabel = QStringLiteral("Manual insertion of addresses at ");
inline const QString kHarvestLabel = QStringLiteral("Retrieval of e-mail addresses from folders at ");

}  // namespace mv
