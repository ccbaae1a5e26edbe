/*
 * Tests the per-index cursors of a record file, which remember the last entry met: record number,
 * position, node, slot and a copy of the key. Entries are built by hand and passed to setCursor,
 * then read back through the get functions or by locking the cursor block. The cursors share one
 * block, so a lock on one shuts out the others until it is released. Armed allocation and lock
 * failures show what a failed change leaves behind, and counts of live global blocks show who
 * still owns memory. The random tests compare long mixed runs with the entries themselves or with
 * a model.
 */
#include "index_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "byte_order.h"
#include "message_box_recorder.h"
#include "record_file.h"

namespace {

using namespace tundril;

// A leaf entry as the cursor reads it: flags, length, record number, then an optional key of
// keyLength bytes (its length field included) whose body bytes count up from 1.
std::vector<uint8_t> makeEntry(uint8_t flags, int32_t record, uint16_t keyLength) {
    // Seven bytes come before the key. With a key length of 12 the entry has 19 bytes and its body
    // holds 1 to 10 from offset 9 on; a key length of 0 ends the entry after the record number.
    std::vector<uint8_t> e(7 + keyLength, 0);
    e[0] = flags;
    putUShort(e.data() + 1, static_cast<uint16_t>(e.size()), 1);
    putLong(e.data() + 3, record, 1);
    // The key's length field counts its own two bytes, so 2 means a key with an empty body, which
    // differs from having no key.
    if (keyLength >= 2) {
        putUShort(e.data() + 7, keyLength, 1);
        for (uint16_t i = 2; i < keyLength; ++i) e[7 + i] = static_cast<uint8_t>(i - 1);
    }
    return e;
}

// Gives each test an initialized record file with fresh cursors. The recorder catches the message
// boxes that failed allocations raise, so that a test can count them.
class IndexCursorTest : public ::testing::Test {
protected:
    IndexCursorTest() : file(std::make_unique<RecordFile>()) {}
    void SetUp() override { ASSERT_EQ(initRecordFile(file.get()), kOk); }
    void TearDown() override {
        // Runs after tests that have already freed the cursors as well, so freeing twice has to be
        // harmless.
        freeCursors(file.get(), kIndexCount);
        // The armed failures live outside the fixture and would otherwise strike in the next test.
        failNthGlobalAlloc(0);
        failNthGlobalLock(0);
    }

    // The entry's end goes along as a bound, which lets setCursor notice a key length that runs
    // past it. The default node, slot and position are the values later checks expect.
    StatusCode set(int index, const std::vector<uint8_t>& entry, int32_t node = 4, int16_t slot = 2,
                   int32_t position = 17) {
        return setCursor(file.get(), index, entry.data(), entry.data() + entry.size(), node, slot,
                         position);
    }

    std::unique_ptr<RecordFile> file;
    quor_test::MessageBoxRecorder boxes;
};

// The value -1 means nothing is held. A failed key request must leave the caller's length alone,
// which the odd start value of -9 makes visible.
TEST_F(IndexCursorTest, NewCursorsAreEmpty) {
    EXPECT_EQ(getCursorRecord(file.get(), 7), -1);
    EXPECT_EQ(getCursorPosition(file.get(), 7), -1);
    uint8_t buffer[16];
    int32_t length = -9;
    EXPECT_EQ(getCursorKey(file.get(), 7, buffer, 16, &length), kNoCurrentRecord);
    EXPECT_EQ(length, -9);
    for (int i = 0; i < kIndexCount; ++i) {
        IndexCursor* cursor = derefCursor(file.get(), i);
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->indexNumber, i);
        EXPECT_EQ(cursor->node, -1);
        EXPECT_EQ(cursor->slot, -1);
        EXPECT_EQ(cursor->key, nullptr);
        endDerefCursor(file.get(), i);
    }
}

