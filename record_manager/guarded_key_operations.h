// The guarded key operations: each checks its arguments, opens its own bracket, does the
// shared-mode lock work and closes the bracket on every path; the inner forms of
// key_operations.h do the work. After every operation that reaches an entry the record file
// holds its record number (-1 when none). Requires: the engine context is locked; rows are
// locked.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_definition.h"
#include "record_file.h"
#include "status.h"
#include "step_direction.h"

namespace tundril {

struct EngineContext;

// Out-parameters are set on every path: none, -1 and 0 unless the operation reached an entry.
// A failure to close the bracket is the answer and frees a block the operation delivered.
StatusCode stepKeyChecked(RecordFile* file, int16_t index, void* buffer, int32_t capacity,
                          StepDirection direction, int32_t* recordNumber, int32_t* delivered,
                          int32_t* dataLength, EngineContext* context);
StatusCode stepKeyToPointerChecked(RecordFile* file, int16_t index, StepDirection direction,
                                   void** pointer, int32_t* recordNumber, int32_t* length,
                                   EngineContext* context);
StatusCode stepKeyToHandleChecked(RecordFile* file, int16_t index, StepDirection direction,
                                  GlobalHandle* handle, int32_t* recordNumber, int32_t* length,
                                  EngineContext* context);
// The guarded searchKey, with the context's first entry scratch.
StatusCode lookupKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     void* buffer, int32_t capacity, int32_t* foundRecord, int32_t* delivered,
                     int32_t* dataLength, EngineContext* context);
StatusCode searchKeyToPointerChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                                     uint32_t recordNumber, void** pointer, int32_t* foundRecord,
                                     int32_t* length, EngineContext* context);
StatusCode searchKeyToHandleChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                                    uint32_t recordNumber, GlobalHandle* handle,
                                    int32_t* foundRecord, int32_t* length, EngineContext* context);
StatusCode insertKeyDataChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                                uint32_t recordNumber, const void* data, int32_t dataLength,
                                EngineContext* context);
StatusCode insertKeyChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                            uint32_t recordNumber, const void* data, int32_t dataLength,
                            DuplicateType duplicates, EngineContext* context);
// In mode 'S' refuses a record locked by another live process (kRecordLockedByOther).
StatusCode deleteKeyChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                            uint32_t recordNumber, EngineContext* context);
// In mode 'S' refuses a current record that this process has not locked
// (kRecordShouldBeLocked), or, with that test off, one locked by another (kRecordLockedByOther).
StatusCode deleteCurrentKeyChecked(RecordFile* file, int16_t index, EngineContext* context);
// Releases the lock of the index's current record; 0 at once outside mode 'S'.
StatusCode unlockCurrentRecordChecked(RecordFile* file, int16_t index, EngineContext* context);

}  // namespace tundril
