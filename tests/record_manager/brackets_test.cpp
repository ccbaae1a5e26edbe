// Read and write brackets: nesting and the in-use mark in the exclusive modes, the flush, and
// in the shared mode the semaphore, the write-back at the outermost exit and the refresh that
// shows one process what another changed.
#include "brackets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree.h"
#include "byte_order.h"
#include "child_process.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "file_io_counter.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "node_cache.h"
#include "record_file_io.h"
#include "scratch_record_file.h"
#include "shared_mode.h"
#include "shared_record_file.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::runChild;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;
using quor_test::SharedRecordFile;

// Byte offsets into the file header, which starts at byte 0 of the file. The tests use them on the
// raw file bytes, so they see what reached the disk and not what the open file holds in memory.
constexpr int kHeaderInUseOffset = 3;
constexpr int kHeaderChangeCounterOffset = 105;
constexpr int kHeaderSignatureDOffset = 17;
constexpr uint16_t kTestIndex = 9;

// Reads the mark from the file itself. The field file->inUse can differ from it until a header is
// written, so tests that care about both check both.
uint8_t inUseOnDisk(const RecordFile* file) {
    return quor_test::fileBytes(file).at(kHeaderInUseOffset);
}

int32_t changeCounterOnDisk(const RecordFile* file) {
    return getLong(quor_test::fileBytes(file).data() + kHeaderChangeCounterOffset, 1);
}

// Allocates a node and stores a leaf in it whose first data byte is mark; answers the node.
int32_t storeLeaf(RecordFile* file, EngineContext* context, uint8_t mark) {
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form;
    // after a failed allocation the helper therefore runs on.
    StatusCode status = kOk;
    const int32_t node = allocNode(file, &status, context);
    EXPECT_EQ(status, kOk);
    // The work node belongs to the context and is shared, so anything an earlier caller left in it
    // is overwritten here.
    Node* work = &context->workNode2;
    initLeafNode(kTestIndex, work);
    // One entry of one byte is just enough for firstDataByte to read back. No index root is
    // pointed at the leaf, so it is reached by its node number alone.
    work->header.usedBytes = 1;
    work->header.entryCount = 1;
    uint8_t* data = lockNodeData(work);
    data[0] = mark;
    unlockNodeData(work);
    // The store ends in the node cache. The leaf reaches the disk only with a later flush,
    // write-back or close, which is what several tests measure.
    EXPECT_EQ(writeNode(file, node, work, &context->nodeCache), kOk);
    return node;
}

// The first data byte of a node as the file's cache shows it.
int firstDataByte(RecordFile* file, EngineContext* context, int32_t number) {
    // A local node keeps the context's work nodes untouched.
    Node node{};
    // A failed read gives -1, which no data byte from 0 to 255 can equal, so a comparison with an
    // expected mark fails cleanly.
    if (readNode(file, number, &node, &context->nodeCache) != kOk) return -1;
    const uint8_t* data = lockNodeData(&node);
    const int value = data ? data[0] : -1;
    unlockNodeData(&node);
    return value;
}

// Puts the test index's cursor on record 7 at slot 0 of a node.
void placeCursor(RecordFile* file, int32_t node) {
    IndexCursor* cursor = derefCursor(file, kTestIndex);
    // A fatal failure here leaves only this helper; the calling test continues.
    ASSERT_NE(cursor, nullptr);
    cursor->recordNumber = 7;
    cursor->node = node;
    cursor->slot = 0;
    endDerefCursor(file, kTestIndex);
}

// The cursor keeps its record but no longer names a node and slot.
void expectPlaceForgotten(RecordFile* file) {
    // Meant to follow placeCursor: the 7 checked below is the record number stored there, while
    // node and slot must both have gone to -1.
    IndexCursor* cursor = derefCursor(file, kTestIndex);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->node, -1);
    EXPECT_EQ(cursor->slot, -1);
    EXPECT_EQ(cursor->recordNumber, 7);
    endDerefCursor(file, kTestIndex);
}

// --- Exclusive modes --------------------------------------------------------------------------

