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

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kOther = 10;

TEST(BtreeInsertRules, DuplicatesNeedDifferentRecordNumbers) {
    BtreeFixture t;
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 1, {}, 'D'), kOk);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 2, {}, 'D'), kOk);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 2, {}, 'D'), kDuplicateKey);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 3, {}, 'U'), kDuplicateKey);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(6), 3, {}, 'U'), kOk);
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeInsertRules, AUniqueIndexSeesAnEqualKeyAtTheStartOfTheNextLeaf) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 400; ++k)
        ASSERT_EQ(t.insert(kOther, TestKey::integer(k), k, {}, 'U'), kOk);
    // Every key refused again, whichever leaf it starts, and with record numbers on both
    // sides of it; also those that are negative when compared signed.
    for (int32_t k = 1; k <= 400; ++k) {
        for (uint32_t record : {0u, 1u, 999u, 0x80000001u, 0xFFFFFFFEu}) {
            ASSERT_EQ(t.insert(kOther, TestKey::integer(k), record, {}, 'U'), kDuplicateKey)
                << k << " " << record;
        }
    }
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeInsertRules, NegativeRecordNumbersDoNotEscapeTheUniqueTest) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kOther, TestKey::integer(7), 0x80000005u, {}, 'U'), kOk);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(7), 9, {}, 'U'), kDuplicateKey);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(7), 0x80000001u, {}, 'U'), kDuplicateKey);
}

TEST(BtreeInsertRules, AReplacementKeepsOneEntryAndFreesTheOldChain) {
    BtreeFixture t;
    ASSERT_EQ(t.replace(kOther, TestKey::integer(1), 1, patternData(1, 5000)), kOk);
    const int32_t highWater = t.file()->highWater;
    ASSERT_EQ(t.replace(kOther, TestKey::integer(1), 1, patternData(2, 100)), kOk);
    EXPECT_EQ(t.search(kOther, TestKey::integer(1), 1).data, patternData(2, 100));
    EXPECT_EQ(t.step(kOther, kStepNext).result, kNotFound);
    EXPECT_EQ(t.check(), "");  // every block of the old chain is on a free list
    ASSERT_EQ(t.replace(kOther, TestKey::integer(1), 1, patternData(3, 5000)), kOk);
    EXPECT_EQ(t.file()->highWater, highWater);
    EXPECT_EQ(t.search(kOther, TestKey::integer(1), 1).data, patternData(3, 5000));
}

TEST(BtreeInsertRules, AscendingFillsLeaveFullLeavesRandomOrderAboutHalf) {
    auto fill = [](const std::vector<int32_t>& keys) {
        BtreeFixture t;
        for (int32_t k : keys) EXPECT_EQ(t.insert(kOther, TestKey::integer(k), k), kOk);
        EXPECT_EQ(t.check(), "");
        Node node{};
        EXPECT_EQ(readTreeNode(t.file(), kOther, t.root(kOther), &node, t.context()), kOk);
        while (node.header.level > 0) {
            EXPECT_EQ(readTreeNode(t.file(), kOther, node.header.firstChild, &node, t.context()),
                      kOk);
        }
        int64_t used = 0;
        int32_t leaves = 0;
        for (;;) {
            if (node.header.next == kNoNode) break;  // the last leaf is not full yet
            used += node.header.usedBytes;
            ++leaves;
            EXPECT_EQ(readTreeNode(t.file(), kOther, node.header.next, &node, t.context()), kOk);
        }
        return leaves > 0 ? static_cast<double>(used) / leaves : 0.0;
    };
    std::vector<int32_t> keys;
    for (int32_t k = 1; k <= 3000; ++k) keys.push_back(k);
    EXPECT_GT(fill(keys), 998 - 15);  // entries of 15 bytes
    std::vector<int32_t> shuffled = keys;
    uint32_t x = 7;
    for (size_t i = shuffled.size() - 1; i > 0; --i) {
        x = x * 1103515245u + 12345u;
        std::swap(shuffled[i], shuffled[(x >> 8) % (i + 1)]);
    }
    const double random = fill(shuffled);
    EXPECT_GT(random, 998 * 0.5);
    EXPECT_LT(random, 998 * 0.85);
    std::vector<int32_t> descending(keys.rbegin(), keys.rend());
    EXPECT_GT(fill(descending), 998 * 0.4);
}

// Every lock of an insert that writes an overflow chain and splits, failed in turn: the insert
// either fails or its entry is there with its data, beside all the others.
TEST(BtreeInsertRules, AnInsertWhoseLockFailsNeverAnswersSuccessWithoutItsEntry) {
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        BtreeFixture t(4);
        ASSERT_NO_FATAL_FAILURE(t.fillMixed(kOther, 60));
        bool struck = false;
        const StatusCode got = t.withNthLockFailing(
            nth, [&] { return t.insert(kOther, TestKey::integer(61), 99, patternData(99, 2500)); },
            &struck);
        if (!struck) {
            EXPECT_EQ(got, kOk);  // no lock failed: the insert ran whole
            break;
        }
        if (got != kOk) {
            EXPECT_LT(got, 0);
            continue;
        }
        EXPECT_EQ(t.search(kOther, TestKey::integer(61), 99).data, patternData(99, 2500));
        for (int32_t k = 1; k <= 60; ++k)
            EXPECT_EQ(t.search(kOther, TestKey::integer(2 * k), k).result, kOk) << k;
        EXPECT_EQ(t.logical(kOther, 61).result, kOk);
        EXPECT_EQ(t.checkTrees(), "");
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace quor_test
