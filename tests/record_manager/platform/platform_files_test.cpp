#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "child_process.h"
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

    int32_t open(const TempPath& path, FileOpenMode mode) {
        mode_ = mode;
        return osOpenFile(&file_, path.c_str(), mode);
    }
    int32_t create(const TempPath& path, FileOpenMode mode) {
        mode_ = mode;
        return osCreateFile(&file_, path.c_str(), mode);
    }
    int close() { return file_.handle == kInvalidFileHandle ? 0 : osCloseFile(&file_, mode_); }

    FileIdentity& identity() { return file_; }
    OsFileHandle handle() const { return file_.handle; }

private:
    FileIdentity file_;
    FileOpenMode mode_ = kOpenExclusive;
};

int32_t sizeOf(OsFileHandle handle) {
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
    EXPECT_EQ(osWriteAt(f.handle(), 3000, "abcd", 4, kHint), 4);
    EXPECT_EQ(sizeOf(f.handle()), 3004);
    char buffer[3004];
    ASSERT_EQ(osReadAt(f.handle(), 0, buffer, 3004, kHint), 3004);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(std::string(buffer + 3000, 4), "abcd");
}

// The size a handle's file was last seen to have must not carry over to the next file that
// the system gives the same handle value to.
TEST(PlatformFiles, ANewFileStartsEmptyAfterALongerOneWasClosed) {
    TempPath longer("files");
    TempPath shorter("files");
    {
        OpenFile f;
        ASSERT_EQ(f.create(longer, kOpenExclusive), 0);
        ASSERT_EQ(osWriteAt(f.handle(), 5000, "long", 4, kHint), 4);
    }
    for (int round = 0; round < 3; ++round) {
        OpenFile f;
        ASSERT_EQ(round == 0 ? f.create(shorter, kOpenExclusive) : f.open(shorter, kOpenExclusive),
                  0);
        const int32_t at = 1000 * (round + 1);
        EXPECT_EQ(osWriteAt(f.handle(), at, "abcd", 4, kHint), 4);
        EXPECT_EQ(sizeOf(f.handle()), at + 4);
        std::string bytes(static_cast<size_t>(at + 4), 'x');
        ASSERT_EQ(osReadAt(f.handle(), 0, bytes.data(), at + 4, kHint), at + 4);
        for (int i = 0; i < at + 4; ++i) {
            const bool written = i >= 1000 && i % 1000 < 4;
            ASSERT_EQ(bytes[static_cast<size_t>(i)], written ? "abcd"[i % 1000] : 0) << i;
        }
    }
}

TEST(PlatformFiles, GrowNeverShrinks) {
    TempPath path("files");
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    EXPECT_EQ(osGrowFile(f.handle(), 2048), 0);
    EXPECT_EQ(sizeOf(f.handle()), 2048);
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
    EXPECT_EQ(sizeOf(f.handle()), 0);
    EXPECT_EQ(osSeek(f.handle(), kMaxFileOffset - 1), static_cast<int32_t>(kMaxFileOffset - 1));
}

TEST(PlatformFiles, ReadsAndWritesFollowTheOnePosition) {
    TempPath path("files");
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    EXPECT_EQ(osWrite(f.handle(), "abc", 3, kHint), 3);
    EXPECT_EQ(osWrite(f.handle(), "def", 3, kHint), 3);
    EXPECT_EQ(osSeek(f.handle(), 1), 1);
    char buffer[4] = {};
    EXPECT_EQ(osRead(f.handle(), buffer, 2, kHint), 2);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(osRead(f.handle(), buffer, 2, kHint), 2);
    EXPECT_EQ(std::string(buffer, 2), "de");
    // Taking the size leaves the position at the end, so the next write appends.
    EXPECT_EQ(sizeOf(f.handle()), 6);
    EXPECT_EQ(osWrite(f.handle(), "g", 1, kHint), 1);
    EXPECT_EQ(sizeOf(f.handle()), 7);
    EXPECT_EQ(osRead(f.handle(), buffer, 4, kHint), 0);  // at the end
    EXPECT_EQ(osReadAt(f.handle(), 100, buffer, 4, kHint), 0);
    EXPECT_EQ(osWrite(f.handle(), "", 0, kHint), 0);
    EXPECT_EQ(osRead(f.handle(), buffer, -1, kHint), -1);
    EXPECT_EQ(osWrite(f.handle(), buffer, -1, kHint), -1);
    EXPECT_EQ(sizeOf(f.handle()), 7);
}

