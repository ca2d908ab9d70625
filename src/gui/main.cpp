// mailvane: the desktop program. The start-up steps run in this order; later steps rely on the
// earlier ones, and the first show of the main window runs steps 7 to 10 (Tfrmmain::FormShow).
#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include "app/App.h"
#include "gui/Desktop.h"
#include "platform/ui/QtUi.h"
#include "platform/ui/SingleInstance.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // The desktop entry and the icon an installed copy puts in the menu (none from a build folder).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.ombrix.Mailvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mailvane")));
    // 1. The application title.
    mv::Desktop::setApplicationTitle();

    // 2. The single-instance guard: a second start hands its arguments to the running instance
    // and ends here, before it creates a window or touches the database.
    mv::ui::SingleInstance guard(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!guard.claim(arguments)) return 0;

    // 3. The main window: program folder, help file, debug mode.
    // The environment is read here, once; every part gets its folders from this context.
    const mv::ProgramContext ctx =
        mv::ProgramContext::fromEnvironment(QCoreApplication::applicationFilePath(), QCoreApplication::arguments());
    mv::ui::QtUi qtui(ctx.document(QStringLiteral("help/mailvane.html")));
    mv::App app(ctx, qtui.ui());
    mv::Desktop desktop(app, qtui);
    mv::Tfrmmain& window = desktop.window;
    QObject::connect(&guard, &mv::ui::SingleInstance::secondStart, &window, &mv::Tfrmmain::bringToFront);

    // 4. The data module: recent databases, database values, the first opening (and the folder
    // dialog when no database could be opened).
    app.data.dmMLCreate();

    // 5. The options, log and error-list dialogs live with the main window, which creates them.
    // 6. The message loop; the first show runs steps 7 to 10.
    window.show();
    return qapp.exec();
}
