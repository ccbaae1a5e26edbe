// Key operations: the three deliveries of an entry's data, the results of searches and moves,
// the out-parameters of the guarded forms, and their brackets (one in-use mark at the outer
// end; a bracket that fails to close frees what was delivered).
#include "key_operations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "brackets.h"
#include "engine_context_layout.h"
#include "file_io_counter.h"
#include "guarded_key_operations.h"
#include "index_cursor.h"
#include "key_rows.h"
#include "scratch_record_file.h"
#include "shared_mode.h"
#include "shared_record_file.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;
using quor_test::SharedRecordFile;
using Bytes = std::vector<uint8_t>;

// Index that the tests in this file work on; the guarded forms refuse number 0 (see
// GuardedFormsCheckTheirArgumentsFirst).
constexpr int16_t kIndex = 9;
// A record number that the fixtures never store: theirs equal the keys and end at 400. Paired with
// an existing key it makes a second entry for that key.
constexpr uint32_t kOtherRecord = 1000;

// Builds the search key for one 32-bit value: a single long segment of 4 bytes, closed by the end
// row that terminates the list.
std::vector<SegmentDef> keyRows(int32_t value) {
    return {quor_test::inlineRow(kTypeLong, &value, 4), quor_test::endRow()};
}

// The data stored with key k: k % 7 * 300 bytes (0 for multiples of 7, some over one node).
Bytes dataOf(int32_t key) {
    // Examples: key 10 gives 10 % 7 = 3, so 900 bytes; 50 gives 300; 160 gives 1,800; 70 gives
    // none. The tests below rely on these sizes, so a change here changes their expected lengths.
    Bytes data(static_cast<size_t>(key % 7 * 300));
    // The bytes count up from the key and wrap at 256, so data of the wrong entry or data shifted
    // by a byte does not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(key + i);
    return data;
}

// Blocks alive apart from the key copy that the index's cursor keeps of its current entry (and
// the block it holds for its next copy).
int64_t blocksBesidesCursor(RecordFile* file) {
    // The reset comes before the count so that the result does not depend on where the last search
    // left the cursor. It also gives up the index's position, so do not call this in the middle of
    // a walk.
    resetCursor(file, kIndex);
    IndexCursor* cursor = derefCursor(file, kIndex);
    const bool spare = cursor && cursor->spare;
    endDerefCursor(file, kIndex);
    // A spare block belongs to the cursor and not to a caller, so it is taken off. Two results can
    // then be compared even if the cursor gained its spare between them.
    return liveGlobalBlocks() - (spare ? 1 : 0);
}

// Copies the bytes out so that the block can be freed before or after the comparison. A length of
// 0 gives an empty vector, equal to dataOf of a multiple of 7.
Bytes pointerBytes(const void* pointer, int32_t length) {
    const auto* p = static_cast<const uint8_t*>(pointer);
    return Bytes(p, p + length);
}

Bytes handleBytes(GlobalHandle handle, int32_t length) {
    // A handle has to be locked to get an address. The copy is taken while the lock is held, and
    // the handle comes back unlocked and still owned by the caller.
    const void* p = lockGlobalHandle(handle);
    Bytes bytes = pointerBytes(p, length);
    unlockGlobalHandle(handle);
    return bytes;
}

// Keys 10, 20, ... 10 * count with record numbers equal to the key, in index 9.
class KeyOperationsTest : public ::testing::Test {
protected:
    // The file is built from the context, so context must stay declared before file: members are
    // constructed in declaration order and destroyed in reverse.
    KeyOperationsTest() : context(50), file(context, "key_operations") {}
    void SetUp() override {
        ASSERT_TRUE(file.ok());
        // Inserts keys 10 to 400. A fatal failure here keeps the test body from running, so the
        // tests can count on all 40 entries being present.
        for (int32_t k = 10; k <= 10 * kCount; k += 10) {
            const Bytes data = dataOf(k);
            ASSERT_EQ(insertKeyChecked(file.get(), kIndex, keyRows(k).data(),
                                       static_cast<uint32_t>(k), data.data(),
                                       static_cast<int32_t>(data.size()), kDuplicateKeys, ctx()),
                      kOk)
                << k;
        }
    }
    EngineContext* ctx() const { return context.get(); }

