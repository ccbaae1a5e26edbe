#include "file_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "file_io_counter.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "node_cache.h"
#include "record_file_io.h"
#include "record_file_open.h"
#include "scratch_record_file.h"
#include "shared_mode.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

// The expected bytes are spelled out by hand instead of packed, so a mistake in packHeader cannot
// hide itself. Numbers are stored high byte first, and the pieces add up to 438 bytes.
std::vector<uint8_t> goldenNewHeader() {
    std::vector<uint8_t> b;
    auto add = [&](std::initializer_list<int> bytes) {
        for (int x : bytes) b.push_back(static_cast<uint8_t>(x));
    };
    auto zeros = [&](int n) { b.insert(b.end(), static_cast<size_t>(n), 0); };
    add({'v', 1, 4, 0, 'A', 0x00, 0x00, 0x04, 0x00, 'L', 0x00, 0x00, 0x00, 0x20, 'I', 'M', 0, 'D'});
    zeros(4);
    add({'A', 0x00, 0x00, 0x00, 0x01, 'T'});
    zeros(4);
    add({'E'});
    // Nine free lists of 8 bytes each, filling offsets 33 to 104: a head of -1 for an empty list,
    // then a count of 0.
    for (int k = 0; k < 9; ++k) add({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    // These 13 bytes fill offsets 105 to 117, starting with the change counter.
    zeros(4 + 4 + 4 + 1);
    // One 5-byte entry for each of the 42 indexes, from offset 118 to 327: a root of -1 for no
    // tree, then the attribute byte.
    for (int i = 0; i < 42; ++i) add({0xFF, 0xFF, 0xFF, 0xFF, 0});
    zeros(110);
    return b;
}

class FileHeaderTest : public ::testing::Test {
protected:
    FileHeaderTest() : context(4), file(context) {}
    void SetUp() override { ASSERT_TRUE(file.ok()); }

    // Closes and opens the file again with the defaults of an open.
    void reopen(FileOpenMode mode = kOpenExclusive) {
        ASSERT_EQ(file.close(), kOk);
        ASSERT_EQ(file.open(mode), kOk);
    }

    uint8_t inUseOnDisk() const { return file.bytes().at(3); }
    // The counter follows the free lists: 33 + 9 * 8 = 105.
    int32_t changeCounterOnDisk() const { return getLong(file.bytes().data() + 105, 1); }

    // Declared before the file because the file is built from it. Members are constructed in
    // declaration order and destroyed in reverse, so the context also outlives the file.
    ScratchContext context;
    ScratchRecordFile file;
};

TEST_F(FileHeaderTest, ANewFileHasTheGoldenHeaderAndZerosToTheFirstNode) {
    const std::vector<uint8_t> bytes = file.bytes();
    ASSERT_EQ(bytes.size(), 1024u);
    const std::vector<uint8_t> golden = goldenNewHeader();
    ASSERT_EQ(golden.size(), 438u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 438), golden);
    // The first node starts at offset 1024, so the gap after the 438 header bytes must be plain
    // zeros.
    for (size_t i = 438; i < 1024; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(file->formatLetter, 'v');
    EXPECT_EQ(file->nextRecordNumber, 1);
    EXPECT_EQ(file->modified, 0);
    EXPECT_EQ(checkRecordFile(file.get()), kFileOpen);
}

TEST_F(FileHeaderTest, EverySignatureLetterIsTested) {
    for (int i = 0; i < kSignatureLength; ++i) {
        SCOPED_TRACE(i);
        const int64_t offset = kSignatureOffsets[i];
        const uint8_t good = file.bytes().at(static_cast<size_t>(offset));
        file.patch(offset, {static_cast<uint8_t>(good == 'v' ? 'w' : good + 1)});
        HeaderImage image{};
        EXPECT_EQ(readHeader(file.get(), &image), kCorruptedFileHeader);
        // readHeader names the damage, while loadHeader folds it into its own single error code.
        EXPECT_EQ(loadHeader(file.get(), context.get()), kDiskErrorReadingHeader);
        // The other case of a letter is refused too, except for the format letter.
        const uint8_t other = static_cast<uint8_t>(good ^ 0x20);
        file.patch(offset, {other});
        // Flipping bit 0x20 changes the case of a letter. At position 0 that turns 'v' into 'V',
        // the older format letter, which is accepted; at the other positions the letter must match
        // exactly.
        EXPECT_EQ(readHeader(file.get(), &image), i == 0 ? kOk : kCorruptedFileHeader);
        file.patch(offset, {good});
        EXPECT_EQ(readHeader(file.get(), &image), kOk);
    }
}

TEST_F(FileHeaderTest, AnOpenOfAFileWithADamagedSignatureAnswersMinus7) {
    ASSERT_EQ(file.close(), kOk);
    // This clean reopening shows that the file was sound before the damage. The patch then
    // survives the close, because nothing was changed through this opening and so no header is
    // written over it.
    ASSERT_EQ(file.open(), kOk);
    file.patch(17, {'d'});
    ASSERT_EQ(file.close(), kOk);
    EXPECT_EQ(file.open(), kDiskErrorReadingHeader);
    EXPECT_FALSE(file.isOpen());
}

TEST_F(FileHeaderTest, AShortHeaderIsAReadError) {
    const std::vector<uint8_t> bytes = file.bytes();
    quor_test::TempPath path("short");
    auto shortFile = std::make_unique<RecordFile>();
    shortFile->identity = FileIdentity{};
    ASSERT_EQ(osCreateFile(&shortFile->identity, path.c_str(), kOpenExclusive), 0);
    ASSERT_EQ(initRecordFile(shortFile.get()), kOk);
    // One byte short of the 438 needed. Each layer answers in its own way: the short read is a
    // node read error, loadHeader turns that into a header error, and unpackHeader, given an end
    // pointer one byte early, calls the header corrupted.
    ASSERT_EQ(osWriteAt(shortFile->identity.handle, 0, bytes.data(), 437, 0), 437);
    HeaderImage image{};
    EXPECT_EQ(readHeader(shortFile.get(), &image), kDiskErrorReadingNode);
    EXPECT_EQ(loadHeader(shortFile.get(), context.get()), kDiskErrorReadingHeader);
    EXPECT_EQ(unpackHeader(bytes.data(), bytes.data() + 437, &image), kCorruptedFileHeader);
    // This RecordFile is not managed by the scratch helper, so the cursors made by initRecordFile
    // and the file handle are released by hand.
    freeCursors(shortFile.get(), kIndexCount);
    osCloseFile(&shortFile->identity, kOpenExclusive);
}

TEST_F(FileHeaderTest, AnOldFormatLetterReadsAsVersionZeroWithoutAttributes) {
    HeaderImage image{};
    initHeaderImage(&image);
    image.indexes[9].attributes = 1;
    image.indexes[9].root = 12;
    uint8_t bytes[kFileHeaderSize];
    struct Case {
        char letter;
        uint8_t major;
        uint8_t minor;
        uint8_t versionMajor;
        uint8_t versionMinor;
        bool attributes;
    };
    const Case cases[] = {
        {'V', 1, 4, 0, 0, false}, {'v', 1, 4, 1, 4, true}, {'v', 1, 0, 1, 0, false},
        {'v', 2, 0, 2, 0, true},  {'v', 0, 1, 0, 1, true}, {'V', 2, 3, 0, 0, false},
    };
    for (const Case& c : cases) {
        std::string trace(1, c.letter);
        trace += std::to_string(c.major);
        trace += std::to_string(c.minor);
        SCOPED_TRACE(trace);
        image.signature[0] = c.letter;
        image.versionMajor = c.major;
        image.versionMinor = c.minor;
        packHeader(image, bytes);
        HeaderImage back{};
        ASSERT_EQ(unpackHeader(bytes, bytes + kFileHeaderSize, &back), kOk);
        EXPECT_EQ(checkHeaderGuard(back), kOk);
        EXPECT_EQ(back.versionMajor, c.versionMajor);
        EXPECT_EQ(back.versionMinor, c.versionMinor);
        EXPECT_EQ(back.indexes[9].attributes, c.attributes ? 1 : 0);
        EXPECT_EQ(back.indexes[9].root, 12);
    }
}

TEST_F(FileHeaderTest, EveryFieldSurvivesPackingAndTheOpenFileBlock) {
    HeaderImage image{};
    initHeaderImage(&image);
    image.inUse = 1;
    image.nodeSize = 0x01020304;
    image.headerConstant = 0x05060708;
    image.byteOrderMark = 'X';
    image.highWater = 1000;
    image.nextRecordNumber = 77777;
    image.nodesAllocated = 1200;
    for (int k = 0; k < kFreeListCount; ++k) {
        image.freeLists[k].head = k * 3;
        image.freeLists[k].count = 100 + k;
    }
    image.changeCounter = -5;
    image.recordCount = 123456;
    // Values differ from index to index so that a shifted entry shows. Index 7 gets attribute 7 %
    // 3 = 1 and root 7 * 1000 - 1 = 6999, and index 0 gets root -1.
    for (int i = 0; i < kIndexCount; ++i)
        image.indexes[i] = {static_cast<uint8_t>(i % 3), i * 1000 - 1};
    uint8_t bytes[kFileHeaderSize];
    packHeader(image, bytes);
    EXPECT_EQ(getLong(bytes + 33 + 8 * 4, 1), 12);   // head of list 4
    EXPECT_EQ(getLong(bytes + 37 + 8 * 4, 1), 104);  // its count
    // Index 7 starts at 118 + 5 * 7 = 153, with its attribute byte four bytes further on.
    EXPECT_EQ(getLong(bytes + 118 + 5 * 7, 1), 6999);
    EXPECT_EQ(bytes[118 + 5 * 7 + 4], 1);
    // Both bytes stay zero although the fields were given other values, so no field may be packed
    // over them.
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[117], 0);
    HeaderImage back{};
    ASSERT_EQ(unpackHeader(bytes, bytes + kFileHeaderSize, &back), kOk);
    // The second leg goes from image to open file, back to an image and to bytes again. A field
    // forgotten in either conversion would make the two packed headers differ.
    headerToRecordFile(back, file.get());
    HeaderImage fromFile{};
    recordFileToHeader(*file.get(), &fromFile);
    uint8_t again[kFileHeaderSize];
    packHeader(fromFile, again);
    EXPECT_EQ(std::memcmp(bytes, again, kFileHeaderSize), 0);
    EXPECT_EQ(file->freeLists[4].head, 12);
    EXPECT_EQ(file->freeLists[4].count, 104);
    EXPECT_EQ(file->indexes[41].root, 40999);
}

// An index entry in the header holds only a root and an attribute byte. Taking in a header must
// therefore leave the height in memory as it was, here 3.
TEST_F(FileHeaderTest, HeightsAreNotCarriedByTheHeader) {
    setIndexHeight(file.get(), 5, 3);
    HeaderImage image{};
    initHeaderImage(&image);
    headerToRecordFile(image, file.get());
    EXPECT_EQ(getIndexHeight(file.get(), 5), 3);
}

TEST_F(FileHeaderTest, TwoAllocationsAfterOpenWriteTheHeaderOnce) {
    reopen();
    const int32_t counter = file->changeCounter;
    FileIoCounter io;
    StatusCode status = kOk;
    ASSERT_EQ(allocNode(file.get(), &status, context.get()), 0);
    // The first change after an open has to put the in-use mark on disk, and that one write
    // carries the whole header. It raises the change counter by one and leaves nothing pending.
    EXPECT_EQ(io.headerWrites(), 1);
    EXPECT_EQ(inUseOnDisk(), 1);
    EXPECT_EQ(file->inUse, 1);
    EXPECT_EQ(file->changeCounter, counter + 1);
    EXPECT_EQ(changeCounterOnDisk(), counter + 1);
    EXPECT_EQ(file->modified, 0);
    ASSERT_EQ(allocNode(file.get(), &status, context.get()), 1);
    EXPECT_EQ(io.headerWrites(), 1);
    // The mark is already on disk, so the second allocation only notes in memory that the header
    // has changed.
    EXPECT_EQ(file->modified, 1);
    EXPECT_EQ(file->changeCounter, counter + 1);
}

TEST_F(FileHeaderTest, ClosingAFileThatWasOnlyReadWritesNoHeader) {
    StatusCode status = kOk;
    ASSERT_EQ(allocNode(file.get(), &status, context.get()), 0);
    initLeafNode(5, &context.get()->workNode2);
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    reopen();
    // The close inside reopen cleared the flag, so the file starts this part unmarked.
    EXPECT_EQ(inUseOnDisk(), 0);
    FileIoCounter io;
    Node node{};
    ASSERT_EQ(readNode(file.get(), 0, &node, context.cache()), kOk);
    ASSERT_EQ(file.close(), kOk);
    // Counts writes of both kinds, header and node: a session that only reads must leave the
    // file's bytes alone.
    EXPECT_EQ(io.writes(), 0);
}

TEST_F(FileHeaderTest, AForcedSaveWritesAndOptionTwoWritesEverySave) {
    reopen();
    // Marking first matters: without it the unforced save below would be due to write the header
    // for the in-use mark.
    ASSERT_EQ(markInUse(file.get()), kOk);
    FileIoCounter io;
    EXPECT_EQ(saveHeader(file.get(), 0), kOk);
    EXPECT_EQ(io.headerWrites(), 0);
    EXPECT_EQ(file->modified, 1);
    EXPECT_EQ(saveHeader(file.get(), 1), kOk);
    EXPECT_EQ(io.headerWrites(), 1);
    EXPECT_EQ(file->modified, 0);
    // With this option each unforced save writes too, so the two saves below bring the count from
    // 1 to 3.
    file->options.option[kOptWriteHeaderAlways] = 1;
    EXPECT_EQ(saveHeader(file.get(), 0), kOk);
    EXPECT_EQ(saveHeader(file.get(), 0), kOk);
    EXPECT_EQ(io.headerWrites(), 3);
}

TEST_F(FileHeaderTest, InSharedModeSaveHeaderLeavesTheInUseFlagAlone) {
    // Only the mode field changes; the file stays open as it was. In shared mode a save still
    // writes the header and raises the counter from 0 to 1, but neither it nor a node write sets
    // the in-use flag.
    file->openMode = kOpenShared;
    file->options.option[kOptWriteHeaderAlways] = 1;
    ASSERT_EQ(saveHeader(file.get(), 0), kOk);
    EXPECT_EQ(inUseOnDisk(), 0);
    EXPECT_EQ(file->inUse, 0);
    EXPECT_EQ(changeCounterOnDisk(), 1);
    initLeafNode(5, &context.get()->workNode2);
    FileIoCounter io;
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    EXPECT_EQ(io.headerWrites(), 0);
    // Put back so that the file is closed in the mode in which it was opened.
    file->openMode = kOpenExclusive;
}

// A file opened read-only: every write fails.
class ReadOnlyHeaderTest : public FileHeaderTest {
protected:
    // The file must first be created with write access; only then can it be opened again
    // read-only.
    void SetUp() override {
        FileHeaderTest::SetUp();
        reopen(kOpenReadOnly);
    }
};

TEST_F(ReadOnlyHeaderTest, AFailedHeaderWriteChangesNothingInMemory) {
    const int32_t counter = file->changeCounter;
    // Memory may follow only a write that succeeded. Otherwise the flag or the counter would claim
    // a state that the disk does not have, and later changes would skip the mark.
    EXPECT_EQ(saveHeader(file.get(), 1), kDiskErrorWritingNode);
    EXPECT_EQ(file->inUse, 0);
    EXPECT_EQ(file->changeCounter, counter);
    EXPECT_EQ(file->modified, 0);
    // Repeated with a change pending: the failed save must keep it pending, or the change would be
    // forgotten.
    file->modified = 1;
    EXPECT_EQ(saveHeader(file.get(), 1), kDiskErrorWritingNode);
    EXPECT_EQ(file->modified, 1);
    EXPECT_EQ(markInUse(file.get()), kDiskErrorWritingNode);
    EXPECT_EQ(file->inUse, 0);
    EXPECT_EQ(writeNewHeader(file.get()), kDiskErrorWritingHeader);
}

TEST_F(ReadOnlyHeaderTest, NoNodeIsStoredWhenTheInUseMarkCannotBeWritten) {
    initLeafNode(5, &context.get()->workNode2);
    EXPECT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()),
              kDiskErrorWritingNode);
    NodeHeader h{};
    EXPECT_EQ(writeNodeHeader(file.get(), 0, h, context.cache()), kDiskErrorWritingNode);
    EXPECT_EQ(writeBlockHeader(file.get(), 0, h, context.get()->blockBuffer),
              kDiskErrorWritingNode);
    // A slot left dirty would be written by a later flush although the file was never marked, so
    // the failed writes must leave each slot of the cache unchanged in this respect.
    for (GlobalHandle s = context.cache()->head; s;) {
        auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(s));
        EXPECT_EQ(slot->dirty, 0);
        GlobalHandle next = slot->next;
        unlockGlobalHandle(s);
        s = next;
    }
}

