/*
 * Follows a record file through open and close, with the in-use byte in its header as the main
 * concern. A changed file carries the mark on disk until a close has saved everything, and
 * openRecordFile refuses a file that still has it. OpenClose gives each test a freshly created,
 * closed file; FailedClose adds a saboteur that makes writes fail during the close. The byte is
 * checked on disk as well as through the open file, since the two can differ.
 */
#include "record_file_open.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "node_cache.h"
#include "record_file.h"
#include "record_file_create.h"
#include "record_file_io.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "write_saboteur.h"

namespace tundril {
namespace {

using Bytes = std::vector<uint8_t>;

// Position of the in-use mark in the file header: 0 after a complete close, 1 while changes may be
// unsaved.
constexpr int kInUseOffset = 3;

// Reads the file through a stream of its own, so it shows what has reached the file and not what
// the RecordFile holds in memory.
uint8_t inUseOnDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[4] = {};
    in.read(header, sizeof header);
    return static_cast<uint8_t>(header[kInUseOffset]);
}

void setInUseOnDisk(const std::string& path, uint8_t value) {
    // Opening for input as well as output keeps the existing contents; output alone would truncate
    // the file.
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(kInUseOffset);
    io.put(static_cast<char>(value));
}

class OpenClose : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
        ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    }
    void TearDown() override {
        // Closes only what a test left open, since a refused open or an explicit close leaves
        // nothing to close.
        if (checkRecordFile(&file_) == kFileOpen) closeRecordFile(&file_, context_.get());
    }
    StatusCode open(FileOpenMode mode = kOpenExclusive) {
        return openRecordFile(&file_, path_.c_str(), mode, context_.get());
    }
    StatusCode close() { return closeRecordFile(&file_, context_.get()); }

    quor_test::ScratchContext context_{8};
    quor_test::TempPath path_{"open"};
    RecordFile file_{};
};

TEST_F(OpenClose, OpenSetsTheDefaultsOfAnOpenFile) {
    file_.recordFlag = 9;
    ASSERT_EQ(open(), kOk);
    EXPECT_EQ(checkRecordFile(&file_), kFileOpen);
    EXPECT_EQ(file_.currentRecord, kNoRecord);
    EXPECT_EQ(file_.lockedRecord, kNoRecord);
    EXPECT_EQ(file_.options.option[kOptTestFieldDefs], 1);
    EXPECT_EQ(file_.options.option[kOptRefreshSegmentDefs], 1);
    EXPECT_EQ(file_.recordFlag, 9);  // neither open nor close resets it
    EXPECT_EQ(file_.dataIndexNo, kDataIndex);
    ASSERT_EQ(close(), kOk);
    EXPECT_EQ(file_.recordFlag, 9);
    EXPECT_EQ(checkRecordFile(&file_), kFileClosed);
    // A second close is answered with a code of its own, not with kOk.
    EXPECT_EQ(close(), kFileNotOpen);
}

TEST_F(OpenClose, RefusesWhatCannotBeOpened) {
    std::string longName = path_.str();
    // One character more than the 256 that a file name may have.
    longName.resize(257, 'y');
    EXPECT_EQ(openRecordFile(&file_, longName.c_str(), kOpenExclusive, context_.get()),
              kInvalidFileSpec);
    quor_test::TempPath missing("missing");
    EXPECT_EQ(openRecordFile(&file_, missing.c_str(), kOpenExclusive, context_.get()),
              kCouldNotOpenFile);
    {
        // The inner scope closes the stream, so the text is written out before the open reads it.
        // The 500 dots alone exceed the 438 header bytes, so the refusal comes from the contents
        // and not from a short read.
        std::ofstream out(missing.str(), std::ios::binary);
        out << "not a record file, only some text that is long enough to read a header from it"
            << std::string(500, '.');
    }
    EXPECT_EQ(openRecordFile(&file_, missing.c_str(), kOpenExclusive, context_.get()),
              kDiskErrorReadingHeader);
    EXPECT_NE(checkRecordFile(&file_), kFileOpen);
    // Nothing was left open: the file opens exclusively again at once.
    ASSERT_EQ(open(), kOk);
}

TEST_F(OpenClose, FileLeftMarkedInUseIsRefused) {
    setInUseOnDisk(path_.str(), 1);
    EXPECT_EQ(open(), kFileNotClosedProperly);
    EXPECT_NE(checkRecordFile(&file_), kFileOpen);
    // No OS handle stayed behind, and the same file opens when unclean files are accepted.
    ASSERT_EQ(openRecordFileEx(&file_, path_.c_str(), kOpenExclusive, nullptr, 0, context_.get()),
              kOk);
    // The mark read from disk stays set in the open file, and the successful close below is what
    // clears it.
    EXPECT_EQ(file_.inUse, 1);
    ASSERT_EQ(close(), kOk);
    EXPECT_EQ(inUseOnDisk(path_.str()), 0);
    ASSERT_EQ(open(), kOk);
}

