// Record locks of the shared mode: entries of the lock index (index 1, duplicates allowed)
// whose key is the number of the index in which the record was locked (a 16-bit segment)
// followed by the record's key in that index, whose record number is the locked record's and
// whose 4 data bytes name the owner's user slot (machine byte order). A lock whose slot no
// process holds any more was left behind and may be removed by anyone.
// Requires: the caller holds a bracket (the Checked form opens its own); rows are locked.
#pragma once

#include <cstdint>

#include "record_definition.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

using LockState = int16_t;
constexpr LockState kLockedBySelf = 0;
constexpr LockState kLockedByOther = 1;
constexpr LockState kNotLocked = 2;

constexpr int32_t kLockDataLength = 4;
// The index segment, up to 101 segments of the record's key and the end row.
constexpr int kLockKeyRows = 103;

// Removes the lock entries that an earlier holder of the slot just taken left behind; 0 at
// once outside mode 'S'.
StatusCode purgeOwnLocks(RecordFile* file, EngineContext* context);

// The state of the lock entry of lockRows and the record number, seen from the slot.
StatusCode getLockState(RecordFile* file, const SegmentDef* lockRows, uint32_t recordNumber,
                        uint32_t slot, LockState* state, EngineContext* context);
// The lock state of a record of an index, its key given by rows (or none), in every mode.
StatusCode getRecordLockState(RecordFile* file, int16_t index, const SegmentDef* rows,
                              uint32_t recordNumber, LockState* state, EngineContext* context);
// The same for the index cursor's current record; kNoCurrentRecord when it holds none.
StatusCode getCurrentLockState(RecordFile* file, int16_t index, LockState* state,
                               EngineContext* context);
StatusCode getCurrentLockStateChecked(RecordFile* file, int16_t index, LockState* state,
                                      EngineContext* context);

// In every mode: kNotFound when the record holds no lock; kRecordLockedByOther when another
// slot that a process still holds owns it; else the lock entry is deleted.
StatusCode unlockRecord(RecordFile* file, int16_t index, const SegmentDef* rows,
                        uint32_t recordNumber, EngineContext* context);
// unlockRecord for the index cursor's current record; kNoCurrentRecord when it holds none;
// 0 at once outside mode 'S'.
StatusCode releaseCurrentLock(RecordFile* file, int16_t index, EngineContext* context);
// Mode 'S': gives up the lock of the record this process locked (in the data index), if any;
// nothing elsewhere.
void releaseRecordLock(RecordFile* file, EngineContext* context);
// Inserts this process's lock entry: 0 also when it already holds the lock;
// kRecordLockedByOther when another live process does. A lock left behind is replaced. 0 at
// once outside mode 'S'.
StatusCode lockRecord(RecordFile* file, int16_t index, const SegmentDef* rows,
                      uint32_t recordNumber, EngineContext* context);

}  // namespace tundril