TEST_F(FileHeaderTest, TheFileIsMarkedInUseBeforeTheFirstNodeOfAChangeReachesIt) {
    reopen();
    ASSERT_EQ(file->inUse, 0);
    FileIoCounter io;
    initLeafNode(5, &context.get()->workNode2);
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    // The single transfer is the header. The node itself waits in the cache and reaches the disk
    // only with the flush below.
    ASSERT_EQ(io.transfers().size(), 1u);
    EXPECT_EQ(io.headerWrites(), 1);
    EXPECT_EQ(inUseOnDisk(), 1);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    EXPECT_EQ(io.nodeWrites(0), 1);
    // Cleared again (as a flush does), the next change marks it again, once.
    ASSERT_EQ(clearInUse(file.get()), kOk);
    EXPECT_EQ(inUseOnDisk(), 0);
    io.clear();
    ASSERT_EQ(writeNode(file.get(), 0, &context.get()->workNode2, context.cache()), kOk);
    ASSERT_EQ(writeNode(file.get(), 1, &context.get()->workNode2, context.cache()), kOk);
    // Two node writes, one header write: the mark is due only while the flag is clear.
    EXPECT_EQ(io.headerWrites(), 1);
    EXPECT_EQ(file->inUse, 1);
}

TEST_F(FileHeaderTest, DirectBlockWritesMarkTheFileInUseFirstToo) {
    reopen();
    FileIoCounter io;
    NodeHeader h{};
    h.level = kOverflowLevel;
    h.blockSize = 2048;
    ASSERT_EQ(writeBlockHeader(file.get(), 3, h, context.get()->blockBuffer), kOk);
    // A block header goes straight to the file instead of waiting in the cache, so both transfers
    // happen at once and their order can be checked: the mark at offset 0 comes before the block.
    // Were it the other way round, a stop in between would leave a changed file that looks
    // properly closed.
    ASSERT_EQ(io.transfers().size(), 2u);
    EXPECT_EQ(io.transfers()[0].offset, 0);
    EXPECT_EQ(io.transfers()[1].offset, nodeOffset(3));
}

