/*
 * Exercises how single nodes and runs of nodes are taken from a record file, given back and
 * checked. A fresh, pre-extended scratch file and its context serve each test, which watches the
 * high-water mark, the free lists and the file's size. Allocation takes the top of a list and
 * moves the mark only when that list is empty; a release pushes the block and stores the old head
 * in its previous link. Further tests damage those links, make reads and writes fail, or compare
 * with a stack model.
 */
#include "free_lists.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "file_io_counter.h"
#include "node_cache.h"
#include "record_file_io.h"
#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

// The context is declared before the file because the file is built with it. Members are destroyed
// in reverse order, so the file goes while its context still exists.
class FreeListsTest : public ::testing::Test {
protected:
    FreeListsTest() : context(4), file(context) {}

    // A new file as creation leaves it: pre-extended by the minimum extend.
    void SetUp() override {
        ASSERT_TRUE(file.ok());
        ASSERT_EQ(preExtend(file.get(), file->minimumExtend), kOk);
    }

    int32_t fileSize() const { return static_cast<int32_t>(file.bytes().size()); }

    // A failed allocation is recorded but does not stop the test, so the caller goes on with the
    // returned number, which is -1.
    int32_t alloc() {
        StatusCode status = kOk;
        const int32_t node = allocNode(file.get(), &status, context.get());
        EXPECT_EQ(status, kOk);
        return node;
    }

    // Header for a block about to be given back. The block size chooses the list: 1 node gives
    // 1024 bytes and list 0, 50 nodes give 51200 and list 5. The previous link starts as -1, the
    // end of a list, and the release replaces it with the old head.
    NodeHeader overflowHeader(int32_t nodes) const {
        NodeHeader h{};
        h.level = kOverflowLevel;
        h.next = -1;
        h.previous = -1;
        h.usedBytes = 0;
        h.blockSize = nodes * kNodeSize;
        return h;
    }

    StatusCode freeOne(int32_t node) {
        NodeHeader h = overflowHeader(1);
        return freeBlock(file.get(), &h, node, context.get());
    }

    ScratchContext context;
    ScratchRecordFile file;
};

// Five nodes behind the first 1024 bytes make 6144 bytes. Taking node 0 moves only the mark, as
// its room already exists.
TEST_F(FreeListsTest, ANewFileHasRoomForFiveNodesAndHandsOutNodeZeroFirst) {
    EXPECT_EQ(file->nodesAllocated, 5);
    EXPECT_EQ(fileSize(), 1024 + 5 * 1024);
    const int32_t size = fileSize();
    EXPECT_EQ(alloc(), 0);
    EXPECT_EQ(file->highWater, 1);
    EXPECT_EQ(fileSize(), size);
    EXPECT_EQ(alloc(), 1);
}

TEST_F(FreeListsTest, AFreedNodeIsTheNextOneHandedOut) {
    for (int i = 0; i < 3; ++i) alloc();
    ASSERT_EQ(freeOne(1), kOk);
    EXPECT_EQ(file->freeLists[0].head, 1);
    EXPECT_EQ(file->freeLists[0].count, 1);
    EXPECT_EQ(alloc(), 1);
    EXPECT_EQ(file->highWater, 3);
    EXPECT_EQ(file->freeLists[0].head, -1);
    EXPECT_EQ(file->freeLists[0].count, 0);
    EXPECT_EQ(alloc(), 3);
}

// Size class 6 is a run of 50 nodes kept on list 5, one less than the class. Releasing a and then
// b leaves b on top, linked to a, so they return as b, a. List 6 must stay untouched.
TEST_F(FreeListsTest, ListsAreStacksWithTheirOwnCounts) {
    const int32_t a = allocExtent(file.get(), 6, context.get());
    const int32_t b = allocExtent(file.get(), 6, context.get());
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 50);
    EXPECT_EQ(file->highWater, 100);
    std::vector<int32_t> counts{file->freeLists[5].count};
    NodeHeader ha = overflowHeader(50);
    NodeHeader hb = overflowHeader(50);
    ASSERT_EQ(freeExtent(file.get(), 5, &ha, a, context.get()), kOk);
    counts.push_back(file->freeLists[5].count);
    ASSERT_EQ(freeExtent(file.get(), 5, &hb, b, context.get()), kOk);
    counts.push_back(file->freeLists[5].count);
    EXPECT_EQ(hb.previous, a);
    EXPECT_EQ(allocExtent(file.get(), 6, context.get()), b);
    counts.push_back(file->freeLists[5].count);
    EXPECT_EQ(allocExtent(file.get(), 6, context.get()), a);
    counts.push_back(file->freeLists[5].count);
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2, 1, 0}));
    EXPECT_EQ(file->freeLists[6].count, 0);
    EXPECT_EQ(file->freeLists[6].head, -1);
    EXPECT_EQ(file->highWater, 100);
}

