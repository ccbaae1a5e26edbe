#include "node_cache.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "file_io_counter.h"
#include "lru_reuse.h"
#include "message_box_recorder.h"
#include "record_file_io.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_definition.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

struct SlotView {
    OsFileHandle handle;
    int32_t node;
    bool dirty;
};

// The slots from the most recently used to the least.
std::vector<SlotView> slotsInOrder(NodeCache* cache) {
    std::vector<SlotView> out;
    for (GlobalHandle h = cache->head; h;) {
        auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(h));
        out.push_back({slot->handle, slot->nodeNumber, slot->dirty != 0});
        GlobalHandle next = slot->next;
        unlockGlobalHandle(h);
        h = next;
    }
    return out;
}

std::vector<int32_t> nodesInOrder(NodeCache* cache) {
    std::vector<int32_t> out;
    for (const SlotView& s : slotsInOrder(cache)) out.push_back(s.node);
    return out;
}

bool cached(NodeCache* cache, const RecordFile* file, int32_t node) {
    for (const SlotView& s : slotsInOrder(cache))
        if (s.handle == file->identity.handle && s.node == node) return true;
    return false;
}

// Fills a work node with a leaf of `used` bytes, each the low byte of seed + position.
void fillNode(Node* node, int16_t level, int32_t used, uint8_t seed) {
    initNode(7, node);
    node->header.level = level;
    node->header.firstChild = -1;
    node->header.usedBytes = used;
    node->header.entryCount = 1;
    uint8_t* data = lockNodeData(node);
    ASSERT_NE(data, nullptr);
    for (int32_t i = 0; i < used; ++i) data[i] = static_cast<uint8_t>(seed + i);
    unlockNodeData(node);
}

std::vector<uint8_t> nodeBytesOnDisk(const ScratchRecordFile& file, int32_t node) {
    const std::vector<uint8_t> all = file.bytes();
    const size_t start = static_cast<size_t>(nodeOffset(node));
    if (all.size() < start + kNodeSize) return {};
    return std::vector<uint8_t>(all.begin() + static_cast<long>(start),
                                all.begin() + static_cast<long>(start + kNodeSize));
}

class NodeCacheTest : public ::testing::Test {
protected:
    NodeCacheTest() : context(4), file(context) {}

    // These tests follow the list order of use; the preference for upper levels has its own.
    quor_test::LeastRecentlyUsedReuse lru;

    void SetUp() override {
        ASSERT_TRUE(file.ok());
        // Mark the file in use first, so that node counts are not mixed with the header write.
        ASSERT_EQ(markInUse(file.get()), kOk);
    }

    // Writes nodes 0..count-1 to the file and empties the cache.
    void writeNodes(int32_t count) {
        for (int32_t n = 0; n < count; ++n) {
            fillNode(&context.get()->workNode2, 0, 10 + n, static_cast<uint8_t>(n));
            ASSERT_EQ(writeNode(file.get(), n, &context.get()->workNode2, context.cache()), kOk);
        }
        ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
        dropFileNodes(file.get(), context.cache());
    }

    StatusCode read(int32_t n) {
        Node node{};
        return readNode(file.get(), n, &node, context.cache());
    }

    ScratchContext context;
    ScratchRecordFile file;
};

TEST_F(NodeCacheTest, ASecondReadOfOneNodeHitsTheCache) {
    writeNodes(2);
    FileIoCounter io;
    ASSERT_EQ(read(0), kOk);
    ASSERT_EQ(read(1), kOk);
    EXPECT_EQ(io.reads(), 2);
    Node node{};
    ASSERT_EQ(readNode(file.get(), 0, &node, context.cache()), kOk);
    EXPECT_EQ(io.reads(), 2);
    EXPECT_EQ(nodesInOrder(context.cache()).front(), 0);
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
    EXPECT_EQ(CachedNode(file.get(), 1, cache).checkMark().valid, 0);  // the head holds node 0

    ASSERT_EQ(read(1), kOk);
    CachedNode(file.get(), 0, cache).setCheckMark(EntriesCheckMark{});  // not the head: no effect
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);
    ASSERT_EQ(read(0), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 1);
    EXPECT_EQ((nodesInOrder(cache)[0]), 0);

    Node node{};
    ASSERT_EQ(readNode(file.get(), 0, &node, cache), kOk);
    ASSERT_EQ(writeNode(file.get(), 0, &node, cache), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);

    CachedNode(file.get(), 0, cache).setCheckMark(mark);
    NodeHeader header = node.header;
    ASSERT_EQ(writeNodeHeader(file.get(), 0, header, cache), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);

    CachedNode(file.get(), 0, cache).setCheckMark(mark);
    for (int32_t n = 1; n <= 4; ++n) ASSERT_EQ(read(n), kOk);  // four slots: node 0 is gone
    ASSERT_EQ(read(0), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);

    CachedNode(file.get(), 0, cache).setCheckMark(mark);
    dropFileNodes(file.get(), cache);
    ASSERT_EQ(read(0), kOk);
    EXPECT_EQ(CachedNode(file.get(), 0, cache).checkMark().valid, 0);
}

