/*
 * Turns the operator's processing choice into one Importfile run. It picks the category the mode
 * needs, refuses a removal from a category left empty and a category CheckCategory rejects, and
 * runs the import inside a FormPreparation bracket.
 */
#include "processing/ProcessEntries.h"

#include "app/App.h"
#include "processing/AddressRules.h"

namespace mv {

// In Remove mode removeCategory counts only when removeFromCategory is set; Add and Bounce both
// take addCategory.
QString processingCategory(const ProcessingChoice& choice) {
    if (choice.mode == ProcessingChoice::Mode::Remove)
        return choice.removeFromCategory ? choice.removeCategory : QString();
    return choice.addCategory;
}

std::optional<ImportOutcome> ProcessEntries(App& app, const ProcessingChoice& choice,
                                            const QStringList& lines, const QString& label) {
    using Mode = ProcessingChoice::Mode;
    if (choice.mode == Mode::Remove && choice.removeFromCategory && choice.removeCategory.isEmpty()) {
        app.ui.prompter.information(
            QStringLiteral("You have not entered a category to remove these addresses from!"));
        return std::nullopt;
    }
    const QString category = processingCategory(choice);
    // Bounce mode and an empty category skip CheckCategory.
    if (choice.mode != Mode::Bounce && !category.isEmpty() && !CheckCategory(app.ui.prompter, category))
        return std::nullopt;
    FormPreparation bracket(app);
    return Importfile(app, lines, choice.mode == Mode::Add, label, category, choice.mode == Mode::Bounce);
}

}  // namespace mv
