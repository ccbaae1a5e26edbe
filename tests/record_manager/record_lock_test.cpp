// Record locks of the shared mode, held by one process and met by another: the refusals of
// the guarded deletes, removal of a lock whose owner is gone, the purge of a slot's old locks
// at open, and a change of one process seen by the other after its refresh.
#include "record_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brackets.h"
#include "check_args.h"
#include "child_process.h"
#include "engine_context_layout.h"
#include "guarded_key_operations.h"
#include "key_operations.h"
#include "key_rows.h"
#include "scratch_record_file.h"
#include "shared_mode.h"
#include "shared_record_file.h"

namespace {

using namespace tundril;
using quor_test::runChild;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;
using quor_test::SharedRecordFile;

constexpr int16_t kIndex = 12;
// A role answers 200 when the file does not open and 201 when a step before the operation under
// test fails, so that neither passes for the operation's own answer.
constexpr int kChildCouldNotOpen = 200;

// Key of one long segment closed by an end row. Callers pass data() of the temporary vector, which
// lives until the end of the full call expression, so the pointer is good for that one call and
// must not be kept.
std::vector<SegmentDef> keyRows(int32_t value) {
    return {quor_test::inlineRow(kTypeLong, &value, 4), quor_test::endRow()};
}

// Failure codes are negative, so a role hands them over with the sign turned and the parent
// compares with, say, -kRecordLockedByOther. Success stays 0.
int negated(StatusCode status) {
    return -status;
}

// lockRecord has no bracket of its own, so this helper puts one around it. Once entered, the
// bracket is left even if the lock was refused, otherwise the write nesting would stay open. The
// refusal outranks the result of leaving; a failure of leaving is reported only when the lock
// itself succeeded.
StatusCode lockInBracket(RecordFile* file, int32_t key, EngineContext* context) {
    StatusCode status = enterWrite(file, context);
    if (status != kOk) return status;
    status = lockRecord(file, kIndex, keyRows(key).data(), static_cast<uint32_t>(key), context);
    const StatusCode closed = leaveWrite(file, context);
    return status != kOk ? status : closed;
}

// Asks within a read bracket, since the query changes nothing. The checks are EXPECT and not
// ASSERT because an ASSERT returns without a value and cannot be used in a function that returns
// one. A state the call did not fill in comes back as -1.
LockState stateOf(RecordFile* file, int32_t key, EngineContext* context) {
    LockState state = -1;
    EXPECT_EQ(enterRead(file, context), kOk);
    EXPECT_EQ(getRecordLockState(file, kIndex, keyRows(key).data(), static_cast<uint32_t>(key),
                                 &state, context),
              kOk);
    EXPECT_EQ(leaveRead(file), kOk);
    return state;
}

// --- Roles of the second process; arguments: path, then the role's own ----------------------

// Answers the state of a record's lock as this process sees it.
QUOR_CHILD_ROLE(LockStateOf) {
    ScratchContext context(50);
    SharedRecordFile file(context, arguments.at(0));
    if (file.openStatus() != kOk) return kChildCouldNotOpen;
    // The state goes back as it is, not negated, so the parent compares it directly with
    // kLockedByOther or kNotLocked.
    return stateOf(file.get(), std::stoi(arguments.at(1)), context.get());
}

// Deletes by key and record number without making the record current first. The checked form needs
// no bracket from the caller.
QUOR_CHILD_ROLE(DeleteKey) {
    ScratchContext context(50);
    SharedRecordFile file(context, arguments.at(0));
    if (file.openStatus() != kOk) return kChildCouldNotOpen;
    const int32_t key = std::stoi(arguments.at(1));
    return negated(deleteKeyChecked(file.get(), kIndex, keyRows(key).data(),
                                    static_cast<uint32_t>(key), context.get()));
}

// Makes the record current, then deletes the current key; argument 2 turns option 18 off.
QUOR_CHILD_ROLE(DeleteCurrent) {
    ScratchContext context(50);
    SharedRecordFile file(context, arguments.at(0));
    if (file.openStatus() != kOk) return kChildCouldNotOpen;
    // This changes the option only in the child's own open file. Any word other than "off" leaves
    // the option as the open set it; the tests pass "on" for that.
    if (arguments.at(2) == "off") file->options.option[kOptSharedRequireOwnLock] = 0;
    const int32_t key = std::stoi(arguments.at(1));
    int32_t record = 0, delivered = 0, length = 0;
    // The delete below takes no key and works on the current one, so this lookup has to succeed
    // first. A null buffer of length 0 asks for no data.
    if (lookupKey(file.get(), kIndex, keyRows(key).data(), static_cast<uint32_t>(key), nullptr, 0,
                  &record, &delivered, &length, context.get()) != kOk) {
        return kChildCouldNotOpen + 1;
    }
    return negated(deleteCurrentKeyChecked(file.get(), kIndex, context.get()));
}

QUOR_CHILD_ROLE(Unlock) {
    ScratchContext context(50);
    SharedRecordFile file(context, arguments.at(0));
    if (file.openStatus() != kOk) return kChildCouldNotOpen;
    const int32_t key = std::stoi(arguments.at(1));
    if (enterWrite(file.get(), context.get()) != kOk) return kChildCouldNotOpen + 1;
    const StatusCode status = unlockRecord(file.get(), kIndex, keyRows(key).data(),
                                           static_cast<uint32_t>(key), context.get());
    // The result of leaving is dropped: the role answers for the unlock alone.
    leaveWrite(file.get(), context.get());
    return negated(status);
}

// Locks the records named and leaves without closing the file: its slot goes with it.
QUOR_CHILD_ROLE(LockAndLeave) {
    ScratchContext context(50);
    SharedRecordFile file(context, arguments.at(0));
    if (file.openStatus() != kOk) return kChildCouldNotOpen;
    // Argument 0 is the path, so the record numbers start at 1. Each lock gets a write bracket of
    // its own and is complete before the next begins.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const StatusCode status = lockInBracket(file.get(), std::stoi(arguments[i]), context.get());
        if (status != kOk) return negated(status);
    }
    // Ends the process with the slot number as its answer, which tells the parent whose slot the
    // locks belong to. It must not return: no value follows, and a normal return would run the
    // destructor of the file object. The locks would then not be left by a vanished owner.
    quor_test::leaveChild(file->userSlot);
}

