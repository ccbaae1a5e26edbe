// Record images: a record as it is stored in the data index. A 7-byte head (definition checksum,
// data checksum, record flag, field count; big-endian) and the values of every field of a DataDef
// in field order, in their stored form. Packs a definition's current values, checks an image
// against a definition, unpacks it into what the FieldDefs reach, and maps the FieldDefs onto the
// values inside an image. Every reader takes the image's length and never reads past it. Requires:
// the DataDef's arrays end with their end entries.
#pragma once

#include <cstdint>

#include "record_definition.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

constexpr int32_t kRecordHeaderSize = 7;
constexpr int32_t kMaxShortBytesLength = 255;  // a type-12 value's length is one byte

struct RecordHeader {
    uint16_t definitionChecksum;
    uint16_t dataChecksum;
    uint8_t recordFlag;
    uint16_t fieldCount;
};

// --- Head and checksums
// --------------------------------------------------------------------------- 7, or 0 (nothing
// read) when fewer than 7 bytes lie before limit.
int readRecordHeader(const uint8_t* image, const uint8_t* limit, RecordHeader* header);
// Whether the image holds a whole header, now in *header.
bool readImageHeader(const uint8_t* image, int32_t imageLength, RecordHeader* header);
int writeRecordHeader(uint8_t* image, const RecordHeader& header);
// Sum of the bytes behind the head; 0 for an image no longer than its head.
uint16_t dataChecksum(const uint8_t* image, int32_t imageLength);
uint16_t definitionChecksum(const DataDef* def);
// The same over the first n fields (fewer when the end entry comes first).
uint16_t partialDefinitionChecksum(const DataDef* def, int32_t n);
int16_t fieldCount(const DataDef* def);

// The definition test (option 19; with no options both run) and the data test (option 20).
// kBufferOverflow for an image shorter than its head, kDataDefChecksumFailed when the image was
// packed for another definition, kDataChecksumFailed when its values were changed.
StatusCode checkRecordImage(const uint8_t* image, int32_t imageLength, const DataDef* def,
                            const FileOptions* options);
// The same with the definition's FieldDef array, which the caller holds locked.
StatusCode checkRecordImageFields(const uint8_t* image, int32_t imageLength, const FieldDef* fields,
                                  const FileOptions* options);

// --- Whole records -------------------------------------------------------------------------------
// The image length (7 + the values), or 0 when it does not fit in capacity or a value cannot be
// packed (also for a definition without fields).
uint32_t packRecord(uint8_t recordFlag, const DataDef* def, uint8_t* destination, uint32_t capacity,
                    const EngineContext* context);
// The length of the image that packRecord would write for the definition's current values.
uint32_t recordImageSize(const DataDef* def, const EngineContext* context);
// The two with the definition's FieldDef array, which the caller holds locked.
uint32_t packRecordFields(uint8_t recordFlag, const FieldDef* fields, uint8_t* destination,
                          uint32_t capacity, const EngineContext* context);
uint32_t recordImageSizeFields(const FieldDef* fields, const EngineContext* context);
// The record flag is delivered as soon as the head is read. Fields that an older, shorter image
// lacks get empty values. On a failing value the buffers this call allocated are freed and their
// slots cleared; the values before it are written.
StatusCode unpackRecord(const uint8_t* image, const DataDef* def, int32_t imageLength,
                        uint8_t* recordFlag, const FileOptions* options,
                        const EngineContext* context);
// Points each FieldDef at its value inside the image (decode 0: addresses, kind 1; otherwise
// numbers and dates decoded into the slot). No checksum test, nothing copied or allocated. Fields
// the image lacks reach an empty stored value that outlives every image.
StatusCode mapRecordImage(DataDef* def, const uint8_t* image, int32_t imageLength, uint8_t decode,
                          const EngineContext* context);

// One 8-byte entry per field: the address of the field's stored value.
using FieldAddress = ValueSlot;
// Fills table[i] for every field up to the end entry, walking the values from first to limit. The
// first storedCount fields are read from the image (every field when storedCount is 0); the others
// get the empty stored value. kBufferOverflow when a value runs past limit.
StatusCode fieldValueOffsets(const uint8_t* first, const uint8_t* limit, int32_t storedCount,
                             const FieldDef* fields, FieldAddress* table,
                             const EngineContext* context);
// kEmptyStoredValueSize zero bytes: the stored form of the empty value of every built-in type.
constexpr int32_t kEmptyStoredValueSize = 16;
const uint8_t* emptyStoredValue();
// Whether mapRecordImage can decode a field of the type (else its failure is kInvalidFieldType).
bool decodableType(FieldType type, const EngineContext* context);

// --- One value -----------------------------------------------------------------------------------
// Writes the field's value at destination + offset; the bytes written, or 0 when it does not end
// within room or cannot be packed.
int32_t packFieldValue(uint8_t* destination, const FieldDef& field, int32_t offset, int32_t room,
                       uint8_t byteOrder, const EngineContext* context);
// Reads the value at source + offset into what the field reaches; the bytes it takes, or 0 when it
// does not end within room or cannot be delivered.
int32_t unpackFieldValue(FieldDef* field, const uint8_t* source, int32_t offset, int32_t room,
                         uint8_t byteOrder, const EngineContext* context);
// The stored size of the field's current value; 0 when it has none.
int64_t fieldImageSize(const FieldDef& field, const EngineContext* context);
// Gives the field the empty value of its type; false when no buffer could be had for it.
bool emptyFieldValue(FieldDef* field, const EngineContext* context);

}  // namespace tundril
