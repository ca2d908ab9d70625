#pragma once
// An App on a real entry table with a fixed clock, and the table read back as text.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "app/App.h"
#include "processing/AddressRules.h"
#include "support/TestEnv.h"

namespace mv::test {

class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app = &env.appWithTable();
        app->ctx.clock = std::make_shared<ManualClock>(QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5)));
        app->log.clear();
        ctx = &app->processing;
    }
    std::vector<engine::Entry> rows() const {
        std::vector<engine::Entry> out;
        for (const engine::Entry& e : app->data.tblML.entries(app->data.tblML.indexes())) out.push_back(e);
        return out;
    }
    // Item/Category/Name/Salutation/Bounces of each entry in Index order.
    QStringList entries() const {
        QStringList out;
        for (const engine::Entry& e : rows())
            out << QStringLiteral("%1/%2/%3/%4/%5").arg(e.Item, e.Category, e.Name, e.Salutation).arg(e.Bounces);
        return out;
    }
    QString file(const QString& name, const QByteArray& data) {
        const QString path = env.root() + name;
        QDir().mkpath(QFileInfo(path).path());
        TestEnv::writeFile(path, data);
        return path;
    }

    TestEnv env;
    App* app = nullptr;
    ProcessingContext* ctx = nullptr;
};

}  // namespace mv::test