TEST_F(FreeListsTest, AFreedExtentsHeaderIsWrittenStraightToTheFile) {
    const int32_t first = allocExtent(file.get(), 2, context.get());
    const int32_t second = allocExtent(file.get(), 2, context.get());
    NodeHeader h = overflowHeader(2);
    ASSERT_EQ(freeExtent(file.get(), 1, &h, first, context.get()), kOk);
    // A release sets the link in the header it is given, so a new one is built. The counter starts
    // only here and sees just the second release.
    h = overflowHeader(2);
    FileIoCounter io;
    ASSERT_EQ(freeExtent(file.get(), 1, &h, second, context.get()), kOk);
    EXPECT_EQ(io.nodeWrites(second), 1);
    // Read from the file itself, not the cache. Offset 8 holds the previous link, here the extent
    // released first, and offset 18 the block size, 2 * 1024.
    const std::vector<uint8_t> bytes = file.bytes();
    const size_t at = static_cast<size_t>(nodeOffset(second));
    EXPECT_EQ(getLong(bytes.data() + at + 8, 1), first);
    EXPECT_EQ(getLong(bytes.data() + at + 18, 1), 2048);
}

TEST_F(FreeListsTest, EverySizeClassTakesItsRunOfNodes) {
    const int32_t nodes[] = {2, 5, 10, 20, 50, 100};
    int32_t expected = 0;
    for (int sizeClass = 2; sizeClass <= 7; ++sizeClass) {
        SCOPED_TRACE(sizeClass);
        EXPECT_EQ(allocExtent(file.get(), sizeClass, context.get()), expected);
        expected += nodes[sizeClass - 2];
        EXPECT_EQ(file->highWater, expected);
    }
    // Classes 2 to 7 are extents; single nodes come from allocNode. A refusal must not move the
    // mark, which stands at 187 here.
    for (int bad : {0, 1, 8, -1}) {
        EXPECT_EQ(allocExtent(file.get(), bad, context.get()), -1);
        EXPECT_EQ(file->highWater, expected);
    }
}

// A size has to match a list exactly and is not rounded: 10240 is 10 nodes and gives list 3, while
// 3072, three whole nodes, gives -1.
TEST_F(FreeListsTest, TheBlockSizeDecidesTheList) {
    const struct {
        int32_t size;
        int list;
    } cases[] = {{1024, 0},   {2048, 1}, {5120, 2},  {10240, 3}, {20480, 4},   {51200, 5},
                 {102400, 6}, {0, -1},   {1000, -1}, {3072, -1}, {204800, -1}, {-1024, -1}};
    for (const auto& c : cases) EXPECT_EQ(freeListOfBlockSize(c.size), c.list) << c.size;
}

TEST_F(FreeListsTest, EnsureAllocatedGrowsOnlyPastTheRoomPlusOne) {
    ASSERT_EQ(file->nodesAllocated, 5);
    EXPECT_EQ(ensureAllocated(file.get(), 6), kOk);
    EXPECT_EQ(file->nodesAllocated, 5);
    EXPECT_EQ(fileSize(), 6144);
    EXPECT_EQ(ensureAllocated(file.get(), 9), kOk);
    EXPECT_EQ(file->nodesAllocated, 9);
    EXPECT_EQ(fileSize(), 10240);
    // With physical growth off the count still rises, but the file keeps its 10240 bytes.
    file->options.option[kOptPhysicalGrowth] = 0;
    EXPECT_EQ(ensureAllocated(file.get(), 20), kOk);
    EXPECT_EQ(file->nodesAllocated, 20);
    EXPECT_EQ(fileSize(), 10240);
}