TEST_F(FileHeaderTest, MarkAndClearInUseWriteTheFlagAndKeepMemoryInStep) {
    ASSERT_EQ(markInUse(file.get()), kOk);
    EXPECT_EQ(inUseOnDisk(), 1);
    EXPECT_EQ(file->inUse, 1);
    EXPECT_FALSE(isInUseMarkDue(file.get()));
    ASSERT_EQ(clearInUse(file.get()), kOk);
    EXPECT_EQ(inUseOnDisk(), 0);
    EXPECT_EQ(file->inUse, 0);
    EXPECT_TRUE(isInUseMarkDue(file.get()));
    EXPECT_TRUE(isHeaderWriteDue(file.get()));
    // With the option off, a clear flag no longer makes a mark due, nor a header write on its
    // account.
    file->options.option[kOptMarkInUseAtFirstChange] = 0;
    EXPECT_FALSE(isInUseMarkDue(file.get()));
    EXPECT_FALSE(isHeaderWriteDue(file.get()));
}

TEST_F(FileHeaderTest, LoadHeaderTakesEveryFieldAndClearsTheModifiedFlag) {
    HeaderImage image{};
    initHeaderImage(&image);
    image.highWater = 3;
    image.nodesAllocated = 9;
    image.recordCount = 44;
    image.nextRecordNumber = 45;
    // The attribute byte comes first and the root second, so index 12 has attribute 1 and root 2.
    image.indexes[12] = {1, 2};
    ASSERT_EQ(writeHeader(file.get(), image), kOk);
    // Set beforehand so that the zero expected below can only come from the load.
    file->modified = 1;
    ASSERT_EQ(loadHeader(file.get(), context.get()), kOk);
    EXPECT_EQ(file->modified, 0);
    EXPECT_EQ(file->highWater, 3);
    EXPECT_EQ(file->nodesAllocated, 9);
    EXPECT_EQ(file->recordCount, 44);
    EXPECT_EQ(file->nextRecordNumber, 45);
    EXPECT_EQ(getIndexRoot(file.get(), 12), 2);
    EXPECT_EQ(getIndexAttributes(file.get(), 12), 1);
    EXPECT_EQ(saveIndexTable(file.get(), context.get()), kOk);
}