    static constexpr int32_t kCount = 40;
    ScratchContext context;
    ScratchRecordFile file;
};

// The capacities cover no room at all, a short prefix, both sides of 300 bytes, exactly the 1,800
// stored bytes, and more room than there is data.
TEST_F(KeyOperationsTest, LookupDeliversIntoTheCallersBufferUpToItsCapacity) {
    for (const int32_t capacity : {0, 10, 299, 300, 1800, 4000}) {
        SCOPED_TRACE(capacity);
        const int32_t key = 160;  // 1,800 bytes: one leaf part and an overflow node
        // One byte more than the capacity that is passed on, with a fill value that shows a write
        // past the end.
        Bytes buffer(static_cast<size_t>(capacity) + 1, 0xEE);
        int32_t record = 0, delivered = 0, length = 0;
        ASSERT_EQ(lookupKey(file.get(), kIndex, keyRows(key).data(), key, buffer.data(), capacity,
                            &record, &delivered, &length, ctx()),
                  kOk);
        const Bytes data = dataOf(key);
        // The delivered count is the smaller of capacity and data: 299 of 1,800 at capacity 299,
        // but 1,800 at capacity 4000. The reported length stays 1,800 throughout, so a caller can
        // tell that its buffer was too small.
        const auto expected = std::min<int32_t>(capacity, static_cast<int32_t>(data.size()));
        EXPECT_EQ(record, key);
        EXPECT_EQ(delivered, expected);
        EXPECT_EQ(length, static_cast<int32_t>(data.size()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + expected),
                  Bytes(data.begin(), data.begin() + expected));
        // The byte behind the delivered part must still hold the fill. At capacity 299 an overrun
        // by one would store 160 + 299 = 459, which is 203 as a byte, so it cannot pass for 0xEE.
        EXPECT_EQ(buffer[static_cast<size_t>(expected)], 0xEE);
    }
}

// Asks for key 50 with record 49. The first entry not below that pair is key 50 with record 50:
// the key matches, the record does not, and the 300 bytes delivered are those of record 50.
TEST_F(KeyOperationsTest, KeyOfAnotherRecordAnswersOneAndDeliversThatEntry) {
    Bytes buffer(2000);
    int32_t record = 0, delivered = 0, length = 0;
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(50).data(), 49, buffer.data(), 2000, &record,
                        &delivered, &length, ctx()),
              kFoundOtherRecord);
    EXPECT_EQ(record, 50);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + delivered), dataOf(50));
}