TEST(PlatformFiles, WriteAtInsideTheFileOverwritesWithoutGrowing) {
    TempPath path("files");
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    ASSERT_EQ(osWriteAt(f.handle(), 0, "0123456789", 10, kHint), 10);
    EXPECT_EQ(osWriteAt(f.handle(), 4, "ab", 2, kHint), 2);
    EXPECT_EQ(osWriteAt(f.handle(), 10, "X", 1, kHint), 1);  // exactly at the end
    EXPECT_EQ(sizeOf(f.handle()), 11);
    char buffer[11];
    ASSERT_EQ(osReadAt(f.handle(), 0, buffer, 11, kHint), 11);
    EXPECT_EQ(std::string(buffer, 11), "0123ab6789X");
}

TEST(PlatformFiles, NoFileNoWork) {
    const OsFileHandle none = kInvalidFileHandle;
    char buffer[4] = {};
    int32_t size = 5;
    EXPECT_EQ(osRead(none, buffer, 4, kHint), -1);
    EXPECT_EQ(osWrite(none, buffer, 4, kHint), -1);
    EXPECT_EQ(osSeek(none, 0), -1);
    EXPECT_EQ(osReadAt(none, 0, buffer, 4, kHint), -1);
    EXPECT_EQ(osWriteAt(none, 0, buffer, 4, kHint), -1);
    EXPECT_EQ(osFileSize(none, &size), -1);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(osGrowFile(none, 10), -1);
    EXPECT_EQ(osLockByte(none, 1), -1);
    EXPECT_EQ(osUnlockByte(none, 1), -1);
    EXPECT_EQ(osTestLockByte(none, 1), kByteHeld);
}

TEST(PlatformFiles, CheckFileNameAcceptsUpTo256Characters) {
    const std::string ok(256, 'n');
    const std::string tooLong(257, 'n');
    EXPECT_EQ(checkFileName(ok.c_str()), kOk);
    EXPECT_EQ(checkFileName(tooLong.c_str()), kInvalidFileSpec);
    EXPECT_EQ(checkFileName(""), kOk);
}

TEST(PlatformFiles, HooksDoNothing) {
    EXPECT_EQ(osCommit(kInvalidFileHandle), 0);
    EXPECT_EQ(osFileIdHook(-1), 0);
    EXPECT_EQ(osSupportsSharing(), 1);
    EXPECT_EQ(osFileId(kInvalidFileHandle), -1);
}

}  // namespace

// --- Sharing and byte locks, within this process and against a second one --------------------