TEST_F(NodeCacheTest, AMissReusesTheLeastRecentlyUsedSlot) {
    writeNodes(6);
    FileIoCounter io;
    for (int32_t n : {0, 1, 2, 3}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{3, 2, 1, 0}));
    ASSERT_EQ(read(0), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{0, 3, 2, 1}));
    ASSERT_EQ(read(4), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{4, 0, 3, 2}));
    EXPECT_EQ(io.reads(), 5);
    ASSERT_EQ(read(1), kOk);
    EXPECT_EQ(io.nodeReads(1), 2);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{1, 4, 0, 3}));
    EXPECT_EQ(io.writes(), 0);
}

TEST_F(NodeCacheTest, AReusedDirtySlotIsWrittenBackOnceBeforeTheRead) {
    writeNodes(5);
    fillNode(&context.get()->workNode2, 0, 50, 0x40);
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    FileIoCounter io;
    for (int32_t n : {1, 2, 3}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(io.writes(), 0);
    ASSERT_EQ(read(4), kOk);
    ASSERT_EQ(io.writes(), 1);
    EXPECT_EQ(io.nodeWrites(0), 1);
    ASSERT_EQ(io.transfers().size(), 5u);
    EXPECT_EQ(io.transfers()[3].kind, FileIoKind::kWrite);
    EXPECT_EQ(io.transfers()[4].offset, nodeOffset(4));
    const std::vector<uint8_t> disk = nodeBytesOnDisk(file, 0);
    ASSERT_EQ(disk.size(), 1024u);
    EXPECT_EQ(getLong(disk.data() + 14, 1), 50);
    EXPECT_EQ(disk[26 + 49], static_cast<uint8_t>(0x40 + 49));
}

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
    EXPECT_EQ(io.reads(), 0);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(io.writesOf(file->identity.handle), 1);
    EXPECT_EQ(io.writesOf(other->identity.handle), 0);
    dropFileNodes(other.get(), context.cache());
}

struct WriteRule {
    const char* name;
    int16_t level;
    int option;  // -1: defaults
    bool atOnce;
};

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
        file->options.option[kOptWriteLeavesAtOnce] = 0;
        file->options.option[kOptWriteInternalAtOnce] = 0;
        if (rule.option >= 0) file->options.option[rule.option] = 1;
        fillNode(&context.get()->workNode2, rule.level, 12, 9);
        FileIoCounter io;
        ASSERT_EQ(writeNode(file.get(), node, &context.get()->workNode2, context.cache()), kOk);
        EXPECT_EQ(io.nodeWrites(node), rule.atOnce ? 1 : 0);
        EXPECT_EQ(slotsInOrder(context.cache()).front().dirty, !rule.atOnce);
        ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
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
    const Case cases[] = {
        {999, 1024, kOk},           {1024, 1024, kOk}, {1025, 1024, kCorruptedNode},
        {-1, 1024, kCorruptedNode}, {0, 0, kOk},       {5, 4, kCorruptedNode},
    };
    writeNodes(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        std::vector<uint8_t> header(8);
        putLong(header.data(), c.used, 1);
        putLong(header.data() + 4, c.blockSize, 1);
        file.patch(nodeOffset(0) + 14, header);
        EXPECT_EQ(read(0), c.expected);
        EXPECT_EQ(cached(context.cache(), file.get(), 0), c.expected == kOk);
        dropFileNodes(file.get(), context.cache());
    }
}

TEST_F(NodeCacheTest, ATreeNodeMustBeOneNodeWithAtMost998UsedBytes) {
    NodeHeader h{};
    h.level = 0;
    h.blockSize = 1024;
    h.usedBytes = 998;
    EXPECT_EQ(checkTreeNode(h), kOk);
    h.usedBytes = 999;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    h.usedBytes = 10;
    h.blockSize = 2048;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    h.level = 3;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    h.usedBytes = -1;
    h.blockSize = 1024;
    EXPECT_EQ(checkTreeNode(h), kCorruptedNode);
    h.level = kOverflowLevel;
    h.usedBytes = 5000;
    h.blockSize = 10240;
    EXPECT_EQ(checkTreeNode(h), kOk);
}