// Entries are ordered by key and then by record number, and a search stops at the first one not
// below the wanted pair. Key 80 with record 79 therefore reaches 80/80, while 80 with record 81
// has passed it and reaches 90. Key 401 lies behind the last entry, 400, and reaches nothing.
TEST_F(KeyOperationsTest, SearchResultsAndWhatTheyDeliver) {
    struct Case {
        int32_t key;
        uint32_t record;
        StatusCode result;
        int32_t reached;  // record of the entry delivered, -1 none
    };
    const Case cases[] = {
        {80, 80, kOk, 80},
        {80, 79, kFoundOtherRecord, 80},
        {80, 81, kPositionedOnGreater, 90},
        {85, 0, kPositionedOnGreater, 90},
        {5, 0, kPositionedOnGreater, 10},
        {10 * kCount + 1, 0, kNotFound, -1},
    };
    // Taken before the searches and compared at the end: a delivered block that nobody freed would
    // raise the count.
    const int64_t blocks = blocksBesidesCursor(file.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "/" << c.record);
        // A pointer value that is not null, so that the check for null below proves the call
        // cleared it. The 77s do the same for record and length.
        void* pointer = reinterpret_cast<void*>(intptr_t{0x5A5A});
        int32_t record = 77, length = 77;
        EXPECT_EQ(searchKeyToPointerChecked(file.get(), kIndex, keyRows(c.key).data(), c.record,
                                            &pointer, &record, &length, ctx()),
                  c.result);
        EXPECT_EQ(record, c.reached);
        // Without an entry the outputs are cleared: record -1, null pointer, length 0. There is no
        // block to free, and the handle form is skipped for this case.
        if (c.reached < 0) {
            EXPECT_EQ(pointer, nullptr);
            EXPECT_EQ(length, 0);
            continue;
        }
        // A result other than kOk can still deliver: the other record and the greater key come
        // with a block too, and the caller has to free it.
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointerBytes(pointer, length), dataOf(c.reached));
        freeGlobalPtr(pointer);

        GlobalHandle handle = reinterpret_cast<GlobalHandle>(intptr_t{0x5A5A});
        // The same search again in the handle form. It must give the same answer and data, in a
        // block that is freed through its handle.
        EXPECT_EQ(searchKeyToHandleChecked(file.get(), kIndex, keyRows(c.key).data(), c.record,
                                           &handle, &record, &length, ctx()),
                  c.result);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handleBytes(handle, length), dataOf(c.reached));
        freeGlobalHandle(handle);
    }
    EXPECT_EQ(blocksBesidesCursor(file.get()), blocks);
}

// searchKey has no out-parameters for the record and the lengths; it leaves them in the file's
// last... fields. With a null buffer of capacity 0 nothing is delivered, yet the length is still
// the full 1,800 bytes of key 160.
TEST_F(KeyOperationsTest, SearchWithoutBufferStillReportsTheFullLength) {
    EXPECT_EQ(searchKey(file.get(), kIndex, keyRows(160).data(), 160, nullptr, 0,
                        ctx()->entryScratch1, ctx()),
              kOk);
    EXPECT_EQ(file->lastDataDelivered, 0);
    EXPECT_EQ(file->lastDataLength, 1800);
    EXPECT_EQ(file->lastRecordFound, 160);
}