// The buffer has to hold 257 bytes: 256 characters and the terminator at position 256.
TEST_F(FileHeaderTest, AFileNameOf256CharactersIsStoredWhole) {
    const std::string name(256, 'n');
    EXPECT_EQ(checkFileName(name.c_str()), kOk);
    copyFileName(fileNameBuffer(file->fileName), name.c_str());
    EXPECT_EQ(std::string(file->fileName), name);
    EXPECT_EQ(file->fileName[256], '\0');
}

// A second opening of the scratch file in shared mode, as another process would hold it.
class SharedOpening {
public:
    // Each step runs only if the ones before it succeeded, and the header is taken over last. A
    // constructor cannot use ASSERT macros, so the outcome is kept for the test to check through
    // ok().
    SharedOpening(const ScratchRecordFile& scratch) : file_(std::make_unique<RecordFile>()) {
        file_->identity = FileIdentity{};
        ok_ = osOpenFile(&file_->identity, scratch.path().c_str(), kOpenShared) == 0;
        file_->openMode = kOpenShared;
        ok_ = ok_ && initRecordFile(file_.get()) == kOk;
        HeaderImage image{};
        ok_ = ok_ && readHeader(file_.get(), &image) == kOk;
        if (ok_) headerToRecordFile(image, file_.get());
    }
    ~SharedOpening() {
        freeCursors(file_.get(), kIndexCount);
        if (file_->identity.handle != kInvalidFileHandle)
            osCloseFile(&file_->identity, kOpenShared);
    }
    RecordFile* get() const { return file_.get(); }
    bool ok() const { return ok_; }

private:
    std::unique_ptr<RecordFile> file_;
    bool ok_ = false;
};