TEST_F(NodeCacheTest, ANodeIsStoredWithZerosBehindItsUsedBytes) {
    fillNode(&context.get()->workNode2, 0, 998, 0xAB);
    ASSERT_EQ(writeNode(file.get(), 2, &context.get()->workNode2, context.cache()), kOk);
    fillNode(&context.get()->workNode2, 0, 100, 0x11);
    ASSERT_EQ(writeNode(file.get(), 2, &context.get()->workNode2, context.cache()), kOk);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    const std::vector<uint8_t> disk = nodeBytesOnDisk(file, 2);
    ASSERT_EQ(disk.size(), 1024u);
    EXPECT_EQ(disk[26 + 99], static_cast<uint8_t>(0x11 + 99));
    for (size_t i = 26 + 100; i < 1024; ++i) ASSERT_EQ(disk[i], 0) << i;
    EXPECT_EQ(getLong(disk.data() + 18, 1), 1024);
}

TEST_F(NodeCacheTest, WriteNodeRefusesMoreThan998UsedBytes) {
    Node* wide = &context.get()->workNode1;
    fillNode(wide, 0, 998, 1);
    wide->header.usedBytes = 999;
    FileIoCounter io;
    EXPECT_EQ(writeNode(file.get(), 0, wide, context.cache()), kCorruptedNode);
    wide->header.usedBytes = -3;
    EXPECT_EQ(writeNode(file.get(), 0, wide, context.cache()), kCorruptedNode);
    EXPECT_FALSE(cached(context.cache(), file.get(), 0));
    EXPECT_EQ(io.writes(), 0);
}

TEST_F(NodeCacheTest, ABadNodeNumberNeverReachesTheFile) {
    const int32_t bad[] = {-1, -2, INT32_MIN, INT32_MAX, 2097151, 4194303, 4194302};
    const std::vector<uint8_t> before = file.bytes();
    for (int32_t n : bad) {
        SCOPED_TRACE(n);
        FileIoCounter io;
        EXPECT_LT(nodeOffset(n), 0);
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
    ASSERT_EQ(read(0), kOk);
    NodeHeader h{};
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
    EXPECT_EQ(zeroed[26 + 5], 0);
}

TEST_F(NodeCacheTest, FlushWritesTheFilesDirtySlotsFromHeadToTail) {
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
    io.clear();
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(io.writes(), 0);
}

// A file whose writes fail: read-only on disk, but already marked in use in memory, so that
// nodes stay dirty in the cache and fail when written back.
class FailingWritesTest : public NodeCacheTest {
protected:
    void SetUp() override {
        NodeCacheTest::SetUp();
        writeNodes(3);
        ASSERT_EQ(file.close(), kOk);
        ASSERT_EQ(file.open(kOpenReadOnly), kOk);
        file->inUse = 1;
    }
};

TEST_F(FailingWritesTest, AFailedFlushKeepsTheSlotDirty) {
    fillNode(&context.get()->workNode2, 0, 4, 0);
    ASSERT_EQ(writeNode(file.get(), 1, &context.get()->workNode2, context.cache()), kOk);
    EXPECT_EQ(flushFileNodes(file.get(), context.cache()), kDiskErrorWritingNode);
    EXPECT_TRUE(slotsInOrder(context.cache()).front().dirty);
    dropFileNodes(file.get(), context.cache());
}

TEST_F(FailingWritesTest, AFailedWriteBackOnReuseKeepsTheSlotAndAnswersTheFailure) {
    fillNode(&context.get()->workNode2, 0, 4, 0);
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    for (int32_t n : {1, 2}) ASSERT_EQ(read(n), kOk);
    ASSERT_EQ(writeNode(file.get(), 9, &context.get()->workNode2, context.cache()), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{9, 2, 1, 0}));
    EXPECT_EQ(read(1), kOk);
    EXPECT_EQ(read(2), kOk);
    EXPECT_EQ(read(9), kOk);
    // Node 0 is the least recently used and dirty; its write-back fails.
    EXPECT_EQ(writeNode(file.get(), 5, &context.get()->workNode2, context.cache()),
              kDiskErrorWritingNode);
    EXPECT_TRUE(cached(context.cache(), file.get(), 0));
    EXPECT_FALSE(cached(context.cache(), file.get(), 5));
    dropFileNodes(file.get(), context.cache());
}

