/*
 * Checks the cache's rules one at a time on a small list of slots: which slot a read or store
 * brings to the front, when a dirty node goes to disk, which sizes and node numbers are refused,
 * and what a store does to the bytes. Most tests put nodes in the file first, or fill a work node
 * and store it, then count the transfers of the calls under test and look at the slot order. Since
 * a store may stay in its slot, a test flushes before it compares bytes on disk, unless the node
 * is of a kind written at once. The last test builds a cache of its own to check creation and
 * failed allocation.
 */
#include "node_cache.h"

#include <gtest/gtest.h>

#include "node_cache_fixture.h"

namespace {

TEST_F(NodeCacheTest, ASecondReadOfOneNodeHitsTheCache) {
    writeNodes(2);
    // Created after the nodes are written, so set-up transfers are not counted. Both first reads
    // go to the file, which shows that writeNodes leaves neither node in a slot.
    FileIoCounter io;
    ASSERT_EQ(read(0), kOk);
    ASSERT_EQ(read(1), kOk);
    EXPECT_EQ(io.reads(), 2);
    Node node{};
    // Node 1 was at the head. The hit must move node 0 in front of it and cause no third read.
    ASSERT_EQ(readNode(file.get(), 0, &node, context.cache()), kOk);
    EXPECT_EQ(io.reads(), 2);
    EXPECT_EQ(nodesInOrder(context.cache()).front(), 0);
    // Node n is written with 10 + n used bytes and byte i set to n + i, which gives the 10 here
    // and the 3 in data[3].
    EXPECT_EQ(node.header.usedBytes, 10);
    EXPECT_EQ(node.header.indexNumber, 7);
    uint8_t* data = lockNodeData(&node);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[3], 3);
    unlockNodeData(&node);
}

// The B-tree's mark of checked entries lives in the slot at the head, stays while the node is
// only read, and goes with every store of the node and every reuse of its slot.
TEST_F(NodeCacheTest, AStoreOrAReloadClearsTheCheckMark) {
    writeNodes(6);
    NodeCache* cache = context.cache();
    const EntriesCheckMark mark{1, 1, 0, 4096};
    ASSERT_EQ(read(0), kOk);
    CachedNode(file.get(), 0, cache).setCheckMark(mark);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 1);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().maxOverflowBytes, 4096);
    // Asking for a node that is not at the head gives an unmarked answer; it must not pass on the
    // mark that belongs to node 0.
    EXPECT_EQ(CachedNode(file.get(), 1, cache).checkMark().valid, 0);  // the head holds node 0

    ASSERT_EQ(read(1), kOk);
    CachedNode(file.get(), 0, cache).setCheckMark(EntriesCheckMark{});  // not the head: no effect
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);
    ASSERT_EQ(read(0), kOk);
    // The mark is kept in the slot, so it outlasts a time away from the head and counts again once
    // node 0 is back there.
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 1);
    EXPECT_EQ((nodesInOrder(cache)[0]), 0);

    Node node{};
    ASSERT_EQ(readNode(file.get(), 0, &node, cache), kOk);
    // The node goes back unchanged and still loses its mark: a store does not compare bytes, so
    // any store has to count as a change.
    ASSERT_EQ(writeNode(file.get(), 0, &node, cache), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);

    CachedNode(file.get(), 0, cache).setCheckMark(mark);
    NodeHeader header = node.header;
    // A store of the header alone must clear the mark too, since it can change the used bytes the
    // checked entries depend on.
    ASSERT_EQ(writeNodeHeader(file.get(), 0, header, cache), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);

    CachedNode(file.get(), 0, cache).setCheckMark(mark);
    for (int32_t n = 1; n <= 4; ++n) ASSERT_EQ(read(n), kOk);  // four slots: node 0 is gone
    ASSERT_EQ(read(0), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);

    CachedNode(file.get(), 0, cache).setCheckMark(mark);
    dropFileNodes(file.get(), cache);
    // The reload may get the very slot that held the mark, so freeing or loading a slot has to
    // clear it.
    ASSERT_EQ(read(0), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);
}

TEST_F(NodeCacheTest, AMissReusesTheLeastRecentlyUsedSlot) {
    writeNodes(6);
    FileIoCounter io;
    for (int32_t n : {0, 1, 2, 3}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{3, 2, 1, 0}));
    // The hit moves node 0 from last place to first, so node 4 takes the slot of node 1 instead.
    // Reading node 1 again then costs a second file read and pushes out node 2.
    ASSERT_EQ(read(0), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{0, 3, 2, 1}));
    ASSERT_EQ(read(4), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{4, 0, 3, 2}));
    EXPECT_EQ(io.reads(), 5);
    ASSERT_EQ(read(1), kOk);
    EXPECT_EQ(io.nodeReads(1), 2);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{1, 4, 0, 3}));
    // The reused slots were clean, and a clean slot is given up without a write.
    EXPECT_EQ(io.writes(), 0);
}

