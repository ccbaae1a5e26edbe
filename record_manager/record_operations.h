// Record operations: whole records described by a DataDef, stored once as their image in the
// data index under their record number and once per index as a key-only entry. Reads, adds,
// rewrites and deletes the current record, positions on records along an index and finds them
// by key. Each checks its arguments, works inside its own read or write bracket and closes it
// on every path. A failed add, rewrite or delete leaves the record, its keys and the counts as
// they were. Requires: the engine context is locked.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_definition.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;
struct ReachedKey;

using FindMode = uint16_t;
constexpr FindMode kFindEqual = 1;
constexpr FindMode kFindGreater = 2;
constexpr FindMode kFindGreaterOrEqual = 3;
constexpr FindMode kFindLess = 4;
constexpr FindMode kFindLessOrEqual = 5;

// --- The current record --------------------------------------------------------------------
// Unpacks the current record's image into what the FieldDefs reach; kNoCurrentRecord, kNotFound
// for a number the data index does not hold, the codes of validation and unpacking.
StatusCode readCurrentRecord(RecordFile* file, DataDef* def, EngineContext* context);
// A new record of the definition's values, under a reused or new record number; it becomes
// current. kDuplicateKey when a unique index holds its key already.
StatusCode addRecord(RecordFile* file, DataDef* def, EngineContext* context);
// Replaces the current record by the definition's values; only changed keys are touched.
StatusCode rewriteRecord(RecordFile* file, DataDef* def, EngineContext* context);
// Deletes the current record with its keys and gives its number back; no record is current
// afterwards.
StatusCode deleteRecord(RecordFile* file, DataDef* def, EngineContext* context);
// The current record's image in a new global pointer block that the caller frees.
StatusCode readCurrentRecordImage(RecordFile* file, void** image, uint32_t* length,
                                  EngineContext* context);
// The same into the handle *block, replaced by a larger one when it is too small (or none);
// the caller keeps *block whatever the answer.
StatusCode readCurrentRecordImageToHeldHandle(RecordFile* file, GlobalHandle* block,
                                              uint32_t* length, EngineContext* context);

// --- Positioning ---------------------------------------------------------------------------
// A step along the index (next, previous, first, last): the record there becomes current; any
// other answer leaves no current record.
StatusCode positionRecord(RecordFile* file, int16_t index, int16_t direction,
                          EngineContext* context);
// The same; a step next or previous from the cursor's place also hands over the key it
// reached (see ReachedKey).
StatusCode positionRecordWithKey(RecordFile* file, int16_t index, int16_t direction,
                                 ReachedKey* reached, EngineContext* context);
// The most steps one walk along an index of this file can take from one seek: a walk that
// takes more goes round a cycle of a damaged file's leaves, and should answer
// kCorruptedNode.
int64_t indexStepLimit(const RecordFile* file);
// The key of the index's KeyDef, refreshed from the fields, looked for by mode: 0 found, 2 on a
// greater key, 3 on a smaller one, 4 nothing there (no current record then).
StatusCode findRecordByKey(RecordFile* file, int16_t index, DataDef* def, FindMode mode,
                           EngineContext* context);
// The same with rows that the caller built (an end row after the last).
StatusCode findRecordByRows(RecordFile* file, int16_t index, const SegmentDef* rows, FindMode mode,
                            EngineContext* context);
// The position-th record in the order of an index that keeps record counts, counted from 1.
StatusCode gotoLogicalRecord(RecordFile* file, int16_t index, uint32_t position,
                             EngineContext* context);
StatusCode getLogicalRecordNumber(RecordFile* file, int16_t index, uint32_t* position);

StatusCode setCurrentRecord(RecordFile* file, uint32_t recordNumber);
StatusCode getCurrentRecord(RecordFile* file, uint32_t* recordNumber);
// The flag byte of the current record's stored image.
StatusCode getRecordFlag(RecordFile* file, uint8_t* flag, EngineContext* context);
// The flag written into every image packed next.
StatusCode setRecordFlag(RecordFile* file, uint8_t flag);
StatusCode getRecordCount(RecordFile* file, uint32_t* count);

// --- Offered beside the operations the Xtras use ----------------------------------------------
// Mode 'S': gives up this process's lock of the current record (0 at once in other modes).
StatusCode unlockCurrentRecord(RecordFile* file, EngineContext* context);
// The lock state of the current record in the data index (0 self, 1 another, 2 none).
StatusCode getCurrentRecordLockState(RecordFile* file, int16_t* state, EngineContext* context);
// The next record number taken, and set, each in a write bracket of its own.
StatusCode takeNextRecordNumber(RecordFile* file, uint32_t* recordNumber, EngineContext* context);
StatusCode setNextRecordNumber(RecordFile* file, uint32_t recordNumber, EngineContext* context);

}  // namespace tundril