QUOR_CHILD_ROLE(InsertKey) {
    ScratchContext context(50);
    SharedRecordFile file(context, arguments.at(0));
    if (file.openStatus() != kOk) return kChildCouldNotOpen;
    const int32_t key = std::stoi(arguments.at(1));
    // The parent looks for these three bytes again when it reads the key's data after the insert.
    const uint8_t data[3] = {7, 8, 9};
    return negated(insertKeyChecked(file.get(), kIndex, keyRows(key).data(),
                                    static_cast<uint32_t>(key), data, 3, kDuplicateKeys,
                                    context.get()));
}

// A file with keys 1 to 20 of index 12, record numbers equal to the keys, closed again.
class RecordLockTest : public ::testing::Test {
protected:
    RecordLockTest() : context(50), creator(context, "record_lock") {}
    void SetUp() override {
        ASSERT_TRUE(creator.ok());
        for (int32_t k = 1; k <= 20; ++k) {
            ASSERT_EQ(
                insertKeyChecked(creator.get(), kIndex, keyRows(k).data(), static_cast<uint32_t>(k),
                                 nullptr, 0, kDuplicateKeys, context.get()),
                kOk);
        }
        // The tests open the same path anew in the shared mode, so the creator gives up its own
        // open file here. The object stays alive to supply the path.
        ASSERT_EQ(creator.close(), kOk);
    }
    std::string path() const { return creator.path().str(); }
    // Puts the path in front, so a role finds its own arguments from 1 on: {"5", "off"} arrives as
    // path, "5", "off".
    int child(const char* role, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), path());
        return runChild(role, arguments);
    }

    // The context is declared before the creator because the creator is built with it; members are
    // constructed in this order and destroyed in reverse.
    ScratchContext context;
    ScratchRecordFile creator;
};

TEST_F(RecordLockTest, ALockIsOwnToItsHolderAndForeignToOthers) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    EXPECT_EQ(stateOf(file.get(), 5, mine.get()), kNotLocked);
    ASSERT_EQ(lockInBracket(file.get(), 5, mine.get()), kOk);
    EXPECT_EQ(stateOf(file.get(), 5, mine.get()), kLockedBySelf);
    EXPECT_EQ(lockInBracket(file.get(), 5, mine.get()), kOk);  // already its own
    EXPECT_EQ(child("LockStateOf", {"5"}), kLockedByOther);
    // The neighbouring record of the same index stays free, so the lock covers one record and not
    // the index.
    EXPECT_EQ(child("LockStateOf", {"6"}), kNotLocked);
}