// The copy keeps the key's two-byte length field, so the block has 12 bytes while the caller
// receives 10. A buffer of exactly 10 is enough and one of 9 is refused.
TEST_F(IndexCursorTest, SetCursorKeepsTheEntryAndACopyOfItsKey) {
    std::vector<uint8_t> entry = makeEntry(0x51, 1234, 12);
    ASSERT_EQ(set(5, entry), kOk);
    EXPECT_EQ(file->lastRecordFound, 1234);
    EXPECT_EQ(getCursorRecord(file.get(), 5), 1234);
    EXPECT_EQ(getCursorPosition(file.get(), 5), 17);
    IndexCursor* cursor = lockCursor(file.get(), 5);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->node, 4);
    EXPECT_EQ(cursor->slot, 2);
    EXPECT_EQ(globalHandleSize(cursor->key), 12u);
    unlockCursor(file.get(), 5);
    uint8_t buffer[12] = {};
    int32_t length = 0;
    ASSERT_EQ(getCursorKey(file.get(), 5, buffer, 10, &length), kOk);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[9], 10);
    EXPECT_EQ(getCursorKey(file.get(), 5, buffer, 9, &length), kKeyBufferTooSmall);
    // The copy outlives the entry's buffer.
    entry.assign(entry.size(), 0xEE);
    ASSERT_EQ(getCursorKey(file.get(), 5, buffer, 12, &length), kOk);
    EXPECT_EQ(buffer[4], 5);
}

// Three kinds of entry follow one another. The one without a key replaces the record and drops the
// old key, so no stale key can be read. The one with flags 0 answers kOk but changes neither the
// cursor nor lastRecordFound.
TEST_F(IndexCursorTest, AnEntryWithoutKeyLeavesNoCopyAndAnAbsentEntryChangesNothing) {
    ASSERT_EQ(set(6, makeEntry(0x51, 1, 12)), kOk);
    ASSERT_EQ(set(6, makeEntry(0x11, 2, 0)), kOk);
    uint8_t buffer[16];
    int32_t length = 0;
    EXPECT_EQ(getCursorKey(file.get(), 6, buffer, 16, &length), kNoCurrentRecord);
    EXPECT_EQ(getCursorRecord(file.get(), 6), 2);
    ASSERT_EQ(set(6, makeEntry(0x00, 99, 12), 8, 8, 8), kOk);
    EXPECT_EQ(getCursorRecord(file.get(), 6), 2);
    EXPECT_EQ(file->lastRecordFound, 2);
}

// The key area has 12 bytes, so a length of 400 runs past the end, and 1 cannot even cover the
// length field itself. Both are refused before a copy is made.
TEST_F(IndexCursorTest, AKeyLengthThatRunsPastTheEntryIsRefused) {
    std::vector<uint8_t> entry = makeEntry(0x51, 3, 12);
    putUShort(entry.data() + 7, 400, 1);
    EXPECT_EQ(set(8, entry), kCorruptedData);
    putUShort(entry.data() + 7, 1, 1);
    EXPECT_EQ(set(8, entry), kCorruptedData);
    IndexCursor* cursor = lockCursor(file.get(), 8);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->key, nullptr);
    unlockCursor(file.get(), 8);
    const std::vector<uint8_t> cut = makeEntry(0x51, 3, 0);
    // Five bytes are too few for the seven that come before a key, so the record number itself
    // would be read past the end.
    EXPECT_EQ(setCursor(file.get(), 8, cut.data(), cut.data() + 5, 0, 0, 0), kCorruptedData);
}

// The last record found is kept per file and not per cursor, so it follows both the set and the
// reset even when the cursors themselves are switched off.
TEST_F(IndexCursorTest, WithCursorsOffOnlyTheLastRecordFoundChanges) {
    file->options.option[kOptKeepCursors] = 0;
    ASSERT_EQ(set(9, makeEntry(0x51, 55, 12)), kOk);
    EXPECT_EQ(file->lastRecordFound, 55);
    EXPECT_EQ(getCursorRecord(file.get(), 9), -1);
    EXPECT_EQ(resetCursor(file.get(), 9), kOk);
    EXPECT_EQ(file->lastRecordFound, -1);
}

