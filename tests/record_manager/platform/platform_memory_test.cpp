/*
 * Exercises the global memory calls of the platform layer, which hand out blocks either by a
 * handle that must be locked to get an address or directly by pointer. Failures are provoked by
 * arming a countdown on the allocation or lock calls, and a recorder catches the message boxes so
 * that a test can demand one box or none. Handle tests allocate, lock, use, unlock and free in
 * that order, and resize through the address of a handle variable, which they keep using
 * afterwards. Fixed cases come first; two seeded random tests then check many blocks against
 * expected contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "message_box_recorder.h"
#include "platform.h"

namespace {

using namespace tundril;
using quor_test::MessageBoxRecorder;

// The recorder is a member, so it catches boxes from before the test body runs until after the
// destructor body has disarmed the hooks.
class GlobalMemoryTest : public ::testing::Test {
protected:
    // Zero disarms a countdown. A test that stops early at a failed ASSERT could otherwise leave
    // one armed, and a later test's allocation or lock would fail in its place.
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
    // Fills the whole requested size before freeing, since all 100 bytes must be writable and not
    // just reported.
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
    // Eight bytes are the seven letters plus the terminator, so the block can later be compared as
    // a C string.
    std::memcpy(p, "tundril", 8);
    EXPECT_EQ(unlockGlobalHandle(h), 0);
    // The address is fetched again because p counts only while the lock is held; an unlocked
    // moveable block may move.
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
    // Both ways of locking share one count: it goes to 2 here, the first release leaves 1 and
    // answers nonzero, the second leaves 0 and answers 0.
    ASSERT_NE(derefGlobalHandle(h), nullptr);
    EXPECT_NE(endDerefGlobalHandle(h), 0);  // still locked once
    EXPECT_EQ(unlockGlobalHandle(h), 0);
    EXPECT_EQ(unlockGlobalHandle(h), 0);  // was not locked
    freeGlobalHandle(h);
}

TEST_F(GlobalMemoryTest, ResizeKeepsContentAndLeavesNewBytesAlone) {
    GlobalHandle h = allocGlobalHandle(16);
    ASSERT_NE(h, nullptr);
    // Copies the 16 digits without a terminator, which is why the checks below build strings of an
    // explicit length.
    std::memcpy(lockGlobalHandle(h), "0123456789abcdef", 16);
    unlockGlobalHandle(h);
    GlobalHandle resized = h;
    // The block is unlocked by now, so it is free to move while growing from 16 to 4096 bytes.
    ASSERT_EQ(resizeGlobalHandle(&resized, 4096), kOk);
    EXPECT_EQ(globalHandleSize(resized), 4096u);
    const auto* p = static_cast<const char*>(lockGlobalHandle(resized));
    ASSERT_NE(p, nullptr);
    // Only the first 16 bytes are compared; the contents of the added ones are not defined.
    EXPECT_EQ(std::string(p, 16), "0123456789abcdef");
    unlockGlobalHandle(resized);
    ASSERT_EQ(resizeGlobalHandle(&resized, 8), kOk);
    EXPECT_EQ(globalHandleSize(resized), 8u);
    // Shrinking may also change the address, so the old p is not reused.
    p = static_cast<const char*>(lockGlobalHandle(resized));
    EXPECT_EQ(std::string(p, 8), "01234567");
    unlockGlobalHandle(resized);
    freeGlobalHandle(resized);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(GlobalMemoryTest, FailedResizeAnswers44WithoutBoxAndKeepsTheOldBlock) {
    GlobalHandle h = allocGlobalHandle(16);
    ASSERT_NE(h, nullptr);
    std::memcpy(lockGlobalHandle(h), "keep me intact!", 16);
    unlockGlobalHandle(h);
    GlobalHandle variable = h;
    // A resize counts as an allocation for this hook, so the very next call fails.
    failNthGlobalAlloc(1);
    EXPECT_EQ(resizeGlobalHandle(&variable, 1 << 20), kMemoryAllocationError);
    // On failure the caller's variable must still hold the old handle, or the block could no
    // longer be reached or freed.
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
    // Takes no arguments, so it suits calls that create a block. Lock failures need an existing
    // handle and use LockCase below.
    void* (*run)();
    const char* text;
};

// These small wrappers give calls with different parameters and return types one signature, so a
// table can hold them.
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
    // Making a pointer block also takes a lock. If that inner lock fails, the caller sees the
    // allocation text, not the lock text, and still just one box.
    const FailureCase cases[] = {
        {"alloc ptr", false, &runAllocPtr, "Bad alloc of global ptr!"},
        {"lock inside alloc ptr", true, &runAllocPtr, "Bad alloc of global ptr!"},
        {"alloc handle", false, &runAllocHandle, "Bad alloc of global handle!"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the box of the previous case, so the count of one below belongs to this case
        // alone.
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
    struct LockCase {
        void* (*run)(GlobalHandle);
        const char* text;
    };
    const LockCase lockCases[] = {{&runLock, "Bad lock of global handle!"},
                                  {&runDeref, "Bad deref of global handle!"}};
    // Made before the lock hook is armed, and shared by both cases because a failed lock leaves
    // the block as it was.
    GlobalHandle h = allocGlobalHandle(8);
    ASSERT_NE(h, nullptr);
    for (const LockCase& c : lockCases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        // Armed again in each pass, since the hook is spent after one failure.
        failNthGlobalLock(1);
        EXPECT_EQ(c.run(h), nullptr);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].title, "Tundril Error");
        EXPECT_EQ(boxes.boxes()[0].text, c.text);
    }
    // The failed locks took nothing: the block is unlocked and still usable.
    EXPECT_EQ(unlockGlobalHandle(h), 0);
    EXPECT_NE(lockGlobalHandle(h), nullptr);
    unlockGlobalHandle(h);
    freeGlobalHandle(h);
}

TEST_F(GlobalMemoryTest, HookFailsOnlyTheNthCallAndOnlyOnce) {
    // Calls are counted from here: a and b use up two, c is the third and fails, and d succeeds
    // because the hook is then spent.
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
    // Replaces the pending count. Had the 2 stayed armed, the second allocation below would fail.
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
    // The failure comes from the lock inside the call, so it gives the same single box as the
    // armed lock failure above.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Bad alloc of global ptr!");
}

TEST_F(GlobalMemoryTest, LockedHandleGrowsOnlyInPlace) {
    // Without flags a locked moveable block may not move: growing it fails and keeps it,
    // shrinking it works where it stands.
    GlobalHandle h = allocGlobalHandle(100);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<char*>(lockGlobalHandle(h));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "stay", 5);
    GlobalHandle variable = h;
    // No hook is armed here: the held lock alone makes growth to 1048576 bytes fail, and as with
    // other failed resizes no box is shown.
    EXPECT_EQ(resizeGlobalHandle(&variable, 1 << 20), kMemoryAllocationError);
    EXPECT_EQ(variable, h);
    EXPECT_EQ(globalHandleSize(h), 100u);
    EXPECT_EQ(resizeGlobalHandle(&variable, 50), kOk);
    EXPECT_EQ(variable, h);
    EXPECT_EQ(globalHandleSize(h), 50u);
    // The first lock is still held, so a second one must give the same address, proving the shrink
    // did not move the block.
    EXPECT_EQ(lockGlobalHandle(h), p);
    EXPECT_STREQ(p, "stay");
    // Two releases, one for each lock taken above.
    unlockGlobalHandle(h);
    unlockGlobalHandle(h);
    freeGlobalHandle(h);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(GlobalMemoryTest, ResizeToNothingFailsAndKeepsTheBlock) {
    GlobalHandle h = allocGlobalHandle(10);
    ASSERT_NE(h, nullptr);
    GlobalHandle variable = h;
    // A size of 0 is refused like a failed allocation and does not free the block, so the caller
    // still owns it.
    EXPECT_EQ(resizeGlobalHandle(&variable, 0), kMemoryAllocationError);
    EXPECT_EQ(variable, h);
    EXPECT_EQ(globalHandleSize(h), 10u);
    freeGlobalHandle(h);
}

TEST_F(GlobalMemoryTest, OnlyTheStartAddressNamesAPointerBlock) {
    auto* p = static_cast<char*>(allocGlobalPtr(40));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(globalPtrSize(p), 40u);
    // One byte into the block answers 0, not the 39 bytes that remain.
    EXPECT_EQ(globalPtrSize(p + 1), 0u);
    freeGlobalPtr(p);
}

TEST_F(GlobalMemoryTest, LiveBlocksCountWhatIsAllocatedAndNotYetFreed) {
    // Compared as a difference, so blocks that already exist do not matter.
    const int64_t before = liveGlobalBlocks();
    GlobalHandle h = allocGlobalHandle(10);
    void* p = allocGlobalPtr(10);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(liveGlobalBlocks(), before + 2);
    GlobalHandle variable = h;
    ASSERT_EQ(resizeGlobalHandle(&variable, 500), kOk);
    // A resize replaces a block and does not add one, even if the handle changes.
    EXPECT_EQ(liveGlobalBlocks(), before + 2);
    freeGlobalHandle(variable);
    freeGlobalPtr(p);
    EXPECT_EQ(liveGlobalBlocks(), before);
    // Nothing to free, and blocks that were never made, change nothing.
    freeGlobalHandle(nullptr);
    freeGlobalPtr(nullptr);
    EXPECT_EQ(allocGlobalPtr(0), nullptr);
    failNthGlobalAlloc(1);
    EXPECT_EQ(allocGlobalHandle(10), nullptr);
    EXPECT_EQ(liveGlobalBlocks(), before);
}

TEST_F(GlobalMemoryTest, ShowEngineErrorGoesToTheSink) {
    showEngineError("Something went wrong");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].title, "Tundril Error");
    EXPECT_EQ(boxes.boxes()[0].text, "Something went wrong");
}

// Does nothing; the test needs only its address, to tell it from the recorder.
void otherSink(const char*, const char*) {}

TEST(MessageBoxSink, SettingAnswersThePreviousSink) {
    MessageBoxRecorder outer;
    // The recorder became the current sink when it was constructed, so this answers it, and the
    // next call puts it back.
    const MessageBoxSink recorder = setMessageBoxSink(&otherSink);
    EXPECT_EQ(setMessageBoxSink(recorder), &otherSink);
    showEngineError("back to the recorder");
    EXPECT_EQ(outer.boxes().size(), 1u);
    // None restores the default, which is never none itself.
    const MessageBoxSink before = setMessageBoxSink(nullptr);
    // Reveals the default that the null installed and at the same time reconnects the recorder.
    const MessageBoxSink fallback = setMessageBoxSink(before);
    EXPECT_NE(fallback, nullptr);
    EXPECT_NE(fallback, before);
}

// Thousands of live handles, freed and made again in a shuffled order: each lock still reaches
// its own block, however the handles fall together in any table of recent ones. Fixed seed.
TEST_F(GlobalMemoryTest, ManyHandlesEachLockTheirOwnBlock) {
    constexpr uint32_t kSeed = 1103;
    std::mt19937 random(kSeed);
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    struct Owned {
        GlobalHandle handle;
        uint32_t tag;
    };
    std::vector<Owned> live;
    // Tags are unique and start at 1, so neither a zeroed block nor another handle's block can
    // pass for the right one.
    uint32_t nextTag = 1;
    // An ASSERT inside a lambda leaves only the lambda, not the test.
    auto make = [&] {
        Owned o{allocGlobalHandle(sizeof(uint32_t)), nextTag++};
        ASSERT_NE(o.handle, nullptr);
        auto* p = static_cast<uint32_t*>(lockGlobalHandle(o.handle));
        ASSERT_NE(p, nullptr);
        *p = o.tag;
        unlockGlobalHandle(o.handle);
        live.push_back(o);
    };
    auto checkAll = [&] {
        // The shuffle also decides which blocks are freed next, because the frees below take them
        // from the back.
        std::shuffle(live.begin(), live.end(), random);
        for (const Owned& o : live) {
            const auto* p = static_cast<const uint32_t*>(lockGlobalHandle(o.handle));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(*p, o.tag);
            EXPECT_EQ(unlockGlobalHandle(o.handle), 0);
        }
    };
    for (int i = 0; i < 3000; ++i) make();
    for (int round = 0; round < 3; ++round) {
        checkAll();
        // Each round frees 1500 of the 3000 blocks and makes 1500 new ones, so every check sees
        // 3000 handles of mixed age.
        for (size_t i = live.size() / 2; i > 0; --i) {
            freeGlobalHandle(live.back().handle);
            live.pop_back();
        }
        // Resizes through the stored entry, so a changed handle is kept there. The tag in the
        // first four bytes must survive until the next check.
        ASSERT_EQ(resizeGlobalHandle(&live.front().handle, 4096), kOk);
        for (int i = 0; i < 1500; ++i) make();
    }
    checkAll();
    for (const Owned& o : live) freeGlobalHandle(o.handle);
    EXPECT_TRUE(boxes.boxes().empty());
}

// Random handle and pointer blocks against a plain model of their bytes; every operation keeps
// every block's bytes, sizes and lock state as the model says. Fixed seed.
TEST_F(GlobalMemoryTest, RandomBlocksKeepTheirBytes) {
    constexpr uint32_t kSeed = 1101;
    std::mt19937 random(kSeed);
    struct ModelBlock {
        GlobalHandle handle;  // none for a pointer block
        void* address;        // the pointer block, or the handle's address while locked
        // Holds the expected contents, and its length is the expected size.
        std::vector<unsigned char> bytes;
        // Stays false for a pointer block, which has no lock for the test to manage.
        bool locked;
    };
    std::vector<ModelBlock> blocks;
    auto sizeOf = [](const ModelBlock& b) {
        return b.handle != nullptr ? globalHandleSize(b.handle) : globalPtrSize(b.address);
    };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", step " + std::to_string(step));
        // 0 allocates, 1 to 4 change a block, and 5 only verifies one. Actions 2 and 3 also only
        // verify when they meet a pointer block.
        const unsigned action = random() % 6;
        // Ranges from 1 to 300; 0 is left out because such requests fail.
        const size_t size = 1 + random() % 300;
        if (action == 0 || blocks.empty()) {
            ModelBlock b{nullptr, nullptr, std::vector<unsigned char>(size, 0), false};
            if (random() % 2 == 0) {
                b.address = allocGlobalPtr(size);
                ASSERT_NE(b.address, nullptr);
            } else {
                b.handle = allocGlobalHandle(size);
                ASSERT_NE(b.handle, nullptr);
            }
            blocks.push_back(std::move(b));
            continue;
        }
        ModelBlock& b = blocks[random() % blocks.size()];
        ASSERT_EQ(sizeOf(b), b.bytes.size());
        // A lock may last over many steps, but a handle never holds more than one, so each checked
        // unlock must answer 0.
        if (b.handle != nullptr && !b.locked) {
            b.address = lockGlobalHandle(b.handle);
            ASSERT_NE(b.address, nullptr);
            b.locked = true;
        }
        ASSERT_EQ(std::memcmp(b.address, b.bytes.data(), b.bytes.size()), 0);
        if (action == 1) {  // scribble
            const size_t at = random() % b.bytes.size();
            const auto value = static_cast<unsigned char>(random());
            static_cast<unsigned char*>(b.address)[at] = value;
            b.bytes[at] = value;
        } else if (action == 2 && b.handle != nullptr) {  // unlock and resize
            // Released first, since a locked block could not move to grow.
            EXPECT_EQ(unlockGlobalHandle(b.handle), 0);
            b.locked = false;
            ASSERT_EQ(resizeGlobalHandle(&b.handle, size), kOk);
            // The smaller of both sizes survives: going from 10 to 25 keeps 10 bytes and clears
            // 15, going from 25 to 10 keeps 10 and clears none.
            const size_t kept = size < b.bytes.size() ? size : b.bytes.size();
            auto* p = static_cast<unsigned char*>(lockGlobalHandle(b.handle));
            ASSERT_NE(p, nullptr);
            std::memset(p + kept, 0, size - kept);  // the new bytes are undefined
            b.bytes.resize(size, 0);
            b.address = p;
            b.locked = true;
        } else if (action == 3 && b.handle != nullptr) {  // unlock
            EXPECT_EQ(unlockGlobalHandle(b.handle), 0);
            // The address is now stale; the next step that picks this block locks it and stores a
            // new one.
            b.locked = false;
        } else if (action == 4) {  // free
            if (b.handle != nullptr) {
                // Needs no check of the flag, because any handle block reaching this point was
                // locked above.
                unlockGlobalHandle(b.handle);
                freeGlobalHandle(b.handle);
            } else {
                freeGlobalPtr(b.address);
            }
            // Fills the gap with the last entry; order does not matter, as blocks are picked at
            // random.
            b = std::move(blocks.back());
            blocks.pop_back();
        }
    }
    for (ModelBlock& b : blocks) {
        if (b.handle != nullptr) {
            // Here the flag must be checked, as some handles were left unlocked by their last
            // step.
            if (b.locked) unlockGlobalHandle(b.handle);
            freeGlobalHandle(b.handle);
        } else {
            freeGlobalPtr(b.address);
        }
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
