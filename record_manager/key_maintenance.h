// Key maintenance: a record's entry in every index of its DataDef kept in step with its stored
// image. Inserts a new record's keys, deletes a record's keys (built from its stored image),
// and on a rewrite replaces only the keys whose values changed. Each operation that deletes or
// replaces undoes its own partial work when a key operation fails.
// Requires: the engine context is locked; the caller holds the write bracket; the segment rows
// were refreshed from the fields (refreshSegmentDefs).
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_definition.h"
#include "record_file.h"
#include "record_image.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// The key of one index built from a stored image: rows that reach the image's values (kind 1,
// numbers and dates in stored order), with the index's number and duplicate type.
struct ImageKey {
    int16_t indexNumber = 0;
    DuplicateType duplicateType = 0;
    GlobalHandle rows = nullptr;  // segment count + 1 rows, the end row included
};

// Inserts the record's key into every index in array order (keys locked); stops at the first
// non-zero answer of insertKey and answers it. Keys inserted before it stay (their count goes
// to inserted): the caller removes them with removeRecordKeys.
StatusCode insertRecordKeys(RecordFile* file, const KeyDef* keys, uint32_t recordNumber,
                            EngineContext* context, int* inserted = nullptr);
// Deletes the keys of the definition's values from the first count indexes; nothing answered.
void removeRecordKeys(RecordFile* file, const KeyDef* keys, int count, uint32_t recordNumber,
                      EngineContext* context);
// Removes the record's entry from every index, with the keys built from its image. On a
// failure at one index the keys already removed are put back and that failure is answered.
StatusCode deleteRecordKeys(RecordFile* file, const uint8_t* image, int32_t imageLength,
                            const DataDef* def, uint32_t recordNumber, EngineContext* context);
// Replaces, in every index whose key changed, the key built from the old image by the key of
// the definition's values. On a failure every index holds the record's old key again.
StatusCode updateRecordKeys(RecordFile* file, const uint8_t* oldImage, int32_t oldImageLength,
                            const DataDef* def, uint32_t recordNumber, EngineContext* context);

// After a rewrite whose image could not be stored: every index gets the key of the old image
// again in place of the key of the new one. Nothing answered; it stops at a failure.
void restoreRecordKeys(RecordFile* file, const uint8_t* newImage, int32_t newImageLength,
                       const uint8_t* oldImage, int32_t oldImageLength, const DataDef* def,
                       uint32_t recordNumber, EngineContext* context);
// After a delete whose image could not be removed: every index gets the image's key again.
void reinsertRecordKeys(RecordFile* file, const uint8_t* image, int32_t imageLength,
                        const DataDef* def, uint32_t recordNumber, EngineContext* context);

// 0 the keys are equal, 2 the image key sorts after the definition key, 3 before; position
// receives the number of leading segments that compared equal. No segment at all answers 3.
int16_t compareKeySegments(const SegmentDef* imageRows, const SegmentDef* definitionRows,
                           uint16_t* position, const EngineContext* context);

// Copies the KeyDef's rows into a fresh handle and points each at its field's value in the
// image through the address table (fieldCount entries). kMemoryAllocationError; kInvalidKeyType
// for a row that names no field of the definition.
StatusCode buildImageKey(const KeyDef& key, ImageKey* out, const FieldAddress* table,
                         const FieldDef* fields, int32_t fieldCount);
void freeImageKey(ImageKey* key);
// The rows buildImageKey makes, into rows of imageKeyRowCount zeroed rows of the caller's.
int imageKeyRowCount(const KeyDef& key);
StatusCode fillImageKeyRows(const KeyDef& key, SegmentDef* rows, const FieldAddress* table,
                            const FieldDef* fields, int32_t fieldCount);

}  // namespace tundril