class ExclusiveBracketTest : public ::testing::Test {
protected:
    ExclusiveBracketTest() : context(8), file(context, "brackets") {}
    void SetUp() override { ASSERT_TRUE(file.ok()); }

    // The context is declared before the file because the file is constructed from it; destruction
    // runs the other way round, so the file goes first.
    ScratchContext context;
    ScratchRecordFile file;
};

TEST_F(ExclusiveBracketTest, ReadBracketsChangeNothing) {
    for (const FileOpenMode mode : {kOpenExclusive, kOpenReadOnly}) {
        SCOPED_TRACE(mode);
        // SetUp hands over an open file, so each pass closes it before opening it in the mode
        // under test.
        ASSERT_EQ(file.close(), kOk);
        ASSERT_EQ(file.open(mode), kOk);
        // Counting starts after the open, so the header read by the open does not spoil the check
        // for no transfers.
        FileIoCounter io;
        ASSERT_EQ(enterRead(file.get(), context.get()), kOk);
        ASSERT_EQ(enterRead(file.get(), context.get()), kOk);
        // Two read brackets are open at this point, yet the count is 0: the exclusive modes do not
        // count read brackets, and leaving one still answers kOk.
        EXPECT_EQ(file->readNesting, 0);
        EXPECT_EQ(leaveRead(file.get()), kOk);
        EXPECT_EQ(leaveRead(file.get()), kOk);
        EXPECT_EQ(file->readNesting, 0);
        EXPECT_TRUE(io.transfers().empty());
    }
}

TEST_F(ExclusiveBracketTest, NestedWriteBracketsMarkInUseOnceAtTheOuterEnd) {
    ASSERT_EQ(file->inUse, 0);
    FileIoCounter io;
    ASSERT_EQ(enterWrite(file.get(), context.get()), kOk);
    ASSERT_EQ(enterWrite(file.get(), context.get()), kOk);
    ASSERT_EQ(enterRead(file.get(), context.get()), kOk);
    // The read bracket inside does not add to the write count. The first leaveWrite takes it from
    // 2 to 1 and writes nothing; the second takes it to 0 and writes the one header with the mark.
    EXPECT_EQ(file->writeNesting, 2);
    EXPECT_EQ(leaveRead(file.get()), kOk);
    EXPECT_EQ(leaveWrite(file.get(), context.get()), kOk);
    EXPECT_EQ(io.headerWrites(), 0);
    EXPECT_EQ(inUseOnDisk(file.get()), 0);
    EXPECT_EQ(leaveWrite(file.get(), context.get()), kOk);
    EXPECT_EQ(file->writeNesting, 0);
    EXPECT_EQ(io.headerWrites(), 1);
    EXPECT_EQ(inUseOnDisk(file.get()), 1);
    EXPECT_EQ(file->inUse, 1);

    // With the flag already set, the end of a bracket writes no header.
    io.clear();
    ASSERT_EQ(enterWrite(file.get(), context.get()), kOk);
    EXPECT_EQ(leaveWrite(file.get(), context.get()), kOk);
    EXPECT_EQ(io.headerWrites(), 0);
}

TEST_F(ExclusiveBracketTest, WithoutTheMarkOptionNothingIsWritten) {
    // The nesting test leaves this option alone and gets its header write; with 0 here the same
    // outermost exit must cause no transfer at all.
    file->options.option[kOptMarkInUseAtFirstChange] = 0;
    FileIoCounter io;
    ASSERT_EQ(enterWrite(file.get(), context.get()), kOk);
    EXPECT_EQ(leaveWrite(file.get(), context.get()), kOk);
    EXPECT_TRUE(io.transfers().empty());
    EXPECT_EQ(inUseOnDisk(file.get()), 0);
}

