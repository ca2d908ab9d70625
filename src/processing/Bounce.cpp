#include "processing/Bounce.h"

#include "app/App.h"

namespace mv {

void ResetBounceCountforallEntries(App& app) {
    FormPreparation bracket(app);
    try {
        app.data.tblML.setFieldAll(engine::Field::Bounces, 0);
    } catch (const engine::EngineError&) {
        app.ui.prompter.error(QStringLiteral("Error resetting bounce counts!"));
    }
}

}  // namespace mv
