/*
 * Checks how data too long for a tree node is stored as a chain of overflow blocks, read back, and
 * released to the free lists. Each test writes a chain through a fresh BtreeFixture and finds its
 * first block in the context's lastOverflowStart, which has to be read before another write
 * replaces it. Block headers are then read from the file to verify the links and sizes. The last
 * tests damage a chain or name a wrong node, and expect the free lists to stay as they were.
 */
#include "overflow.h"

#include <gtest/gtest.h>

#include "btree_fixture.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

// size counts the whole block with its 26-byte header, so used is at most size - 26.
struct Block {
    int32_t size;
    int32_t used;
};

// The blocks of the chain from first on, as their headers on disk say.
std::vector<Block> chainOf(BtreeFixture& t, int32_t first, uint32_t owner) {
    std::vector<Block> blocks;
    int32_t previous = kNoNode;
    // The cap of 400 blocks ends the walk even when the links form a loop.
    for (int32_t block = first; block != kNoNode && blocks.size() < 400;) {
        NodeHeader header{};
        EXPECT_EQ(readBlockHeader(t.file(), block, &header, t.context()->blockBuffer), kOk);
        EXPECT_EQ(header.level, kOverflowLevel);
        EXPECT_EQ(header.indexNumber, kIndex);
        // An overflow block has no child; its firstChild field carries the number of the owning
        // record.
        EXPECT_EQ(header.firstChild, static_cast<int32_t>(owner));
        EXPECT_EQ(header.previous, previous);
        blocks.push_back({header.blockSize, header.usedBytes});
        previous = block;
        block = header.next;
    }
    return blocks;
}

TEST(Overflow, ChainsTakeTheLargestExtentsFirstThenSingleNodes) {
    struct Case {
        int32_t bytes;
        std::vector<Block> blocks;
    };
    // An extent is taken only when the data fills it. 1996 bytes are short of the 2022 that two
    // nodes hold, so they go into two single nodes, while 2994 fill a 2-node extent and leave 972
    // for a single node.
    const std::vector<Case> cases = {
        {998, {{1024, 998}}},
        {1996, {{1024, 998}, {1024, 998}}},
        {2994, {{2048, 2022}, {1024, 972}}},
        {103 * 998, {{102400, 102374}, {1024, 420}}},
        {5094 + 2022 + 998, {{5120, 5094}, {2048, 2022}, {1024, 998}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        BtreeFixture t;
        const Bytes data = patternData(1, c.bytes);
        ASSERT_EQ(writeOverflow(t.file(), data.data(), c.bytes, kIndex, 42, t.context()), kOk);
        const std::vector<Block> blocks = chainOf(t, t.context()->lastOverflowStart, 42);
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].size, c.blocks[i].size) << i;
            EXPECT_EQ(blocks[i].used, c.blocks[i].used) << i;
        }
        Bytes back(static_cast<size_t>(c.bytes));
        int32_t read = 0;
        ASSERT_EQ(readOverflow(t.file(), back.data(), c.bytes, c.bytes, &read,
                               t.context()->lastOverflowStart, t.context()),
                  kOk);
        EXPECT_EQ(read, c.bytes);
        EXPECT_EQ(back, data);
        // With empty free lists another such chain needs all its nodes from the file.
        int32_t nodes = 0;
        for (const Block& b : c.blocks) nodes += b.size / 1024;
        EXPECT_EQ(countNewNodes(t.file(), c.bytes), nodes);
    }
}

TEST(Overflow, NodesNeededCountWhatTheFreeListsDoNotHold) {
    BtreeFixture t;
    const Bytes data = patternData(1, 2994);
    ASSERT_EQ(writeOverflow(t.file(), data.data(), 2994, kIndex, 1, t.context()), kOk);
    EXPECT_EQ(countNewNodes(t.file(), 2994), 3);
    ASSERT_EQ(freeOverflow(t.file(), t.context()->lastOverflowStart, t.context()), kOk);
    EXPECT_EQ(t.file()->freeLists[kSingleNodeList].count, 1);
    EXPECT_EQ(t.file()->freeLists[1].count, 1);
    EXPECT_EQ(countNewNodes(t.file(), 2994), 0);
    // 1996 bytes need two single nodes and one is free. The free 2-node extent is not split to
    // supply the other.
    EXPECT_EQ(countNewNodes(t.file(), 1996), 1);
    // 5094 bytes fill one 5-node extent exactly, and the smaller free blocks cannot stand in for
    // any part of it.
    EXPECT_EQ(countNewNodes(t.file(), 5094), 5);
}

TEST(Overflow, ADamagedChainAnswersCorruptedDataAndFreesNothing) {
    BtreeFixture t;
    const Bytes data = patternData(1, 4 * 998);
    ASSERT_EQ(writeOverflow(t.file(), data.data(), 4 * 998, kIndex, 1, t.context()), kOk);
    const int32_t first = t.context()->lastOverflowStart;
    // 4 x 998 = one 2-node extent and two single nodes; make the last point back at the first.
    std::vector<int32_t> blocks;
    for (int32_t b = first; b != kNoNode;) {
        blocks.push_back(b);
        NodeHeader header{};
        ASSERT_EQ(readBlockHeader(t.file(), b, &header, t.context()->blockBuffer), kOk);
        b = header.next;
    }
    ASSERT_EQ(blocks.size(), 3u);
    t.reopen();
    // The next link sits 4 bytes into the node, after the 2-byte index number and the 2-byte
    // level. It is big-endian, so the patch places first in the lowest byte, which requires first
    // to be below 256.
    const int64_t next = 1024 + 1024 * int64_t{blocks.back()} + 4;
    t.scratch().patch(next, {0, 0, 0, static_cast<uint8_t>(first)});
    Bytes back(8000);
    int32_t read = 0;
    // Two rounds of the loop yield 2 * (2022 + 998 + 972) = 7984 bytes, exactly the 8 * 998
    // requested, so counting bytes alone would not reveal the damage.
    EXPECT_EQ(readOverflow(t.file(), back.data(), 8 * 998, 8000, &read, first, t.context()),
              kCorruptedData);
    const FreeList before = t.file()->freeLists[kSingleNodeList];
    // The bad link is in the last block, so the chain has to be checked to its end before the
    // first block is released; otherwise the counts below would change.
    EXPECT_EQ(freeOverflow(t.file(), first, t.context()), kCorruptedData);
    EXPECT_EQ(t.file()->freeLists[kSingleNodeList].count, before.count);
    EXPECT_EQ(t.file()->freeLists[kSingleNodeList].head, before.head);
    EXPECT_EQ(t.file()->freeLists[1].count, 0);
    // A chain that ends before its data does is corrupt as well.
    EXPECT_EQ(readOverflow(t.file(), back.data(), 5 * 998, 8000, &read, blocks[1], t.context()),
              kCorruptedData);
}

// The root leaf is a valid node but not at the overflow level, so freeing it as a chain must fail.
// The closing check confirms that the tree is still intact after both refusals.
TEST(Overflow, AChainNamingATreeNodeIsNeverFreed) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1), kOk);
    t.reopen();  // the root leaf on disk
    EXPECT_EQ(freeOverflow(t.file(), t.root(kIndex), t.context()), kCorruptedData);
    EXPECT_EQ(t.file()->freeLists[kSingleNodeList].count, 0);
    EXPECT_EQ(freeOverflow(t.file(), t.file()->highWater, t.context()), kCorruptedData);
    EXPECT_EQ(t.check(), "");
}

}  // namespace
}  // namespace quor_test