TEST_F(ExclusiveBracketTest, FlushOptionWritesNodesAndClearsTheMarkAtTheOuterEnd) {
    file->options.option[kOptFlushAfterWriteBracket] = 1;
    ASSERT_EQ(enterWrite(file.get(), context.get()), kOk);
    const int32_t node = storeLeaf(file.get(), context.get(), 0x5A);
    // Created after the leaf is stored, so the single node write counted is the one made by
    // leaving the bracket.
    FileIoCounter io;
    EXPECT_EQ(leaveWrite(file.get(), context.get()), kOk);
    EXPECT_EQ(io.nodeWrites(node), 1);
    // The flush at the bracket's end leaves the mark clear both on disk and in memory, unlike a
    // plain write bracket, which leaves it at 1.
    EXPECT_EQ(inUseOnDisk(file.get()), 0);
    EXPECT_EQ(file->inUse, 0);
    EXPECT_EQ(file.bytes().at(static_cast<size_t>(nodeOffset(node) + kNodeHeaderSize)), 0x5A);
}

TEST_F(ExclusiveBracketTest, FlushWritesDirtyNodesAndClearsTheMark) {
    ASSERT_EQ(enterWrite(file.get(), context.get()), kOk);
    const int32_t node = storeLeaf(file.get(), context.get(), 0x33);
    // Without the flush option this exit writes the mark but not the leaf, so the flush below has
    // one dirty node and one set mark to deal with.
    ASSERT_EQ(leaveWrite(file.get(), context.get()), kOk);
    ASSERT_EQ(inUseOnDisk(file.get()), 1);
    FileIoCounter io;
    EXPECT_EQ(flushRecordFile(file.get(), context.get()), kOk);
    EXPECT_EQ(io.nodeWrites(node), 1);
    EXPECT_EQ(io.headerWrites(), 1);
    EXPECT_EQ(inUseOnDisk(file.get()), 0);

    // Nothing dirty and the flag clear: nothing to write.
    io.clear();
    EXPECT_EQ(flushRecordFile(file.get(), context.get()), kOk);
    EXPECT_TRUE(io.transfers().empty());
}

TEST_F(ExclusiveBracketTest, FlushOfAFileNotOpenAnswersFileNotOpen) {
    // Only the state is changed; the file underneath stays open. The state is put back at the end
    // so that the fixture can finish with the file as it really is.
    setFileState(file.get(), kFileClosed);
    FileIoCounter io;
    EXPECT_EQ(flushRecordFile(file.get(), context.get()), kFileNotOpen);
    EXPECT_TRUE(io.transfers().empty());
    setFileState(file.get(), kFileOpen);
}

// --- Shared mode ------------------------------------------------------------------------------

// Opens the file with a handle of its own and tries the semaphore: 0 when it was free (and is
// free again), else the failure negated.
QUOR_CHILD_ROLE(TrySemaphore) {
    // A bare RecordFile with just the fields set here: no header is read and no cache is involved,
    // so the result speaks of the semaphore alone.
    RecordFile file{};
    file.openMode = kOpenShared;
    file.shareState = kSemaphoreNotHeld;
    if (osOpenFile(&file.identity, arguments.at(0).c_str(), kOpenShared) != 0) return 200;
    StatusCode status = takeSemaphore(&file);
    // Released at once, so that a successful probe does not change what the next probe finds.
    if (status == kOk) status = releaseSemaphore(&file);
    osCloseFile(&file.identity, kOpenShared);
    return -status;
}

// Opens the file shared and, in one write bracket, sets the first data byte of a node.
QUOR_CHILD_ROLE(ChangeNode) {
    ScratchContext context(8);
    SharedRecordFile file(context, arguments.at(0));
    // 200 reports that the open failed, apart from the negated status codes of the later steps.
    if (file.openStatus() != kOk) return 200;
    const int32_t number = std::stoi(arguments.at(1));
    StatusCode status = enterWrite(file.get(), context.get());
    if (status != kOk) return -status;
    Node* work = &context.get()->workNode2;
    status = readIntoWorkNode(file.get(), number, work, context.cache());
    if (status == kOk) {
        uint8_t* data = lockNodeData(work);
        data[0] = static_cast<uint8_t>(std::stoi(arguments.at(2)));
        unlockNodeData(work);
        status = writeNode(file.get(), number, work, context.cache());
    }
    // The bracket is left even when the read or the store failed, since the semaphore is held
    // until then. The earlier failure takes precedence over the result of leaving.
    const StatusCode closed = leaveWrite(file.get(), context.get());
    if (status == kOk) status = closed;
    if (status == kOk) status = file.close();
    return -status;
}

