#pragma once
// A test's own world: temporary program, config, database and mail folders, with MAILVANE_HOME
// and MAILVANE_CONFIG pointing at them for the life of the object, and an App on a scripted Ui.
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "app/App.h"
#include "support/ScriptedUi.h"

namespace mv::test {

class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString root() const { return dir_.path() + QLatin1Char('/'); }
    QString programFolder() const { return root() + QStringLiteral("program/"); }
    QString configFolder() const { return root() + QStringLiteral("config/"); }
    QString dbFolder() const { return root() + QStringLiteral("db/"); }

    ScriptedUi scripted;
    // The context of a run in these folders (the system clock).
    ProgramContext context() const;
    // The App of the test (created on first use, with the scripted Ui).
    App& app();
    // Creates the entry table in dbFolder() and opens it exclusively in app().
    App& appWithTable();

    // Writes a file with the given bytes.
    static void writeFile(const QString& path, const QByteArray& data);
    static QByteArray readFile(const QString& path);

private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldConfig_;
    std::unique_ptr<App> app_;
};

}  // namespace mv::test