TEST_F(NodeCacheTest, AReusedDirtySlotIsWrittenBackOnceBeforeTheRead) {
    writeNodes(5);
    fillNode(&context.get()->workNode2, 0, 50, 0x40);
    // Leaves node 0 dirty in the cache. Nodes 1 to 3 take the other three slots, so the read of
    // node 4 is the first that needs this one.
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    FileIoCounter io;
    for (int32_t n : {1, 2, 3}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(io.writes(), 0);
    ASSERT_EQ(read(4), kOk);
    ASSERT_EQ(io.writes(), 1);
    EXPECT_EQ(io.nodeWrites(0), 1);
    ASSERT_EQ(io.transfers().size(), 5u);
    // Transfers 0 to 2 are the reads of nodes 1 to 3, number 3 writes node 0 and number 4 reads
    // node 4. The write must come first because the read overwrites the same image.
    EXPECT_EQ(io.transfers()[3].kind, FileIoKind::kWrite);
    EXPECT_EQ(io.transfers()[4].offset, nodeOffset(4));
    const std::vector<uint8_t> disk = nodeBytesOnDisk(file, 0);
    ASSERT_EQ(disk.size(), 1024u);
    EXPECT_EQ(getLong(disk.data() + 14, 1), 50);
    // Data byte 49 is the last of the 50 used bytes: 0x40 + 49 = 0x71.
    EXPECT_EQ(disk[26 + 49], static_cast<uint8_t>(0x40 + 49));
}

// Slots are keyed by file handle and node number together. With the number alone the second store
// would replace the first, and both reads would give 30.
TEST_F(NodeCacheTest, TwoFilesKeepTheirOwnNodeOfTheSameNumber) {
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    fillNode(&context.get()->workNode2, 0, 20, 1);
    ASSERT_EQ(writeNode(file.get(), 5, &context.get()->workNode2, context.cache()), kOk);
    fillNode(&context.get()->workNode2, 0, 30, 2);
    ASSERT_EQ(writeNode(other.get(), 5, &context.get()->workNode2, context.cache()), kOk);
    FileIoCounter io;
    NodeHeader mine{}, theirs{};
    ASSERT_EQ(readNodeHeader(file.get(), 5, &mine, context.cache()), kOk);
    ASSERT_EQ(readNodeHeader(other.get(), 5, &theirs, context.cache()), kOk);
    EXPECT_EQ(mine.usedBytes, 20);
    EXPECT_EQ(theirs.usedBytes, 30);
    // Both nodes are still in their slots, so neither header read reaches a file.
    EXPECT_EQ(io.reads(), 0);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(io.writesOf(file->identity.handle), 1);
    EXPECT_EQ(io.writesOf(other->identity.handle), 0);
    // The flush wrote only the first file's node. The other one is still dirty, and the drop
    // discards it without a write.
    dropFileNodes(other.get(), context.cache());
}

struct WriteRule {
    const char* name;
    int16_t level;
    int option;  // -1: defaults
    bool atOnce;
};

// Each option covers only its own kind of node, leaves at level 0 or internal nodes above it, and
// an overflow node is written at once with no option set. The rows pair each option with the kind
// it must not affect as well.
TEST_F(NodeCacheTest, TheOptionsAndTheLevelDecideWhenANodeIsWritten) {
    const WriteRule rules[] = {
        {"leaf, defaults", 0, -1, false},
        {"leaf, option 0", 0, kOptWriteLeavesAtOnce, true},
        {"leaf, option 1", 0, kOptWriteInternalAtOnce, false},
        {"internal, defaults", 2, -1, false},
        {"internal, option 1", 1, kOptWriteInternalAtOnce, true},
        {"internal, option 0", 1, kOptWriteLeavesAtOnce, false},
        {"overflow, defaults", kOverflowLevel, -1, true},
    };
    int32_t node = 0;
    for (const WriteRule& rule : rules) {
        SCOPED_TRACE(rule.name);
        // Both options are cleared for each row, because the file keeps its options and a row
        // would otherwise inherit those of the row before.
        file->options.option[kOptWriteLeavesAtOnce] = 0;
        file->options.option[kOptWriteInternalAtOnce] = 0;
        if (rule.option >= 0) file->options.option[rule.option] = 1;
        fillNode(&context.get()->workNode2, rule.level, 12, 9);
        FileIoCounter io;
        ASSERT_EQ(writeNode(file.get(), node, &context.get()->workNode2, context.cache()), kOk);
        EXPECT_EQ(io.nodeWrites(node), rule.atOnce ? 1 : 0);
        EXPECT_EQ(slotsInOrder(context.cache()).front().dirty, !rule.atOnce);
        ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
        // One write in total either way: a node written at once is clean and the flush skips it,
        // while a delayed one is written by the flush.
        EXPECT_EQ(io.nodeWrites(node), 1);
        ++node;
    }
}

TEST_F(NodeCacheTest, TheLoadRuleAcceptsUsedUpToTheBlockSizeAndFreesTheSlotOtherwise) {
    struct Case {
        int32_t used;
        int32_t blockSize;
        StatusCode expected;
    };
    // The limit is the block size itself: 1024 used of 1024 loads and 1025 does not. 999 also
    // loads, although a tree node may hold only 998, because that narrower check is separate.
    const Case cases[] = {
        {999, 1024, kOk},           {1024, 1024, kOk}, {1025, 1024, kCorruptedNode},
        {-1, 1024, kCorruptedNode}, {0, 0, kOk},       {5, 4, kCorruptedNode},
    };
    writeNodes(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        // Eight bytes cover two neighbouring fields, used bytes at offset 14 and block size at
        // offset 18; the rest of the header stays valid.
        std::vector<uint8_t> header(8);
        putLong(header.data(), c.used, 1);
        putLong(header.data() + 4, c.blockSize, 1);
        file.patch(nodeOffset(0) + 14, header);
        EXPECT_EQ(read(0), c.expected);
        EXPECT_EQ(cached(context.cache(), file.get(), 0), c.expected == kOk);
        // Frees the slot of an accepted case, so that the next case is loaded from its own patch
        // and not served from the cache.
        dropFileNodes(file.get(), context.cache());
    }
}

TEST_F(NodeCacheTest, ATreeNodeMustBeOneNodeWithAtMost998UsedBytes) {
    NodeHeader h{};
    h.level = 0;
    h.blockSize = 1024;
    // 998 data bytes and the 26 header bytes fill one node of 1024.
    h.usedBytes = 998;
    EXPECT_EQ(checkTreeNode(h), kOk);
    h.usedBytes = 999;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    h.usedBytes = 10;
    // The used count is fine here, so the refusal comes from the block size alone. Level 3 gives
    // the same result: the rule is not just for leaves.
    h.blockSize = 2048;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    h.level = 3;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    h.usedBytes = -1;
    h.blockSize = 1024;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    // An overflow node may span several nodes, here 10240 bytes or ten of them, so the tree limits
    // do not apply to it.
    h.level = kOverflowLevel;
    h.usedBytes = 5000;
    h.blockSize = 10240;
    EXPECT_EQ(checkTreeNode(h), kOk);
}

TEST_F(NodeCacheTest, ANodeIsStoredWithZerosBehindItsUsedBytes) {
    // Fills the whole data area first, so that bytes left over from this store would show up
    // behind the shorter one that follows.
    fillNode(&context.get()->workNode2, 0, 998, 0xAB);
    ASSERT_EQ(writeNode(file.get(), 2, &context.get()->workNode2, context.cache()), kOk);
    fillNode(&context.get()->workNode2, 0, 100, 0x11);
    ASSERT_EQ(writeNode(file.get(), 2, &context.get()->workNode2, context.cache()), kOk);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    const std::vector<uint8_t> disk = nodeBytesOnDisk(file, 2);
    ASSERT_EQ(disk.size(), 1024u);
    EXPECT_EQ(disk[26 + 99], static_cast<uint8_t>(0x11 + 99));
    // Byte 126 is the first behind the 100 used ones. From there to the end of the node every byte
    // must be zero, not a remainder of the first image.
    for (size_t i = 26 + 100; i < 1024; ++i) ASSERT_EQ(disk[i], 0) << i;
    EXPECT_EQ(getLong(disk.data() + 18, 1), 1024);
}

TEST_F(NodeCacheTest, WriteNodeRefusesMoreThan998UsedBytes) {
    Node* wide = &context.get()->workNode1;
    fillNode(wide, 0, 998, 1);
    // Only the header count is changed, to one above the limit. The refusal must come before a
    // slot is taken, so afterwards the node is not cached and no write has happened.
    wide->header.usedBytes = 999;
    FileIoCounter io;
    EXPECT_EQ(writeNode(file.get(), 0, wide, context.cache()), kCorruptedNode);
    wide->header.usedBytes = -3;
    EXPECT_EQ(writeNode(file.get(), 0, wide, context.cache()), kCorruptedNode);
    EXPECT_FALSE(cached(context.cache(), file.get(), 0));
    EXPECT_EQ(io.writes(), 0);
}

TEST_F(NodeCacheTest, ABadNodeNumberNeverReachesTheFile) {
    // Node n starts at (n + 1) × 1024. Node 2097151 would start exactly at 2 GiB; 4194303 would
    // start at 4 GiB, which is 0 in 32 bits, and -1 gives 0 directly, so both would land on the
    // start of the file.
    const int32_t bad[] = {-1, -2, INT32_MIN, INT32_MAX, 2097151, 4194303, 4194302};
    const std::vector<uint8_t> before = file.bytes();
    for (int32_t n : bad) {
        SCOPED_TRACE(n);
        FileIoCounter io;
        EXPECT_LT(nodeOffset(n), 0);
        // A valid node, so that the number is the only reason for the store to be refused.
        fillNode(&context.get()->workNode2, 0, 40, 3);
        EXPECT_EQ(read(n), kDiskErrorReadingNode);
        NodeHeader h{};
        EXPECT_EQ(readNodeHeader(file.get(), n, &h, context.cache()), kDiskErrorReadingNode);
        EXPECT_EQ(writeNode(file.get(), n, &context.get()->workNode2, context.cache()),
                  kDiskErrorWritingNode);
        EXPECT_EQ(writeNodeHeader(file.get(), n, h, context.cache()), kDiskErrorWritingNode);
        EXPECT_EQ(writeBlockHeader(file.get(), n, h, context.get()->blockBuffer),
                  kDiskErrorWritingNode);
        EXPECT_EQ(readBlockHeader(file.get(), n, &h, context.get()->blockBuffer),
                  kDiskErrorReadingNode);
        EXPECT_EQ(io.transfers().size(), 0u);
        EXPECT_FALSE(cached(context.cache(), file.get(), n));
    }
    // If a refused store had left a dirty slot behind, this flush would try to write it. The file
    // must be byte for byte what it was before the loop.
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(file.bytes(), before);
    // The last node that lies wholly below 2 GiB has an offset.
    EXPECT_EQ(nodeOffset(2097150), (int64_t{1} << 31) - 1024);
}

TEST_F(NodeCacheTest, AWorkNodeReadIsACopyThatOnlyWriteNodeBringsBack) {
    writeNodes(5);
    Node* work = &context.get()->workNode3;
    GlobalHandle own = work->buffer;
    ASSERT_EQ(readIntoWorkNode(file.get(), 2, work, context.cache()), kOk);
    // The read copies into the work node's own buffer and does not point the node at the slot, so
    // the edit below can't reach the cached image.
    EXPECT_EQ(work->buffer, own);
    EXPECT_EQ(work->header.usedBytes, 12);
    uint8_t* data = lockNodeData(work);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 2);
    data[0] = 0xEE;
    unlockNodeData(work);
    Node shared{};
    ASSERT_EQ(readNode(file.get(), 2, &shared, context.cache()), kOk);
    EXPECT_NE(shared.buffer, own);
    uint8_t* image = lockNodeData(&shared);
    EXPECT_EQ(image[0], 2);
    unlockNodeData(&shared);
    // Later reads reuse the slot; the work node keeps its bytes.
    for (int32_t n : {0, 1, 3, 4}) ASSERT_EQ(read(n), kOk);
    EXPECT_FALSE(cached(context.cache(), file.get(), 2));
    data = lockNodeData(work);
    EXPECT_EQ(data[0], 0xEE);
    EXPECT_EQ(data[11], 2 + 11);
    unlockNodeData(work);
    // Node 2 is no longer cached, so the store takes a slot for it and brings the edited bytes in
    // from the work node's buffer.
    ASSERT_EQ(writeNode(file.get(), 2, work, context.cache()), kOk);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(nodeBytesOnDisk(file, 2)[26], 0xEE);
}