class SharedBracketTest : public ::testing::Test {
protected:
    SharedBracketTest() : context(8), creator(context, "shared_brackets") {}
    void SetUp() override {
        ASSERT_TRUE(creator.ok());
        leaf = storeLeaf(creator.get(), context.get(), 0x11);
        // Closing puts the leaf on disk and frees the file from its exclusive open, so that each
        // test and its child processes can open it shared.
        ASSERT_EQ(creator.close(), kOk);
    }
    std::string path() const { return creator.path().str(); }
    // The probe runs in a process of its own and so competes for the semaphore as another user of
    // the file would.
    int trySemaphore() const { return runChild("TrySemaphore", {path()}); }

    ScratchContext context;
    ScratchRecordFile creator;
    int32_t leaf = -1;
};

TEST_F(SharedBracketTest, OutermostBracketHoldsTheSemaphore) {
    ScratchContext mine(8);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    // Opening the file shared does not keep the semaphore; only a bracket does.
    EXPECT_EQ(trySemaphore(), 0);

    ASSERT_EQ(enterRead(file.get(), mine.get()), kOk);
    ASSERT_EQ(enterRead(file.get(), mine.get()), kOk);
    // Read and write brackets share one hold on the semaphore. With two reads and a write open,
    // leaving the write and one read still leaves one read, so the probe stays locked until the
    // last exit.
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    EXPECT_EQ(trySemaphore(), -kFileLocked);
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);  // a read bracket is still open
    EXPECT_EQ(leaveRead(file.get()), kOk);
    EXPECT_EQ(trySemaphore(), -kFileLocked);
    EXPECT_EQ(leaveRead(file.get()), kOk);
    EXPECT_EQ(file->readNesting, 0);
    EXPECT_EQ(file->writeNesting, 0);
    EXPECT_EQ(trySemaphore(), 0);

    // The same with the write bracket outermost: leaving the inner read must not give the
    // semaphore back.
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    ASSERT_EQ(enterRead(file.get(), mine.get()), kOk);
    EXPECT_EQ(leaveRead(file.get()), kOk);
    EXPECT_EQ(trySemaphore(), -kFileLocked);
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);
    EXPECT_EQ(trySemaphore(), 0);
}

TEST_F(SharedBracketTest, OutermostWriteExitSavesHeaderAndNodesWithoutTheInUseMark) {
    ScratchContext mine(8);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    const int32_t node = storeLeaf(file.get(), mine.get(), 0x77);
    ASSERT_EQ(file->modified, 1);  // the leaf's write is not yet on disk
    // Taken inside the bracket, before the write-back, so that the exit must account for exactly
    // one step of the counter.
    const int32_t before = changeCounterOnDisk(file.get());
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);
    EXPECT_EQ(changeCounterOnDisk(file.get()), before + 1);
    EXPECT_EQ(file->changeCounter, before + 1);
    EXPECT_EQ(file->modified, 0);
    EXPECT_EQ(inUseOnDisk(file.get()), 0);
    const std::vector<uint8_t> bytes = quor_test::fileBytes(file.get());
    EXPECT_EQ(bytes.at(static_cast<size_t>(nodeOffset(node) + kNodeHeaderSize)), 0x77);

    // A bracket that changed nothing saves no header.
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);
    EXPECT_EQ(changeCounterOnDisk(file.get()), before + 1);
}

TEST_F(SharedBracketTest, FlushIsRefusedInSharedModeAndWritesNothing) {
    ScratchContext mine(8);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    storeLeaf(file.get(), mine.get(), 0x01);
    // The leaf is dirty and the write bracket is open, so there is something to write; the refusal
    // comes from the open mode alone.
    FileIoCounter io;
    EXPECT_EQ(flushRecordFile(file.get(), mine.get()), kInvalidForOpenMode);
    EXPECT_TRUE(io.transfers().empty());
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);
}

