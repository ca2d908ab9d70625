#include <gtest/gtest.h>

#include "platform/engine/EntryTable.h"
#include "platform/engine/WorkingTable.h"
#include "support/TestEnv.h"

using namespace mv;
using namespace mv::engine;

TEST(EntryTable, CreatesSeedsAndLooksUpWithoutCase) {
    test::TestEnv env;
    EntryTable::create(env.dbFolder());
    EXPECT_EQ(EntryTable::layoutOf(env.dbFolder()), kLayout20);
    EntryTable t;
    t.open(env.dbFolder(), OpenMode::Exclusive);
    Entry e;
    e.Item = "Joe@Example.com";
    e.Category = "News";
    EXPECT_EQ(t.append(e), 32160);
    e.Item = QString::fromUtf8("Über@example.com");
    e.Category = QString::fromUtf8("Über");
    EXPECT_EQ(t.append(e), 32161);
    auto found = t.locateItem("joe@example.COM");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Bounces, 0);
    EXPECT_TRUE(found->SendRights);
    EXPECT_TRUE(t.locateItem(QString::fromUtf8("über@EXAMPLE.com")));
    EXPECT_FALSE(t.locateItem("joe@example.co"));
    EXPECT_TRUE(t.locateItemCategory("JOE@example.com", "news"));
    EXPECT_FALSE(t.locateItemCategory("JOE@example.com", "new"));
    CategoryFilter f{CategoryFilter::Mode::Include, {QString::fromUtf8("üB")}};
    EXPECT_EQ(t.recordCount(f), 1);
    f = {CategoryFilter::Mode::Exclude, {"n", "%"}};
    EXPECT_EQ(t.recordCount(f), 1);
    f = {CategoryFilter::Mode::Include, {"_"}};
    EXPECT_EQ(t.recordCount(f), 0);
}

TEST(WorkingTable, EmailUniqueWithoutCase) {
    WorkingTable w;
    w.create();
    w.append("a@b.cd", "A");
    EXPECT_THROW(w.append("A@B.CD", "B"), EngineError);
    w.append(QString::fromUtf8("ä@b.cd"), "");
    EXPECT_THROW(w.append(QString::fromUtf8("Ä@B.cd"), ""), EngineError);
    EXPECT_EQ(w.recordCount(), 2);
}