TEST_F(FailingWritesTest, CloseFileNodesFreesEverySlotAndAnswersTheFailureAfterTheWalk) {
    fillNode(&context.get()->workNode2, 0, 4, 0);
    ASSERT_EQ(writeNode(file.get(), 1, &context.get()->workNode2, context.cache()), kOk);
    ASSERT_EQ(writeNode(file.get(), 2, &context.get()->workNode2, context.cache()), kOk);
    ASSERT_EQ(read(0), kOk);
    FileIoCounter io;
    EXPECT_EQ(closeFileNodes(file.get(), context.cache()), kDiskErrorWritingNode);
    EXPECT_EQ(io.writes(), 2);
    for (const SlotView& s : slotsInOrder(context.cache())) {
        EXPECT_EQ(s.handle, kInvalidFileHandle);
        EXPECT_FALSE(s.dirty);
    }
}

TEST_F(NodeCacheTest, CloseWritesDirtySlotsAndDropWritesNothing) {
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    fillNode(&context.get()->workNode2, 0, 4, 0);
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    ASSERT_EQ(writeNode(other.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    FileIoCounter io;
    dropFileNodes(other.get(), context.cache());
    EXPECT_EQ(io.writes(), 0);
    EXPECT_FALSE(cached(context.cache(), other.get(), 0));
    ASSERT_EQ(closeFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(io.nodeWrites(0), 1);
    for (const SlotView& s : slotsInOrder(context.cache())) EXPECT_EQ(s.handle, kInvalidFileHandle);
}

TEST_F(NodeCacheTest, ClosingTheHandleOutsideCloseDropsTheSlotsFirst) {
    fillNode(&context.get()->workNode2, 0, 4, 0);
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    const OsFileHandle old = file->identity.handle;
    EXPECT_EQ(dropAndCloseFile(file.get(), context.cache()), 0);
    EXPECT_EQ(file->identity.handle, kInvalidFileHandle);
    for (const SlotView& s : slotsInOrder(context.cache())) EXPECT_NE(s.handle, old);
    // Another file may now get the same handle; it must not see the old file's node.
    ScratchRecordFile next(context, "next");
    ASSERT_TRUE(next.ok());
    Node node{};
    EXPECT_EQ(readNode(next.get(), 0, &node, context.cache()), kDiskErrorReadingNode);
}

TEST(NodeCacheCreation, FewerThanOneSlotIsRefusedAndAFailedAllocationLeavesNothing) {
    quor_test::MessageBoxRecorder boxes;
    NodeCache cache{};
    EXPECT_EQ(createNodeCache(0, &cache), kInvalidBufferCount);
    EXPECT_EQ(cache.slotCount, 0);
    EXPECT_EQ(cache.head, nullptr);
    failNthGlobalAlloc(4);
    EXPECT_EQ(createNodeCache(3, &cache), kMemoryAllocationError);
    failNthGlobalAlloc(0);
    EXPECT_EQ(cache.slotCount, 0);
    EXPECT_EQ(cache.head, nullptr);
    ASSERT_EQ(createNodeCache(3, &cache), kOk);
    EXPECT_EQ(cache.slotCount, 3);
    EXPECT_EQ(nodesInOrder(&cache), (std::vector<int32_t>{-1, -1, -1}));
    freeNodeCache(&cache);
    EXPECT_EQ(cache.head, nullptr);
}

TEST_F(NodeCacheTest, MatchesAModelUnderRandomReadsAndWritesOfTwoFiles) {
    const unsigned seed = 20261226;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    RecordFile* files[2] = {file.get(), other.get()};
    std::map<std::pair<int, int32_t>, int32_t> model;  // (file, node) -> used bytes
    std::vector<std::pair<int, int32_t>> order;        // most recent first
    auto touch = [&](std::pair<int, int32_t> key) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == key) {
                order.erase(order.begin() + static_cast<long>(i));
                break;
            }
        order.insert(order.begin(), key);
        if (order.size() > 4) order.pop_back();
    };
    for (int step = 0; step < 2000; ++step) {
        const int f = static_cast<int>(random() % 2);
        const int32_t node = static_cast<int32_t>(random() % 7);
        const std::pair<int, int32_t> key{f, node};
        if (random() % 3 == 0 || !model.count(key)) {
            const int32_t used = static_cast<int32_t>(random() % 999);
            fillNode(&context.get()->workNode2, 0, used, static_cast<uint8_t>(used));
            ASSERT_EQ(writeNode(files[f], node, &context.get()->workNode2, context.cache()), kOk);
            model[key] = used;
        } else {
            NodeHeader h{};
            ASSERT_EQ(readNodeHeader(files[f], node, &h, context.cache()), kOk);
            ASSERT_EQ(h.usedBytes, model[key]) << "step " << step;
        }
        touch(key);
        const std::vector<SlotView> slots = slotsInOrder(context.cache());
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(slots[i].handle, files[order[i].first]->identity.handle) << "step " << step;
            ASSERT_EQ(slots[i].node, order[i].second) << "step " << step;
        }
    }
    ASSERT_EQ(closeFileNodes(file.get(), context.cache()), kOk);
    ASSERT_EQ(closeFileNodes(other.get(), context.cache()), kOk);
    const ScratchRecordFile* scratch[2] = {&file, &other};
    for (const auto& [key, used] : model) {
        const std::vector<uint8_t> disk = nodeBytesOnDisk(*scratch[key.first], key.second);
        ASSERT_EQ(disk.size(), 1024u);
        EXPECT_EQ(getLong(disk.data() + 14, 1), used);
        if (used > 0) {
            EXPECT_EQ(disk[26 + used - 1], static_cast<uint8_t>(used + used - 1));
        }
    }
}