TEST_F(SharedBracketTest, FailedRefreshLeavesNoBracketAndGivesTheSemaphoreBack) {
    ScratchContext mine(8);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    // Entering an outermost bracket reads the header again, and the changed signature byte makes
    // that refresh fail after the semaphore was taken.
    quor_test::patchFile(file.get(), kHeaderSignatureDOffset, {'X'});
    EXPECT_EQ(enterRead(file.get(), mine.get()), kCorruptedFileHeader);
    // A failed enter opens no bracket, so the caller must not pair it with a leave.
    EXPECT_EQ(file->readNesting, 0);
    EXPECT_EQ(trySemaphore(), 0);
    EXPECT_EQ(enterWrite(file.get(), mine.get()), kCorruptedFileHeader);
    EXPECT_EQ(file->writeNesting, 0);
    EXPECT_EQ(trySemaphore(), 0);
    quor_test::patchFile(file.get(), kHeaderSignatureDOffset, {'D'});
    // The failure does not stick: once the header is whole again, the same open file can be
    // entered.
    EXPECT_EQ(enterRead(file.get(), mine.get()), kOk);
    EXPECT_EQ(leaveRead(file.get()), kOk);
}

TEST_F(SharedBracketTest, ChangeOfAnotherProcessIsSeenAfterTheRefresh) {
    ScratchContext mine(8);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    ASSERT_EQ(enterRead(file.get(), mine.get()), kOk);
    // This read brings the old value, 0x11 or 17, into this process's cache, so the later 34 can
    // appear only if that cached copy is dropped.
    EXPECT_EQ(firstDataByte(file.get(), mine.get(), leaf), 0x11);
    placeCursor(file.get(), leaf);
    // The bracket must be left before the child runs, because the child needs the semaphore for
    // its write bracket.
    EXPECT_EQ(leaveRead(file.get()), kOk);

    ASSERT_EQ(runChild("ChangeNode", {path(), std::to_string(leaf), "34"}), 0);

    ASSERT_EQ(enterRead(file.get(), mine.get()), kOk);
    EXPECT_EQ(firstDataByte(file.get(), mine.get(), leaf), 34);
    expectPlaceForgotten(file.get());
    EXPECT_EQ(leaveRead(file.get()), kOk);
}

TEST_F(SharedBracketTest, NodeReadOutsideABracketAlsoForgetsTheCursorsPlaces) {
    ScratchContext mine(8);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    EXPECT_EQ(firstDataByte(file.get(), mine.get(), leaf), 0x11);
    placeCursor(file.get(), leaf);

    ASSERT_EQ(runChild("ChangeNode", {path(), std::to_string(leaf), "35"}), 0);

    // With no bracket around it, the read itself must notice the change. It has to come before the
    // cursor check, since it is what makes the cursor forget its place.
    EXPECT_EQ(firstDataByte(file.get(), mine.get(), leaf), 35);
    expectPlaceForgotten(file.get());
}

TEST_F(SharedBracketTest, RootCreationLeavesTheFileCleanForTheNextOpen) {
    {
        // The inner block ends the shared file and its context before the creator opens the same
        // file exclusively.
        ScratchContext mine(8);
        SharedRecordFile file(mine, path());
        ASSERT_EQ(file.openStatus(), kOk);
        ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
        ASSERT_EQ(createRoot(file.get(), kTestIndex, mine.get()), kOk);
        ASSERT_EQ(leaveWrite(file.get(), mine.get()), kOk);
        EXPECT_NE(getIndexRoot(file.get(), kTestIndex), kNoNode);
        EXPECT_EQ(inUseOnDisk(file.get()), 0);
        ASSERT_EQ(file.close(), kOk);
    }
    ASSERT_EQ(creator.open(kOpenExclusive), kOk);
    EXPECT_EQ(creator->inUse, 0);
    // The root is now looked up after a fresh open, so it must have been saved in the file and not
    // just kept in memory.
    EXPECT_NE(getIndexRoot(creator.get(), kTestIndex), kNoNode);
    EXPECT_EQ(creator.close(), kOk);
}

}  // namespace
