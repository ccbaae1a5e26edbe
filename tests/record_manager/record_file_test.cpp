#include "record_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine_context_layout.h"
#include "file_header.h"
#include "file_io_counter.h"
#include "index_cursor.h"
#include "message_box_recorder.h"
#include "node_cache.h"
#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

TEST(RecordFileDefaults, InitRecordFileSetsTheDefaultsOfAnOpen) {
    auto file = std::make_unique<RecordFile>();
    file->shareState = 9;
    file->writeNesting = 3;
    file->currentRecord = 5;
    ASSERT_EQ(initRecordFile(file.get()), kOk);
    const uint8_t expected[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(file->options.option[i], expected[i]) << "option " << i;
    EXPECT_EQ(file->writeNesting, 0);
    EXPECT_EQ(file->readNesting, 0);
    EXPECT_EQ(file->shareState, 2);
    EXPECT_EQ(getLockIndexNo(file.get()), 1);
    EXPECT_EQ(getRecordNumberIndexNo(file.get()), 2);
    EXPECT_EQ(getDataIndexNo(file.get()), 3);
    EXPECT_EQ(file->minimumExtend, 5);
    EXPECT_EQ(file->currentRecord, -1);
    EXPECT_EQ(file->lockedRecord, -1);
    EXPECT_NE(file->cursors, nullptr);
    EXPECT_EQ(file->cursorCount, 42);
    for (int i = 0; i < kIndexCount; ++i) {
        EXPECT_EQ(getIndexAttributes(file.get(), i), kIndexUndecided);
        EXPECT_EQ(getIndexRoot(file.get(), i), -1);
    }
    freeCursors(file.get(), kIndexCount);
}

TEST(RecordFileDefaults, AFailedCursorBlockAnswersMinus44AndLeavesTheRestAlone) {
    quor_test::MessageBoxRecorder boxes;
    auto file = std::make_unique<RecordFile>();
    file->indexes[4].root = 8;
    failNthGlobalAlloc(1);
    EXPECT_EQ(initRecordFile(file.get()), kMemoryAllocationError);
    failNthGlobalAlloc(0);
    EXPECT_EQ(file->cursors, nullptr);
    EXPECT_EQ(file->indexes[4].root, 8);
    EXPECT_EQ(file->options.option[kOptPhysicalGrowth], 0);
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST(RecordFileIndexTable, RootsAttributesAndHeightsAreKeptPerIndex) {
    auto file = std::make_unique<RecordFile>();
    setIndexRoot(file.get(), 0, 11);
    setIndexRoot(file.get(), 41, 22);
    int32_t root = 0;
    EXPECT_EQ(getIndexRoot(file.get(), 41, &root, nullptr), kOk);
    EXPECT_EQ(root, 22);
    EXPECT_EQ(setIndexRoot(file.get(), 7, 33, nullptr), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 7), 33);
    EXPECT_EQ(getIndexRoot(file.get(), 0), 11);
    setIndexAttributes(file.get(), 9, kIndexCountsRecords);
    setIndexHeight(file.get(), 9, 4);
    EXPECT_EQ(getIndexAttributes(file.get(), 9), kIndexCountsRecords);
    EXPECT_EQ(getIndexHeight(file.get(), 9), 4);
    EXPECT_EQ(getIndexAttributes(file.get(), 8), 0);
}

TEST(RecordFileGuards, EveryGuardLetterIsTestedAndTheFormatLetterInEitherCase) {
    ScratchContext context(2);
    ScratchRecordFile scratch(context);
    ASSERT_TRUE(scratch.ok());
    RecordFile* file = scratch.get();
    EXPECT_EQ(checkRecordFile(file), kFileOpen);
    setFileState(file, kFileClosed);
    EXPECT_EQ(checkRecordFile(file), kFileClosed);
    setFileState(file, kFileOpen);
    char RecordFile::*const guards[] = {
        &RecordFile::formatLetter, &RecordFile::guardA1, &RecordFile::guardL, &RecordFile::guardI,
        &RecordFile::guardD,       &RecordFile::guardA2, &RecordFile::guardT, &RecordFile::guardE};
    for (char RecordFile::*guard : guards) {
        const char saved = file->*guard;
        file->*guard = '?';
        EXPECT_EQ(checkRecordFile(file), kRecordFileDamaged);
        file->*guard = saved;
    }
    file->formatLetter = 'V';
    EXPECT_EQ(checkRecordFile(file), kFileOpen);
    file->formatLetter = 'v';
    EXPECT_EQ(checkRecordFile(nullptr), kRecordFileDamaged);
}

TEST(RecordFileWriteRules, TheLevelAndTheOptionsDecideWriteThrough) {
    auto file = std::make_unique<RecordFile>();
    EXPECT_FALSE(isWriteThrough(file.get(), 0));
    EXPECT_FALSE(isWriteThrough(file.get(), 5));
    EXPECT_TRUE(isWriteThrough(file.get(), -1));
    file->options.option[kOptWriteLeavesAtOnce] = 1;
    EXPECT_TRUE(isWriteThrough(file.get(), 0));
    EXPECT_FALSE(isWriteThrough(file.get(), 1));
    file->options.option[kOptWriteInternalAtOnce] = 1;
    EXPECT_TRUE(isWriteThrough(file.get(), 1));
    EXPECT_FALSE(isHeaderWriteDue(file.get()));
    file->options.option[kOptWriteHeaderAlways] = 1;
    EXPECT_TRUE(isHeaderWriteDue(file.get()));
    file->inUse = 1;
    EXPECT_TRUE(isHeaderWriteDue(file.get()));
    EXPECT_FALSE(isInUseMarkDue(file.get()));
}

class CreateRootTest : public ::testing::Test {
protected:
    CreateRootTest() : context(4), file(context) {}
    void SetUp() override { ASSERT_TRUE(file.ok()); }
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
        setIndexAttributes(file.get(), c.index, kIndexUndecided);
        setIndexRoot(file.get(), c.index, -1);
        ASSERT_EQ(createRoot(file.get(), c.index, context.get()), kOk);
        EXPECT_EQ(getIndexAttributes(file.get(), c.index), c.expected);
    }
}

TEST_F(CreateRootTest, AFailedNodeWriteIsAnsweredAndLeavesTheIndexWithoutRoot) {
    ASSERT_EQ(file.close(), kOk);
    ASSERT_EQ(file.open(kOpenReadOnly), kOk);
    EXPECT_NE(createRoot(file.get(), 9, context.get()), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 9), -1);
}

}  // namespace
