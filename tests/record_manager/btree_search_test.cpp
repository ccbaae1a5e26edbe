/*
 * Checks how index entries are ordered and where a search lands. The first tests compare record
 * numbers and raw entries directly; the later ones build trees through BtreeFixture and look at
 * the result, the record and the cursor. A search asks for a key and a record number together: an
 * equal key at or behind that place answers kOk, a greater key answers kPositionedOnGreater, and
 * running off the end answers kNotFound.
 */
#include <gtest/gtest.h>

#include "btree_fixture.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

TEST(BtreeOrder, RecordNumbersCompareSignedWithMinusOneLowest) {
    struct Case {
        uint32_t entry;
        uint32_t search;
        uint16_t expected;
    };
    // 0xFFFFFFFF is -1 when signed, yet it must sort below 0x80000000, the most negative value. A
    // plain signed comparison would fail the fifth and sixth cases.
    const Case cases[] = {
        {5, 5, kCompareEqual},
        {4, 5, kCompareLess},
        {6, 5, kCompareGreater},
        {0x80000000u, 1, kCompareLess},  // negative when compared signed
        {0xFFFFFFFFu, 0x80000000u, kCompareLess},
        {0x80000000u, 0xFFFFFFFFu, kCompareGreater},
        {0xFFFFFFFFu, 0xFFFFFFFFu, kCompareEqual},
        {0, 0xFFFFFFFFu, kCompareGreater},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareRecordNumbers(c.entry, c.search), c.expected)
            << c.entry << " " << c.search;
    }
}

TEST(BtreeOrder, AbsentEntriesAndKeylessEntriesSortFirst) {
    ScratchContext context(2);
    uint8_t absent[8] = {};
    uint8_t keyless[8];
    buildSearchEntry(keyless, nullptr, 1);
    const Bytes key = TestKey::integer(3).packed();
    uint8_t keyed[32];
    buildSearchEntry(keyed, key.data(), 1);
    uint16_t tie = 9;
    EXPECT_EQ(compareEntryKey(absent, absent, &tie, context.get()), kCompareEqual);
    EXPECT_EQ(compareEntryKey(absent, keyless, &tie, context.get()), kCompareLess);
    EXPECT_EQ(compareEntryKey(keyless, absent, &tie, context.get()), kCompareGreater);
    EXPECT_EQ(compareEntryKey(keyless, keyed, &tie, context.get()), kCompareLess);
    EXPECT_EQ(compareEntryKey(keyed, keyless, &tie, context.get()), kCompareGreater);
    // The same entry stands on both sides, so the record numbers agree as well as the keys, and
    // the tie reports equality too.
    EXPECT_EQ(compareEntryKey(keyed, keyed, &tie, context.get()), kCompareEqual);
    EXPECT_EQ(tie, kCompareEqual);
    // A key with more segments follows one that agrees with it and ends earlier.
    const Bytes longer = TestKey::pair(3, "a").packed();
    uint8_t pair[32];
    // Record number 0 is below the 1 in keyed, so an answer of greater can only come from the
    // extra segment.
    buildSearchEntry(pair, longer.data(), 0);
    EXPECT_EQ(compareEntryKey(pair, keyed, &tie, context.get()), kCompareGreater);
}

// An index of many entries over several leaves, keys 10, 20, ... with two records each.
class BtreeSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counting is switched on before the first insert, because the tests below compare logical
        // positions.
        t_.setCounted(kIndex, true);
        // Key 10 * k holds records 100 + k and 200 + k at logical positions 2k - 1 and 2k. Key 50,
        // for example, has records 105 and 205 at positions 9 and 10.
        for (int32_t k = 1; k <= 400; ++k) {
            ASSERT_EQ(t_.insert(kIndex, TestKey::integer(10 * k), 100 + k), kOk);
            ASSERT_EQ(t_.insert(kIndex, TestKey::integer(10 * k), 200 + k), kOk);
        }
        ASSERT_GE(t_.height(kIndex), 2);
    }
    BtreeFixture t_{8};
};

TEST_F(BtreeSearchTest, AnEqualKeyWithASmallerRecordNumberLandsOnItsFirstEntry) {
    // Record 1 sorts before 105, so the search stops at the key's first entry. The key is equal,
    // which gives kOk; only the tie tells that the record number found is greater.
    Found found = t_.search(kIndex, TestKey::integer(50), 1);
    EXPECT_EQ(found.result, kOk);
    EXPECT_EQ(found.tie, kCompareGreater);
    EXPECT_EQ(found.record, 105u);
    // As -1 is the lowest record number, this finds the first entry of a key without knowing its
    // records.
    found = t_.search(kIndex, TestKey::integer(50), 0xFFFFFFFFu);
    EXPECT_EQ(found.result, kOk);
    EXPECT_EQ(found.record, 105u);
    found = t_.search(kIndex, TestKey::integer(50), 205);
    EXPECT_EQ(found.result, kOk);
    EXPECT_EQ(found.tie, kCompareEqual);
    EXPECT_EQ(found.record, 205u);
}

