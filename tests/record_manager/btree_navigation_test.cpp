#include <gtest/gtest.h>

#include "btree_fixture.h"
#include "index_cursor.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

// Keys 1 to 600 over several levels, each with its own record number.
class BtreeNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        t_.setCounted(kIndex, true);
        for (int32_t k = 600; k >= 1; --k) {
            ASSERT_EQ(t_.insert(kIndex, TestKey::integer(k), 1000 + k), kOk);
        }
        ASSERT_GE(t_.height(kIndex), 2);
        ASSERT_EQ(t_.check(), "");
    }
    BtreeFixture t_{10};
};

TEST_F(BtreeNavigationTest, NextWithoutACurrentEntryStartsAtTheFirstAndPreviousFindsNothing) {
    resetCursor(t_.file(), kIndex);
    EXPECT_EQ(t_.step(kIndex, kStepNext).record, 1001u);
    resetCursor(t_.file(), kIndex);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).result, kNotFound);
    EXPECT_EQ(t_.file()->lastRecordFound, -1);
}

TEST_F(BtreeNavigationTest, MovesRunBothWaysAndStopAtTheEnds) {
    EXPECT_EQ(t_.step(kIndex, kStepLast).record, 1600u);
    EXPECT_EQ(getCursorPosition(t_.file(), kIndex), 600);
    EXPECT_EQ(t_.step(kIndex, kStepNext).result, kNotFound);
    EXPECT_EQ(getCursorRecord(t_.file(), kIndex), -1);
    EXPECT_EQ(t_.step(kIndex, kStepFirst).record, 1001u);
    EXPECT_EQ(getCursorPosition(t_.file(), kIndex), 1);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).result, kNotFound);
    for (int32_t k = 1; k <= 600; ++k) {
        const Found found = t_.step(kIndex, k == 1 ? kStepFirst : kStepNext);
        ASSERT_EQ(found.record, static_cast<uint32_t>(1000 + k));
        // The cursor's position is the entry's logical number.
        ASSERT_EQ(getCursorPosition(t_.file(), kIndex), k);
    }
}

TEST_F(BtreeNavigationTest, NextAfterADeleteGivesTheEntryThatFollowedIt) {
    ASSERT_EQ(t_.search(kIndex, TestKey::integer(300), 1300).result, kOk);
    ASSERT_EQ(t_.erase(kIndex, TestKey::integer(300), 1300), kOk);
    EXPECT_EQ(t_.step(kIndex, kStepNext).record, 1301u);
    ASSERT_EQ(t_.erase(kIndex, TestKey::integer(301), 1301), kOk);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).record, 1299u);
}

TEST_F(BtreeNavigationTest, EmptyLeavesArePassedByMovesInBothDirections) {
    for (int32_t k = 100; k <= 400; ++k)
        ASSERT_EQ(t_.erase(kIndex, TestKey::integer(k), 1000 + k), kOk);
    ASSERT_EQ(t_.check(), "");
    ASSERT_EQ(t_.search(kIndex, TestKey::integer(99), 1099).result, kOk);
    EXPECT_EQ(t_.step(kIndex, kStepNext).record, 1401u);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).record, 1099u);
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(250), 0).record, 1401u);
}

TEST_F(BtreeNavigationTest, LogicalPositionsReachEveryEntryAndNothingBeyond) {
    EXPECT_EQ(t_.logical(kIndex, 0).result, kNotFound);
    EXPECT_EQ(t_.logical(kIndex, -5).result, kNotFound);
    EXPECT_EQ(t_.logical(kIndex, 601).result, kNotFound);
    for (int32_t n = 1; n <= 600; ++n) {
        const Found found = t_.logical(kIndex, n);
        ASSERT_EQ(found.result, kOk) << n;
        ASSERT_EQ(found.record, static_cast<uint32_t>(1000 + n)) << n;
    }
    for (int32_t k = 2; k <= 600; k += 2)
        ASSERT_EQ(t_.erase(kIndex, TestKey::integer(k), 1000 + k), kOk);
    EXPECT_EQ(t_.logical(kIndex, 301).result, kNotFound);
    for (int32_t n = 1; n <= 300; ++n) {
        ASSERT_EQ(t_.logical(kIndex, n).record, static_cast<uint32_t>(1000 + 2 * n - 1)) << n;
    }
}

TEST(BtreeNavigation, AnInvalidDirectionIsRefused) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1), kOk);
    DataSpec spec;
    EXPECT_EQ(stepIndex(t.file(), kIndex, &spec, 5, t.context()), kInvalidSequentialType);
    EXPECT_EQ(stepIndex(t.file(), kIndex, &spec, 0, t.context()), kInvalidSequentialType);
}

TEST(BtreeNavigation, WithoutKeptCursorsMovesFindTheirPlaceByKey) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 50; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    resetCursor(t.file(), kIndex);
    t.file()->options.option[kOptKeepCursors] = 0;
    // The cursor keeps nothing, so every next move starts over at the first entry.
    EXPECT_EQ(t.step(kIndex, kStepFirst).record, 1u);
    const Found next = t.step(kIndex, kStepNext);
    EXPECT_EQ(next.result, kOk);
    EXPECT_EQ(next.record, 1u);
}

}  // namespace
}  // namespace quor_test