// Forgetting nodes clears just the node and slot, which say where the entry was stored. Record,
// position and key stay, and a reset is needed to drop those.
TEST_F(IndexCursorTest, ResetForgetsTheEntryAndForgetCursorNodesKeepsTheKey) {
    ASSERT_EQ(set(10, makeEntry(0x51, 21, 6)), kOk);
    ASSERT_EQ(set(11, makeEntry(0x51, 22, 6)), kOk);
    forgetCursorNodes(file.get());
    IndexCursor* cursor = lockCursor(file.get(), 11);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->node, -1);
    EXPECT_EQ(cursor->slot, -1);
    EXPECT_EQ(cursor->recordNumber, 22);
    EXPECT_EQ(cursor->position, 17);
    EXPECT_NE(cursor->key, nullptr);
    unlockCursor(file.get(), 11);
    ASSERT_EQ(resetCursor(file.get(), 10), kOk);
    EXPECT_EQ(getCursorRecord(file.get(), 10), -1);
    EXPECT_EQ(getCursorPosition(file.get(), 10), -1);
    EXPECT_EQ(getCursorRecord(file.get(), 11), 22);
    ASSERT_EQ(resetCursors(file.get()), kOk);
    EXPECT_EQ(getCursorRecord(file.get(), 11), -1);
}

// The lock covers the whole block, so cursor 4 cannot be locked while 3 is held, and setCursor and
// resetCursor fail in that time too. Each successful lock therefore needs its unlock before the
// next call that reaches a cursor.
TEST_F(IndexCursorTest, LocksDoNotNestAndBadIndexesAreRefused) {
    IndexCursor* first = lockCursor(file.get(), 3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lockCursor(file.get(), 3), nullptr);
    EXPECT_EQ(lockCursor(file.get(), 4), nullptr);
    EXPECT_EQ(first->indexNumber, 3);
    EXPECT_EQ(set(3, makeEntry(0x11, 1, 0)), kCouldNotLockHandle);
    EXPECT_EQ(getCursorRecord(file.get(), 3), -1);
    unlockCursor(file.get(), 3);
    EXPECT_EQ(file->cursorsLocked, 0);
    unlockCursor(file.get(), 3);  // a second unlock only passes its code on
    EXPECT_EQ(file->cursorsLocked, 0);
    // The number 42 is one past the last cursor, 41. A refused index must not leave the block
    // locked, or later calls would fail as well.
    for (int bad : {42, -1, 100}) {
        EXPECT_EQ(lockCursor(file.get(), bad), nullptr);
        EXPECT_EQ(derefCursor(file.get(), bad), nullptr);
        EXPECT_EQ(file->cursorsLocked, 0);
    }
    EXPECT_NE(lockCursor(file.get(), 41), nullptr);
    unlockCursor(file.get(), 41);
}

// After the block is gone the get functions answer as for an empty cursor or with a lock error,
// and a further free does nothing.
TEST_F(IndexCursorTest, WithoutABlockNothingCanBeReached) {
    freeCursors(file.get(), kIndexCount);
    EXPECT_EQ(file->cursors, nullptr);
    EXPECT_EQ(lockCursor(file.get(), 1), nullptr);
    EXPECT_EQ(getCursorRecord(file.get(), 1), -1);
    uint8_t buffer[4];
    int32_t length = 0;
    EXPECT_EQ(getCursorKey(file.get(), 1, buffer, 4, &length), kCouldNotLockHandle);
    EXPECT_EQ(set(1, makeEntry(0x11, 1, 0)), kCouldNotLockHandle);
    freeCursors(file.get(), kIndexCount);
}