TEST_F(NodeCacheTest, ARandomlyDamagedHeaderLoadsOnlyWhenItIsValid) {
    const unsigned seed = 103;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    writeNodes(1);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> header(26);
        for (uint8_t& b : header) b = static_cast<uint8_t>(random());
        if (round % 2 == 0) header[14] = header[18] = 0;  // small used and block sizes too
        file.patch(nodeOffset(0), header);
        dropFileNodes(file.get(), context.cache());
        NodeHeader expected{};
        unpackNodeHeader(header.data(), header.data() + 26, &expected);
        const bool valid = expected.usedBytes >= 0 && expected.blockSize >= expected.usedBytes;
        Node* work = &context.get()->workNode3;
        ASSERT_EQ(readIntoWorkNode(file.get(), 0, work, context.cache()),
                  valid ? kOk : kCorruptedNode)
            << "round " << round;
        ASSERT_EQ(cached(context.cache(), file.get(), 0), valid) << "round " << round;
        if (valid) {
            ASSERT_EQ(work->header.usedBytes, expected.usedBytes);
            const bool tree =
                expected.level >= 0 && expected.blockSize == 1024 && expected.usedBytes <= 998;
            ASSERT_EQ(checkTreeNode(work->header) == kOk, tree || expected.level < 0);
        }
    }
}

// The cache walks its list and finds its slots by address; the handles are what the slots show.
// Checks that both name the same slots in the same order, that each address is what a lock of
// its handle answers, and that the map holds each slot's address beside its handle.
void expectAddressesFollowHandles(NodeCache* cache, int step) {
    SCOPED_TRACE(step);
    const NodeBufferSlot* byAddress = cache->headSlot;
    const NodeBufferSlot* before = nullptr;
    int32_t count = 0;
    for (GlobalHandle h = cache->head; h; ++count) {
        auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(h));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot, byAddress);
        EXPECT_EQ(slot->self, h);
        EXPECT_EQ(slot->previousSlot, before);
        EXPECT_EQ(slot->previous, before ? before->self : nullptr);
        auto* image = static_cast<uint8_t*>(lockGlobalHandle(slot->image));
        EXPECT_EQ(image, slot->imageBytes);
        unlockGlobalHandle(slot->image);
        if (slot->handle != kInvalidFileHandle) {
            EXPECT_EQ(findNodeSlot(cache->slots, slot->handle, slot->nodeNumber), h);
            EXPECT_EQ(findNodeSlotAddress(cache->slots, slot->handle, slot->nodeNumber), slot);
        }
        const GlobalHandle next = slot->next;
        EXPECT_EQ(slot->nextSlot ? slot->nextSlot->self : nullptr, next);
        unlockGlobalHandle(h);
        before = slot;
        byAddress = byAddress ? byAddress->nextSlot : nullptr;
        h = next;
    }
    EXPECT_EQ(byAddress, nullptr);
    EXPECT_EQ(count, cache->slotCount);
    EXPECT_EQ(cache->tailSlot, before);
    EXPECT_EQ(cache->tail, before ? before->self : nullptr);
}