TEST_F(NodeCacheTest, AnInPlaceEditOfAReadNodeIsKeptByWriteNode) {
    writeNodes(1);
    Node node{};
    ASSERT_EQ(readNode(file.get(), 0, &node, context.cache()), kOk);
    uint8_t* data = lockNodeData(&node);
    ASSERT_NE(data, nullptr);
    data[20] = 0x5C;
    // Node 0 has 10 used bytes, so byte 20 lies behind them. The count must grow to 21, because a
    // store writes zeros behind the used bytes and would wipe the edit.
    node.header.usedBytes = 21;
    unlockNodeData(&node);
    ASSERT_EQ(writeNode(file.get(), 0, &node, context.cache()), kOk);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    const std::vector<uint8_t> disk = nodeBytesOnDisk(file, 0);
    EXPECT_EQ(disk[26 + 20], 0x5C);
    EXPECT_EQ(disk[26 + 0], 0);
    EXPECT_EQ(getLong(disk.data() + 14, 1), 21);
}

TEST_F(NodeCacheTest, WriteNodeHeaderKeepsTheCachedDataOrZerosIt) {
    writeNodes(2);
    // Only node 0 is loaded. The header store finds its data in a slot, while for node 1 it starts
    // from a zeroed image and does not read the old data.
    ASSERT_EQ(read(0), kOk);
    NodeHeader h{};
    // The overflow level has each header written at once, so the disk can be compared without a
    // flush.
    h.level = kOverflowLevel;
    h.previous = 77;
    h.next = -1;
    h.usedBytes = 10;
    ASSERT_EQ(writeNodeHeader(file.get(), 0, h, context.cache()), kOk);
    ASSERT_EQ(writeNodeHeader(file.get(), 1, h, context.cache()), kOk);
    const std::vector<uint8_t> kept = nodeBytesOnDisk(file, 0);
    const std::vector<uint8_t> zeroed = nodeBytesOnDisk(file, 1);
    EXPECT_EQ(getLong(kept.data() + 8, 1), 77);
    EXPECT_EQ(kept[26 + 5], 5);
    EXPECT_EQ(getLong(zeroed.data() + 8, 1), 77);
    // Node 1 had 1 + 5 = 6 at this place before the header store.
    EXPECT_EQ(zeroed[26 + 5], 0);
}