// The second key needs 12 bytes and the held copy has 8, so a new block is requested and the armed
// failure strikes. The record number has already moved to 2 by then; dropping the old key keeps
// the cursor from pairing record 2 with the key of record 1.
TEST_F(IndexCursorTest, AFailedKeyCopyLeavesTheCursorWithoutKeyAndAnswersMinus44) {
    ASSERT_EQ(set(12, makeEntry(0x51, 1, 8)), kOk);
    failNthGlobalAlloc(1);
    EXPECT_EQ(set(12, makeEntry(0x51, 2, 12)), kMemoryAllocationError);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(file->cursorsLocked, 0);
    EXPECT_EQ(getCursorRecord(file.get(), 12), 2);
    uint8_t buffer[16];
    int32_t length = 0;
    EXPECT_EQ(getCursorKey(file.get(), 12, buffer, 16, &length), kNoCurrentRecord);
}

TEST_F(IndexCursorTest, AfterAFailedCopyTheCursorTakesTheNextKey) {
    // Taken before the first copy, so equal counts later mean that this cursor holds no key block
    // at all.
    const int64_t blocks = liveGlobalBlocks();
    ASSERT_EQ(set(13, makeEntry(0x51, 1, 8)), kOk);
    failNthGlobalAlloc(1);
    EXPECT_EQ(set(13, makeEntry(0x51, 2, 30)), kMemoryAllocationError);
    failNthGlobalAlloc(0);
    EXPECT_EQ(liveGlobalBlocks(), blocks);
    ASSERT_EQ(set(13, makeEntry(0x51, 3, 20)), kOk);
    uint8_t buffer[32] = {};
    int32_t length = 0;
    ASSERT_EQ(getCursorKey(file.get(), 13, buffer, 32, &length), kOk);
    EXPECT_EQ(length, 18);
    EXPECT_EQ(buffer[17], 18);
    // A copy that cannot be locked: lockCursor takes the first lock, the copy the second.
    failNthGlobalLock(2);
    // Ten bytes fit into the held block of 20, so no allocation is needed and the lock on the copy
    // is what fails. The block is given up then, as the count below shows, and the cursor starts
    // anew with the next key.
    EXPECT_EQ(set(13, makeEntry(0x51, 4, 10)), kMemoryAllocationError);
    failNthGlobalLock(0);
    EXPECT_EQ(file->cursorsLocked, 0);
    EXPECT_EQ(getCursorRecord(file.get(), 13), 4);
    EXPECT_EQ(getCursorKey(file.get(), 13, buffer, 32, &length), kNoCurrentRecord);
    EXPECT_EQ(liveGlobalBlocks(), blocks);
    ASSERT_EQ(set(13, makeEntry(0x51, 5, 6)), kOk);
    ASSERT_EQ(getCursorKey(file.get(), 13, buffer, 32, &length), kOk);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(buffer[3], 4);
}

// The first key sets the block size to 24. The failure is armed for the next allocation, so a
// single request for memory during the run would show as an error.
TEST_F(IndexCursorTest, KeysThatFitTheHeldCopyNeedNoAllocation) {
    ASSERT_EQ(set(14, makeEntry(0x51, 1, 24)), kOk);
    const int64_t blocks = liveGlobalBlocks();
    failNthGlobalAlloc(1);
    for (uint16_t keyLength : {24, 12, 2, 20}) {
        ASSERT_EQ(set(14, makeEntry(0x51, keyLength, keyLength)), kOk) << keyLength;
        uint8_t buffer[32] = {};
        int32_t length = -1;
        ASSERT_EQ(getCursorKey(file.get(), 14, buffer, 32, &length), kOk);
        EXPECT_EQ(length, keyLength - 2);
        // A key length of 2 gives an empty body, which has no last byte to look at.
        if (length > 0) {
            EXPECT_EQ(buffer[length - 1], length);
        }
    }
    // A walk forgets its entry before every step: the next copy takes the block back.
    ASSERT_EQ(resetCursor(file.get(), 14), kOk);
    ASSERT_EQ(set(14, makeEntry(0x51, 7, 16)), kOk);
    ASSERT_EQ(set(14, makeEntry(0x11, 8, 0)), kOk);
    ASSERT_EQ(set(14, makeEntry(0x51, 9, 24)), kOk);
    uint8_t buffer[32] = {};
    int32_t length = -1;
    ASSERT_EQ(getCursorKey(file.get(), 14, buffer, 32, &length), kOk);
    EXPECT_EQ(length, 22);
    EXPECT_EQ(buffer[21], 22);
    EXPECT_EQ(liveGlobalBlocks(), blocks);
    // The armed failure is still waiting: nothing above allocated.
    EXPECT_EQ(set(14, makeEntry(0x51, 9, 26)), kMemoryAllocationError);
}