TEST_F(RecordLockTest, DeletesOfARecordLockedElsewhereAreRefused) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    ASSERT_EQ(lockInBracket(file.get(), 5, mine.get()), kOk);

    EXPECT_EQ(child("DeleteKey", {"5"}), -kRecordLockedByOther);
    // With the option on, the demand for the deleter's own lock is met first, so the answer is the
    // same for record 5, locked elsewhere, and record 6, locked by nobody. Only with it off does
    // the foreign lock itself become the reason.
    EXPECT_EQ(child("DeleteCurrent", {"5", "on"}), -kRecordShouldBeLocked);
    EXPECT_EQ(child("DeleteCurrent", {"5", "off"}), -kRecordLockedByOther);
    EXPECT_EQ(child("Unlock", {"5"}), -kRecordLockedByOther);
    // A record nobody locked: the plain delete goes through, the current delete still wants
    // the deleter's own lock.
    EXPECT_EQ(child("DeleteCurrent", {"6", "on"}), -kRecordShouldBeLocked);
    EXPECT_EQ(child("DeleteKey", {"6"}), 0);
    EXPECT_EQ(child("DeleteCurrent", {"7", "off"}), 0);

    // None of the four refused attempts may have disturbed the holder's lock.
    EXPECT_EQ(stateOf(file.get(), 5, mine.get()), kLockedBySelf);
    int32_t record = 0, delivered = 0, length = 0;
    // Keys 6 and 7 were deleted by the children, so a search for 6 stops at the next greater key,
    // 8. This file was open all along, so the lookup also shows that it takes in the other
    // process's deletes.
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(6).data(), 6, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kPositionedOnGreater);
    EXPECT_EQ(record, 8);
}

TEST_F(RecordLockTest, TheHolderDeletesItsOwnLockedCurrentRecordAndTheLockGoesWithIt) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    file->options.option[kOptReleaseLockBeforeKeyOp] = 0;  // keep the lock across the lookup
    ASSERT_EQ(lockInBracket(file.get(), 9, mine.get()), kOk);
    int32_t record = 0, delivered = 0, length = 0;
    ASSERT_EQ(lookupKey(file.get(), kIndex, keyRows(9).data(), 9, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kOk);
    // The option demanding an own lock is left alone here: the lock taken above satisfies it,
    // where the child without one was refused.
    EXPECT_EQ(deleteCurrentKeyChecked(file.get(), kIndex, mine.get()), kOk);
    // No unlock was called, so the delete itself must have removed the lock.
    EXPECT_EQ(stateOf(file.get(), 9, mine.get()), kNotLocked);
    EXPECT_EQ(child("LockStateOf", {"9"}), kNotLocked);
}

TEST_F(RecordLockTest, KeyOperationsReleaseTheCurrentRecordsLockFirst) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    int32_t record = 0, delivered = 0, length = 0;
    ASSERT_EQ(lookupKey(file.get(), kIndex, keyRows(3).data(), 3, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kOk);
    // The lock comes after the lookup that made record 3 current. It is taken by key and record
    // number, yet the query on the current record finds it.
    ASSERT_EQ(lockInBracket(file.get(), 3, mine.get()), kOk);
    LockState state = -1;
    EXPECT_EQ(getCurrentLockStateChecked(file.get(), kIndex, &state, mine.get()), kOk);
    EXPECT_EQ(state, kLockedBySelf);
    // The release option keeps its setting from the open, so the step drops the lock on 3 before
    // it moves to 4.
    ASSERT_EQ(stepKeyChecked(file.get(), kIndex, nullptr, 0, kStepNext, &record, &delivered,
                             &length, mine.get()),
              kOk);
    EXPECT_EQ(record, 4);
    EXPECT_EQ(child("LockStateOf", {"3"}), kNotLocked);

    ASSERT_EQ(lockInBracket(file.get(), 4, mine.get()), kOk);
    EXPECT_EQ(unlockCurrentRecordChecked(file.get(), kIndex, mine.get()), kOk);
    // Unlocking leaves record 4 current: the second call finds no lock and answers kNotFound, not
    // kNoCurrentRecord.
    EXPECT_EQ(unlockCurrentRecordChecked(file.get(), kIndex, mine.get()), kNotFound);
    EXPECT_EQ(child("LockStateOf", {"4"}), kNotLocked);
}

