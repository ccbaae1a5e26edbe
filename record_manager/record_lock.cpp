// Record locks as entries of the lock index.
#include "record_lock.h"

#include "brackets.h"
#include "byte_order.h"
#include "check_args.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "key_codec.h"
#include "key_operations.h"
#include "platform.h"
#include "shared_mode.h"

namespace tundril {

namespace {

// The lock key rows of one record in a pointer block, with room behind them for a copy of a
// cursor's key, whose texts the parsed rows point into. Freed on every exit.
class LockRows {
public:
    // One allocation serves both parts: kLockKeyRows rows first, then kKeyScratchSize bytes for
    // the key. It can fail, so callers test the object before using rows().
    LockRows()
        : block_(static_cast<uint8_t*>(
              allocGlobalPtr(sizeof(SegmentDef) * kLockKeyRows + kKeyScratchSize))) {}
    ~LockRows() {
        if (block_) freeGlobalPtr(block_);
    }
    // A copy would free the same block twice.
    LockRows(const LockRows&) = delete;
    LockRows& operator=(const LockRows&) = delete;

    explicit operator bool() const { return block_ != nullptr; }
    SegmentDef* rows() const { return reinterpret_cast<SegmentDef*>(block_); }
    uint8_t* keyCopy() const { return block_ + sizeof(SegmentDef) * kLockKeyRows; }