TEST_F(KeyOperationsTest, StepsWalkTheIndexInBothDirectionsWithEveryDelivery) {
    std::vector<int32_t> forward;
    void* pointer = nullptr;
    int32_t record = 0, length = 0;
    // kStepFirst sets the position, and the kStepNext calls in the loop go on from it. Each block
    // is freed before the next step overwrites the pointer.
    StatusCode status =
        stepKeyToPointerChecked(file.get(), kIndex, kStepFirst, &pointer, &record, &length, ctx());
    while (status == kOk) {
        EXPECT_EQ(pointerBytes(pointer, length), dataOf(record));
        freeGlobalPtr(pointer);
        forward.push_back(record);
        status = stepKeyToPointerChecked(file.get(), kIndex, kStepNext, &pointer, &record, &length,
                                         ctx());
    }
    // Stepping past the last entry ends the walk with cleared outputs, so the caller has no block
    // to free after kNotFound.
    EXPECT_EQ(status, kNotFound);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(record, -1);
    // An assertion, because the loop below indexes forward up to kCount - 1 and would read past a
    // shorter vector.
    ASSERT_EQ(forward.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(forward[static_cast<size_t>(i)], 10 * (i + 1));

    std::vector<int32_t> backward;
    GlobalHandle handle = nullptr;
    // The way back uses the handle form, so the two walks together cover both kinds of delivered
    // block.
    status =
        stepKeyToHandleChecked(file.get(), kIndex, kStepLast, &handle, &record, &length, ctx());
    while (status == kOk) {
        EXPECT_EQ(handleBytes(handle, length), dataOf(record));
        freeGlobalHandle(handle);
        backward.push_back(record);
        status = stepKeyToHandleChecked(file.get(), kIndex, kStepPrevious, &handle, &record,
                                        &length, ctx());
    }
    EXPECT_EQ(status, kNotFound);
    EXPECT_EQ(handle, nullptr);
    // The backward walk must be the exact reverse of the forward one; an entry skipped or visited
    // twice on the way shows here.
    EXPECT_EQ(std::vector<int32_t>(forward.rbegin(), forward.rend()), backward);

    Bytes buffer(8);
    int32_t delivered = 0, full = 0;
    // The last walk ran off the front of the index, but kStepFirst needs no current entry. Of the
    // 900 bytes of key 10 the buffer takes 8, and the full length is reported beside them.
    EXPECT_EQ(stepKeyChecked(file.get(), kIndex, buffer.data(), 8, kStepFirst, &record, &delivered,
                             &full, ctx()),
              kOk);
    EXPECT_EQ(record, 10);
    EXPECT_EQ(delivered, 8);
    EXPECT_EQ(full, 900);
}

// Directions 9 and 0 are both outside the accepted values. The refused call still clears its
// outputs, so the pointer set below must not survive it.
TEST_F(KeyOperationsTest, AnInvalidDirectionIsRefused) {
    void* pointer = reinterpret_cast<void*>(intptr_t{0x5A5A});
    int32_t length = 9;
    EXPECT_EQ(stepKeyToPointer(file.get(), kIndex, &pointer, &length, 9, ctx()),
              kInvalidSequentialType);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(length, 0);
    int32_t record = 0, delivered = 0, full = 0;
    Bytes buffer(4);
    EXPECT_EQ(
        stepKeyChecked(file.get(), kIndex, buffer.data(), 4, 0, &record, &delivered, &full, ctx()),
        kInvalidSequentialType);
    EXPECT_EQ(record, -1);
}

// Key 70 carries no data (70 % 7 = 0). Callers can tell this from a failed search by the pointer:
// an empty entry gives a real block with length 0, a missing one gives null.
TEST_F(KeyOperationsTest, AnEntryWithoutDataIsDeliveredAsABlockOfLengthZero) {
    void* pointer = nullptr;
    int32_t record = 0, length = 9;
    ASSERT_EQ(searchKeyToPointerChecked(file.get(), kIndex, keyRows(70).data(), 70, &pointer,
                                        &record, &length, ctx()),
              kOk);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(length, 0);
    // The block has a size of at least one byte although the reported length is 0. It must be
    // freed like any other.
    EXPECT_GE(globalPtrSize(pointer), 1u);
    freeGlobalPtr(pointer);

    GlobalHandle handle = nullptr;
    ASSERT_EQ(searchKeyToHandleChecked(file.get(), kIndex, keyRows(70).data(), 70, &handle, &record,
                                       &length, ctx()),
              kOk);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_NE(lockGlobalHandle(handle), nullptr);
    unlockGlobalHandle(handle);
    freeGlobalHandle(handle);
}

// Covers index number, data length, duplicate type and file state. A refused argument also clears
// the outputs, so a caller never finds its old pointer, record or length in them.
TEST_F(KeyOperationsTest, GuardedFormsCheckTheirArgumentsFirst) {
    void* pointer = reinterpret_cast<void*>(intptr_t{0x5A5A});
    int32_t record = 5, length = 5;
    EXPECT_EQ(stepKeyToPointerChecked(file.get(), 0, kStepFirst, &pointer, &record, &length, ctx()),
              kInvalidIndexNumber);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(record, -1);
    EXPECT_EQ(length, 0);
    const Bytes data(4);
    EXPECT_EQ(insertKeyChecked(file.get(), kIndex, keyRows(1).data(), 1, data.data(), -1,
                               kDuplicateKeys, ctx()),
              kInvalidDataLength);
    EXPECT_EQ(
        insertKeyChecked(file.get(), kIndex, keyRows(1).data(), 1, data.data(), 4, 'u', ctx()),
        kInvalidDuplicateType);
    // A null file and a file in the closed state get the same answer.
    EXPECT_EQ(deleteKeyChecked(nullptr, kIndex, keyRows(10).data(), 10, ctx()), kFileNotOpen);
    // Only the state field changes here and the file stays open underneath. The state is put back
    // below, before the fixture tears the file down.
    setFileState(file.get(), kFileClosed);
    EXPECT_EQ(deleteCurrentKeyChecked(file.get(), kIndex, ctx()), kFileNotOpen);
    setFileState(file.get(), kFileOpen);
}

// Under kUniqueKeys the key alone must be new, so 20 is refused even with record 1000. Under
// kDuplicateKeys the pair of key and record must be new: 20/20 is refused again, 20/1000 is
// accepted.
TEST_F(KeyOperationsTest, InsertsKeepTheDuplicateRulesAndReplaceData) {
    const Bytes data = {1, 2, 3};
    EXPECT_EQ(insertKeyChecked(file.get(), kIndex, keyRows(20).data(), kOtherRecord, data.data(), 3,
                               kUniqueKeys, ctx()),
              kDuplicateKey);
    EXPECT_EQ(insertKeyChecked(file.get(), kIndex, keyRows(20).data(), 20, data.data(), 3,
                               kDuplicateKeys, ctx()),
              kDuplicateKey);
    EXPECT_EQ(insertKeyChecked(file.get(), kIndex, keyRows(20).data(), kOtherRecord, data.data(), 3,
                               kDuplicateKeys, ctx()),
              kOk);
    // Replaces the data of an entry that exists. Key 20 now has two entries, so the record number
    // decides which one is meant.
    EXPECT_EQ(
        insertKeyDataChecked(file.get(), kIndex, keyRows(20).data(), 20, data.data(), 3, ctx()),
        kOk);
    Bytes buffer(16);
    int32_t record = 0, delivered = 0, length = 0;
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(20).data(), 20, buffer.data(), 16, &record,
                        &delivered, &length, ctx()),
              kOk);
    // 3 instead of the 1,800 bytes that the fixture stored with key 20: the old data was replaced,
    // not extended.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), data);
}

