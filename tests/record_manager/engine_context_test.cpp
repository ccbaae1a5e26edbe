#include "engine_context_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "message_box_recorder.h"

namespace {

using namespace tundril;
using quor_test::MessageBoxRecorder;

// A fault stays armed outside the fixture object, so a test that stops early at an ASSERT could
// pass it on to the next one. The destructor disarms both kinds after each test.
class EngineContextTest : public ::testing::Test {
protected:
    ~EngineContextTest() override {
        failNthGlobalAlloc(0);
        failNthGlobalLock(0);
    }
    // The order matters: the contents can be released only through a locked pointer, and the block
    // itself must outlive that call. Afterwards the context can no longer be locked, so this runs
    // once per handle. A failed ASSERT leaves only this helper, not the calling test.
    static void destroy(GlobalHandle handle) {
        EngineContext* context = lockEngineContext(handle);
        ASSERT_NE(context, nullptr);
        freeEngineContext(context);
        unlockEngineContext(handle);
        freeGlobalHandle(handle);
    }
    MessageBoxRecorder boxes;
};

// The guard bytes in layout order, as the check must report them.
uint8_t EngineContext::*const kGuardMembers[] = {
    &EngineContext::guard1,  &EngineContext::guard2,  &EngineContext::guard3,
    &EngineContext::guard4,  &EngineContext::guard5,  &EngineContext::guard6,
    &EngineContext::guard7,  &EngineContext::guard8,  &EngineContext::guard9,
    &EngineContext::guard10, &EngineContext::guard11, &EngineContext::guard12,
    &EngineContext::guard13, &EngineContext::guard14, &EngineContext::guard15,
    &EngineContext::guard16, &EngineContext::guard17, &EngineContext::guard18,
};

TEST_F(EngineContextTest, NewContextHasAFreeCacheOfTheGivenSlotsAndItsDefaults) {
    GlobalHandle handle = createEngineContext(kDatabaseCacheSlots);
    ASSERT_NE(handle, nullptr);
    EngineContext* context = lockEngineContext(handle);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(checkEngineContext(context), 0);
    // The literal pins the value of kDatabaseCacheSlots, so changing the constant fails here.
    EXPECT_EQ(context->nodeCache.slotCount, 50);
    int slots = 0;
    for (GlobalHandle h = context->nodeCache.head; h; ++slots) {
        auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(h));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->handle, kInvalidFileHandle);
        EXPECT_EQ(slot->nodeNumber, -1);
        EXPECT_EQ(slot->dirty, 0);
        EXPECT_EQ(globalHandleSize(slot->image), 1024u);
        // The next handle is copied while the slot is still locked, because the slot pointer is
        // good only under its lock.
        GlobalHandle next = slot->next;
        unlockGlobalHandle(h);
        h = next;
    }
    EXPECT_EQ(slots, 50);
    // The first work buffer is three times the size of the others: 3 * 1024 = 3072.
    EXPECT_EQ(globalHandleSize(context->workNode1.buffer), 3072u);
    EXPECT_EQ(globalHandleSize(context->workNode2.buffer), 1024u);
    EXPECT_EQ(globalHandleSize(context->workNode3.buffer), 1024u);
    EXPECT_EQ(globalHandleSize(context->workNode4.buffer), 1024u);
    const uint8_t flags[] = {context->swapEntryKeys, context->swapCompareFirst,
                             context->swapCompareSecond, context->swapRecordPack,
                             context->swapRecordUnpack};
    for (uint8_t flag : flags) EXPECT_EQ(flag, 1);
    EXPECT_EQ(context->userKeyType.installed, 0);
    unlockEngineContext(handle);
    destroy(handle);
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(EngineContextTest, EachDamagedGuardByteIsReportedAndRefusesTheLock) {
    GlobalHandle handle = createEngineContext(2);
    ASSERT_NE(handle, nullptr);
    for (int i = 0; i < 18; ++i) {
        SCOPED_TRACE(i + 1);
        // The plain lock is used because lockEngineContext refuses a damaged context. Holding it
        // also lets the lock count show whether the refused lock was undone.
        auto* held = static_cast<EngineContext*>(lockGlobalHandle(handle));
        ASSERT_NE(held, nullptr);
        const uint8_t saved = held->*kGuardMembers[i];
        // Flipping one bit always gives a value different from the saved one, whatever the guard
        // byte is.
        held->*kGuardMembers[i] = static_cast<uint8_t>(saved ^ 0x20);
        // The answer is the guard's number counted from 1, negated: i = 8 damages guard9 and gives
        // -9.
        EXPECT_EQ(checkEngineContext(held), -(i + 1));
        EXPECT_EQ(lockEngineContext(handle), nullptr);
        // Only the test's own lock is left: the failed lock undid its own.
        EXPECT_EQ(unlockGlobalHandle(handle), 0);
        // The lock count reached zero above, so the pointer is fetched again before the byte is
        // restored.
        held = static_cast<EngineContext*>(lockGlobalHandle(handle));
        held->*kGuardMembers[i] = saved;
        unlockGlobalHandle(handle);
    }
    destroy(handle);
}