// The shortfall is request + highWater - 1 - nodesAllocated. For 3 it is 3 + 4 - 1 - 5 = 1, less
// than the minimum of 5, so 5 nodes are added. For 20 it is 13, and exactly 13 are added.
TEST_F(FreeListsTest, PreExtendGrowsByTheShortfallOrTheMinimumExtend) {
    for (int i = 0; i < 4; ++i) alloc();
    ASSERT_EQ(file->highWater, 4);
    ASSERT_EQ(file->nodesAllocated, 5);
    EXPECT_EQ(preExtend(file.get(), 3), kOk);
    EXPECT_EQ(file->nodesAllocated, 10);
    EXPECT_EQ(fileSize(), 1024 + 10 * 1024);
    EXPECT_EQ(preExtend(file.get(), 20), kOk);
    EXPECT_EQ(file->nodesAllocated, 10 + (20 + 4 - 1 - 10));
    // Enough room already: nothing is done.
    const int32_t size = fileSize();
    EXPECT_EQ(preExtend(file.get(), 1), kOk);
    EXPECT_EQ(fileSize(), size);
}

TEST_F(FreeListsTest, PreExtendWithoutPhysicalGrowthDoesNothing) {
    file->options.option[kOptPhysicalGrowth] = 0;
    const int32_t allocated = file->nodesAllocated;
    FileIoCounter io;
    EXPECT_EQ(preExtend(file.get(), 100), kOk);
    EXPECT_EQ(file->nodesAllocated, allocated);
    EXPECT_EQ(io.transfers().size(), 0u);
}

// Node n starts at 1024 + n * 1024, so node 2097151 would start at 2147483648, one more than a
// signed 32-bit offset holds. Node 2097150 is the last to be given out, and an extent of two no
// longer fits.
TEST_F(FreeListsTest, NoNodeIsHandedOutAtOrPastTwoGigabytes) {
    file->options.option[kOptPhysicalGrowth] = 0;
    file->highWater = 2097151;
    StatusCode status = kOk;
    EXPECT_EQ(allocNode(file.get(), &status, context.get()), -1);
    EXPECT_EQ(status, kOutOfDiskSpace);
    EXPECT_EQ(file->highWater, 2097151);
    file->highWater = 2097150;
    EXPECT_EQ(allocNode(file.get(), &status, context.get()), 2097150);
    EXPECT_EQ(allocExtent(file.get(), 2, context.get()), -1);
    EXPECT_EQ(file->highWater, 2097151);
}

// A refusal must leave head and count as they were. The mark is 4, so only 0 to 3 can be members;
// -1 ends a list, but -7 is damage. The count of 3 merely shows whether a refusal changed it.
TEST_F(FreeListsTest, DamagedListLinksAreRefusedWhenTaken) {
    for (int i = 0; i < 4; ++i) alloc();
    struct Case {
        const char* name;
        int32_t head;
        int32_t below;
    };
    const Case cases[] = {
        {"head beyond the high-water mark", 9, -1},
        {"member names itself", 2, 2},
        {"next member beyond the high-water mark", 2, 40},
        {"next member negative", 2, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.head < file->highWater) {
            NodeHeader h = overflowHeader(1);
            h.previous = c.below;
            ASSERT_EQ(writeNodeHeader(file.get(), c.head, h, context.cache()), kOk);
        }
        file->freeLists[0] = {3, c.head};
        StatusCode status = kOk;
        EXPECT_EQ(allocNode(file.get(), &status, context.get()), -1);
        EXPECT_EQ(status, kCorruptedNode);
        EXPECT_EQ(file->freeLists[0].head, c.head);
        EXPECT_EQ(file->freeLists[0].count, 3);
        if (c.head < file->highWater) {
            NodeHeader h = overflowHeader(2);
            h.previous = c.below;
            ASSERT_EQ(writeBlockHeader(file.get(), c.head, h, context.get()->blockBuffer), kOk);
        }
        file->freeLists[1] = {3, c.head};
        EXPECT_EQ(allocExtent(file.get(), 2, context.get()), -1);
        EXPECT_EQ(file->freeLists[1].head, c.head);
        file->freeLists[0] = {0, -1};
        file->freeLists[1] = {0, -1};
        // Drops the cached nodes, or the next case could see the header this one gave node 2.
        dropFileNodes(file.get(), context.cache());
    }
}

// Node 30 lies below the raised mark, so its number is acceptable, but the file has room for only
// 5 nodes and the read fails. The member must stay listed, or the space would be lost.
TEST_F(FreeListsTest, AFailedReadLeavesTheListAsItWas) {
    for (int i = 0; i < 3; ++i) alloc();
    file->highWater = 50;  // past the end of the file: the head cannot be read
    file->freeLists[0] = {1, 30};
    StatusCode status = kOk;
    EXPECT_EQ(allocNode(file.get(), &status, context.get()), -1);
    EXPECT_EQ(status, kDiskErrorReadingNode);
    EXPECT_EQ(file->freeLists[0].head, 30);
    EXPECT_EQ(file->freeLists[0].count, 1);
    file->freeLists[2] = {1, 30};
    EXPECT_EQ(allocExtent(file.get(), 3, context.get()), -1);
    EXPECT_EQ(file->freeLists[2].head, 30);
    EXPECT_EQ(file->freeLists[2].count, 1);
}