// A delete removes an entry only if key and record both match. Otherwise it answers like a search:
// 30 with record 31 has passed 30/30 and stands at 40, 30 with record 29 stands at 30/30, and 405
// is behind the last entry.
TEST_F(KeyOperationsTest, DeletesAnswerWhatTheyFound) {
    EXPECT_EQ(deleteKeyChecked(file.get(), kIndex, keyRows(30).data(), 31, ctx()),
              kPositionedOnGreater);
    EXPECT_EQ(deleteKeyChecked(file.get(), kIndex, keyRows(30).data(), 29, ctx()),
              kFoundOtherRecord);
    EXPECT_EQ(deleteKeyChecked(file.get(), kIndex, keyRows(10 * kCount + 5).data(), 0, ctx()),
              kNotFound);
    // This succeeds only because the refused deletes above left entry 30/30 in place.
    EXPECT_EQ(deleteKeyChecked(file.get(), kIndex, keyRows(30).data(), 30, ctx()), kOk);

    // The current entry: step to 40, delete it, and the next step continues behind it.
    Bytes buffer(1);
    // The lookup is there for the position it leaves, which deleteCurrentKeyChecked acts on. The
    // buffer of one byte is merely a place for the data to go.
    int32_t record = 0, delivered = 0, length = 0;
    ASSERT_EQ(lookupKey(file.get(), kIndex, keyRows(40).data(), 40, buffer.data(), 1, &record,
                        &delivered, &length, ctx()),
              kOk);
    EXPECT_EQ(deleteCurrentKeyChecked(file.get(), kIndex, ctx()), kOk);
    // Takes one step and returns the record reached. The start value -1 is no record in the index,
    // so it cannot pass for an expected one.
    const auto stepTo = [&](StepDirection direction) {
        int32_t reached = -1;
        EXPECT_EQ(stepKeyChecked(file.get(), kIndex, buffer.data(), 1, direction, &reached,
                                 &delivered, &length, ctx()),
                  kOk);
        return reached;
    };
    // The position outlives its entry: with 40 deleted, the next entry is 50.
    EXPECT_EQ(stepTo(kStepNext), 50);
    EXPECT_EQ(stepTo(kStepFirst), 10);
    EXPECT_EQ(stepTo(kStepNext), 20);
    // From 20 the walk goes straight to 50, because 30 and 40 are both gone.
    EXPECT_EQ(stepTo(kStepNext), 50);
}