namespace {

using quor_test::runChild;

constexpr int kChildCouldNotOpen = 100;

FileOpenMode modeArgument(const std::string& text) {
    return text.empty() ? '?' : text[0];
}

int64_t offsetArgument(const std::string& text) {
    return std::stoll(text);
}

// Opens the file with the mode and answers 0 when that worked, 1 when it was refused.
QUOR_CHILD_ROLE(TryOpen) {
    FileIdentity file;
    if (osOpenFile(&file, arguments.at(0).c_str(), modeArgument(arguments.at(1))) != 0) return 1;
    return osCloseFile(&file, modeArgument(arguments.at(1))) == 0 ? 0 : 2;
}

// Opens the file shared and answers osTestLockBytes of the range.
QUOR_CHILD_ROLE(TestLock) {
    FileIdentity file;
    if (osOpenFile(&file, arguments.at(0).c_str(), kOpenShared) != 0) return kChildCouldNotOpen;
    const int answer = osTestLockBytes(file.handle, offsetArgument(arguments.at(1)),
                                       static_cast<int32_t>(offsetArgument(arguments.at(2))));
    osCloseFile(&file, kOpenShared);
    return answer;
}

// Opens the file shared, locks one byte and leaves without unlocking or closing.
QUOR_CHILD_ROLE(LockAndLeave) {
    FileIdentity file;
    if (osOpenFile(&file, arguments.at(0).c_str(), kOpenShared) != 0) return kChildCouldNotOpen;
    return osLockByte(file.handle, offsetArgument(arguments.at(1))) == 0 ? 0 : 1;
}

int childTestsLock(const TempPath& path, int64_t offset, int32_t count = 1) {
    return runChild("TestLock", {path.str(), std::to_string(offset), std::to_string(count)});
}

// A file of a few nodes' size, closed again.
void makeFile(const TempPath& path) {
    OpenFile f;
    ASSERT_EQ(f.create(path, kOpenExclusive), 0);
    ASSERT_EQ(osGrowFile(f.handle(), 4096), 0);
}

class PlatformSharing : public ::testing::Test {
protected:
    void SetUp() override { makeFile(path); }
    TempPath path{"sharing"};
};

// A file that this process holds open shared, as f.
class PlatformByteLocks : public ::testing::Test {
protected:
    void SetUp() override {
        makeFile(path);
        ASSERT_EQ(f.open(path, kOpenShared), 0);
    }
    TempPath path{"locks"};
    OpenFile f;
};

struct SharingCase {
    FileOpenMode held;
    FileOpenMode wanted;
    bool opens;
};

// Windows gives an exclusive or read-only open no company at all; shared opens admit each other.
const SharingCase kSharingCases[] = {
    {kOpenExclusive, kOpenExclusive, false}, {kOpenExclusive, kOpenReadOnly, false},
    {kOpenExclusive, kOpenShared, false},    {kOpenReadOnly, kOpenExclusive, false},
    {kOpenReadOnly, kOpenReadOnly, false},   {kOpenReadOnly, kOpenShared, false},
    {kOpenShared, kOpenExclusive, false},    {kOpenShared, kOpenReadOnly, false},
    {kOpenShared, kOpenShared, true},
};

TEST_F(PlatformSharing, SecondOpenInThisProcess) {
    for (const SharingCase& c : kSharingCases) {
        SCOPED_TRACE(std::string("held ") + c.held + ", wanted " + c.wanted);
        OpenFile held;
        ASSERT_EQ(held.open(path, c.held), 0);
        OpenFile second;
        const int32_t answer = second.open(path, c.wanted);
        EXPECT_EQ(answer == 0, c.opens);
        EXPECT_EQ(second.handle() != kInvalidFileHandle, c.opens);
    }
}

TEST_F(PlatformSharing, SecondOpenInAnotherProcess) {
    for (const SharingCase& c : kSharingCases) {
        SCOPED_TRACE(std::string("held ") + c.held + ", wanted " + c.wanted);
        OpenFile held;
        ASSERT_EQ(held.open(path, c.held), 0);
        EXPECT_EQ(runChild("TryOpen", {path.str(), std::string(1, c.wanted)}), c.opens ? 0 : 1);
    }
    EXPECT_EQ(runChild("TryOpen", {path.str(), "E"}), 0);  // nothing holds it any more
}

TEST_F(PlatformSharing, FileHeldWithoutSharingDoesNotExistForFileExists) {
    const struct {
        FileOpenMode held;
        bool exists;
    } cases[] = {{kOpenExclusive, false}, {kOpenReadOnly, false}, {kOpenShared, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        OpenFile held;
        ASSERT_EQ(held.open(path, c.held), 0);
        EXPECT_EQ(fileExists(path.c_str()), c.exists);
    }
    EXPECT_TRUE(fileExists(path.c_str()));
    // Asking took nothing: the file still opens without sharing.
    OpenFile f;
    EXPECT_EQ(f.open(path, kOpenExclusive), 0);
}

TEST_F(PlatformSharing, AnotherSpellingOfTheNameIsTheSameFile) {
    const std::string& name = path.str();
    const size_t slash = name.find_last_of("/\\");
    ASSERT_NE(slash, std::string::npos);
    const std::string sameFile =
        name.substr(0, slash + 1) + "." + name[slash] + name.substr(slash + 1);
    OpenFile held;
    ASSERT_EQ(held.open(path, kOpenExclusive), 0);
    FileIdentity other;
    EXPECT_NE(osOpenFile(&other, sameFile.c_str(), kOpenReadOnly), 0);
    EXPECT_EQ(other.handle, kInvalidFileHandle);
}

TEST(PlatformSharingCreate, SharedCreateAdmitsSharedOpens) {
    TempPath path("sharing");
    OpenFile created;
    ASSERT_EQ(created.create(path, kOpenShared), 0);
    OpenFile shared;
    EXPECT_EQ(shared.open(path, kOpenShared), 0);
    OpenFile exclusive;
    EXPECT_NE(exclusive.open(path, kOpenExclusive), 0);
}

TEST_F(PlatformSharing, RefusedOpenAnswersASharingViolation) {
    OpenFile held;
    ASSERT_EQ(held.open(path, kOpenReadOnly), 0);
    OpenFile second;
    EXPECT_EQ(second.open(path, kOpenReadOnly), 32);
}

TEST_F(PlatformSharing, ReadOnlyOpenCannotWrite) {
    OpenFile f;
    ASSERT_EQ(f.open(path, kOpenReadOnly), 0);
    char buffer[4] = {};
    EXPECT_EQ(osReadAt(f.handle(), 0, buffer, 4, kHint), 4);
    EXPECT_EQ(osWriteAt(f.handle(), 0, "abcd", 4, kHint), -1);
}

TEST_F(PlatformSharing, ReadOnlyOpenCanLockBytes) {
    OpenFile f;
    ASSERT_EQ(f.open(path, kOpenReadOnly), 0);
    EXPECT_EQ(osLockByte(f.handle(), 1), 0);
    EXPECT_EQ(osTestLockByte(f.handle(), 1), kByteHeld);
    EXPECT_EQ(osUnlockByte(f.handle(), 1), 0);
    EXPECT_EQ(osTestLockByte(f.handle(), 1), kByteFree);
}

TEST_F(PlatformSharing, OpenFileCannotBeDeleted) {
    {
        OpenFile f;
        ASSERT_EQ(f.open(path, kOpenShared), 0);
        EXPECT_EQ(osDeleteFile(path.c_str()), -1);
        EXPECT_TRUE(fileExists(path.c_str()));
    }
    EXPECT_EQ(osDeleteFile(path.c_str()), 0);
    EXPECT_FALSE(fileExists(path.c_str()));
    EXPECT_EQ(osDeleteFile(path.c_str()), -1);
}

TEST_F(PlatformSharing, UnknownModesOpenNothing) {
    const FileOpenMode modes[] = {'X', 'e', '\0'};
    for (FileOpenMode mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        FileIdentity file;
        EXPECT_NE(osOpenFile(&file, path.c_str(), mode), 0);
        EXPECT_EQ(file.handle, kInvalidFileHandle);
    }
    TempPath fresh("sharing");
    FileIdentity file;
    EXPECT_NE(osCreateFile(&file, fresh.c_str(), kOpenReadOnly), 0);
    EXPECT_EQ(file.handle, kInvalidFileHandle);
    EXPECT_FALSE(fileExists(fresh.c_str()));
}

TEST_F(PlatformSharing, CloseInvalidatesTheHandleEvenWhenNothingWasOpen) {
    FileIdentity file;
    ASSERT_EQ(osOpenFile(&file, path.c_str(), kOpenExclusive), 0);
    EXPECT_EQ(osCloseFile(&file, kOpenExclusive), 0);
    EXPECT_EQ(file.handle, kInvalidFileHandle);
    EXPECT_EQ(osCloseFile(&file, kOpenExclusive), -1);
    EXPECT_EQ(file.handle, kInvalidFileHandle);
}

TEST_F(PlatformByteLocks, FreeByteTestsFreeAndStaysUnlocked) {
    EXPECT_EQ(osTestLockByte(f.handle(), 1), kByteFree);
    EXPECT_EQ(childTestsLock(path, 1), kByteFree);
    EXPECT_EQ(osLockByte(f.handle(), 1), 0);
    EXPECT_EQ(osUnlockByte(f.handle(), 1), 0);
}

TEST_F(PlatformByteLocks, ByteHeldByAnotherProcessTestsHeld) {
    ASSERT_EQ(osLockByte(f.handle(), 512), 0);
    EXPECT_EQ(childTestsLock(path, 512), kByteHeld);
    EXPECT_EQ(childTestsLock(path, 511), kByteFree);
    EXPECT_EQ(childTestsLock(path, 513), kByteFree);
    EXPECT_EQ(childTestsLock(path, 510, 3), kByteHeld);
    ASSERT_EQ(osUnlockByte(f.handle(), 512), 0);
    EXPECT_EQ(childTestsLock(path, 512), kByteFree);
}

TEST_F(PlatformByteLocks, RangeLockHoldsEveryByteOfIt) {
    ASSERT_EQ(osLockBytes(f.handle(), 512, 128), 0);
    EXPECT_EQ(childTestsLock(path, 512), kByteHeld);
    EXPECT_EQ(childTestsLock(path, 639), kByteHeld);
    EXPECT_EQ(childTestsLock(path, 640), kByteFree);
    EXPECT_EQ(childTestsLock(path, 0, 512), kByteFree);
    EXPECT_EQ(osTestLockBytes(f.handle(), 640, 100), kByteFree);
    EXPECT_EQ(osUnlockBytes(f.handle(), 512, 128), 0);
}

TEST_F(PlatformByteLocks, LocksDieWithTheProcessThatHeldThem) {
    ASSERT_EQ(runChild("LockAndLeave", {path.str(), "1"}), 0);
    EXPECT_EQ(osTestLockByte(f.handle(), 1), kByteFree);
}

TEST_F(PlatformByteLocks, LocksEndAtClose) {
    {
        OpenFile other;
        ASSERT_EQ(other.open(path, kOpenShared), 0);
        ASSERT_EQ(osLockByte(other.handle(), 600), 0);
    }
    EXPECT_EQ(childTestsLock(path, 600), kByteFree);
}

TEST_F(PlatformByteLocks, LocksBelongToTheirHandle) {
    OpenFile second;
    ASSERT_EQ(second.open(path, kOpenShared), 0);
    ASSERT_EQ(osLockByte(f.handle(), 1), 0);
    EXPECT_EQ(osTestLockByte(second.handle(), 1), kByteHeld);
    EXPECT_EQ(osLockByte(second.handle(), 1), -1);
    EXPECT_EQ(osUnlockByte(second.handle(), 1), -1);
    EXPECT_EQ(childTestsLock(path, 1), kByteHeld);  // the wrong unlock released nothing
}

struct LockStep {
    const char* what;
    bool lock;  // else unlock
    int64_t offset;
    int32_t count;
    int answer;
};

// Like LockFile: not re-entrant, no overlap within one handle, and an unlock names exactly a
// range that this handle locked.
const LockStep kLockSteps[] = {
    {"lock a byte", true, 5, 1, 0},
    {"lock it again", true, 5, 1, -1},
    {"lock an overlapping range", true, 4, 3, -1},
    {"lock the byte behind", true, 6, 1, 0},
    {"unlock part of nothing", false, 7, 1, -1},
    {"unlock a range spanning two locks", false, 5, 2, -1},
    {"unlock the first", false, 5, 1, 0},
    {"unlock it again", false, 5, 1, -1},
    {"lock a range", true, 100, 10, 0},
    {"unlock a part of it", false, 100, 5, -1},
    {"unlock all of it", false, 100, 10, 0},
    {"an empty range locks nothing", true, 5, 0, 0},
    {"and again", true, 5, 0, 0},
    {"lock the byte under the empty range", true, 5, 1, 0},
    {"lock the last byte below 2 GiB", true, kMaxFileOffset - 1, 1, 0},
    {"a range that passes 2 GiB", true, kMaxFileOffset - 1, 2, -1},
    {"a negative count", true, 200, -1, -1},
};

TEST_F(PlatformByteLocks, LockAndUnlockSteps) {
    for (const LockStep& step : kLockSteps) {
        SCOPED_TRACE(step.what);
        const int answer = step.lock ? osLockBytes(f.handle(), step.offset, step.count)
                                     : osUnlockBytes(f.handle(), step.offset, step.count);
        EXPECT_EQ(answer, step.answer);
    }
    EXPECT_EQ(osTestLockByte(f.handle(), 6), kByteHeld);  // held by this very handle
    EXPECT_EQ(osTestLockByte(f.handle(), 50), kByteFree);
}

}  // namespace
