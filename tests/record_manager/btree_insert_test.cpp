#include <gtest/gtest.h>

#include "btree_fixture.h"
#include "engine_context.h"
#include "free_lists.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

TEST(BtreeInsert, AnEmptyIndexGetsItsRootLeafFirst) {
    BtreeFixture t;
    EXPECT_EQ(t.root(kIndex), kNoNode);
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(5), 1), kOk);
    EXPECT_NE(t.root(kIndex), kNoNode);
    const Found found = t.search(kIndex, TestKey::integer(5), 1);
    EXPECT_EQ(found.result, kOk);
    EXPECT_EQ(found.tie, 0);
    EXPECT_EQ(found.record, 1u);
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeInsert, AscendingInsertsLeaveFullLeavesAndASoundTree) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 3000; ++k)
        ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk) << k;
    EXPECT_EQ(t.check(), "");
    EXPECT_GE(t.height(kIndex), 2);
    for (int32_t k = 1; k <= 3000; k += 97) {
        const Found found = t.search(kIndex, TestKey::integer(k), k);
        EXPECT_EQ(found.result, kOk);
        EXPECT_EQ(found.record, static_cast<uint32_t>(k));
    }
}

}  // namespace
}  // namespace quor_test
