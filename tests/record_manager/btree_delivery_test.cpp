/*
 * Reads entry data back through searches and checks that the bytes arrive whole and in order,
 * wherever they are stored. Data can lie in one leaf, in pieces across two leaves, and in a chain
 * of extents and single nodes. The caller gives a buffer capacity or asks for a global memory
 * block, which it then has to free.
 */
#include <gtest/gtest.h>

#include "btree_fixture.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "platform.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

TEST(BtreeDelivery, ShortBuffersGetExactlyTheirCapacityAcrossPiecesAndExtents) {
    BtreeFixture t;
    // 103 x 998 + 5 bytes: 5 in the node, one 100-node extent, one single node of 420.
    const Bytes data = patternData(7, 103 * 998 + 5);
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 7, data), kOk);
    // The capacities sit on the seams: 5 ends the part in the leaf and 6 takes the first byte of
    // the chain. 102,379 is 5 + 102,374 and ends the extent, 102,380 takes one byte of the single
    // node, and 102,799 is everything.
    for (int32_t capacity : {0, 1, 5, 6, 998, 102374, 102379, 102380, 102794, 102799}) {
        const Found found = t.search(kIndex, TestKey::integer(1), 7, capacity);
        ASSERT_EQ(found.result, kOk);
        const size_t n = std::min<size_t>(capacity, data.size());
        EXPECT_EQ(found.data, Bytes(data.begin(), data.begin() + n)) << capacity;
        // The full length is reported even when the buffer took less, so a caller can tell that
        // data was cut.
        EXPECT_EQ(found.fullLength, static_cast<int32_t>(data.size()));
    }
    EXPECT_EQ(t.search(kIndex, TestKey::integer(1), 7).data, data);
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeDelivery, AnEntryCutAcrossTwoLeavesDeliversBothPiecesThenItsChain) {
    BtreeFixture t;
    t.fillWithCutEntries(kIndex, 12);
    ASSERT_EQ(t.check(), "");
    EXPECT_NE(t.findEntryCutAcrossLeaves(kIndex, 12).record, 0u);
    for (uint32_t r = 1; r <= 12; ++r) {
        const Found found = t.search(kIndex, TestKey::integer(static_cast<int32_t>(r)), r);
        EXPECT_EQ(found.data, patternData(r, 1500)) << r;
        // With 998 of the 1,500 bytes in the chain, 502 lie in the leaves, so 700 bytes cover both
        // pieces and 198 bytes of the chain.
        const Found part = t.search(kIndex, TestKey::integer(static_cast<int32_t>(r)), r, 700);
        EXPECT_EQ(part.data, Bytes(found.data.begin(), found.data.begin() + 700)) << r;
    }
}

TEST(BtreeDelivery, PointerAndHandleBlocksHoldTheWholeData) {
    BtreeFixture t;
    const Bytes data = patternData(3, 2994);
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 3, data), kOk);
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(2), 4), kOk);
    const auto rows = TestKey::integer(1).rows();
    uint16_t tie = 0;
    DataSpec spec;
    spec.kind = kDataIntoHandle;
    ASSERT_EQ(searchAndRead(t.file(), kIndex, rows.data(), 3, &spec, &tie, t.context(),
                            t.context()->entryScratch1),
              kOk);
    ASSERT_NE(spec.address, nullptr);
    EXPECT_EQ(spec.length, 2994);
    // A handle is not an address: it must be locked before the bytes can be read, and unlocked
    // before it is freed.
    const auto* bytes = static_cast<const uint8_t*>(lockGlobalHandle(spec.address));
    EXPECT_EQ(Bytes(bytes, bytes + 2994), data);
    unlockGlobalHandle(spec.address);
    freeGlobalHandle(spec.address);
    // An entry without data comes in a block of one byte, reported as none.
    const auto rows2 = TestKey::integer(2).rows();
    spec = DataSpec{};
    spec.kind = kDataIntoPointer;
    ASSERT_EQ(searchAndRead(t.file(), kIndex, rows2.data(), 4, &spec, &tie, t.context(),
                            t.context()->entryScratch1),
              kOk);
    EXPECT_NE(spec.address, nullptr);
    EXPECT_EQ(spec.length, 0);
    // The block exists even with a length of 0, so it has to be freed all the same.
    freeGlobalPtr(spec.address);
    EXPECT_TRUE(t.boxes().boxes().empty());
}

}  // namespace
}  // namespace quor_test