TEST_F(NodeCacheTest, SlotAddressesAndHandlesStayOneListUnderRandomUse) {
    const unsigned seed = 4242;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    RecordFile* files[2] = {file.get(), other.get()};
    std::map<std::pair<int, int32_t>, int32_t> model;  // (file, node) -> used bytes
    Node kept{};  // read through the cache and held across later steps
    int32_t keptUsed = -1;
    for (int step = 0; step < 1500; ++step) {
        const int f = static_cast<int>(random() % 2);
        const int32_t node = static_cast<int32_t>(random() % 7);
        const std::pair<int, int32_t> key{f, node};
        const unsigned what = random() % 6;
        if (!model.count(key) || what == 0) {
            const int32_t used = static_cast<int32_t>(random() % 999);
            fillNode(&context.get()->workNode2, 0, used, static_cast<uint8_t>(used));
            ASSERT_EQ(writeNode(files[f], node, &context.get()->workNode2, context.cache()), kOk);
            model[key] = used;
        } else if (what == 1 && keptUsed >= 0) {
            // A node read earlier, from a slot that may since hold another node, stored here.
            ASSERT_EQ(writeNode(files[f], node, &kept, context.cache()), kOk);
            model[key] = kept.header.usedBytes;
        } else if (what == 2) {
            ASSERT_EQ(flushFileNodes(files[f], context.cache()), kOk);  // a drop writes nothing
            dropFileNodes(files[f], context.cache());
        } else {
            Node read{};
            ASSERT_EQ(readNode(files[f], node, &read, context.cache()), kOk)
                << "step " << step << " file " << f << " node " << node;
            ASSERT_EQ(read.header.usedBytes, model[key]) << "step " << step;
            EXPECT_EQ(read.cachedImage, lockGlobalHandle(read.buffer));
            unlockGlobalHandle(read.buffer);
            kept = read;
            keptUsed = read.header.usedBytes;
        }
        expectAddressesFollowHandles(context.cache(), step);
        if (keptUsed >= 0) {
            // The bytes a held node reaches are those a lock of its buffer reaches.
            uint8_t* data = lockNodeData(&kept);
            auto* locked = static_cast<uint8_t*>(lockGlobalHandle(kept.buffer));
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data, locked + kNodeHeaderSize);
            unlockGlobalHandle(kept.buffer);
            unlockNodeData(&kept);
            EXPECT_EQ(kept.data, nullptr);
        }
    }
    ASSERT_EQ(closeFileNodes(file.get(), context.cache()), kOk);
    ASSERT_EQ(closeFileNodes(other.get(), context.cache()), kOk);
    expectAddressesFollowHandles(context.cache(), -1);
    const ScratchRecordFile* scratch[2] = {&file, &other};
    for (const auto& [key, used] : model) {
        const std::vector<uint8_t> disk = nodeBytesOnDisk(*scratch[key.first], key.second);
        ASSERT_EQ(disk.size(), 1024u);
        EXPECT_EQ(getLong(disk.data() + 14, 1), used);
    }
}

// Reading a cached node, reaching its bytes, its check mark and entry table, and storing it
// back lock nothing: an armed lock failure is still pending afterwards.
TEST_F(NodeCacheTest, VisitsOfACachedNodeTakeNoLock) {
    writeNodes(2);
    ASSERT_EQ(read(0), kOk);
    ASSERT_EQ(read(1), kOk);
    quor_test::MessageBoxRecorder boxes;
    failNthGlobalLock(1);
    Node node{};
    ASSERT_EQ(readNode(file.get(), 0, &node, context.cache()), kOk);
    uint8_t* data = lockNodeData(&node);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0);
    data[0] = 0x77;
    unlockNodeData(&node);
    CachedNode(file.get(), 0, context.cache()).setCheckMark(EntriesCheckMark{1, 0, 0, 0});
    EXPECT_EQ(CachedNode(file.get(), 0, context.cache()).checkMark().valid, 1);
    EXPECT_NE(CachedNode(node.buffer, context.cache()).entryTable(), nullptr);
    ASSERT_EQ(writeNode(file.get(), 0, &node, context.cache()), kOk);
    NodeHeader header{};
    ASSERT_EQ(readNodeHeader(file.get(), 1, &header, context.cache()), kOk);
    EXPECT_TRUE(boxes.boxes().empty());
    failNthGlobalLock(0);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(nodeBytesOnDisk(file, 0)[26], 0x77);
}

// --- The preference for the upper levels of the trees --------------------------------------

// A cache of six slots: a miss looks at the four least recently used.
class UpperLevelsTest : public ::testing::Test {
protected:
    UpperLevelsTest() : context(6), file(context) {}