TEST_F(NodeCacheTest, FlushWritesTheFilesDirtySlotsFromHeadToTail) {
    // Stored in the order 3, 1, 2, so the list from head to tail is 2, 1, 3. The expected offsets
    // follow that order and neither the node numbers nor the order of the stores.
    for (int32_t n : {3, 1, 2}) {
        fillNode(&context.get()->workNode2, 0, 4, 0);
        ASSERT_EQ(writeNode(file.get(), n, &context.get()->workNode2, context.cache()), kOk);
    }
    FileIoCounter io;
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    ASSERT_EQ(io.transfers().size(), 3u);
    EXPECT_EQ(io.transfers()[0].offset, nodeOffset(2));
    EXPECT_EQ(io.transfers()[1].offset, nodeOffset(1));
    EXPECT_EQ(io.transfers()[2].offset, nodeOffset(3));
    // The first flush left the slots clean, so a second one has nothing to write.
    io.clear();
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(io.writes(), 0);
}

// A file whose writes fail: read-only on disk, but already marked in use in memory, so that
// nodes stay dirty in the cache and fail when written back.

TEST(NodeCacheCreation, FewerThanOneSlotIsRefusedAndAFailedAllocationLeavesNothing) {
    quor_test::MessageBoxRecorder boxes;
    NodeCache cache{};
    EXPECT_EQ(createNodeCache(0, &cache), kInvalidBufferCount);
    EXPECT_EQ(cache.slotCount, 0);
    EXPECT_EQ(cache.head, nullptr);
    // The fourth allocation fails while the cache is being built. What was allocated before it
    // must be released and the cache left with no slots and no head, as after the refused count.
    failNthGlobalAlloc(4);
    EXPECT_EQ(createNodeCache(3, &cache), kMemoryAllocationError);
    // Disarms the failure, so that the creation below can succeed on the same cache object.
    failNthGlobalAlloc(0);
    EXPECT_EQ(cache.slotCount, 0);
    EXPECT_EQ(cache.head, nullptr);
    ASSERT_EQ(createNodeCache(3, &cache), kOk);
    EXPECT_EQ(cache.slotCount, 3);
    // New slots are linked at once and are free, each showing node number -1.
    EXPECT_EQ(nodesInOrder(&cache), (std::vector<int32_t>{-1, -1, -1}));
    freeNodeCache(&cache);
    EXPECT_EQ(cache.head, nullptr);
}

}  // namespace
