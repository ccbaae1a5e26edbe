/*
 * Runs createRoot against a scratch record file and checks what it leaves behind: an empty leaf in
 * a newly taken node, the index's root number and attribute, and the state after a failed write.
 * Each test opens its own file with no tree in it, so node numbers can be checked exactly, from 0
 * up.
 */
#include <gtest/gtest.h>

#include "btree.h"
#include "file_io_counter.h"
#include "node_cache.h"
#include "record_file.h"
#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

class CreateRootTest : public ::testing::Test {
protected:
    CreateRootTest() : context(4), file(context) {}
    void SetUp() override { ASSERT_TRUE(file.ok()); }
    // Declared before the file, which is constructed from it: members are built in this order and
    // destroyed in reverse, so the context outlives the file.
    ScratchContext context;
    ScratchRecordFile file;
};

TEST_F(CreateRootTest, TheFirstRootIsAnEmptyLeafInANewNode) {
    FileIoCounter io;
    ASSERT_EQ(createRoot(file.get(), 9, context.get()), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 9), 0);
    EXPECT_EQ(file->highWater, 1);
    EXPECT_EQ(file->modified, 1);
    EXPECT_EQ(file.bytes().at(3), 1);
    // The attribute comes from the header (0) for a loaded file.
    EXPECT_EQ(getIndexAttributes(file.get(), 9), 0);
    NodeHeader h{};
    ASSERT_EQ(readNodeHeader(file.get(), 0, &h, context.cache()), kOk);
    EXPECT_EQ(h.indexNumber, 9);
    EXPECT_EQ(h.level, 0);
    EXPECT_EQ(h.entryCount, 0);
    EXPECT_EQ(h.usedBytes, 0);
    EXPECT_EQ(h.next, -1);
    EXPECT_EQ(h.previous, -1);
    EXPECT_EQ(h.firstChild, -1);
    EXPECT_EQ(h.blockSize, 1024);
    ASSERT_EQ(createRoot(file.get(), 10, context.get()), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 10), 1);
}

TEST_F(CreateRootTest, AnUndecidedAttributeCountsRecordsExceptForTheReservedIndexes) {
    const struct {
        int index;
        uint8_t expected;
    } cases[] = {{9, kIndexCountsRecords}, {4, kIndexCountsRecords}, {1, 0}, {2, 0}, {3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // createRoot settles the undecided mark, so the mark has to be in place before the call.
        setIndexAttributes(file.get(), c.index, kIndexUndecided);
        setIndexRoot(file.get(), c.index, -1);
        ASSERT_EQ(createRoot(file.get(), c.index, context.get()), kOk);
        EXPECT_EQ(getIndexAttributes(file.get(), c.index), c.expected);
    }
}

TEST_F(CreateRootTest, AFailedNodeWriteIsAnsweredAndLeavesTheIndexWithoutRoot) {
    ASSERT_EQ(file.close(), kOk);
    // Read-only access makes the node write fail. The root must stay -1, or the index would name a
    // node that was never written.
    ASSERT_EQ(file.open(kOpenReadOnly), kOk);
    EXPECT_NE(createRoot(file.get(), 9, context.get()), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 9), -1);
}

}  // namespace