    void SetUp() override {
        ASSERT_TRUE(file.ok());
        ASSERT_EQ(markInUse(file.get()), kOk);
    }

    static int16_t levelOf(int32_t node) {
        return static_cast<int16_t>(node % 3 == 0 ? 2 : node % 3 == 1 ? 1 : 0);
    }

    void store(RecordFile* f, int32_t node, int32_t used) {
        fillNode(&context.get()->workNode2, levelOf(node), used, static_cast<uint8_t>(used));
        ASSERT_EQ(writeNode(f, node, &context.get()->workNode2, context.cache()), kOk);
    }

    StatusCode read(int32_t n) {
        Node node{};
        return readNode(file.get(), n, &node, context.cache());
    }

    ScratchContext context;
    ScratchRecordFile file;
};

TEST_F(UpperLevelsTest, AMissReusesACleanLeafFirstThenADirtyLeafAndKeepsInternalNodes) {
    // Nodes 0, 3, ... are at level 2, nodes 1, 4, ... at level 1, nodes 2, 5, ... leaves.
    for (int32_t n = 0; n < 18; ++n) ASSERT_NO_FATAL_FAILURE(store(file.get(), n, 10 + n));
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    dropFileNodes(file.get(), context.cache());
    for (int32_t n : {0, 1, 2, 5, 8, 11}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{11, 8, 5, 2, 1, 0}));
    FileIoCounter io;
    ASSERT_EQ(read(14), kOk);  // the least recently used leaf goes, not nodes 0 and 1
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{14, 11, 8, 5, 1, 0}));
    ASSERT_NO_FATAL_FAILURE(store(file.get(), 5, 40));  // a dirty leaf
    for (int32_t n : {8, 11, 14}) ASSERT_EQ(read(n), kOk);
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{14, 11, 8, 5, 1, 0}));
    ASSERT_EQ(read(17), kOk);  // a clean leaf goes before the dirty one
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{17, 14, 11, 5, 1, 0}));
    for (int32_t n : {3, 4, 7}) ASSERT_EQ(read(n), kOk);  // each takes a clean leaf's slot
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{7, 4, 3, 5, 1, 0}));
    EXPECT_EQ(io.writes(), 0);
    ASSERT_EQ(read(10), kOk);  // no clean leaf left among the four oldest: the dirty one goes
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{10, 7, 4, 3, 1, 0}));
    EXPECT_EQ(io.writes(), 1);
    EXPECT_EQ(io.nodeWrites(5), 1);
    ASSERT_EQ(read(13), kOk);  // then the oldest of level 1; level 2 stays
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{13, 10, 7, 4, 3, 0}));
    EXPECT_EQ(nodeBytesOnDisk(file, 5)[26 + 39], static_cast<uint8_t>(40 + 39));
}

