// mailvane: the desktop program.
#include <QApplication>
#include <QDir>

#include "app/App.h"
#include "app/OLMLmain.h"
#include "platform/ui/QtUi.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // 1. The application title.
    QApplication::setApplicationName(QStringLiteral("Mailvane"));
    QApplication::setApplicationDisplayName(mv::kApplicationTitle);

    // 2. The single-instance guard: a second start hands over and ends here, before it touches
    // the database.
    // (see SingleInstance)

    // 3. The main window: program folder, help file, debug mode.
    mv::ProgramContext ctx;
    ctx.programFolder = mv::ProgramContext::findProgramFolder(QCoreApplication::applicationFilePath());
    ctx.debugMode = mv::ProgramContext::debugSwitch(QCoreApplication::arguments());
    QString exeFolder = QCoreApplication::applicationDirPath();
    if (!exeFolder.endsWith(QLatin1Char('/'))) exeFolder += QLatin1Char('/');
    mv::ui::QtUi qtui(ctx.programFolder + QStringLiteral("help/mailvane.html"));
    mv::App app(ctx, exeFolder, qtui.ui());
    mv::Tfrmmain window(app, qtui);

    // 4. The data module: recent databases, database values, the first opening.
    app.data.dmMLCreate();

    // 5. The options, log and error-list dialogs are created with the main window.
    // 6. The message loop; the first show runs steps 7 to 10.
    window.show();
    return qapp.exec();
}
