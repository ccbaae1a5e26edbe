// User slots and the file semaphore, within one process (two handles) and against a second.
#include "shared_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "record_file.h"
#include "temp_path.h"

namespace {

using namespace tundril;
using quor_test::runChild;
using quor_test::TempPath;

// Child answers share one number: a slot number from 0 up, a negated status, or this value and the
// one above it for a failure of the role itself.
constexpr int kChildCouldNotOpen = 200;

// A record file block that holds only an OS file opened in a mode: all these functions look at.
class OpenHandle {
public:
    // Slot 0 is a real slot, so a block that was merely zeroed would look as if it held one. The
    // slot and the semaphore state are therefore set explicitly before the file is opened.
    OpenHandle(const std::string& name, FileOpenMode mode) {
        file_.openMode = mode;
        file_.shareState = kSemaphoreNotHeld;
        file_.userSlot = kNoUserSlot;
        opened_ = osOpenFile(&file_.identity, name.c_str(), mode) == 0;
    }
    ~OpenHandle() {
        // Only the OS file is closed; a slot or semaphore still held is not released through the
        // functions under test.
        if (opened_) osCloseFile(&file_.identity, file_.openMode);
    }
    // A copy would close the same OS file a second time.
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;

    bool opened() const { return opened_; }
    RecordFile* file() { return &file_; }

private:
    RecordFile file_{};
    bool opened_ = false;
};

// A file of two nodes' size, closed again.
void makeFile(const TempPath& path) {
    // Closed again so that the tests can open the file in their own modes. A fatal failure here,
    // called from SetUp(), keeps the test body from running.
    FileIdentity file;
    ASSERT_EQ(osCreateFile(&file, path.c_str(), kOpenExclusive), 0);
    ASSERT_EQ(osGrowFile(file.handle, 3 * 1024), 0);
    ASSERT_EQ(osCloseFile(&file, kOpenExclusive), 0);
}

// --- Roles of the second process: each opens the file shared and answers a status negated ----

int answer(StatusCode status) {
    // The sign keeps a status apart from a slot number, which is zero or more.
    return -status;
}

QUOR_CHILD_ROLE(TakeSlot) {
    OpenHandle handle(arguments.at(0), kOpenShared);
    if (!handle.opened()) return kChildCouldNotOpen;
    const StatusCode status = takeUserSlot(handle.file());
    if (status == kOk) return handle.file()->userSlot;
    // A failed attempt must also leave the block without a slot; if it does not, the child answers
    // 201 instead of the status.
    return handle.file()->userSlot == kNoUserSlot ? answer(status) : kChildCouldNotOpen + 1;
}

QUOR_CHILD_ROLE(TakeSemaphore) {
    OpenHandle handle(arguments.at(0), kOpenShared);
    if (!handle.opened()) return kChildCouldNotOpen;
    const StatusCode status = takeSemaphore(handle.file());
    if (status != kOk) return answer(status);
    // The semaphore is given back at once, so 0 stands for both steps having worked.
    return releaseSemaphore(handle.file()) == kOk ? 0 : kChildCouldNotOpen + 1;
}

// Takes a slot and leaves without releasing it or closing the file.
QUOR_CHILD_ROLE(TakeSlotAndLeave) {
    OpenHandle handle(arguments.at(0), kOpenShared);
    if (!handle.opened()) return kChildCouldNotOpen;
    if (takeUserSlot(handle.file()) != kOk) return kChildCouldNotOpen + 1;
    // Ends the process on the spot with the slot number as its answer, so the handle's destructor
    // does not run.
    quor_test::leaveChild(handle.file()->userSlot);
}

QUOR_CHILD_ROLE(IsSlotFree) {
    OpenHandle handle(arguments.at(0), kOpenShared);
    if (!handle.opened()) return kChildCouldNotOpen;
    // The slot number arrives as decimal text in the second argument.
    return isSlotFree(handle.file(), std::stoi(arguments.at(1)));
}

class SharedModeTest : public ::testing::Test {
protected:
    // Every test gets a new file, so no slot or lock is carried over from another one.
    void SetUp() override { makeFile(path_); }
    TempPath path_{"shared_mode"};
};

// --- User slots -------------------------------------------------------------------------------

TEST_F(SharedModeTest, EachHandleTakesTheFirstFreeSlot) {
    // Two handles of one process compete for slots just as two processes do.
    OpenHandle first(path_.str(), kOpenShared);
    OpenHandle second(path_.str(), kOpenShared);
    ASSERT_TRUE(first.opened() && second.opened());
    ASSERT_EQ(takeUserSlot(first.file()), kOk);
    ASSERT_EQ(takeUserSlot(second.file()), kOk);
    EXPECT_EQ(first.file()->userSlot, 0);
    EXPECT_EQ(second.file()->userSlot, 1);
    EXPECT_EQ(runChild("TakeSlot", {path_.str()}), 2);

    // Slot 1 is still held when slot 0 becomes free. The child must get 0, which shows that the
    // search starts from the first slot each time and does not go on from the highest one taken.
    ASSERT_EQ(releaseUserSlot(first.file(), 0), kOk);
    EXPECT_EQ(runChild("TakeSlot", {path_.str()}), 0);
}

TEST_F(SharedModeTest, SlotFreedomAsOthersSeeIt) {
    OpenHandle holder(path_.str(), kOpenShared);
    ASSERT_TRUE(holder.opened());
    ASSERT_EQ(takeUserSlot(holder.file()), kOk);
    EXPECT_EQ(runChild("IsSlotFree", {path_.str(), "0"}), 0);
    EXPECT_EQ(runChild("IsSlotFree", {path_.str(), "1"}), kByteFree);
    // The holder's own slot is not free to it, and a test leaves a free slot free.
    EXPECT_EQ(isSlotFree(holder.file(), 0), 0);
    EXPECT_EQ(isSlotFree(holder.file(), 5), kByteFree);
    EXPECT_EQ(isSlotFree(holder.file(), 5), kByteFree);
}

TEST_F(SharedModeTest, SlotOfAProcessThatEndedIsFreeAgain) {
    // The child got slot 0 and ended without releasing it, so only the end of the process can have
    // freed it.
    EXPECT_EQ(runChild("TakeSlotAndLeave", {path_.str()}), 0);
    OpenHandle later(path_.str(), kOpenShared);
    ASSERT_TRUE(later.opened());
    EXPECT_EQ(isSlotFree(later.file(), 0), kByteFree);
    ASSERT_EQ(takeUserSlot(later.file()), kOk);
    EXPECT_EQ(later.file()->userSlot, 0);
}

TEST_F(SharedModeTest, NoSlotLeftGivesCouldNotSetShareMode) {
    OpenHandle all(path_.str(), kOpenShared);
    ASSERT_TRUE(all.opened());
    // Locks the whole range of slot bytes directly, without going through takeUserSlot(), so every
    // slot looks taken to the child. Once the range is unlocked, the same role gets slot 0.
    ASSERT_EQ(osLockBytes(all.file()->identity.handle, kFirstUserSlotByte, kUserSlotCount), 0);
    EXPECT_EQ(runChild("TakeSlot", {path_.str()}), -kCouldNotSetShareMode);
    ASSERT_EQ(osUnlockBytes(all.file()->identity.handle, kFirstUserSlotByte, kUserSlotCount), 0);
    EXPECT_EQ(runChild("TakeSlot", {path_.str()}), 0);
}

TEST_F(SharedModeTest, ReleasingASlotNotHeldFails) {
    OpenHandle handle(path_.str(), kOpenShared);
    ASSERT_TRUE(handle.opened());
    // No slot was taken through this handle, so there is no lock to remove and the failed unlock
    // must be reported.
    EXPECT_EQ(releaseUserSlot(handle.file(), 3), kCouldNotClearShareMode);
}

// --- The semaphore ----------------------------------------------------------------------------

int lockCalls = 0;
// Refuses every attempt, so that takeSemaphore() uses up all its tries without a second process.
int refuseLock(OsFileHandle, int64_t) {
    ++lockCalls;
    return -1;
}
// Counts the call and then sets the real lock, so the semaphore works as usual.
int countLock(OsFileHandle handle, int64_t offset) {
    ++lockCalls;
    return osLockByte(handle, offset);
}

// Puts in another locker for the length of a test. The destructor restores the former one even
// when an ASSERT leaves the test early, so later tests are not affected.
class LockerGuard {
public:
    explicit LockerGuard(ByteLocker locker) : previous_(setSemaphoreLocker(locker)) {
        lockCalls = 0;
    }
    ~LockerGuard() { setSemaphoreLocker(previous_); }

private:
    ByteLocker previous_;
};

TEST_F(SharedModeTest, SemaphoreIsTriedExactly5000Times) {
    OpenHandle handle(path_.str(), kOpenShared);
    ASSERT_TRUE(handle.opened());
    LockerGuard guard(refuseLock);
    EXPECT_EQ(takeSemaphore(handle.file()), kFileLocked);
    EXPECT_EQ(lockCalls, kSemaphoreTries);
    // Giving up must not leave the block marked as holding the semaphore.
    EXPECT_EQ(handle.file()->shareState, kSemaphoreNotHeld);
}

TEST_F(SharedModeTest, SemaphoreHeldIsNotTakenAgain) {
    OpenHandle handle(path_.str(), kOpenShared);
    ASSERT_TRUE(handle.opened());
    LockerGuard guard(countLock);
    ASSERT_EQ(takeSemaphore(handle.file()), kOk);
    EXPECT_EQ(handle.file()->shareState, kSemaphoreHeld);
    // The second request succeeds from the state in the block alone, so the count stays at 1.
    // Takes are not nested: a single release gives the semaphore up.
    ASSERT_EQ(takeSemaphore(handle.file()), kOk);
    EXPECT_EQ(lockCalls, 1);
    ASSERT_EQ(releaseSemaphore(handle.file()), kOk);
    EXPECT_EQ(handle.file()->shareState, kSemaphoreNotHeld);
    EXPECT_EQ(releaseSemaphore(handle.file()), kOk);  // not held: nothing to do
}

TEST_F(SharedModeTest, SemaphoreShutsOutTheOtherProcessUntilReleased) {
    OpenHandle holder(path_.str(), kOpenShared);
    ASSERT_TRUE(holder.opened());
    ASSERT_EQ(takeSemaphore(holder.file()), kOk);
    // The child's handle finds the byte locked on every try and answers with the negated status.
    // After the release the same role succeeds, so the lock was the cause.
    EXPECT_EQ(runChild("TakeSemaphore", {path_.str()}), -kFileLocked);
    ASSERT_EQ(releaseSemaphore(holder.file()), kOk);
    EXPECT_EQ(runChild("TakeSemaphore", {path_.str()}), 0);
}

TEST_F(SharedModeTest, FailedUnlockOfTheSemaphoreAnswersFileLocked) {
    OpenHandle handle(path_.str(), kOpenShared);
    ASSERT_TRUE(handle.opened());
    handle.file()->shareState = kSemaphoreHeld;  // claims a lock it does not hold
    EXPECT_EQ(releaseSemaphore(handle.file()), kFileLocked);
    // The state is cleared although the unlock failed, so a later take will ask for the lock again
    // and not rely on one it does not have.
    EXPECT_EQ(handle.file()->shareState, kSemaphoreNotHeld);
}

// --- Outside mode 'S' -------------------------------------------------------------------------

TEST_F(SharedModeTest, ExclusiveModesDoNothing) {
    for (const FileOpenMode mode : {kOpenExclusive, kOpenReadOnly}) {
        SCOPED_TRACE(mode);
        OpenHandle handle(path_.str(), mode);
        ASSERT_TRUE(handle.opened());
        // Installed to show that no lock is even attempted: the count must still be zero at the
        // end.
        LockerGuard guard(countLock);
        EXPECT_EQ(takeUserSlot(handle.file()), kOk);
        // Success here does not mean that a slot was given; the block still has none.
        EXPECT_EQ(handle.file()->userSlot, kNoUserSlot);
        EXPECT_EQ(releaseUserSlot(handle.file(), 0), kOk);
        // Outside shared mode the answer is 0 although nobody holds the slot, so 0 must not be
        // read as "taken" without looking at the mode.
        EXPECT_EQ(isSlotFree(handle.file(), 0), 0);
        EXPECT_EQ(takeSemaphore(handle.file()), kOk);
        EXPECT_EQ(handle.file()->shareState, kSemaphoreNotHeld);
        EXPECT_EQ(lockCalls, 0);
    }
}

}  // namespace
