// The key-level operations of the record manager: moving along an index, searching it for a
// key and record number, inserting and deleting entries, each delivering an entry's data where
// the caller asks. These inner forms run inside brackets that their caller holds and check
// nothing; guarded_key_operations.h has the forms that do that work themselves. After every
// delivery the record file holds the bytes delivered and the entry's full data length, after
// every operation that reaches an entry its record number (-1 when none). Requires: the engine
// context is locked; rows are locked.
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

}  // namespace tundril
