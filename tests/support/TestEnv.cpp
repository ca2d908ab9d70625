/*
 * Saves the caller's MAILVANE_HOME and MAILVANE_CONFIG, then points both at fresh folders under
 * the temporary directory; the destructor restores or unsets them once the App is gone. The App is
 * built on the first app() call, so it starts with the redirected variables. appWithTable() then
 * creates an entry table on that App and opens it exclusively.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

namespace mv::test {

TestEnv::TestEnv() {
    oldHome_ = qgetenv("MAILVANE_HOME");
    oldConfig_ = qgetenv("MAILVANE_CONFIG");
    QDir().mkpath(programFolder());
    QDir().mkpath(configFolder());
    QDir().mkpath(dbFolder());
    qputenv("MAILVANE_HOME", programFolder().toUtf8());
    qputenv("MAILVANE_CONFIG", configFolder().toUtf8());
}

TestEnv::~TestEnv() {
    // The App is released first, while the test's variables still point at its folders.
    app_.reset();
    // An empty saved value is treated as "was unset", so the variable is removed rather than left
    // set to an empty string.
    if (oldHome_.isEmpty()) qunsetenv("MAILVANE_HOME"); else qputenv("MAILVANE_HOME", oldHome_);
    if (oldConfig_.isEmpty()) qunsetenv("MAILVANE_CONFIG"); else qputenv("MAILVANE_CONFIG", oldConfig_);
}

App& TestEnv::app() {
    if (!app_) {
        app_ = std::make_unique<App>(context(), scripted.ui());
    }
    return *app_;
}

ProgramContext TestEnv::context() const {
    ProgramContext ctx;
    ctx.programFolder = programFolder();
    ctx.configFolder = configFolder();
    return ctx;
}

App& TestEnv::appWithTable() {
    App& a = app();
    engine::EntryTable::create(dbFolder());
    a.data.tblML.open(dbFolder(), engine::OpenMode::Exclusive);
    a.data.databaseLoaded = true;
    return a;
}

void TestEnv::writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write test file");
    f.write(data);
}

QByteArray TestEnv::readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace mv::test
