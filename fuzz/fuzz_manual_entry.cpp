// The manual entry run on any text: the first byte chooses add, remove or bounce and whether a
// category is used, the first line is the category, the other lines the addresses. Everything
// goes through the real rules into a real SQLite entry table. Nothing may crash, the busy
// cursor must come back, and what is stored must fit the fields.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/ui/QuietUi.h"
#include "app/App.h"
#include "records/TextFile.h"
#include "mailbox/ProcessEntries.h"

namespace {

int appArgc = 1;
char appName[] = "fuzz_manual_entry";
char* appArgv[] = {appName, nullptr};

struct World {
    // The table's idle-commit timer needs an application object, as in the program.
    QCoreApplication application{appArgc, appArgv};
    QTemporaryDir dir;
    mv::ui::QuietUi quiet;
    std::unique_ptr<mv::App> app;
    int runs = 0;

    World() {
        mv::ProgramContext ctx;
        ctx.programFolder = dir.path() + QLatin1Char('/');
        ctx.configFolder = ctx.programFolder;
        app = std::make_unique<mv::App>(ctx, quiet.ui());
        mv::engine::EntryTable::create(dir.path());
        app->data.tblML.open(dir.path(), mv::engine::OpenMode::Exclusive);
        app->data.databaseLoaded = true;
        app->settings.MultipleCategorySupport = true;
        app->settings.BounceMaxOn = true;
        app->settings.BounceMax = 3;
        app->settings.LogLimitOn = true;
        app->settings.LogLimit = 1000;
        app->lists.never.setItems({QStringLiteral("blocked@example.com")});
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mv;
    static World world;
    App& app = *world.app;
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    QStringList lines = splitLines(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    const QString category = lines.isEmpty() ? QString() : lines.takeFirst();

    ProcessingChoice choice;
    choice.mode = mode % 3 == 0   ? ProcessingChoice::Mode::Add
                  : mode % 3 == 1 ? ProcessingChoice::Mode::Remove
                                  : ProcessingChoice::Mode::Bounce;
    choice.addCategory = category;
    choice.removeFromCategory = (mode & 4) != 0;
    choice.removeCategory = category;
    app.settings.MultipleCategorySupport = (mode & 8) == 0;
    app.settings.GuessSalutation = (mode & 16) != 0;

    ProcessEntries(app.processing, choice, lines, kManualEntryLabel);
    if (world.quiet.busy != 0 || app.preparation.depth() != 0) std::abort();

    app.data.tblML.forEach({}, [](const engine::Entry& e) {
        if (e.Item.size() > engine::kItemSize || e.Category.size() > engine::kCategorySize ||
            e.Name.size() > engine::kNameSize || e.Salutation.size() > engine::kSalutationSize ||
            !e.Item.contains(QLatin1Char('@')))
            std::abort();
        return true;
    });
    // Keep the table and the error list small so that every run stays fast (the error list keeps
    // every refused request until the operator clears it).
    if (++world.runs % 200 == 0) {
        app.data.tblML.empty();
        app.errors.setLines({});
    }
    return 0;
}