TEST_F(BtreeSearchTest, TheGreatestRecordNumberLandsBehindEveryEntryOfTheKey) {
    // 0x7FFFFFFF is the greatest signed number and sorts behind 205, so the next entry is the
    // first one of key 60.
    const Found found = t_.search(kIndex, TestKey::integer(50), 0x7FFFFFFFu);
    EXPECT_EQ(found.result, kPositionedOnGreater);
    EXPECT_EQ(found.key, TestKey::integer(60).packed());
    EXPECT_EQ(found.record, 106u);
}

TEST_F(BtreeSearchTest, AKeyBetweenALeafsLastAndItsSeparatorMovesToTheNextLeaf) {
    // Every key of the index is searched for just above itself: at a leaf's end the search
    // must move on to the next leaf's first entry, with that entry's logical number.
    for (int32_t k = 1; k < 400; ++k) {
        // With k = 4 the search is for 45 and must land on key 50: record 105 at position 9.
        const Found found = t_.search(kIndex, TestKey::integer(10 * k + 5), 0);
        ASSERT_EQ(found.result, kPositionedOnGreater) << k;
        ASSERT_EQ(found.record, static_cast<uint32_t>(101 + k)) << k;
        ASSERT_EQ(getCursorPosition(t_.file(), kIndex), 2 * k + 1) << k;
    }
    // 4000 is the last key, so nothing follows 4005, while 0 sorts before every key and lands on
    // the first entry.
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(4005), 0).result, kNotFound);
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(0), 0).record, 101u);
}

TEST(BtreeSearch, AnEmptyIndexAnswersNotFoundEverywhere) {
    BtreeFixture t;
    EXPECT_EQ(t.search(kIndex, TestKey::integer(1), 1).result, kNotFound);
    for (StepDirection d : {kStepFirst, kStepLast, kStepNext, kStepPrevious}) {
        EXPECT_EQ(t.step(kIndex, d).result, kNotFound) << d;
    }
    t.setCounted(kIndex, true);
    EXPECT_EQ(t.logical(kIndex, 1).result, kNotFound);
    // An index whose only entry was deleted: an empty root leaf.
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1), kOk);
    ASSERT_EQ(t.erase(kIndex, TestKey::integer(1), 1), kOk);
    EXPECT_EQ(t.search(kIndex, TestKey::integer(1), 1).result, kNotFound);
    EXPECT_EQ(t.step(kIndex, kStepFirst).result, kNotFound);
    EXPECT_EQ(t.step(kIndex, kStepLast).result, kNotFound);
}

TEST(BtreeSearch, SearchWithoutDataSpecStillReportsTheFullLength) {
    BtreeFixture t;
    // The data is longer than a 1024-byte node, so the length reported below cannot be just the
    // part held in one leaf.
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1, patternData(1, 3000)), kOk);
    const auto rows = TestKey::integer(1).rows();
    uint16_t tie = 0;
    EXPECT_EQ(searchAndRead(t.file(), kIndex, rows.data(), 1, nullptr, &tie, t.context(),
                            t.context()->entryScratch1),
              kOk);
    EXPECT_EQ(t.file()->lastDataDelivered, 0);
    EXPECT_EQ(t.file()->lastDataLength, 3000);
    EXPECT_EQ(t.file()->lastRecordFound, 1);
}

TEST(BtreeSearch, ANodeOfAnotherIndexOrBeyondTheHighWaterMarkIsCorrupt) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1), kOk);
    Node node{};
    EXPECT_EQ(readTreeNode(t.file(), kIndex, t.root(kIndex), &node, t.context()), kOk);
    // The node itself is sound, but its header names kIndex, so reading it for another index is
    // refused.
    EXPECT_EQ(readTreeNode(t.file(), kIndex + 1, t.root(kIndex), &node, t.context()),
              kCorruptedNode);
    // Node numbers run from 0 to highWater - 1, which makes the mark itself the first number out
    // of range.
    EXPECT_EQ(readTreeNode(t.file(), kIndex, t.file()->highWater, &node, t.context()),
              kCorruptedNode);
    EXPECT_EQ(readTreeNode(t.file(), kIndex, -1, &node, t.context()), kCorruptedNode);
}

}  // namespace
}  // namespace quor_test