// Steps over keys of random lengths, with entries without key and resets among them, as a long
// walk meets them; the cursor must answer each step's key and no other.
TEST_F(IndexCursorTest, ALongRunOfStepsAnswersEachStepsKey) {
    constexpr uint32_t kSeed = 20261226;
    std::mt19937 random(kSeed);
    const int64_t blocks = liveGlobalBlocks();
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", step " << step);
        const uint32_t choice = random() % 20;
        const int32_t record = static_cast<int32_t>(random() % 100000);
        if (choice == 0) {
            ASSERT_EQ(resetCursor(file.get(), 15), kOk);
            EXPECT_EQ(getCursorRecord(file.get(), 15), -1);
            continue;
        }
        const bool hasKey = choice != 1;
        // Lengths run from 2 to 121, so copies both fit the held block and outgrow it.
        const uint16_t keyLength = hasKey ? static_cast<uint16_t>(2 + random() % 120) : 0;
        std::vector<uint8_t> entry = makeEntry(hasKey ? 0x51 : 0x11, record, keyLength);
        // Random bodies replace the counting bytes; with those, a shorter key left from an earlier
        // step could look like the start of the new one.
        for (uint16_t i = 2; i < keyLength; ++i) entry[7 + i] = static_cast<uint8_t>(random());
        ASSERT_EQ(set(15, entry, step, 1, step), kOk);
        // The cursor may own one block, either its copy or the spare kept for the next one. A
        // second one would mean that growing a copy left the old block behind.
        ASSERT_LE(liveGlobalBlocks(), blocks + 1);
        EXPECT_EQ(getCursorRecord(file.get(), 15), record);
        EXPECT_EQ(getCursorPosition(file.get(), 15), step);
        std::vector<uint8_t> buffer(200, 0xCC);
        int32_t length = -1;
        const StatusCode status = getCursorKey(file.get(), 15, buffer.data(), 200, &length);
        if (!hasKey) {
            EXPECT_EQ(status, kNoCurrentRecord);
            continue;
        }
        ASSERT_EQ(status, kOk);
        ASSERT_EQ(length, keyLength - 2);
        // The body starts at offset 9, after seven bytes of entry head and two of key length. The
        // byte behind the copied body must still be 0xCC, so no more than the stated length was
        // written.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + length, entry.begin() + 9));
        EXPECT_EQ(buffer[static_cast<size_t>(length)], 0xCC);
    }
    ASSERT_EQ(resetCursor(file.get(), 15), kOk);
    // The block held for the next copy is the cursor's only one, and the close frees it.
    EXPECT_EQ(liveGlobalBlocks(), blocks + 1);
    freeCursors(file.get(), kIndexCount);
    // The starting count already included the cursor block, so freeing it together with the key
    // block ends one below that count.
    EXPECT_EQ(liveGlobalBlocks(), blocks - 1);
}