// The link must be stored before the head moves. Otherwise a failed write would leave the list
// naming a node that has no valid link.
TEST_F(FreeListsTest, AFailedWriteWhileGivingBackLeavesTheListAsItWas) {
    for (int i = 0; i < 3; ++i) alloc();
    ASSERT_EQ(file.close(), kOk);
    ASSERT_EQ(file.open(kOpenReadOnly), kOk);
    // The first change to an opened file writes its header to mark it in use. Setting the flag
    // here avoids that write, so the error seen is the node's.
    file->inUse = 1;
    NodeHeader h = overflowHeader(1);
    EXPECT_EQ(freeBlock(file.get(), &h, 1, context.get()), kDiskErrorWritingNode);
    EXPECT_EQ(file->freeLists[0].head, -1);
    EXPECT_EQ(file->freeLists[0].count, 0);
    h = overflowHeader(2);
    EXPECT_EQ(freeExtent(file.get(), 1, &h, 0, context.get()), kDiskErrorWritingNode);
    EXPECT_EQ(file->freeLists[1].head, -1);
    EXPECT_EQ(file->freeLists[1].count, 0);
    dropFileNodes(file.get(), context.cache());
}

// The list 2, 1, end becomes 2, 1, 2 and so on. Each link is in range and none names its own node,
// so it takes a walk along the list to notice.
TEST_F(FreeListsTest, ACycleInAStoredListIsFoundAtOpen) {
    for (int i = 0; i < 4; ++i) alloc();
    ASSERT_EQ(freeOne(1), kOk);
    ASSERT_EQ(freeOne(2), kOk);
    ASSERT_EQ(file.close(), kOk);
    ASSERT_EQ(file.open(), kOk);
    ASSERT_EQ(checkFreeLists(file.get(), context.get()), kOk);
    // Node 1, the bottom member, is made to name node 2 again.
    std::vector<uint8_t> link(4);
    putLong(link.data(), 2, 1);
    file.patch(nodeOffset(1) + 8, link);
    // Otherwise the check could read node 1 from the cache and miss the patched bytes.
    dropFileNodes(file.get(), context.cache());
    EXPECT_EQ(checkFreeLists(file.get(), context.get()), kCorruptedNode);
    ASSERT_EQ(file.close(), kOk);
    EXPECT_EQ(file.open(), kCorruptedNode);
}

TEST_F(FreeListsTest, AStoredListMemberOutsideTheFileIsFoundAtOpen) {
    for (int i = 0; i < 2; ++i) alloc();
    file->freeLists[3] = {1, 7};
    EXPECT_EQ(checkFreeLists(file.get(), context.get()), kCorruptedNode);
    file->freeLists[3] = {1, -5};
    EXPECT_EQ(checkFreeLists(file.get(), context.get()), kCorruptedNode);
    file->freeLists[3] = {0, -1};
    EXPECT_EQ(checkFreeLists(file.get(), context.get()), kOk);
}

// The model's back is the top of list 0. A request must return it without moving the mark, or,
// when the model is empty, return the old mark and raise it by one.
TEST_F(FreeListsTest, MatchesAStackModelUnderRandomAllocationsAndReleases) {
    const unsigned seed = 1105;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<int32_t> inUse;
    std::vector<int32_t> model;  // list 0, bottom first
    int32_t highWater = 0;
    for (int step = 0; step < 500; ++step) {
        if (inUse.empty() || random() % 2 == 0) {
            const int32_t node = alloc();
            int32_t expected = highWater;
            if (!model.empty()) {
                expected = model.back();
                model.pop_back();
            } else {
                ++highWater;
            }
            ASSERT_EQ(node, expected) << "step " << step;
            inUse.push_back(node);
        } else {
            const size_t pick = random() % inUse.size();
            const int32_t node = inUse[pick];
            inUse.erase(inUse.begin() + static_cast<long>(pick));
            ASSERT_EQ(freeOne(node), kOk);
            model.push_back(node);
        }
        ASSERT_EQ(file->freeLists[0].count, static_cast<int32_t>(model.size()));
        ASSERT_EQ(file->highWater, highWater);
    }
    // The order must survive closing and opening: the list drains as the model does, and then
    // nodes come from the mark again.
    ASSERT_EQ(file.close(), kOk);
    ASSERT_EQ(file.open(), kOk);
    EXPECT_EQ(file->freeLists[0].count, static_cast<int32_t>(model.size()));
    while (!model.empty()) {
        ASSERT_EQ(alloc(), model.back());
        model.pop_back();
    }
    EXPECT_EQ(alloc(), highWater);
}