// The fixture's inserts have already marked the file in use. Closing and reopening it brings the
// mark back to 0, so that the one write of the mark can be watched here.
TEST_F(KeyOperationsTest, GuardedOperationsInsideAnOuterBracketMarkInUseOnceAtItsEnd) {
    ASSERT_EQ(file.close(), kOk);
    ASSERT_EQ(file.open(kOpenExclusive), kOk);
    ASSERT_EQ(file->inUse, 0);
    FileIoCounter io;
    // The outer bracket. The guarded calls below open and close their own brackets inside it, and
    // those inner closes must not write the header.
    ASSERT_EQ(enterWrite(file.get(), ctx()), kOk);
    // Keys 1 to 3 lie before the first entry, so these deletes find key 10 and remove nothing, but
    // they run as write operations all the same.
    for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(deleteKeyChecked(file.get(), kIndex, keyRows(k).data(), 0, ctx()),
                  kPositionedOnGreater);
    }
    Bytes buffer(4);
    int32_t record = 0, delivered = 0, length = 0;
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(10).data(), 10, buffer.data(), 4, &record,
                        &delivered, &length, ctx()),
              kOk);
    // Three deletes and a lookup have finished and the header is still unwritten. The write comes
    // with leaveWrite, once for the whole group.
    EXPECT_EQ(io.headerWrites(), 0);
    EXPECT_EQ(leaveWrite(file.get(), ctx()), kOk);
    EXPECT_EQ(io.headerWrites(), 1);
    // The mark stays set after the bracket has closed; the nesting count does not.
    EXPECT_EQ(file->inUse, 1);
    EXPECT_EQ(file->writeNesting, 0);
}

// --- A bracket that fails to close ------------------------------------------------------------

// A shared file with keys 10 and 20, on which the tests make brackets fail: a state that
// claims the semaphore without the lock lets a bracket open without taking it and fails its
// close, which unlocks; a damaged header fails the refresh at the entry.
class SharedBracketFailureTest : public ::testing::Test {
protected:
    SharedBracketFailureTest() : context(50), creator(context, "bracket_failure") {}
    void SetUp() override {
        ASSERT_TRUE(creator.ok());
        for (const int32_t k : {10, 20}) {
            const Bytes data = dataOf(k);
            ASSERT_EQ(
                insertKeyChecked(creator.get(), kIndex, keyRows(k).data(), static_cast<uint32_t>(k),
                                 data.data(), static_cast<int32_t>(data.size()), kDuplicateKeys,
                                 context.get()),
                kOk);
        }
        // The creator closes its file before a test opens the same path as a shared file. It stays
        // alive as the owner of the path.
        ASSERT_EQ(creator.close(), kOk);
    }

    ScratchContext context;
    ScratchRecordFile creator;
};