TEST_F(OpenClose, ChangedFileIsMarkedUntilClosed) {
    ASSERT_EQ(open(), kOk);
    // The first change after an open writes the header at once, so the mark is on disk before the
    // close.
    ASSERT_EQ(setIndexOptions(&file_, 12, 1), kOk);
    EXPECT_EQ(quor_test::fileBytes(&file_)[kInUseOffset], 1);
    ASSERT_EQ(close(), kOk);
    EXPECT_EQ(inUseOnDisk(path_.str()), 0);
    ASSERT_EQ(open(kOpenReadOnly), kOk);
    EXPECT_EQ(getIndexAttributes(&file_, 12), 1);
}

// Runs in a child process started by the test below. The exit code tells which step failed: 1 for
// the open, 2 for the change, 0 when the file was changed and left.
QUOR_CHILD_ROLE(ChangeAndLeave) {
    quor_test::ScratchContext context(4);
    RecordFile file{};
    if (openRecordFile(&file, arguments.at(0).c_str(), kOpenExclusive, context.get()) != kOk)
        return 1;
    if (setIndexOptions(&file, 9, 1) != kOk) return 2;
    return 0;  // the process ends without a close
}

TEST_F(OpenClose, FileOfAProcessThatEndedWithoutCloseIsRefused) {
    ASSERT_EQ(quor_test::runChild("ChangeAndLeave", {path_.str()}), 0);
    EXPECT_EQ(inUseOnDisk(path_.str()), 1);
    EXPECT_EQ(open(), kFileNotClosedProperly);
    EXPECT_EQ(open(kOpenReadOnly), kFileNotClosedProperly);
}

class FailedClose : public OpenClose {
protected:
    void arm(int64_t fromOffset) {
        saboteur_ = std::make_unique<quor_test::WriteSaboteur>(&file_, path_.c_str(), fromOffset);
    }
    bool fired() const { return saboteur_ && saboteur_->fired(); }
    void TearDown() override {
        // The saboteur goes first, so that it no longer interferes if the base class still has to
        // close the file.
        saboteur_.reset();
        OpenClose::TearDown();
    }
    std::unique_ptr<quor_test::WriteSaboteur> saboteur_;
};

TEST_F(FailedClose, HeaderThatCouldNotBeSavedLeavesTheFileMarked) {
    ASSERT_EQ(open(), kOk);
    ASSERT_EQ(setIndexOptions(&file_, 9, 1), kOk);   // written, marked in use
    ASSERT_EQ(setIndexOptions(&file_, 10, 1), kOk);  // only due: the header is dirty
    // Without a header waiting to be saved the close might have nothing to write that could fail.
    ASSERT_NE(file_.modified, 0);
    arm(0);
    EXPECT_EQ(close(), kDiskErrorWritingNode);
    EXPECT_TRUE(fired());
    // The file counts as closed although the close reported an error, so the caller must not close
    // it again.
    EXPECT_EQ(checkRecordFile(&file_), kFileClosed);
    EXPECT_EQ(inUseOnDisk(path_.str()), 1);
    EXPECT_EQ(open(), kFileNotClosedProperly);
}

TEST_F(FailedClose, NodeThatCouldNotBeWrittenLeavesTheFileMarked) {
    ASSERT_EQ(open(), kOk);
    // A node left dirty in the cache, to be written back by the close; storing it marks the
    // file in use on disk.
    Node node{};
    node.buffer = allocGlobalHandle(kNodeSize);
    initLeafNode(9, &node);
    ASSERT_EQ(writeNode(&file_, 0, &node, &context_.get()->nodeCache), kOk);
    freeGlobalHandle(node.buffer);
    ASSERT_EQ(quor_test::fileBytes(&file_)[kInUseOffset], 1);
    // Takes the header out of what is due, so that the dirty node is what fails. Writes below
    // kHeaderAreaSize still succeed, which means a close that went on to clear the mark after the
    // failed node would get through and be caught here.
    file_.modified = 0;
    arm(kHeaderAreaSize);
    EXPECT_EQ(close(), kDiskErrorWritingNode);
    EXPECT_TRUE(fired());
    EXPECT_EQ(inUseOnDisk(path_.str()), 1);
    EXPECT_EQ(open(), kFileNotClosedProperly);
}

}  // namespace
}  // namespace tundril
