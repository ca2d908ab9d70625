/*
 * Checks the operator's processing choice and then runs Importfile over the given lines, inside a
 * FormPreparation bracket. processingCategory decides which category that run uses.
 */
#include "mailbox/ProcessEntries.h"

#include "processing/ProcessingContext.h"
#include "processing/AddressRules.h"

namespace mv {

QString processingCategory(const ProcessingChoice& choice) {
    // A removal from all categories passes an empty category to Importfile.
    if (choice.mode == ProcessingChoice::Mode::Remove)
        return choice.removeFromCategory ? choice.removeCategory : QString();
    return choice.addCategory;
}

std::optional<ImportOutcome> ProcessEntries(ProcessingContext& ctx, const ProcessingChoice& choice,
                                            const QStringList& lines, const QString& label) {
    using Mode = ProcessingChoice::Mode;
    // This is refused before processingCategory is called; otherwise an empty removeCategory would
    // silently turn into a removal from every category.
    if (choice.mode == Mode::Remove && choice.removeFromCategory && choice.removeCategory.isEmpty()) {
        ctx.ui.prompter.information(
            QStringLiteral("You have not entered a category to remove these addresses from!"));
        return std::nullopt;
    }
    const QString category = processingCategory(choice);
    // Bounce runs skip CheckCategory, as does an empty category. A refusal returns nullopt, so
    // nothing is imported.
    if (choice.mode != Mode::Bounce && !category.isEmpty() && !CheckCategory(ctx.ui.prompter, category))
        return std::nullopt;
    FormPreparation bracket(ctx.preparation);
    return Importfile(ctx, lines, choice.mode == Mode::Add, label, category, choice.mode == Mode::Bounce);
}

}  // namespace mv
