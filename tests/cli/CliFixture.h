#pragma once
// mailvane-cli run as the real program on a test's own database folder, and the entry table
// read back as text.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include "platform/engine/EntryTable.h"
#include "support/Process.h"
#include "support/TestEnv.h"

namespace mv::test {

struct CliResult {
    int rc = -1;
    QString out, err;
};

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override { engine::EntryTable::create(env.dbFolder()); }

    CliResult cli(const QStringList& args, const QStringList& options = {}) {
        const ProcessResult p = runProgram(
            QStringLiteral("mailvane-cli"),
            options + QStringList{QStringLiteral("--db"), location.isEmpty() ? env.dbFolder() : location} +
                args);
        EXPECT_TRUE(p.finished);
        return {p.exitCode, QString::fromUtf8(p.out), QString::fromUtf8(p.err)};
    }
    // Item/Category/Name/Salutation/Comments/Bounces of each entry in Index order.
    QStringList entries() {
        engine::EntryTable t;
        t.open(list(), engine::OpenMode::Shared);
        QStringList out;
        for (const engine::Entry& e : t.entries(t.indexes()))
            out << QStringLiteral("%1/%2/%3/%4/%5/%6")
                       .arg(e.Item, e.Category, e.Name, e.Salutation, e.Comments)
                       .arg(e.Bounces);
        return out;
    }
    // Adds the addresses to the category.
    void seed(const QStringList& addresses, const QString& category) {
        engine::EntryTable t;
        t.open(list(), engine::OpenMode::Exclusive);
        for (const QString& a : addresses) {
            engine::Entry e;
            e.Item = a;
            e.Category = category;
            t.append(e);
        }
    }
    QString file(const QString& name, const QByteArray& data) {
        const QString path = env.root() + name;
        TestEnv::writeFile(path, data);
        return path;
    }

    // The list the commands work on: the folder's, or location (a server's) when set.
    QString list() const { return location.isEmpty() ? env.dbFolder() : location; }

    TestEnv env;
    QString location;
};

}  // namespace mv::test