class SharedHeaderTest : public FileHeaderTest {
protected:
    void SetUp() override {
        FileHeaderTest::SetUp();
        ASSERT_EQ(file.close(), kOk);
        // The base fixture holds the file exclusively, so it is closed and opened again in shared
        // mode before a second opening joins it.
        ASSERT_EQ(file.open(kOpenShared), kOk);
        // Set by hand: in this state a refresh compares the change counter on disk, whereas in
        // state 0 it reads nothing.
        file->shareState = 2;
    }
};

TEST_F(SharedHeaderTest, AChangeByAnotherOpeningIsSeenThroughTheChangeCounter) {
    SharedOpening other(file);
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(refreshIfChanged(file.get()), 0);
    ASSERT_EQ(saveHeader(other.get(), 1), kOk);
    // The other opening's save raised the counter on disk. The refresh answers 1 and takes the new
    // value over, which is why the next call finds nothing new.
    EXPECT_EQ(refreshIfChanged(file.get()), 1);
    EXPECT_EQ(file->changeCounter, other.get()->changeCounter);
    EXPECT_EQ(refreshIfChanged(file.get()), 0);
    // While this opening holds the file semaphore nothing is read.
    file->shareState = 0;
    // A real change is on disk this time, so the answer 0 shows that the check was skipped and not
    // that the counters agreed.
    ASSERT_EQ(saveHeader(other.get(), 1), kOk);
    FileIoCounter io;
    EXPECT_EQ(refreshIfChanged(file.get()), 0);
    EXPECT_EQ(io.reads(), 0);
}