TEST_F(RecordLockTest, ARecordOfAnIndexWithoutKeysIsLockedUnderTheIndexAlone) {
    constexpr int16_t kKeyless = 14;
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    // The lock on 4 has to outlast the lookup that moves from 4 to 3. If it were released on the
    // way, kNotLocked for 3 would prove nothing.
    file->options.option[kOptReleaseLockBeforeKeyOp] = 0;
    for (const uint32_t record : {3u, 4u}) {
        ASSERT_EQ(insertKeyChecked(file.get(), kKeyless, nullptr, record, nullptr, 0,
                                   kDuplicateKeys, mine.get()),
                  kOk);
    }
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    // Without key rows, only the record number tells records 3 and 4 of this index apart, both
    // here and in the lookups below.
    EXPECT_EQ(lockRecord(file.get(), kKeyless, nullptr, 4, mine.get()), kOk);
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);
    int32_t record = 0, delivered = 0, length = 0;
    ASSERT_EQ(lookupKey(file.get(), kKeyless, nullptr, 4, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kOk);
    LockState state = -1;
    EXPECT_EQ(getCurrentLockStateChecked(file.get(), kKeyless, &state, mine.get()), kOk);
    EXPECT_EQ(state, kLockedBySelf);
    ASSERT_EQ(lookupKey(file.get(), kKeyless, nullptr, 3, nullptr, 0, &record, &delivered,
                        &length, mine.get()),
              kOk);
    EXPECT_EQ(getCurrentLockStateChecked(file.get(), kKeyless, &state, mine.get()), kOk);
    EXPECT_EQ(state, kNotLocked);
}

TEST_F(RecordLockTest, CurrentLockStateWantsACurrentRecord) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    LockState state = -1;
    EXPECT_EQ(getCurrentLockStateChecked(file.get(), kIndex, &state, mine.get()), kNoCurrentRecord);
    // No record is current here either, so this answer shows that the index number is checked
    // before the position.
    EXPECT_EQ(getCurrentLockStateChecked(file.get(), 41, &state, mine.get()), kInvalidIndexNumber);
    EXPECT_EQ(unlockCurrentRecordChecked(file.get(), kIndex, mine.get()), kNoCurrentRecord);
}

TEST_F(RecordLockTest, ALockLeftByAProcessThatEndedIsRemoved) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    // With slot 0 held here, the child is expected to get slot 1, so its lock counts as foreign to
    // this process.
    ASSERT_EQ(file->userSlot, 0);
    EXPECT_EQ(child("LockAndLeave", {"11"}), 1);  // the child held slot 1

    // Asking does not clean up: the lock still counts as another's though its owner is gone, and
    // the delete is refused as well. Only the unlock or a new lock below clears it.
    EXPECT_EQ(stateOf(file.get(), 11, mine.get()), kLockedByOther);
    EXPECT_EQ(deleteKeyChecked(file.get(), kIndex, keyRows(11).data(), 11, mine.get()),
              kRecordLockedByOther);
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    // An unlock of a living holder's record is refused with kRecordLockedByOther; with the owner
    // gone the same call removes the lock. The repeat finds nothing left.
    EXPECT_EQ(unlockRecord(file.get(), kIndex, keyRows(11).data(), 11, mine.get()), kOk);
    EXPECT_EQ(unlockRecord(file.get(), kIndex, keyRows(11).data(), 11, mine.get()), kNotFound);
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);
    // This has to be asked before another child opens the file: that child would take slot 1 again
    // and purge the slot's old locks itself, hiding a failed unlock.
    EXPECT_EQ(stateOf(file.get(), 11, mine.get()), kNotLocked);
    EXPECT_EQ(child("LockStateOf", {"11"}), kNotLocked);

    // A stale lock does not keep this process from locking the record either.
    EXPECT_EQ(child("LockAndLeave", {"12"}), 1);
    // No unlock comes in between: locking replaces the stale lock with this process's own.
    EXPECT_EQ(lockInBracket(file.get(), 12, mine.get()), kOk);
    EXPECT_EQ(stateOf(file.get(), 12, mine.get()), kLockedBySelf);
}

TEST_F(RecordLockTest, TheNextHolderOfASlotPurgesItsOldLocksAtOpen) {
    EXPECT_EQ(child("LockAndLeave", {"2", "4", "6"}), 0);  // slot 0, then gone
    ScratchContext other(50);
    SharedRecordFile first(other, path());
    ASSERT_EQ(first.openStatus(), kOk);
    // The purge concerns the locks of the slot just taken, so the test holds only if this open
    // gets the child's slot 0 again.
    ASSERT_EQ(first->userSlot, 0);
    EXPECT_EQ(stateOf(first.get(), 2, other.get()), kNotLocked);
    EXPECT_EQ(stateOf(first.get(), 6, other.get()), kNotLocked);
    int32_t record = 0, delivered = 0, length = 0;
    // The locks are kept as keys of an index of their own, so stepping to its first key tells
    // whether any is left. This also covers record 4, which is not asked for above.
    EXPECT_EQ(stepKeyChecked(first.get(), getLockIndexNo(first.get()), nullptr, 0, kStepFirst,
                             &record, &delivered, &length, other.get()),
              kNotFound);
}