    // The index segment, then the record's key rows (none: the index segment alone).
    void build(int16_t index, const SegmentDef* keyRows) {
        // The index number leads the key, so the same record locked through two indexes has two
        // separate lock entries. For index 5 and a one-segment key the rows are 5, that segment
        // and the end row.
        SegmentDef& first = rows()[0];
        first.fieldNumber = 0;
        first.order = kAscending;
        first.keyLength = 0;
        first.keyType = kTypeShort;
        first.referenceKind = kRefInline;
        putShort(first.value.bytes, index, 0);
        if (keyRows) {
            copySegmentRows(rows() + 1, keyRows, kMaxKeySegments);
        } else {
            // The end row directly behind the index segment makes the index number the whole key;
            // the record number then tells the locks apart.
            rows()[1].fieldNumber = kEndFieldNumber;
            rows()[1].keyType = kTypeEnd;
        }
    }

private:
    uint8_t* block_;
};

// In mode 'S' a change of the lock index runs in a write bracket of its own, so that it reaches
// the file and the other processes even when the caller holds only a read bracket, or none (as
// at open): a change left dirty in the cache would be dropped by the next refresh.
template <typename Body>
StatusCode changeLocks(RecordFile* file, EngineContext* context, Body body) {
    // Outside mode 'S' the body runs directly in whatever bracket the caller holds.
    if (!inSharedMode(file)) return body();
    StatusCode status = enterWrite(file, context);
    if (status != kOk) return status;
    status = body();
    // The bracket is closed even when the body failed, and a failure to close outranks the body's
    // answer, because the change may then not have reached the file.
    const StatusCode closed = leaveWrite(file, context);
    return closed != kOk ? closed : status;
}

bool ownsLock(const RecordFile* file, const uint8_t* data) {
    // The length is tested first: with anything but 4 bytes delivered, data may still hold an
    // earlier entry's slot.
    return file->lastDataDelivered == kLockDataLength && getLong(data, 0) == file->userSlot;
}

// Looks for the exact lock entry; *owner is its slot when *found.
StatusCode findLock(RecordFile* file, const SegmentDef* lockRows, uint32_t recordNumber,
                    bool* found, int32_t* owner, EngineContext* context) {
    uint8_t data[kLockDataLength] = {};
    const StatusCode status =
        searchKey(file, static_cast<int16_t>(getLockIndexNo(file)), lockRows, recordNumber, data,
                  kLockDataLength, context->entryScratch1, context);
    *found = status == kOk;
    *owner = file->lastDataDelivered == kLockDataLength ? getLong(data, 0) : kNoUserSlot;
    // A missing entry is no error here: positive answers become kOk with *found false, and only
    // negative codes are passed on. Callers must therefore look at *found before they use *owner.
    return status < 0 ? status : kOk;
}

bool ownerAlive(RecordFile* file, int32_t owner) {
    // The process's own slot counts as not alive, so its own locks and abandoned ones take the
    // same path to deletion. Seen from slot 3, an entry of slot 3 gives false, one of slot 5 gives
    // true while a process holds slot 5, and false once that slot is free.
    return owner != file->userSlot && isSlotFree(file, owner) != kByteFree;
}

StatusCode unlockWithRows(RecordFile* file, const SegmentDef* lockRows, uint32_t recordNumber,
                          EngineContext* context) {
    // Search, owner test and deletion share one write bracket in mode 'S', so the entry that was
    // tested is the entry that is deleted.
    return changeLocks(file, context, [&] {
        bool found = false;
        int32_t owner = kNoUserSlot;
        const StatusCode status = findLock(file, lockRows, recordNumber, &found, &owner, context);
        if (status != kOk) return status;
        if (!found) return kNotFound;
        if (ownerAlive(file, owner)) return passError(kRecordLockedByOther);
        return deleteKey(file, static_cast<int16_t>(getLockIndexNo(file)), lockRows, recordNumber,
                         context);
    });
}

// The lock rows of the index cursor's current record. A cursor entry without a key (as in the
// data index) is locked under the index segment alone.
StatusCode buildCurrentLockRows(RecordFile* file, int16_t index, LockRows* lock,
                                uint32_t* recordNumber, const EngineContext* context) {
    const int32_t record = getCursorRecord(file, index);
    if (record == -1) return passError(kNoCurrentRecord);
    int32_t length = 0;
    StatusCode status = getCursorKey(file, index, lock->keyCopy(), kKeyScratchSize, &length);
    // The cursor does stand on a record, as tested above, so this answer means only that its entry
    // has no key.
    if (status == kNoCurrentRecord) {
        lock->build(index, nullptr);
    } else if (status != kOk) {
        return status;
    } else {
        // Must come before the parse: build writes an end row into row 1, and the parsed key then
        // overwrites it from that row on. The parsed rows refer to keyCopy, so they are valid only
        // as long as the LockRows object lives.
        lock->build(index, nullptr);
        status =
            parsePackedKey(lock->rows() + 1, kMaxKeySegments, lock->keyCopy(), length, 1, context);
        if (status != kOk) return status;
    }
    *recordNumber = static_cast<uint32_t>(record);
    return kOk;
}

}  // namespace

StatusCode purgeOwnLocks(RecordFile* file, EngineContext* context) {
    if (!inSharedMode(file)) return kOk;
    const int16_t lockIndex = static_cast<int16_t>(getLockIndexNo(file));
    return changeLocks(file, context, [&] {
        uint8_t data[kLockDataLength] = {};
        StatusCode status = stepKey(file, lockIndex, data, kLockDataLength, kStepFirst, context);
        // A cycle of leaves that hold entries would lead the steps round forever.
        for (int64_t steps = 1; status == kOk; ++steps) {
            if (steps > stepLimit(file)) return kCorruptedNode;
            if (ownsLock(file, data)) {
                status = deleteCurrentKey(file, lockIndex, context);
                if (status < 0) return status;
            }
            status = stepKey(file, lockIndex, data, kLockDataLength, kStepNext, context);
        }
        return status == kNotFound ? kOk : status;
    });
}

StatusCode getLockState(RecordFile* file, const SegmentDef* lockRows, uint32_t recordNumber,
                        uint32_t slot, LockState* state, EngineContext* context) {
    bool found = false;
    int32_t owner = kNoUserSlot;
    const StatusCode status = findLock(file, lockRows, recordNumber, &found, &owner, context);
    if (status != kOk) return status;
    if (!found) {
        *state = kNotLocked;
    } else {
        *state = static_cast<uint32_t>(owner) == slot ? kLockedBySelf : kLockedByOther;
    }
    return kOk;
}

StatusCode getRecordLockState(RecordFile* file, int16_t index, const SegmentDef* rows,
                              uint32_t recordNumber, LockState* state, EngineContext* context) {
    LockRows lock;
    if (!lock) return passError(kMemoryAllocationError);
    lock.build(index, rows);
    return getLockState(file, lock.rows(), recordNumber, static_cast<uint32_t>(file->userSlot),
                        state, context);
}

StatusCode getCurrentLockState(RecordFile* file, int16_t index, LockState* state,
                               EngineContext* context) {
    LockRows lock;
    if (!lock) return passError(kMemoryAllocationError);
    uint32_t record = 0;
    const StatusCode status = buildCurrentLockRows(file, index, &lock, &record, context);
    if (status != kOk) return status;
    return getLockState(file, lock.rows(), record, static_cast<uint32_t>(file->userSlot), state,
                        context);
}

StatusCode getCurrentLockStateChecked(RecordFile* file, int16_t index, LockState* state,
                                      EngineContext* context) {
    StatusCode status = checkArgs(file, index, nullptr, 0, kDuplicateKeys);
    if (status != kOk) return status;
    // Any failure to enter the bracket is reported as kFileLocked. The arguments are checked
    // first, so a bad call never touches the file.
    if (enterRead(file, context) != kOk) return passError(kFileLocked);
    status = getCurrentLockState(file, index, state, context);
    // Leaves the bracket whatever the query answered; a failure to leave takes precedence over
    // that answer.
    const StatusCode closed = leaveRead(file);
    return closed != kOk ? closed : status;
}

StatusCode unlockRecord(RecordFile* file, int16_t index, const SegmentDef* rows,
                        uint32_t recordNumber, EngineContext* context) {
    LockRows lock;
    if (!lock) return passError(kMemoryAllocationError);
    lock.build(index, rows);
    return unlockWithRows(file, lock.rows(), recordNumber, context);
}

StatusCode releaseCurrentLock(RecordFile* file, int16_t index, EngineContext* context) {
    if (!inSharedMode(file)) return kOk;
    LockRows lock;
    if (!lock) return passError(kMemoryAllocationError);
    uint32_t record = 0;
    const StatusCode status = buildCurrentLockRows(file, index, &lock, &record, context);
    // Nothing has been changed yet at this point, so a cursor without a record leaves every lock
    // in place.
    if (status != kOk) return status;
    return unlockWithRows(file, lock.rows(), record, context);
}

StatusCode lockRecord(RecordFile* file, int16_t index, const SegmentDef* rows,
                      uint32_t recordNumber, EngineContext* context) {
    if (!inSharedMode(file)) return kOk;
    LockRows lock;
    if (!lock) return passError(kMemoryAllocationError);
    lock.build(index, rows);
    const int16_t lockIndex = static_cast<int16_t>(getLockIndexNo(file));
    return changeLocks(file, context, [&] {
        bool found = false;
        int32_t owner = kNoUserSlot;
        // The lock index accepts duplicates, so an insert alone would not reveal an existing lock.
        // This search inside the bracket is what keeps a record to one owner.
        StatusCode status = findLock(file, lock.rows(), recordNumber, &found, &owner, context);
        if (status != kOk) return status;
        if (found) {
            if (owner == file->userSlot) return kOk;
            if (ownerAlive(file, owner)) return passError(kRecordLockedByOther);
            // The abandoned entry goes first; otherwise the record would have two entries with
            // different owners, and a later search could meet the old one.
            status = deleteKey(file, lockIndex, lock.rows(), recordNumber, context);
            if (status != kOk) return status;
        }
        uint8_t data[kLockDataLength];
        // The slot number is the entry's entire data, and ownsLock and findLock read it back from
        // the same offset.
        putLong(data, file->userSlot, 0);
        return insertKey(file, lockIndex, lock.rows(), recordNumber, data, kLockDataLength,
                         kDuplicateKeys, context);
    });
}

void releaseRecordLock(RecordFile* file, EngineContext* context) {
    if (!inSharedMode(file) || file->lockedRecord == kNoRecord) return;
    unlockRecord(file, dataIndex(file), nullptr, static_cast<uint32_t>(file->lockedRecord),
                 context);
    file->lockedRecord = kNoRecord;
}

}  // namespace tundril