TEST_F(SharedHeaderTest, ANodeChangedByAnotherOpeningIsReadAgain) {
    SharedOpening other(file);
    ASSERT_TRUE(other.ok());
    Node* work = &context.get()->workNode2;
    initLeafNode(5, work);
    work->header.usedBytes = 10;
    ASSERT_EQ(writeNode(file.get(), 0, work, context.cache()), kOk);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    // Saving the header after the flush puts this opening's counter in step with the disk, so the
    // next read is served without a refresh from another's change.
    ASSERT_EQ(saveHeader(file.get(), 1), kOk);
    NodeHeader h{};
    ASSERT_EQ(readNodeHeader(file.get(), 0, &h, context.cache()), kOk);
    EXPECT_EQ(h.usedBytes, 10);
    // The other opening rewrites node 0 and its header.
    ScratchContext otherContext(2);
    HeaderImage image{};
    // The other opening must first catch up with the save above. If both began at counter 4, that
    // save made it 5; without this read the other's save would also write 5, and the change would
    // go unnoticed.
    ASSERT_EQ(readHeader(other.get(), &image), kOk);
    headerToRecordFile(image, other.get());
    work->header.usedBytes = 30;
    ASSERT_EQ(writeNode(other.get(), 0, work, otherContext.cache()), kOk);
    // Gets the node onto the disk before the header save announces the change, so a reader that
    // sees the new counter also finds the new node.
    ASSERT_EQ(closeFileNodes(other.get(), otherContext.cache()), kOk);
    ASSERT_EQ(saveHeader(other.get(), 1), kOk);
    FileIoCounter io;
    ASSERT_EQ(readNodeHeader(file.get(), 0, &h, context.cache()), kOk);
    EXPECT_EQ(h.usedBytes, 30);
    // One read from disk shows that the cached copy with 10 used bytes was dropped and not served
    // again.
    EXPECT_EQ(io.nodeReads(0), 1);
}