// The cache against a model of its rule under random reads and stores of nodes of three levels
// in two files: the same slots in the same order after every step, and the same bytes on disk
// at the end.
TEST_F(UpperLevelsTest, MatchesAModelOfItsRuleUnderRandomUseOfTwoFiles) {
    const unsigned seed = 20261231;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ScratchRecordFile other(context, "other");
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(markInUse(other.get()), kOk);
    RecordFile* files[2] = {file.get(), other.get()};
    struct Held {
        std::pair<int, int32_t> key;
        bool dirty;
    };
    std::map<std::pair<int, int32_t>, int32_t> model;  // (file, node) -> used bytes
    std::vector<Held> order;                           // most recent first
    auto worth = [](const Held& h) {
        const int16_t level = levelOf(h.key.second);
        return (level == 2 ? 8 : level == 1 ? 2 : 0) + (h.dirty ? 1 : 0);
    };
    auto touch = [&](std::pair<int, int32_t> key, bool stored) {
        bool dirty = stored;
        bool found = false;
        for (size_t i = 0; i < order.size(); ++i) {
            if (order[i].key == key) {
                dirty = dirty || order[i].dirty;
                order.erase(order.begin() + static_cast<long>(i));
                found = true;
                break;
            }
        }
        if (!found && order.size() == 6) {
            // The four least recently used: the least worth keeping, the oldest of those.
            size_t victim = order.size() - 1;
            for (size_t i = order.size() - 1; i + 4 >= order.size() && worth(order[victim]) > 0;
                 --i) {
                if (worth(order[i]) < worth(order[victim])) victim = i;
            }
            order.erase(order.begin() + static_cast<long>(victim));
        }
        order.insert(order.begin(), Held{key, dirty});
    };
    for (int step = 0; step < 3000; ++step) {
        const int f = static_cast<int>(random() % 2);
        const auto node = static_cast<int32_t>(random() % 12);
        const std::pair<int, int32_t> key{f, node};
        const bool storing = random() % 3 == 0 || !model.count(key);
        if (storing) {
            const auto used = static_cast<int32_t>(random() % 999);
            ASSERT_NO_FATAL_FAILURE(store(files[f], node, used));
            model[key] = used;
        } else {
            NodeHeader h{};
            ASSERT_EQ(readNodeHeader(files[f], node, &h, context.cache()), kOk);
            ASSERT_EQ(h.usedBytes, model[key]) << "step " << step;
        }
        touch(key, storing);
        const std::vector<SlotView> slots = slotsInOrder(context.cache());
        ASSERT_EQ(slots.size(), 6u);
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(slots[i].handle, files[order[i].key.first]->identity.handle)
                << "step " << step;
            ASSERT_EQ(slots[i].node, order[i].key.second) << "step " << step;
            ASSERT_EQ(slots[i].dirty, order[i].dirty) << "step " << step;
        }
    }
    ASSERT_EQ(closeFileNodes(file.get(), context.cache()), kOk);
    ASSERT_EQ(closeFileNodes(other.get(), context.cache()), kOk);
    const ScratchRecordFile* scratch[2] = {&file, &other};
    for (const auto& [key, used] : model) {
        const std::vector<uint8_t> disk = nodeBytesOnDisk(*scratch[key.first], key.second);
        ASSERT_EQ(disk.size(), 1024u);
        EXPECT_EQ(getLong(disk.data() + 14, 1), used);
        if (used > 0) {
            EXPECT_EQ(disk[26 + used - 1], static_cast<uint8_t>(used + used - 1));
        }
    }
}

// The same adds, rewrites and deletes of records with two counted indexes, once as the cache
// reuses slots now and once reusing the least recently used: the closed files are the same
// bytes.
std::vector<uint8_t> fileAfterRandomRecordWork(bool keepUpperLevels, unsigned seed) {
    setKeepUpperLevels(keepUpperLevels);
    std::vector<uint8_t> bytes;
    {
        ScratchContext context(8);
        quor_test::TempPath path("replacement");
        RecordFile file{};
        quor_test::TestDefinition def({kTypeLong, kTypeText, kTypeDouble},
                                      {{9, {{0}}, kUniqueKeys}, {10, {{1}}}});
        EXPECT_TRUE(def.ok());
        EXPECT_EQ(createRecordFile(&file, path.c_str(), kOpenExclusive, context.get()), kOk);
        EXPECT_EQ(setIndexOptions(&file, 9, 1), kOk);
        EXPECT_EQ(setIndexOptions(&file, 10, 1), kOk);
        std::mt19937 random(seed);
        std::vector<uint32_t> live;
        for (int step = 0; step < 1500; ++step) {
            const unsigned what = random() % 10;
            if (what < 6 || live.empty()) {
                def.setLong(0, step);
                def.setText(1, std::string(1 + random() % 60, static_cast<char>('a' + random() % 26)));
                def.setDouble(2, step * 0.5);
                EXPECT_EQ(addRecord(&file, def.get(), context.get()), kOk);
                live.push_back(static_cast<uint32_t>(file.currentRecord));
                continue;
            }
            const size_t pick = random() % live.size();
            setCurrentRecord(&file, live[pick]);
            EXPECT_EQ(readCurrentRecord(&file, def.get(), context.get()), kOk);
            if (what < 8) {
                def.setText(1, std::string(1 + random() % 60, static_cast<char>('a' + random() % 26)));
                EXPECT_EQ(rewriteRecord(&file, def.get(), context.get()), kOk);
            } else {
                EXPECT_EQ(deleteRecord(&file, def.get(), context.get()), kOk);
                live.erase(live.begin() + static_cast<long>(pick));
            }
        }
        EXPECT_EQ(closeRecordFile(&file, context.get()), kOk);
        std::ifstream in(path.c_str(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    setKeepUpperLevels(true);
    return bytes;
}

TEST(CacheReplacement, TheClosedFileIsTheSameWhicheverSlotAMissReuses) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const std::vector<uint8_t> kept = fileAfterRandomRecordWork(true, seed);
        const std::vector<uint8_t> lru = fileAfterRandomRecordWork(false, seed);
        ASSERT_GT(kept.size(), 100u * 1024u);
        EXPECT_TRUE(kept == lru);
    }
}

}  // namespace