// Releasing 3, 7, 1, 9, 4, 10 gives the list 10, 4, 9, 1, 7, 3. One link is redirected per round;
// then either the check refuses the file or the nodes taken must differ from one another.
TEST_F(FreeListsTest, ADamagedStoredListNeverHandsOutANodeTwice) {
    const unsigned seed = 4711;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    int refused = 0;
    int walked = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ScratchRecordFile damaged(context, "damaged");
        ASSERT_TRUE(damaged.ok());
        StatusCode status = kOk;
        for (int i = 0; i < 12; ++i) ASSERT_EQ(allocNode(damaged.get(), &status, context.get()), i);
        for (int32_t node : {3, 7, 1, 9, 4, 10}) {
            NodeHeader h = overflowHeader(1);
            ASSERT_EQ(freeBlock(damaged.get(), &h, node, context.get()), kOk);
        }
        ASSERT_EQ(damaged.close(), kOk);
        ASSERT_EQ(damaged.open(), kOk);
        // Point one member, or the head, anywhere: inside the list, at a node in use, past the end.
        const int32_t members[] = {3, 7, 1, 9, 4, 10};
        const int32_t victim = members[random() % 6];
        // Gives -2 to 13: -1 ends the list early, 0 to 11 are existing nodes, listed or in use,
        // and 12 and 13 lie at or past the mark.
        const int32_t target = static_cast<int32_t>(random() % 16) - 2;
        std::vector<uint8_t> link(4);
        putLong(link.data(), target, 1);
        if (random() % 4 == 0) {
            damaged->freeLists[0].head = target;
        } else {
            damaged.patch(nodeOffset(victim) + 8, link);
        }
        dropFileNodes(damaged.get(), context.cache());
        if (checkFreeLists(damaged.get(), context.get()) != kOk) {
            ++refused;
            continue;
        }
        ++walked;
        std::vector<int32_t> handedOut;
        for (int i = 0; i < 20; ++i) {
            const int32_t node = allocNode(damaged.get(), &status, context.get());
            if (node < 0) break;
            for (int32_t earlier : handedOut) ASSERT_NE(node, earlier);
            handedOut.push_back(node);
        }
    }
    // Both outcomes must have occurred, or one branch of the loop would have shown nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(walked, 0);
}

// After the first change, later ones only set modified and leave the header unwritten. With
// kOptWriteHeaderAlways set, each change writes it at once and clears the flag.
TEST_F(FreeListsTest, EveryChangeOfTheListsSavesTheHeaderAsTheRulesSay) {
    ASSERT_EQ(file.close(), kOk);
    ASSERT_EQ(file.open(), kOk);
    FileIoCounter io;
    const int32_t node = alloc();
    EXPECT_EQ(io.headerWrites(), 1);  // the first change marks the file in use
    ASSERT_EQ(freeOne(node), kOk);
    EXPECT_EQ(allocExtent(file.get(), 3, context.get()), 1);
    EXPECT_EQ(preExtend(file.get(), 30), kOk);
    EXPECT_EQ(io.headerWrites(), 1);
    EXPECT_EQ(file->modified, 1);
    file->options.option[kOptWriteHeaderAlways] = 1;
    EXPECT_EQ(alloc(), node);
    EXPECT_EQ(io.headerWrites(), 2);
    EXPECT_EQ(preExtend(file.get(), 100), kOk);
    EXPECT_EQ(io.headerWrites(), 3);
    EXPECT_EQ(file->modified, 0);
    ASSERT_EQ(file.close(), kOk);
    ASSERT_EQ(file.open(), kOk);
    // Node 0 and the five nodes of size class 3 make 6. Node 0 went onto list 0 and was taken
    // again, so that list is empty.
    EXPECT_EQ(file->highWater, 6);
    EXPECT_EQ(file->freeLists[0].count, 0);
}

}  // namespace
