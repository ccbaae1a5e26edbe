// Failed write-backs, and the close and drop of a file's slots.
#include <gtest/gtest.h>

#include "node_cache_fixture.h"

namespace {

// Opens the file read-only, so that a node write reaching the disk fails while writeNode into the
// cache still works. The three nodes have to be written before that. The in-use mark is set by
// hand, since it cannot be written to a read-only file.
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
    // Succeeds because the node goes no further than its slot; the failure appears when the flush
    // tries to write it.
    ASSERT_EQ(writeNode(file.get(), 1, &context.get()->workNode2, context.cache()), kOk);
    EXPECT_EQ(flushFileNodes(file.get(), context.cache()), kDiskErrorWritingNode);
    EXPECT_TRUE(slotsInOrder(context.cache()).front().dirty);
    // Discards the dirty slot without writing, so that the teardown does not run into the same
    // failure again.
    dropFileNodes(file.get(), context.cache());
}

TEST_F(FailingWritesTest, AFailedWriteBackOnReuseKeepsTheSlotAndAnswersTheFailure) {
    fillNode(&context.get()->workNode2, 0, 4, 0);
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    for (int32_t n : {1, 2}) ASSERT_EQ(read(n), kOk);
    ASSERT_EQ(writeNode(file.get(), 9, &context.get()->workNode2, context.cache()), kOk);
    // The most recently used node comes first. All four slots are taken, and node 0 is the next to
    // be reused.
    EXPECT_EQ(nodesInOrder(context.cache()), (std::vector<int32_t>{9, 2, 1, 0}));
    // Reading 1, 2 and 9 in this order gives the same sequence again, with node 0 still last.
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

// Two slots are dirty and one is clean. Both writes are tried although the first already fails,
// and the slots are freed either way, so the unwritten changes are gone.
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
    // Marks the second file in use before the counter is looked at, so the header write this takes
    // is not mistaken for one made by the drop.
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
    // Kept because the call below clears the field, and the slots must be compared with the old
    // value.
    const OsFileHandle old = file->identity.handle;
    EXPECT_EQ(dropAndCloseFile(file.get(), context.cache()), 0);
    EXPECT_EQ(file->identity.handle, kInvalidFileHandle);
    for (const SlotView& s : slotsInOrder(context.cache())) EXPECT_NE(s.handle, old);
    // Another file may now get the same handle; it must not see the old file's node.
    ScratchRecordFile next(context, "next");
    ASSERT_TRUE(next.ok());
    Node node{};
    // The new file has no node 0 on disk, so a read that reaches the disk fails. kOk would mean
    // that a slot of the closed file had answered.
    EXPECT_EQ(readNode(next.get(), 0, &node, context.cache()), kDiskErrorReadingNode);
}

}  // namespace
