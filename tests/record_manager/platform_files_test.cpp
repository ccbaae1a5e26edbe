/*
 * Exercises the operating-system file layer on real files at temporary paths, from creation to
 * growth and refused offsets. The tests go through OpenFile, which owns the FileIdentity that the
 * os functions fill in and keeps the mode for the matching close. Open, create, close and grow
 * answer 0 on success, while reads and writes answer a byte count and a seek the new position.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform.h"
#include "temp_path.h"

namespace {

using namespace tundril;
using quor_test::TempPath;

constexpr uint8_t kHint = 0;

// A file opened with a mode, closed when the test ends.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // The mode is stored before the call because osCloseFile needs the same one again.
    int32_t open(const TempPath& path, FileOpenMode mode) {
        mode_ = mode;
        return osOpenFile(&file_, path.c_str(), mode);
    }
    int32_t create(const TempPath& path, FileOpenMode mode) {
        mode_ = mode;
        return osCreateFile(&file_, path.c_str(), mode);
    }
    // An invalid handle stands for a closed file, so the destructor's close after an explicit one
    // answers 0 without a second osCloseFile. This depends on osCloseFile resetting the handle,
    // which CreateWriteReadClose checks.
    int close() { return file_.handle == kInvalidFileHandle ? 0 : osCloseFile(&file_, mode_); }

    FileIdentity& identity() { return file_; }
    OsFileHandle handle() const { return file_.handle; }

private:
    FileIdentity file_;
    FileOpenMode mode_ = kOpenExclusive;
};

int32_t sizeOf(OsFileHandle handle) {
    // No file has this size, so a call that answers 0 without storing a length shows up in the
    // caller's comparison.
    int32_t size = -7;
    EXPECT_EQ(osFileSize(handle, &size), 0);
    return size;
}

TEST(PlatformFiles, CreateWriteReadClose) {
    TempPath path("files");
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    EXPECT_NE(f.handle(), kInvalidFileHandle);
    EXPECT_EQ(f.identity().fileId, -1);
    EXPECT_EQ(osWriteAt(f.handle(), 0, "hello", 5, kHint), 5);
    char buffer[8] = {};
    EXPECT_EQ(osReadAt(f.handle(), 1, buffer, 8, kHint), 4);  // a short read answers the count
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.handle(), kInvalidFileHandle);
    EXPECT_TRUE(fileExists(path.c_str()));
}

TEST(PlatformFiles, CreateRefusesAnExistingFile) {
    TempPath path("files");
    OpenFile first;
    ASSERT_EQ(first.create(path, kOpenExclusive), 0);
    // Closed first, so that the refusal below comes from the file's existence and not from an
    // exclusive open still held on it.
    ASSERT_EQ(first.close(), 0);
    OpenFile second;
    EXPECT_NE(second.create(path, kOpenExclusive), 0);
    EXPECT_EQ(second.handle(), kInvalidFileHandle);
}

TEST(PlatformFiles, OpenOfAMissingFileFails) {
    TempPath path("files");
    OpenFile f;
    EXPECT_NE(f.open(path, kOpenExclusive), 0);
    EXPECT_EQ(f.handle(), kInvalidFileHandle);
    EXPECT_FALSE(fileExists(path.c_str()));
}

TEST(PlatformFiles, WriteBeyondTheEndGrowsTheFileFirst) {
    TempPath path("files");
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    // The file is empty, so the write ends at 3000 + 4 = 3004 and the bytes 0 to 2999 before it
    // must read as zeros.
    EXPECT_EQ(osWriteAt(f.handle(), 3000, "abcd", 4, kHint), 4);
    EXPECT_EQ(sizeOf(f.handle()), 3004);
    char buffer[3004];
    ASSERT_EQ(osReadAt(f.handle(), 0, buffer, 3004, kHint), 3004);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(std::string(buffer + 3000, 4), "abcd");
}

TEST(PlatformFiles, GrowNeverShrinks) {
    TempPath path("files");
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    EXPECT_EQ(osGrowFile(f.handle(), 2048), 0);
    EXPECT_EQ(sizeOf(f.handle()), 2048);
    // A target below the current size counts as success and changes nothing: 100 against 2048
    // leaves 2048.
    EXPECT_EQ(osGrowFile(f.handle(), 100), 0);
    EXPECT_EQ(sizeOf(f.handle()), 2048);
    EXPECT_EQ(growRecordFile(&f.identity(), 4096), 0);
    EXPECT_EQ(sizeOf(f.handle()), 4096);
}

TEST(PlatformFiles, OffsetsFrom2GiBAreRefused) {
    TempPath path("files");
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    char byte = 'x';
    // The first refused offset, the one after it, one whose low 32 bits are all zero and would
    // pass as offset 0 if cut to 32 bits, and a negative one.
    const int64_t offsets[] = {kMaxFileOffset, kMaxFileOffset + 1, int64_t{1} << 32, -1};
    for (int64_t offset : offsets) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(osSeek(f.handle(), offset), -1);
        EXPECT_EQ(osReadAt(f.handle(), offset, &byte, 1, kHint), -1);
        EXPECT_EQ(osWriteAt(f.handle(), offset, &byte, 1, kHint), -1);
        EXPECT_EQ(osGrowFile(f.handle(), offset), -1);
        EXPECT_EQ(osLockByte(f.handle(), offset), -1);
        EXPECT_EQ(osUnlockByte(f.handle(), offset), -1);
    }
    // The refused writes and grows left the file empty, and the last permitted offset can still be
    // sought although it lies beyond the end.
    EXPECT_EQ(sizeOf(f.handle()), 0);
    EXPECT_EQ(osSeek(f.handle(), kMaxFileOffset - 1), static_cast<int32_t>(kMaxFileOffset - 1));
}

TEST(PlatformFiles, CheckFileNameAcceptsUpTo256Characters) {
    const std::string ok(256, 'n');
    const std::string tooLong(257, 'n');
    EXPECT_EQ(checkFileName(ok.c_str()), kOk);
    EXPECT_EQ(checkFileName(tooLong.c_str()), kInvalidFileSpecification);
    EXPECT_EQ(checkFileName(""), kOk);
}

TEST(PlatformFiles, HooksDoNothing) {
    EXPECT_EQ(osCommit(kInvalidFileHandle), 0);
    EXPECT_EQ(osFileIdHook(-1), 0);
    EXPECT_EQ(osSupportsSharing(), 1);
    EXPECT_EQ(osFileId(kInvalidFileHandle), -1);
}

}  // namespace
