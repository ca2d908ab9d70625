// The main of every test executable: headless by default (test discovery runs the binary at build
// time without a display), a QApplication for the forms, and a watchdog that closes any modal
// window left open for 5 seconds and fails the test, so that a forgotten box never hangs a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {
const char kLeakOptions[] = "suppressions=" MAILVANE_TEST_SOURCE_DIR "/tests/lsan.supp";
}  // namespace

// Leak checking reads its options before main: this test program's own suppressions.
extern "C" const char* __lsan_default_options() {
    return kLeakOptions;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // CTest hands the tests only the first variable of their ENVIRONMENT list (test discovery
    // splits the list), so the build's own folders and the sanitizer options for the programs
    // the tests start are also set here.
    if (qEnvironmentVariableIsEmpty("MAILVANE_BUILD_DIR")) qputenv("MAILVANE_BUILD_DIR", MAILVANE_TEST_BUILD_DIR);
    if (qEnvironmentVariableIsEmpty("MAILVANE_SOURCE_DIR")) qputenv("MAILVANE_SOURCE_DIR", MAILVANE_TEST_SOURCE_DIR);
    // Leak checking is on; the programs the tests start get the same third-party suppressions.
    if (qEnvironmentVariableIsEmpty("LSAN_OPTIONS")) qputenv("LSAN_OPTIONS", kLeakOptions);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    QTimer watchdog;
    QWidget* seen = nullptr;
    int seenFor = 0;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal == seen) {
            if (++seenFor >= 10) {
                ADD_FAILURE() << "A modal window was left open: " << modal->metaObject()->className() << " \""
                              << modal->windowTitle().toStdString() << "\"";
                modal->close();
                seenFor = 0;
            }
        } else {
            seen = modal;
            seenFor = 0;
        }
    });
    watchdog.start(500);
    return RUN_ALL_TESTS();
}