// The sizes a cursor keeps of its key copy's block and its spare are the blocks' own, whatever
// mix of copies, entries without key, resets and failed allocations or locks came before; the
// choice of block for the next copy rests on them.
TEST_F(IndexCursorTest, KeptBlockSizesAreTheBlocksOwn) {
    // The cursors are not reset between seeds, so a later seed starts from whatever the earlier
    // ones left behind.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
            const uint32_t choice = random() % 16;
            const int index = static_cast<int>(random() % 3);
            if (choice == 0) {
                ASSERT_EQ(resetCursor(file.get(), index), kOk);
            } else {
                const uint16_t keyLength =
                    choice == 1 ? 0 : static_cast<uint16_t>(2 + random() % 90);
                const std::vector<uint8_t> entry =
                    makeEntry(keyLength ? 0x51 : 0x11, static_cast<int32_t>(step), keyLength);
                // Two of twelve values arm a failure: 0 strikes the next allocation, and 1 the
                // second lock, which is the one on the copy.
                const uint32_t fault = random() % 12;
                if (fault == 0) failNthGlobalAlloc(1);
                if (fault == 1) failNthGlobalLock(2);
                const StatusCode status = set(index, entry);
                failNthGlobalAlloc(0);
                failNthGlobalLock(0);
                // Under an armed failure either result is possible, because a key that fits the
                // held block allocates nothing and an entry without a key locks no copy. The sizes
                // must agree in both cases.
                if (fault > 1) {
                    ASSERT_EQ(status, kOk);
                }
            }
            // The three cursors in use are checked after each step, so a change that reaches a
            // neighbour shows at once.
            for (int i = 0; i < 3; ++i) {
                IndexCursor* cursor = derefCursor(file.get(), i);
                ASSERT_NE(cursor, nullptr);
                EXPECT_EQ(cursor->keySize, cursor->key ? globalHandleSize(cursor->key) : 0u)
                    << "seed " << seed << " cursor " << i;
                EXPECT_EQ(cursor->spareSize, cursor->spare ? globalHandleSize(cursor->spare) : 0u)
                    << "seed " << seed << " cursor " << i;
                endDerefCursor(file.get(), i);
            }
        }
    }
}

