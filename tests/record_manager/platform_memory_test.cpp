/*
 * Checks the global memory wrappers in their two forms, blocks known by pointer and blocks known
 * by handle that must be locked to reach their bytes. Failures are forced through two hooks that
 * count calls from the moment they are armed, and MessageBoxRecorder collects the boxes that the
 * wrappers would show. The hooks outlive a single test, so the fixture disarms them after each
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message_box_recorder.h"
#include "platform.h"

namespace {

using namespace tundril;
using quor_test::MessageBoxRecorder;

class GlobalMemoryTest : public ::testing::Test {
protected:
    // The disarming stands in the destructor so that it also happens when an ASSERT leaves a test
    // early; a hook still armed would fail an allocation or lock of a later test.
    ~GlobalMemoryTest() override {
        failNthGlobalAlloc(0);
        failNthGlobalLock(0);
    }
    MessageBoxRecorder boxes;
};

bool allZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

TEST_F(GlobalMemoryTest, PointerBlockIsZeroedSizedAndFoundByItsAddress) {
    void* p = allocGlobalPtr(100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, 100));
    EXPECT_EQ(globalPtrSize(p), 100u);
    // Writes to the full requested length before the free, so the block has to be usable up to its
    // last byte.
    std::memset(p, 0x5A, 100);
    freeGlobalPtr(p);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(GlobalMemoryTest, HandleBlockKeepsItsBytesAcrossLocks) {
    GlobalHandle h = allocGlobalHandle(64);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(globalHandleSize(h), 64u);
    auto* p = static_cast<unsigned char*>(lockGlobalHandle(h));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, 64));
    // Seven letters and the terminator make 8 bytes, which lets the text be compared as a string
    // after the second lock.
    std::memcpy(p, "tundril", 8);
    EXPECT_EQ(unlockGlobalHandle(h), 0);
    auto* q = static_cast<const char*>(derefGlobalHandle(h));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "tundril");
    EXPECT_EQ(endDerefGlobalHandle(h), 0);
    freeGlobalHandle(h);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(GlobalMemoryTest, LocksNestAndUnlockAnswersWhetherStillLocked) {
    GlobalHandle h = allocGlobalHandle(8);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(lockGlobalHandle(h), nullptr);
    // A deref counts as a lock of its own and endDerefGlobalHandle is its counterpart. The count
    // goes 1, 2 here, then back to 1 (nonzero answer) and 0 (answer 0).
    ASSERT_NE(derefGlobalHandle(h), nullptr);
    EXPECT_NE(endDerefGlobalHandle(h), 0);  // still locked once
    EXPECT_EQ(unlockGlobalHandle(h), 0);
    // An unlock at count 0 also answers 0, so that answer alone does not tell whether a lock was
    // released.
    EXPECT_EQ(unlockGlobalHandle(h), 0);  // was not locked
    freeGlobalHandle(h);
}

TEST_F(GlobalMemoryTest, ResizeKeepsContentAndLeavesNewBytesAlone) {
    GlobalHandle h = allocGlobalHandle(16);
    ASSERT_NE(h, nullptr);
    std::memcpy(lockGlobalHandle(h), "0123456789abcdef", 16);
    unlockGlobalHandle(h);
    // The resize takes the address of the variable and can put another handle there, so from here
    // on only resized is used, not h.
    GlobalHandle resized = h;
    ASSERT_EQ(resizeGlobalHandle(&resized, 4096), kOk);
    EXPECT_EQ(globalHandleSize(resized), 4096u);
    const auto* p = static_cast<const char*>(lockGlobalHandle(resized));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 16), "0123456789abcdef");
    unlockGlobalHandle(resized);
    // Shrinking to 8 keeps the leading bytes: of the 16 characters, "01234567" remains.
    ASSERT_EQ(resizeGlobalHandle(&resized, 8), kOk);
    EXPECT_EQ(globalHandleSize(resized), 8u);
    p = static_cast<const char*>(lockGlobalHandle(resized));
    EXPECT_EQ(std::string(p, 8), "01234567");
    unlockGlobalHandle(resized);
    freeGlobalHandle(resized);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(GlobalMemoryTest, FailedResizeAnswers44WithoutBoxAndKeepsTheOldBlock) {
    GlobalHandle h = allocGlobalHandle(16);
    ASSERT_NE(h, nullptr);
    // Fifteen characters and the terminator fill the 16 bytes exactly, so the later string
    // comparison covers the whole block.
    std::memcpy(lockGlobalHandle(h), "keep me intact!", 16);
    unlockGlobalHandle(h);
    GlobalHandle variable = h;
    // Armed only after the block exists, so the first allocation counted is the one inside the
    // resize.
    failNthGlobalAlloc(1);
    EXPECT_EQ(resizeGlobalHandle(&variable, 1 << 20), kMemoryAllocationError);
    EXPECT_EQ(variable, h);
    EXPECT_EQ(globalHandleSize(h), 16u);
    EXPECT_STREQ(static_cast<const char*>(lockGlobalHandle(h)), "keep me intact!");
    unlockGlobalHandle(h);
    freeGlobalHandle(h);
    EXPECT_TRUE(boxes.boxes().empty());
}

// Each allocation and lock failure shows exactly one box with its own text and answers none.
struct FailureCase {
    const char* name;
    bool failLock;  // else the allocation fails
    void* (*run)();
    const char* text;
};

// These wrappers give calls with different parameters and result types one signature, so that the
// tables below can hold them as plain function pointers.
void* runAllocPtr() {
    return allocGlobalPtr(32);
}
void* runAllocHandle() {
    return allocGlobalHandle(32);
}
void* runLock(GlobalHandle h) {
    return lockGlobalHandle(h);
}
void* runDeref(GlobalHandle h) {
    return derefGlobalHandle(h);
}

TEST_F(GlobalMemoryTest, EachFailureShowsExactlyOneBox) {
    // A pointer block is allocated and then locked in one call. A failure of either step shows the
    // same text, so the box does not tell which step failed.
    const FailureCase cases[] = {
        {"alloc ptr", false, &runAllocPtr, "Bad alloc of global ptr!"},
        {"lock inside alloc ptr", true, &runAllocPtr, "Bad alloc of global ptr!"},
        {"alloc handle", false, &runAllocHandle, "Bad alloc of global handle!"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes pile up in the recorder, so it is emptied before each case for the count of one to
        // hold.
        boxes.clear();
        if (c.failLock) {
            failNthGlobalLock(1);
        } else {
            failNthGlobalAlloc(1);
        }
        EXPECT_EQ(c.run(), nullptr);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].title, "Tundril Error");
        EXPECT_EQ(boxes.boxes()[0].text, c.text);
    }
    // These failures need a block that already exists, so the functions take a handle and get a
    // table of their own.
    struct LockCase {
        void* (*run)(GlobalHandle);
        const char* text;
    };
    const LockCase lockCases[] = {{&runLock, "Bad lock of global handle!"},
                                  {&runDeref, "Bad deref of global handle!"}};
    GlobalHandle h = allocGlobalHandle(8);
    ASSERT_NE(h, nullptr);
    for (const LockCase& c : lockCases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        // The hook is used up by one failure and has to be armed again for each case.
        failNthGlobalLock(1);
        EXPECT_EQ(c.run(h), nullptr);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].title, "Tundril Error");
        EXPECT_EQ(boxes.boxes()[0].text, c.text);
    }
    // The failed locks took nothing: the block is unlocked and still usable.
    EXPECT_EQ(unlockGlobalHandle(h), 0);
    // This lock succeeds without any disarming, as the hook has already spent its one failure.
    EXPECT_NE(lockGlobalHandle(h), nullptr);
    unlockGlobalHandle(h);
    freeGlobalHandle(h);
}

TEST_F(GlobalMemoryTest, HookFailsOnlyTheNthCallAndOnlyOnce) {
    // The count runs over the four calls below: a and b succeed, c is the third and fails with one
    // box, and d succeeds because the hook fires once.
    failNthGlobalAlloc(3);
    GlobalHandle a = allocGlobalHandle(4);
    GlobalHandle b = allocGlobalHandle(4);
    GlobalHandle c = allocGlobalHandle(4);
    GlobalHandle d = allocGlobalHandle(4);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    freeGlobalHandle(a);
    freeGlobalHandle(b);
    freeGlobalHandle(d);
}

TEST_F(GlobalMemoryTest, DisarmedHookFailsNothing) {
    failNthGlobalAlloc(2);
    // Zero cancels the armed count. Two allocations follow because the second is the one that
    // would have failed.
    failNthGlobalAlloc(0);
    void* p = allocGlobalPtr(4);
    void* q = allocGlobalPtr(4);
    EXPECT_NE(p, nullptr);
    EXPECT_NE(q, nullptr);
    freeGlobalPtr(p);
    freeGlobalPtr(q);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(GlobalMemoryTest, ZeroSizedPointerBlockCannotBeLocked) {
    // Windows keeps a moveable block of size 0 discarded, so its lock fails.
    EXPECT_EQ(allocGlobalPtr(0), nullptr);
    // The failed lock is reported with the text of a failed allocation, just as when the hook
    // makes the lock fail.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Bad alloc of global ptr!");
}

}  // namespace