TEST_F(EngineContextTest, AWrongMagicAloneAnswersMinus21AndTheFirstBadGuardWins) {
    GlobalHandle handle = createEngineContext(1);
    ASSERT_NE(handle, nullptr);
    auto* held = static_cast<EngineContext*>(lockGlobalHandle(handle));
    const uint32_t magic = held->magic;
    const uint8_t guard9 = held->guard9;
    const uint8_t guard14 = held->guard14;
    held->magic = magic + 1;
    EXPECT_EQ(checkEngineContext(held), -21);
    EXPECT_EQ(lockEngineContext(handle), nullptr);
    // With the magic still wrong, two bad guards are added. Guards outrank the magic, so the
    // answer moves from -21 to -9 and stays there when the magic is restored. Only repairing
    // guard9 lets guard14 show as -14.
    held->guard9 = 0;
    held->guard14 = 0;
    EXPECT_EQ(checkEngineContext(held), -9);
    held->magic = magic;
    EXPECT_EQ(checkEngineContext(held), -9);
    held->guard9 = guard9;
    EXPECT_EQ(checkEngineContext(held), -14);
    held->guard14 = guard14;
    EXPECT_EQ(checkEngineContext(held), 0);
    unlockGlobalHandle(handle);
    destroy(handle);
}

TEST_F(EngineContextTest, AFreedContextCannotBeLockedAgain) {
    GlobalHandle handle = createEngineContext(3);
    ASSERT_NE(handle, nullptr);
    EngineContext* context = lockEngineContext(handle);
    ASSERT_NE(context, nullptr);
    freeEngineContext(context);
    // These reads are valid because the block is still locked and allocated; only its contents
    // were released.
    EXPECT_EQ(context->magic, 0u);
    EXPECT_EQ(context->nodeCache.head, nullptr);
    EXPECT_EQ(context->nodeCache.slotCount, 0);
    EXPECT_EQ(context->workNode1.buffer, nullptr);
    EXPECT_EQ(context->workNode4.buffer, nullptr);
    unlockEngineContext(handle);
    // The handle itself still exists here, so the refusal comes from the cleared context and not
    // from a missing block.
    EXPECT_EQ(lockEngineContext(handle), nullptr);
    freeGlobalHandle(handle);
}

TEST_F(EngineContextTest, LockOfNoHandleAnswersNone) {
    EXPECT_EQ(lockEngineContext(nullptr), nullptr);
}

TEST_F(EngineContextTest, EveryAllocationFailureFreesWhatCameBeforeAndShowsOneBox) {
    // One context, the cache's slot map (a pointer block), a slot and an image per cache slot,
    // four work-node buffers. Whatever a failed creation left allocated, the leak checker of the
    // sanitizer build reports.
    constexpr int32_t kSlots = 3;
    constexpr int kSlotMap = 2;
    // For three slots this is 1 + 1 + 6 + 4 = 12 allocations, and only the second, the slot map,
    // gives the pointer text.
    constexpr int kAllocations = 1 + 1 + 2 * kSlots + 4;
    for (int n = 1; n <= kAllocations; ++n) {
        SCOPED_TRACE(n);
        boxes.clear();
        failNthGlobalAlloc(n);
        EXPECT_EQ(createEngineContext(kSlots), nullptr);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].title, "Tundril Error");
        EXPECT_EQ(boxes.boxes()[0].text,
                  n == kSlotMap ? "Bad alloc of global ptr!" : "Bad alloc of global handle!");
    }
    // A fault one past the last allocation must not strike. If creation gains an allocation, this
    // call fails and shows that the count above needs raising.
    failNthGlobalAlloc(kAllocations + 1);
    GlobalHandle handle = createEngineContext(kSlots);
    failNthGlobalAlloc(0);
    ASSERT_NE(handle, nullptr);
    destroy(handle);
}

TEST_F(EngineContextTest, EveryLockFailureDuringCreationFreesWhatCameBefore) {
    // The context, the slot map's pointer block, then per slot the slot itself and its image,
    // which the cache keeps locked for its life.
    constexpr int32_t kSlots = 3;
    constexpr int kSlotMap = 2;
    // For three slots this is 1 + 1 + 6 = 8 locks. The four work buffers add none, since creation
    // only allocates them. A slot map that cannot be locked is reported with the same text as one
    // that cannot be allocated.
    constexpr int kLocks = 1 + 1 + 2 * kSlots;
    for (int n = 1; n <= kLocks; ++n) {
        SCOPED_TRACE(n);
        boxes.clear();
        failNthGlobalLock(n);
        EXPECT_EQ(createEngineContext(kSlots), nullptr);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text,
                  n == kSlotMap ? "Bad alloc of global ptr!" : "Bad lock of global handle!");
    }
    failNthGlobalLock(kLocks + 1);
    GlobalHandle handle = createEngineContext(kSlots);
    failNthGlobalLock(0);
    ASSERT_NE(handle, nullptr);
    destroy(handle);
}