TEST_F(SharedHeaderTest, RefreshSharedStateDropsSlotsForgetsCursorNodesAndTakesTheHeader) {
    SharedOpening other(file);
    ASSERT_TRUE(other.ok());
    Node* work = &context.get()->workNode2;
    initLeafNode(5, work);
    ASSERT_EQ(writeNode(file.get(), 0, work, context.cache()), kOk);
    ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
    // The last four bytes of the entry are its record number, 9, stored high byte first.
    uint8_t entry[7] = {0x11, 0, 7, 0, 0, 0, 9};
    ASSERT_EQ(setCursor(file.get(), 4, entry, entry + 7, 0, 2, 1), kOk);
    // A field other than the counter is changed, to show that the refresh takes over the whole
    // header.
    other.get()->highWater = 17;
    ASSERT_EQ(saveHeader(other.get(), 1), kOk);
    ASSERT_EQ(refreshSharedState(file.get(), context.get()), kOk);
    EXPECT_EQ(file->highWater, 17);
    EXPECT_EQ(file->changeCounter, other.get()->changeCounter);
    IndexCursor* cursor = lockCursor(file.get(), 4);
    ASSERT_NE(cursor, nullptr);
    // The other opening may have moved entries between nodes, so the remembered node and slot can
    // no longer be relied on and are reset to -1. The record number does not depend on the place
    // in the tree and stays.
    EXPECT_EQ(cursor->node, -1);
    EXPECT_EQ(cursor->slot, -1);
    EXPECT_EQ(cursor->recordNumber, 9);
    unlockCursor(file.get(), 4);
    FileIoCounter io;
    NodeHeader h{};
    ASSERT_EQ(readNodeHeader(file.get(), 0, &h, context.cache()), kOk);
    // The node was in the cache before the refresh, so a read from disk proves that its slot was
    // dropped.
    EXPECT_EQ(io.nodeReads(0), 1);
}

}  // namespace