TEST_F(RecordLockTest, LockKeysTakeTheIndexSegmentAnd101Segments) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    std::vector<SegmentDef> rows;
    // Fills the key up to the segment limit. The lock's key has to hold the index segment besides
    // these, so it is longer than the record's key.
    for (int i = 0; i < kMaxKeySegments; ++i) {
        const uint8_t value = static_cast<uint8_t>(i);
        rows.push_back(quor_test::inlineRow(kTypeByte, &value, 1));
    }
    rows.push_back(quor_test::endRow());
    LockState state = -1;
    ASSERT_EQ(enterWrite(file.get(), mine.get()), kOk);
    EXPECT_EQ(getRecordLockState(file.get(), kIndex, rows.data(), 77, &state, mine.get()), kOk);
    EXPECT_EQ(state, kNotLocked);
    // The fixture inserted no such key and no record 77: a lock needs no existing record. The
    // query that follows sees it while the write bracket is still open.
    EXPECT_EQ(lockRecord(file.get(), kIndex, rows.data(), 77, mine.get()), kOk);
    EXPECT_EQ(getRecordLockState(file.get(), kIndex, rows.data(), 77, &state, mine.get()), kOk);
    EXPECT_EQ(state, kLockedBySelf);
    EXPECT_EQ(leaveWrite(file.get(), mine.get()), kOk);
}

TEST_F(RecordLockTest, AChangeOfOneProcessIsSeenByTheOtherAfterItsRefresh) {
    ScratchContext mine(50);
    SharedRecordFile file(mine, path());
    ASSERT_EQ(file.openStatus(), kOk);
    uint8_t buffer[8] = {};
    int32_t record = 0, delivered = 0, length = 0;
    // Key 25 lies beyond the last key, 20, so there is no greater one to stop at and the answer is
    // kNotFound, not kPositionedOnGreater.
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(25).data(), 25, buffer, 8, &record, &delivered,
                        &length, mine.get()),
              kNotFound);
    EXPECT_EQ(child("InsertKey", {"25"}), 0);
    // The same open file is asked again without being reopened; the lookup must pick up the
    // child's insert, and later its delete, by itself.
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(25).data(), 25, buffer, 8, &record, &delivered,
                        &length, mine.get()),
              kOk);
    EXPECT_EQ(record, 25);
    // The buffer holds 8 bytes, but only the 3 that were stored are delivered.
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(buffer[2], 9);
    EXPECT_EQ(child("DeleteKey", {"25"}), 0);
    EXPECT_EQ(lookupKey(file.get(), kIndex, keyRows(25).data(), 25, buffer, 8, &record, &delivered,
                        &length, mine.get()),
              kNotFound);
}

TEST(RecordLockExclusive, LockWorkOutsideTheSharedModeDoesNothing) {
    ScratchContext context(50);
    ScratchRecordFile file(context, "record_lock_exclusive");
    ASSERT_TRUE(file.ok());
    // No write bracket is entered and the file has no key 1, yet the call answers kOk, because
    // there is nothing to do outside the shared mode.
    EXPECT_EQ(lockRecord(file.get(), kIndex, keyRows(1).data(), 1, context.get()), kOk);
    EXPECT_EQ(releaseCurrentLock(file.get(), kIndex, context.get()), kOk);
    EXPECT_EQ(purgeOwnLocks(file.get(), context.get()), kOk);
    // No root means that none of the calls above created the lock index.
    EXPECT_EQ(getIndexRoot(file.get(), getLockIndexNo(file.get())), kNoNode);
    LockState state = -1;
    EXPECT_EQ(getRecordLockState(file.get(), kIndex, keyRows(1).data(), 1, &state, context.get()),
              kOk);
    EXPECT_EQ(state, kNotLocked);
    // The two unlocks differ here: by key the answer is kNotFound, as for any record without a
    // lock, while for the current record it is kOk even though none is current. In the shared mode
    // the latter would be kNoCurrentRecord.
    EXPECT_EQ(unlockRecord(file.get(), kIndex, keyRows(1).data(), 1, context.get()), kNotFound);
    EXPECT_EQ(unlockCurrentRecordChecked(file.get(), kIndex, context.get()), kOk);
}

}  // namespace
