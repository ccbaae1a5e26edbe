/*
 * Creates record files on disk and checks the result twice: through the fields of the open
 * RecordFile and through the raw bytes of the file. The expected header is built here byte by
 * byte, so a layout change in the creating code cannot hide behind its own reader. Other tests
 * cover refused names, caller-supplied buffers, failures injected at each allocation and lock, and
 * the index options byte as it moves from memory to the header. A file has to be closed with the
 * same context before its name, buffer or handle is reused.
 */
#include "record_file_create.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_header.h"
#include "message_box_recorder.h"
#include "record_file.h"
#include "record_file_open.h"
#include "scratch_record_file.h"
#include "temp_path.h"

namespace tundril {
namespace {

using Bytes = std::vector<uint8_t>;
using quor_test::readWholeFile;
using quor_test::writeWholeFile;

// Writes the high byte first whatever the byte order of the machine: 1024 becomes 0, 0, 4, 0.
void appendLong(Bytes* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// The header of a freshly created file, written out field by field.
Bytes newFileHeader() {
    Bytes h = {'v', 1, 4, 0, 'A'};
    appendLong(&h, 1024);
    h.push_back('L');
    appendLong(&h, 32);
    h.insert(h.end(), {'I', 'M', 0, 'D'});
    appendLong(&h, 0);  // high-water node
    h.push_back('A');
    appendLong(&h, 1);  // next record number
    h.push_back('T');
    appendLong(&h, 5);  // nodes allocated
    h.push_back('E');
    for (int list = 0; list < 9; ++list) {
        appendLong(&h, 0xFFFFFFFF);
        appendLong(&h, 0);
    }
    appendLong(&h, 2);  // change counter
    appendLong(&h, 0);
    appendLong(&h, 0);  // record count
    h.push_back(0);
    // The 42 index entries start at offset 118 and take five bytes each, four for the long and one
    // for the attributes. The attribute byte of index i is therefore at 118 + 5 * i + 4.
    for (int index = 0; index < 42; ++index) {
        appendLong(&h, 0xFFFFFFFF);
        h.push_back(0);
    }
    // The fields end at 118 + 42 * 5 = 328; zeros fill the remaining 110 bytes.
    h.resize(438, 0);
    return h;
}

TEST(NewFileHeader, HasTheLayoutOfAHeader) {
    EXPECT_EQ(newFileHeader().size(), 438u);
}

class Creation : public ::testing::Test {
protected:
    // Closes a file left open by a failed assertion or a test that ends early. The body runs
    // before the members are destroyed, so the context and path are still valid for the close.
    ~Creation() override {
        if (checkRecordFile(&file_) == kFileOpen) closeRecordFile(&file_, context_.get());
    }

    StatusCode create(FileOpenMode mode = kOpenExclusive) {
        return createRecordFile(&file_, path_.c_str(), mode, context_.get());
    }

    quor_test::ScratchContext context_{8};
    quor_test::TempPath path_{"create"};
    RecordFile file_{};
};

class CreationInMode : public Creation, public ::testing::WithParamInterface<FileOpenMode> {};

TEST_P(CreationInMode, LeavesAnEmptyCleanFileOpen) {
    const FileOpenMode mode = GetParam();
    ASSERT_EQ(create(mode), kOk);
    EXPECT_EQ(checkRecordFile(&file_), kFileOpen);
    EXPECT_EQ(file_.openMode, mode);
    EXPECT_EQ(file_.currentRecord, kNoRecord);
    EXPECT_EQ(file_.hasBufferSpec, 0);
    EXPECT_STREQ(file_.fileName, path_.c_str());
    EXPECT_EQ(file_.highWater, 0);
    EXPECT_EQ(file_.nodesAllocated, 5);
    EXPECT_EQ(file_.nextRecordNumber, 1);
    EXPECT_EQ(file_.recordCount, 0);

    const Bytes disk = quor_test::fileBytes(&file_);
    // 6144 is six times the 1024 stored in the header, while the header counts five nodes as
    // allocated.
    ASSERT_EQ(disk.size(), 6144u);
    EXPECT_EQ(Bytes(disk.begin(), disk.begin() + 438), newFileHeader());
    // Everything after the header must be zero, not leftover memory contents.
    EXPECT_EQ(Bytes(disk.begin() + 438, disk.end()), Bytes(6144 - 438, 0));

    // Closing a file that nothing changed writes no header: it stays as created.
    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    const Bytes closed = readWholeFile(path_.str());
    ASSERT_EQ(closed.size(), 6144u);
    EXPECT_EQ(Bytes(closed.begin(), closed.begin() + 438), newFileHeader());
}

INSTANTIATE_TEST_SUITE_P(Modes, CreationInMode, ::testing::Values(kOpenExclusive, kOpenReadOnly));

TEST_F(Creation, FileReopensAsAnyOther) {
    ASSERT_EQ(create(), kOk);
    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    ASSERT_EQ(openRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
    EXPECT_EQ(file_.nodesAllocated, 5);
    EXPECT_EQ(file_.changeCounter, 2);
}

TEST_F(Creation, ExistingNameIsRefusedAndLeftAlone) {
    const Bytes keep = {'k', 'e', 'e', 'p'};
    writeWholeFile(path_.str(), keep);
    EXPECT_EQ(create(), kFileNameExists);
    EXPECT_NE(checkRecordFile(&file_), kFileOpen);
    EXPECT_EQ(readWholeFile(path_.str()), keep);
}

TEST_F(Creation, OverlongNameCreatesNothing) {
    std::string name = path_.str();
    // The name becomes exactly 257 characters long and has to be refused before anything is made
    // on disk.
    name.resize(257, 'x');
    EXPECT_EQ(createRecordFile(&file_, name.c_str(), kOpenExclusive, context_.get()),
              kInvalidFileSpec);
    EXPECT_FALSE(fileExists(name.c_str()));
}

TEST_F(Creation, BufferSpecTravelsToTheOpenFile) {
    uint8_t buffer[64];
    // Kind 1 marks a plain memory buffer and kind 2, below, a global handle. The spec keeps the
    // caller's pointer or handle itself, so it must stay valid until the file is closed.
    ASSERT_EQ(createRecordFileWithBuffer(&file_, path_.c_str(), kOpenExclusive, buffer,
                                         sizeof buffer, context_.get()),
              kOk);
    EXPECT_EQ(file_.hasBufferSpec, 1);
    EXPECT_EQ(file_.bufferSpec.kind, 1u);
    EXPECT_EQ(file_.bufferSpec.buffer, buffer);
    EXPECT_EQ(file_.bufferSpec.size, sizeof buffer);
    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);

    // The first file still exists after its close, and creating over an existing name is refused,
    // so a second path is needed.
    quor_test::TempPath second("create");
    GlobalHandle handle = allocGlobalHandle(128);
    ASSERT_EQ(createRecordFileWithBufferHandle(&file_, second.c_str(), kOpenExclusive, handle, 128,
                                               context_.get()),
              kOk);
    EXPECT_EQ(file_.bufferSpec.kind, 2u);
    EXPECT_EQ(file_.bufferSpec.buffer, handle);
    EXPECT_EQ(file_.bufferSpec.size, 128u);
    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    // Closing leaves the handle with the caller, who frees it only afterwards.
    freeGlobalHandle(handle);
}

// Every allocation and every lock of a creation, failed in turn: either the creation succeeds
// whole, or it answers a failure and no file remains.
TEST_F(Creation, FailureAtAnyStepLeavesNoFile) {
    quor_test::MessageBoxRecorder boxes;
    for (auto arm : {failNthGlobalAlloc, failNthGlobalLock}) {
        bool created = false;
        int failures = 0;
        // Each pass fails step n alone. Once n exceeds the number of steps the creation makes,
        // nothing fails and the loop ends; 50 only bounds it.
        for (int n = 1; n <= 50 && !created; ++n) {
            SCOPED_TRACE(n);
            arm(n);
            const StatusCode status = create();
            // Disarmed before the checks, so that a failure still pending cannot strike them or
            // the close.
            arm(0);
            if (status == kOk) {
                created = true;
                EXPECT_EQ(quor_test::fileBytes(&file_).size(), 6144u);
                ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
                // The next kind of failure starts again with the same path and would otherwise get
                // kFileNameExists.
                osDeleteFile(path_.c_str());
            } else {
                ++failures;
                EXPECT_FALSE(fileExists(path_.c_str())) << status;
                EXPECT_NE(checkRecordFile(&file_), kFileOpen);
            }
        }
        // Together these two show that the loop ended by success rather than at the bound, and
        // that at least one injected failure really took effect.
        EXPECT_TRUE(created);
        EXPECT_GT(failures, 0);
    }
}

// --- Index options -------------------------------------------------------------------------

TEST_F(Creation, IndexOptionsReachTheHeader) {
    ASSERT_EQ(create(), kOk);
    IndexOptions options = 7;
    EXPECT_EQ(setIndexOptions(&file_, 9, 1), kOk);
    EXPECT_EQ(getIndexOptions(&file_, 9, &options), kOk);
    EXPECT_EQ(options, 1);
    EXPECT_EQ(getIndexOptions(&file_, 10, &options), kOk);
    EXPECT_EQ(options, 0);
    // The first change after the open writes the header, marked in use.
    const Bytes disk = quor_test::fileBytes(&file_);
    EXPECT_EQ(disk[3], 1);
    // Index 9 has its attribute byte at 118 + 45 + 4 = 167, index 10 at 172.
    EXPECT_EQ(disk[118 + 5 * 9 + 4], 1);
    EXPECT_EQ(disk[118 + 5 * 10 + 4], 0);

    // Any non-zero options byte is stored as 1, the whole attribute byte.
    setIndexAttributes(&file_, 11, 0x82);
    // The 0x82 stored before must vanish completely: 0x40 replaces it with 1 instead of being
    // combined with it.
    EXPECT_EQ(setIndexOptions(&file_, 11, 0x40), kOk);
    EXPECT_EQ(getIndexAttributes(&file_, 11), 1);
    EXPECT_EQ(setIndexOptions(&file_, 9, 0), kOk);
    EXPECT_EQ(getIndexOptions(&file_, 9, &options), kOk);
    EXPECT_EQ(options, 0);

    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    const Bytes closed = readWholeFile(path_.str());
    // The close takes back the in-use mark at byte 3, which was 1 while the changed file was open.
    EXPECT_EQ(closed[3], 0);
    EXPECT_EQ(closed[118 + 5 * 9 + 4], 0);
    EXPECT_EQ(closed[118 + 5 * 11 + 4], 1);
}

TEST_F(Creation, IndexOptionsCheckTheirArguments) {
    ASSERT_EQ(create(), kOk);
    IndexOptions options = 9;
    // Valid numbers run from 1 to 40, so 0 and 41 are the nearest refused ones, although the
    // header has entries for both.
    for (int16_t index : {0, 41, -1, 255}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(setIndexOptions(&file_, index, 1), kInvalidIndexNumber);
        EXPECT_EQ(getIndexOptions(&file_, index, &options), kInvalidIndexNumber);
        EXPECT_EQ(options, 9);
    }
    // Looks through every entry, since a refused call could also have written to a neighbouring
    // one.
    for (int index = 0; index < kIndexCount; ++index)
        EXPECT_EQ(getIndexAttributes(&file_, index), 0);
    EXPECT_EQ(setIndexOptions(&file_, 40, 1), kOk);
    EXPECT_EQ(setIndexOptions(&file_, 1, 1), kOk);
    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    // Index 9 is valid, so the refusal here comes from the closed file alone, and the output
    // variable keeps its 9.
    EXPECT_EQ(setIndexOptions(&file_, 9, 1), kFileNotOpen);
    EXPECT_EQ(getIndexOptions(&file_, 9, &options), kFileNotOpen);
    EXPECT_EQ(options, 9);
}

}  // namespace
}  // namespace tundril