TEST_F(SharedBracketFailureTest, DeliveredBlocksAreFreedAndTheCloseFailureAnswered) {
    // A context of the test's own, apart from the one that created the file.
    ScratchContext mine(50);
    SharedRecordFile file(mine, creator.path().str());
    ASSERT_EQ(file.openStatus(), kOk);

    const int64_t blocks = blocksBesidesCursor(file.get());
    // The search itself finds key 20 and its 1,800 bytes. Only the close of the bracket fails, and
    // its kFileLocked replaces the kOk of the search.
    file->shareState = kSemaphoreHeld;
    void* pointer = nullptr;
    int32_t record = 0, length = 0;
    EXPECT_EQ(searchKeyToPointerChecked(file.get(), kIndex, keyRows(20).data(), 20, &pointer,
                                        &record, &length, mine.get()),
              kFileLocked);
    // The caller gets null and length 0 and so has nothing to free. The block count further down
    // shows that the call freed the block itself.
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(file->readNesting, 0);

    // Set again because the failed close has released the claim; without this the next call would
    // succeed.
    file->shareState = kSemaphoreHeld;
    GlobalHandle handle = nullptr;
    EXPECT_EQ(stepKeyToHandleChecked(file.get(), kIndex, kStepFirst, &handle, &record, &length,
                                     mine.get()),
              kFileLocked);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(length, 0);
    // One comparison covers both failed calls, the pointer form and the handle form.
    EXPECT_EQ(blocksBesidesCursor(file.get()), blocks);

    // With the semaphore as it really is, the same calls deliver.
    EXPECT_EQ(stepKeyToHandleChecked(file.get(), kIndex, kStepFirst, &handle, &record, &length,
                                     mine.get()),
              kOk);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handleBytes(handle, length), dataOf(10));
    // Exactly one block more, the one the caller now owns. This also shows that the count notices
    // a delivered block, so the equal counts above mean something.
    EXPECT_EQ(blocksBesidesCursor(file.get()), blocks + 1);
    freeGlobalHandle(handle);
    EXPECT_EQ(blocksBesidesCursor(file.get()), blocks);
}

// A bracket that cannot open: the header under the shared file is damaged, so the refresh at
// the entry fails. Reads and deletes answer -101, the inserts and the unlock the failure itself.
TEST_F(SharedBracketFailureTest, ABracketThatCannotOpenIsAnsweredByKind) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, creator.path().str());
    ASSERT_EQ(file.openStatus(), kOk);
    int32_t record = 0, delivered = 0, length = 0;
    // Works before the damage, so the failures below come from the patched byte and not from the
    // setup.
    ASSERT_EQ(lookupKey(file.get(), kIndex, keyRows(10).data(), 10, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kOk);
    constexpr int kSignatureD = 17;
    // Changes one byte of the header on disk while the shared file stays open. The next bracket
    // reads the header again at its entry and meets the damage.
    quor_test::patchFile(file.get(), kSignatureD, {'X'});

    void* pointer = nullptr;
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(10).data(), 10, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kFileLocked);
    EXPECT_EQ(stepKeyToPointerChecked(file.get(), kIndex, kStepFirst, &pointer, &record, &length,
                                      mine.get()),
              kFileLocked);
    EXPECT_EQ(pointer, nullptr);
    // Key 10 exists, so without the damage this delete would answer kOk.
    EXPECT_EQ(deleteKeyChecked(file.get(), kIndex, keyRows(10).data(), 10, mine.get()),
              kFileLocked);
    EXPECT_EQ(deleteCurrentKeyChecked(file.get(), kIndex, mine.get()), kFileLocked);
    const uint8_t data[2] = {1, 2};
    // Same cause, other answer: the inserts pass on the header error, while the reads and deletes
    // above turn it into kFileLocked.
    EXPECT_EQ(insertKeyChecked(file.get(), kIndex, keyRows(30).data(), 30, data, 2, kDuplicateKeys,
                               mine.get()),
              kCorruptedFileHeader);
    EXPECT_EQ(insertKeyDataChecked(file.get(), kIndex, keyRows(30).data(), 30, data, 2, mine.get()),
              kCorruptedFileHeader);
    EXPECT_EQ(unlockCurrentRecordChecked(file.get(), kIndex, mine.get()), kCorruptedFileHeader);
    // A bracket that did not open must not be counted. A count left above 0 would make the next
    // outer bracket look like a nested one.
    EXPECT_EQ(file->readNesting, 0);
    EXPECT_EQ(file->writeNesting, 0);

    // With the byte put back the same open file works again: the failed entries left no lasting
    // error, and no reopening is needed.
    quor_test::patchFile(file.get(), kSignatureD, {'D'});
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(20).data(), 20, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kOk);
    EXPECT_EQ(record, 20);
}

}  // namespace