// Resets, copies, failed locks and resets refused while the block is held, over a few cursors,
// against a model of what each reset and copy leaves: every way of reading a cursor sees it as
// the last change that succeeded left it.
TEST_F(IndexCursorTest, EveryReadSeesTheLastResetOrCopy) {
    // The defaults describe a cursor just reset. A separate flag is needed because a key of length
    // 2 has an empty body and yet counts as a key.
    struct Model {
        int32_t record = -1;
        int32_t position = -1;
        int32_t node = -1;
        int16_t slot = -1;
        std::vector<uint8_t> key;  // body without its length field; none when empty
        bool hasKey = false;
    };
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        Model model[4];
        const int64_t blocks = liveGlobalBlocks();
        for (int step = 0; step < 500; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
            const uint32_t choice = random() % 10;
            const int index = static_cast<int>(random() % 4);
            Model& m = model[index];
            if (choice < 3) {
                ASSERT_EQ(resetCursor(file.get(), index), kOk);
                m = Model{};
            } else if (choice == 3) {
                // Holding any one cursor blocks the reset, even when it is a different one. The
                // model is left as it is, so later reads prove that the refused reset changed
                // nothing.
                const int other = static_cast<int>(random() % 4);
                ASSERT_NE(lockCursor(file.get(), other), nullptr);
                EXPECT_EQ(resetCursor(file.get(), index), kCouldNotLockHandle);
                unlockCursor(file.get(), other);
            } else if (choice == 4) {
                if (random() % 4 == 0) {
                    ASSERT_EQ(resetCursors(file.get()), kOk);
                    for (Model& each : model) each = Model{};
                } else {
                    forgetCursorNodes(file.get());
                    for (Model& each : model) {
                        each.node = -1;
                        each.slot = -1;
                    }
                }
            } else {
                const bool hasKey = choice != 5;
                const uint16_t keyLength = hasKey ? static_cast<uint16_t>(2 + random() % 40) : 0;
                const int32_t record = static_cast<int32_t>(random() % 1000);
                std::vector<uint8_t> entry = makeEntry(hasKey ? 0x51 : 0x11, record, keyLength);
                for (uint16_t i = 2; i < keyLength; ++i)
                    entry[7 + i] = static_cast<uint8_t>(random());
                const bool failLock = random() % 8 == 0;
                // The first lock is the one on the cursor block, so the set fails before it can
                // change anything and the model must not move. Failures on the copy, which do
                // change the cursor, are left to the other tests.
                if (failLock) failNthGlobalLock(1);
                const StatusCode status = set(index, entry, step, 3, step + 1);
                failNthGlobalLock(0);
                if (failLock) {
                    ASSERT_EQ(status, kCouldNotLockHandle);
                } else {
                    ASSERT_EQ(status, kOk);
                    m.record = record;
                    m.position = step + 1;
                    m.node = step;
                    m.slot = 3;
                    m.hasKey = hasKey;
                    m.key.clear();
                    if (hasKey) m.key.assign(entry.begin() + 9, entry.begin() + 7 + keyLength);
                }
            }
            // The cursor to read is drawn separately from the one just changed, so changes that
            // spill over to another cursor are found as well.
            const int looked = static_cast<int>(random() % 4);
            const Model& want = model[looked];
            switch (random() % 3) {
                case 0: {
                    IndexCursor* cursor = derefCursor(file.get(), looked);
                    ASSERT_NE(cursor, nullptr);
                    EXPECT_EQ(cursor->recordNumber, want.record) << "seed " << seed;
                    EXPECT_EQ(cursor->position, want.position) << "seed " << seed;
                    EXPECT_EQ(cursor->node, want.node) << "seed " << seed;
                    EXPECT_EQ(cursor->slot, want.slot) << "seed " << seed;
                    EXPECT_EQ(cursor->key != nullptr, want.hasKey) << "seed " << seed;
                    endDerefCursor(file.get(), looked);
                    break;
                }
                case 1:
                    EXPECT_EQ(getCursorRecord(file.get(), looked), want.record) << "seed " << seed;
                    EXPECT_EQ(getCursorPosition(file.get(), looked), want.position)
                        << "seed " << seed;
                    break;
                default: {
                    uint8_t buffer[64] = {};
                    int32_t length = -1;
                    const StatusCode status =
                        getCursorKey(file.get(), looked, buffer, sizeof buffer, &length);
                    if (!want.hasKey) {
                        EXPECT_EQ(status, kNoCurrentRecord) << "seed " << seed;
                    } else {
                        ASSERT_EQ(status, kOk) << "seed " << seed;
                        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), want.key)
                            << "seed " << seed;
                    }
                }
            }
            // A cursor holds at most one block, its copy or the spare.
            ASSERT_LE(liveGlobalBlocks(), blocks + 4) << "seed " << seed;
        }
        // The next seed begins with fresh models, so the cursors have to be emptied to match them.
        ASSERT_EQ(resetCursors(file.get()), kOk);
    }
}

// Works without the fixture, whose SetUp would already have created the block. The record file is
// made before the failure is armed. Even when the block cannot be had, currentRecord and
// lockedRecord must read -1, the mark for no record, and cursors must stay null.
TEST(IndexCursorBlock, AFailedBlockAllocationAnswersMinus44) {
    quor_test::MessageBoxRecorder boxes;
    auto file = std::make_unique<RecordFile>();
    failNthGlobalAlloc(1);
    EXPECT_EQ(createCursors(file.get(), kIndexCount), kMemoryAllocationError);
    failNthGlobalAlloc(0);
    EXPECT_EQ(file->cursors, nullptr);
    EXPECT_EQ(file->currentRecord, -1);
    EXPECT_EQ(file->lockedRecord, -1);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Bad alloc of global handle!");
}

}  // namespace