// Loans of the three kept blocks in random sizes, some struck by a failed allocation or lock,
// some refused as the block is out: each loan answers a zeroed block of the size asked, at the
// block's own address; the kept size is the block's own; a kept address means the block is
// locked once; and the end of the context unlocks and frees them all.
TEST_F(EngineContextTest, LentBlocksAreZeroedLockedOnceAndSizedAsTheirBlocks) {
    // Taken before the context exists, so the comparison at the end covers the context, its cache
    // and the lent blocks together.
    const int64_t blocks = liveGlobalBlocks();
    GlobalHandle handle = createEngineContext(2);
    ASSERT_NE(handle, nullptr);
    EngineContext* context = lockEngineContext(handle);
    ASSERT_NE(context, nullptr);
    // Pointers to the context's own fields let one loop drive all three blocks and see each change
    // at once.
    struct Kept {
        GlobalHandle* block;
        uint8_t** bytes;
        size_t* size;
        uint8_t* busy;
    };
    const Kept kept[] = {
        {&context->imagePackBlock, &context->imagePackBytes, &context->imagePackSize,
         &context->imagePackBusy},
        {&context->fieldTableBlock, &context->fieldTableBytes, &context->fieldTableSize,
         &context->fieldTableBusy},
        {&context->imageKeyBlock, &context->imageKeyBytes, &context->imageKeySize,
         &context->imageKeyBusy},
    };
    constexpr uint32_t kSeed = 1226;
    std::mt19937 random(kSeed);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", step " << step);
        const Kept& k = kept[random() % 3];
        // About one loan in nine asks for nothing; the rest ask for 1 to 700 bytes, so a block
        // meets both larger and smaller requests than its current size.
        const size_t size = random() % 9 == 0 ? 0 : 1 + random() % 700;
        const uint32_t fault = random() % 16;
        if (fault == 0) failNthGlobalAlloc(1);
        if (fault == 1) failNthGlobalLock(1);
        // Read before the call, because a successful loan sets the flag itself.
        const bool wasBusy = *k.busy != 0;
        uint8_t* bytes = lendContextBlock(k.block, k.bytes, k.size, k.busy, size);
        // A loan may need no new allocation or lock, which leaves the fault unspent. Disarming
        // here keeps it from striking the lock taken by the checks below.
        failNthGlobalAlloc(0);
        failNthGlobalLock(0);
        if (wasBusy) {
            EXPECT_EQ(bytes, nullptr);
        } else if (bytes) {
            EXPECT_EQ(*k.busy, 1);
            ASSERT_GE(globalHandleSize(*k.block), size);
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
            // Dirtying the block gives the zero check of a later loan something to catch. A loan
            // of size 0 gets one byte written, so it too must have a byte behind it.
            std::fill(bytes, bytes + (size > 0 ? size : 1), static_cast<uint8_t>(0xA5));
        } else {
            EXPECT_EQ(*k.busy, 0);
            // A block that was not out may be denied only in a step with an armed fault.
            EXPECT_LE(fault, 1u);
        }
        if (*k.block) {
            EXPECT_EQ(*k.size, globalHandleSize(*k.block));
            // An extra lock and unlock reveals the count: the unlock answers what remains, 1 for a
            // block kept locked and 0 for one without a kept address.
            void* address = lockGlobalHandle(*k.block);
            EXPECT_EQ(unlockGlobalHandle(*k.block), *k.bytes ? 1 : 0);
            if (*k.bytes) {
                EXPECT_EQ(address, *k.bytes);
            }
        }
        // Roughly a third of the loans stay out, so later requests for the same block meet the
        // refusal path.
        if (*k.busy && random() % 3 != 0) giveBackContextBlock(k.busy);
    }
    for (const Kept& k : kept) *k.busy = 0;
    freeEngineContext(context);
    unlockEngineContext(handle);
    freeGlobalHandle(handle);
    EXPECT_EQ(liveGlobalBlocks(), blocks);
}

// A bad slot count is refused quietly, unlike a failed allocation, which shows a box.
TEST_F(EngineContextTest, ACacheOfFewerThanOneSlotIsRefused) {
    EXPECT_EQ(createEngineContext(0), nullptr);
    EXPECT_EQ(createEngineContext(-5), nullptr);
    EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
