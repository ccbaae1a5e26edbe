/*
 * Checks the in-memory side of a record file: its defaults, the per-index table, the guard letters
 * that show whether a RecordFile is intact, and the rules for when nodes and the header are
 * written. Most of this runs on a bare zero-filled RecordFile with no file behind it; the guard
 * test uses a scratch file that is really open.
 */
#include "record_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine_context_layout.h"
#include "file_header.h"
#include "index_cursor.h"
#include "message_box_recorder.h"
#include "node_cache.h"
#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

TEST(RecordFileDefaults, InitRecordFileSetsTheDefaultsOfAnOpen) {
    auto file = std::make_unique<RecordFile>();
    // Values that differ from the defaults, so that a field left untouched by the initialisation
    // is noticed.
    file->shareState = 9;
    file->writeNesting = 3;
    file->currentRecord = 5;
    ASSERT_EQ(initRecordFile(file.get()), kOk);
    // Options 9 to 20 and option 22 start at 1, the others at 0.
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
    // initRecordFile allocated the cursor block and the unique_ptr does not release it, so it is
    // freed by hand.
    freeCursors(file.get(), kIndexCount);
}

TEST(RecordFileDefaults, AFailedCursorBlockAnswersMinus44AndLeavesTheRestAlone) {
    quor_test::MessageBoxRecorder boxes;
    auto file = std::make_unique<RecordFile>();
    // Serves as a marker. The cursor block is allocated before any defaults are set, so after a
    // failure this root is still 8 and the options are still 0.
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
    // Indexes 0 and 41 lie at the two ends of the table, and neither entry may disturb the other.
    setIndexRoot(file.get(), 0, 11);
    setIndexRoot(file.get(), 41, 22);
    int32_t root = 0;
    // The forms with a last argument answer a status code and pass the root through a pointer;
    // they work on the same table as the short forms.
    EXPECT_EQ(getIndexRoot(file.get(), 41, &root, nullptr), kOk);
    EXPECT_EQ(root, 22);
    EXPECT_EQ(setIndexRoot(file.get(), 7, 33, nullptr), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 7), 33);
    EXPECT_EQ(getIndexRoot(file.get(), 0), 11);
    setIndexAttributes(file.get(), 9, kIndexCountsRecords);
    setIndexHeight(file.get(), 9, 4);
    EXPECT_EQ(getIndexAttributes(file.get(), 9), kIndexCountsRecords);
    EXPECT_EQ(getIndexHeight(file.get(), 9), 4);
    // The neighbour of index 9 still has the 0 of the zero-filled struct, because initRecordFile
    // was not run here.
    EXPECT_EQ(getIndexAttributes(file.get(), 8), 0);
}

TEST(RecordFileGuards, EveryGuardLetterIsTestedAndTheFormatLetterInEitherCase) {
    ScratchContext context(2);
    ScratchRecordFile scratch(context);
    ASSERT_TRUE(scratch.ok());
    RecordFile* file = scratch.get();
    EXPECT_EQ(checkRecordFile(file), kFileOpen);
    setFileState(file, kFileClosed);
    // With the guards intact, a closed file is told apart from a damaged one.
    EXPECT_EQ(checkRecordFile(file), kFileClosed);
    setFileState(file, kFileOpen);
    char RecordFile::*const guards[] = {
        &RecordFile::formatLetter, &RecordFile::guardA1, &RecordFile::guardL, &RecordFile::guardI,
        &RecordFile::guardD,       &RecordFile::guardA2, &RecordFile::guardT, &RecordFile::guardE};
    // Each letter is put back before the next is spoiled, so one wrong letter at a time must be
    // enough for the damaged answer.
    for (char RecordFile::*guard : guards) {
        const char saved = file->*guard;
        file->*guard = '?';
        EXPECT_EQ(checkRecordFile(file), kRecordFileDamaged);
        file->*guard = saved;
    }
    file->formatLetter = 'V';
    EXPECT_EQ(checkRecordFile(file), kFileOpen);
    file->formatLetter = 'v';
    // A null pointer is answered like a damaged file, so callers can pass one without testing it
    // first.
    EXPECT_EQ(checkRecordFile(nullptr), kRecordFileDamaged);
}

TEST(RecordFileWriteRules, TheLevelAndTheOptionsDecideWriteThrough) {
    auto file = std::make_unique<RecordFile>();
    // Level 0 is a leaf and higher levels are internal nodes, each with an option of its own.
    // Level -1 is written through even with both options off.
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
    // The file is already marked in use, so the mark is not due a second time.
    EXPECT_FALSE(isInUseMarkDue(file.get()));
}

}  // namespace
