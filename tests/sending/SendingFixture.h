#pragma once
// An App on a real entry table with its working table made, the way the bulk-mail dialog finds
// it, and helpers to fill the entry table and read the working table back.
#include <gtest/gtest.h>

#include "processing/Printers.h"

#include <QStringList>

#include "app/App.h"
#include "sending/Recipients.h"
#include "support/TestEnv.h"

namespace mv::test {

class SendingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app = &env.appWithTable();
        app->data.CreateTemporaryTables();
    }
    void TearDown() override { app->data.DestroyTemporaryTables(); }

    // Entries "address|category|full name|first name", appended in order.
    void addEntries(const QStringList& lines) {
        for (const QString& l : lines) {
            const QStringList f = l.split(QLatin1Char('|'));
            engine::Entry e;
            e.Item = f.value(0);
            e.Category = f.value(1);
            e.Name = f.value(2);
            e.Salutation = f.value(3);
            app->data.tblML.append(e);
        }
    }
    // The working table as "address|name" lines, in its key order.
    QStringList temp() const {
        QStringList out;
        for (const auto& r : app->data.tblTemp.rows()) out << r.Email + QLatin1Char('|') + r.Name;
        return out;
    }
    RecipientCalculation calculation() {
        return RecipientCalculation{env.scripted, env.scripted,
                                    [this](bool show, qint64 pos, const QString& m, qint64 total) {
                                        app->showprogress(show, pos, m, total);
                                    }};
    }

    TestEnv env;
    App* app = nullptr;
};

}  // namespace mv::test
