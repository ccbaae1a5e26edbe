// The key-level interface of the record manager: moving along an index, searching it for a key
// and record number, inserting and deleting entries, each delivering an entry's data where the
// caller asks. Inner forms run inside brackets that their caller holds and check nothing; the
// guarded forms check their arguments, open their own bracket, do the shared-mode lock work and
// close the bracket on every path. After every delivery the record file holds the bytes
// delivered and the entry's full data length, after every operation that reaches an entry its
// record number (-1 when none). Requires: the engine context is locked; rows are locked.
#pragma once

#include <cstdint>

#include "btree.h"
#include "delivery.h"
#include "platform.h"
#include "record_definition.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// --- Inner forms ------------------------------------------------------------------------------
// 0, kNotFound at either end, kInvalidSequentialType, errors.
StatusCode stepKey(RecordFile* file, int16_t index, void* buffer, int32_t capacity,
                   StepDirection direction, EngineContext* context);
// The same into a new block; on any result but 0 the outputs are none and 0.
StatusCode stepKeyToPointer(RecordFile* file, int16_t index, void** pointer, int32_t* length,
                            StepDirection direction, EngineContext* context);
StatusCode stepKeyToHandle(RecordFile* file, int16_t index, GlobalHandle* handle, int32_t* length,
                           StepDirection direction, EngineContext* context);
// 0 the key and record number found, kFoundOtherRecord the key for another record number,
// kPositionedOnGreater, kNotFound, errors. Without a buffer nothing is delivered, but the full
// data length still reaches the record file. entryScratch: where the search entry is built.
StatusCode searchKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     void* buffer, int32_t capacity, uint8_t* entryScratch, EngineContext* context);
// The same into a new block; the outputs are none and 0 unless data was delivered (0, 1, 2).
StatusCode searchKeyToPointer(RecordFile* file, int16_t index, const SegmentDef* rows,
                              uint32_t recordNumber, void** pointer, int32_t* length,
                              EngineContext* context);
StatusCode searchKeyToHandle(RecordFile* file, int16_t index, const SegmentDef* rows,
                             uint32_t recordNumber, GlobalHandle* handle, int32_t* length,
                             EngineContext* context);
// 0, kDuplicateKey, kKeyBufferOverflow, errors.
StatusCode insertKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     const void* data, int32_t dataLength, DuplicateType duplicates,
                     EngineContext* context);
// An entry with the same key and record number gets the new data.
StatusCode insertKeyData(RecordFile* file, int16_t index, const SegmentDef* rows,
                         uint32_t recordNumber, const void* data, int32_t dataLength,
                         uint8_t* entryScratch, EngineContext* context);
// 0 deleted; kFoundOtherRecord, kPositionedOnGreater or kNotFound when that exact entry is
// absent; kKeyBufferOverflow; errors.
StatusCode deleteKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     EngineContext* context);
// The entry that the index's cursor holds; kNoCurrentRecord when it holds none.
StatusCode deleteCurrentKey(RecordFile* file, int16_t index, EngineContext* context);

// --- Guarded forms ----------------------------------------------------------------------------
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
