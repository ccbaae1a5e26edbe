// Record definitions: a table's fields, its indexes and their key segments, and the channel
// through which the record manager reads and writes the current record's values.
// Owns the three arrays (Windows global memory handles, locked only inside one operation).
// Requires: a DataDef starts with initDataDef; positions are counted from 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform.h"
#include "status.h"

namespace tundril {

// Field type codes, one byte, shared by every database subsystem.
using FieldType = uint8_t;
constexpr FieldType kTypeByte = 1;
constexpr FieldType kTypeShort = 2;
constexpr FieldType kTypeUShort = 3;
constexpr FieldType kTypeLong = 4;
constexpr FieldType kTypeULong = 5;
constexpr FieldType kTypeFloat = 6;
constexpr FieldType kTypeDouble = 7;
constexpr FieldType kTypeRaw8 = 8;
constexpr FieldType kTypeText = 9;
constexpr FieldType kTypeTextNoCase = 10;
constexpr FieldType kTypeCountedText = 11;
constexpr FieldType kTypeShortBytes = 12;
constexpr FieldType kTypeMedia = 13;
constexpr FieldType kTypeDate = 14;
constexpr FieldType kTypeUser = 15;
constexpr FieldType kTypeHighSentinel = 126;  // only in search keys, above every value
constexpr FieldType kTypeEnd = 127;           // ends a field array, a segment array, a key

// Types 9 to 13 and 15 are reached only through an address or a handle.
constexpr bool hasInlineForm(FieldType type) {
    return (type >= kTypeByte && type <= kTypeRaw8) || type == kTypeDate;
}

// How a value is handed over.
using ReferenceKind = uint8_t;
constexpr ReferenceKind kRefInline = 0;   // the value sits in the value slot
constexpr ReferenceKind kRefPointer = 1;  // the slot holds a plain address
constexpr ReferenceKind kRefHandle = 2;   // the slot holds a global handle, locked per use

using DuplicateType = uint8_t;
constexpr DuplicateType kUniqueKeys = 'U';
constexpr DuplicateType kDuplicateKeys = 'D';

constexpr int16_t kEndIndexNumber = 255;
constexpr int16_t kEndFieldNumber = -1;
constexpr int kFieldNameLength = 33;
constexpr int16_t kMaxKeyLength = 256;

constexpr uint8_t kAscending = 0;
constexpr uint8_t kDescending = 1;

// Eight bytes: the value itself (kind 0), or an address or handle in its first bytes.
struct ValueSlot {
    uint8_t bytes[8] = {};
};
static_assert(sizeof(void*) <= sizeof(ValueSlot));

inline void* slotAddress(const ValueSlot& slot) {
    void* address;
    std::memcpy(&address, slot.bytes, sizeof address);
    return address;
}
inline void setSlotAddress(ValueSlot* slot, const void* address) {
    std::memcpy(slot->bytes, &address, sizeof address);
}
inline ValueSlot addressSlot(const void* address) {
    ValueSlot slot;
    setSlotAddress(&slot, address);
    return slot;
}

struct FieldDef {
    FieldType type = kTypeByte;
    uint32_t dataLength = 0;  // byte strings and user values: bytes packed, set on unpack
    uint32_t capacity = 0;    // bytes the caller's buffer holds (kind 1)
    ReferenceKind referenceKind = kRefInline;
    ValueSlot value;
    uint8_t allocate = 0;  // 1: each unpack obtains a fresh buffer, left to the caller
    char name[kFieldNameLength + 1] = {};
    uint32_t userWord = 0;  // never read here; the table cursor keeps its buffer offset
};

struct SegmentDef {
    int16_t fieldNumber = 0;
    uint8_t order = kAscending;
    int16_t keyLength = 0;  // texts: 0 whole, else at most n; byte strings: exactly n bytes
    FieldType keyType = 0;
    ReferenceKind referenceKind = kRefInline;
    ValueSlot value;
};

struct KeyDef {
    int16_t indexNumber = 0;
    DuplicateType duplicateType = 0;
    GlobalHandle segments = nullptr;
    int16_t segmentCount = 0;
};

struct DataDef {
    GlobalHandle fields = nullptr;
    int16_t fieldCount = 0;
    GlobalHandle keys = nullptr;
    int16_t keyCount = 0;
};

// --- Building and freeing -------------------------------------------------------------------
void initDataDef(DataDef* def);
StatusCode allocFieldDefs(DataDef* def, int16_t n);
StatusCode allocKeyDefs(DataDef* def, int16_t n);
StatusCode allocSegmentDefs(DataDef* def, int16_t i, int16_t n);
// Leaves the DataDef as initDataDef does, so a second free does nothing.
void freeDataDef(DataDef* def);

// --- Fields -----------------------------------------------------------------------------------
// The value is copied only when one is given; the name is cut to 33 characters.
StatusCode setFieldDef(DataDef* def, int16_t i, FieldType type, uint32_t capacity,
                       ReferenceKind kind, const ValueSlot* value, uint8_t allocate,
                       const char* name, uint32_t userWord);

using FieldAttribute = int16_t;
constexpr FieldAttribute kFieldAllocate = 0;    // one byte
constexpr FieldAttribute kFieldLength = 1;      // u32
constexpr FieldAttribute kFieldCapacity = 2;    // u32
constexpr FieldAttribute kFieldName = 3;        // the first word holds the address of a text
constexpr FieldAttribute kFieldValue = 4;       // 8 bytes
constexpr FieldAttribute kFieldUserWord = 5;    // u32
constexpr FieldAttribute kFieldReference = 6;   // one byte
constexpr FieldAttribute kFieldType = 7;        // one byte

// A selector outside 0 to 7 changes or reads nothing and answers 0.
StatusCode setFieldAttr(DataDef* def, int16_t i, FieldAttribute selector, const void* value);
StatusCode getFieldAttr(const DataDef* def, int16_t i, FieldAttribute selector, void* result);

StatusCode setFieldLength(DataDef* def, int16_t i, uint32_t length);
StatusCode setFieldValue(DataDef* def, int16_t i, const ValueSlot& value);
StatusCode getFieldType(const DataDef* def, int16_t i, FieldType* type);
StatusCode getFieldLength(const DataDef* def, int16_t i, uint32_t* length);
StatusCode getFieldCapacity(const DataDef* def, int16_t i, uint32_t* capacity);
// The buffer takes 34 bytes.
StatusCode getFieldName(const DataDef* def, int16_t i, char* name);
StatusCode getFieldUserWord(const DataDef* def, int16_t i, uint32_t* word);

// --- Index entries ----------------------------------------------------------------------------
StatusCode setKeyDef(DataDef* def, int16_t i, int16_t indexNumber, DuplicateType duplicates);

using KeyAttribute = int16_t;
constexpr KeyAttribute kKeyIndexNumber = 0;  // i16
constexpr KeyAttribute kKeyDuplicates = 1;   // one byte
StatusCode getKeyAttr(const DataDef* def, int16_t i, KeyAttribute selector, void* result);
StatusCode getKeyNumber(const DataDef* def, int16_t i, int16_t* indexNumber);

// --- Segments ---------------------------------------------------------------------------------
// Also clears the row's key length.
StatusCode setSegmentDef(DataDef* def, int16_t i, int16_t j, int16_t fieldNumber, uint8_t order);

using SegmentAttribute = int16_t;
constexpr SegmentAttribute kSegmentKeyLength = 0;    // i16
constexpr SegmentAttribute kSegmentFieldNumber = 1;  // i16
constexpr SegmentAttribute kSegmentOrder = 2;        // one byte
constexpr SegmentAttribute kSegmentKeyType = 3;      // one byte
StatusCode setSegmentAttr(DataDef* def, int16_t i, int16_t j, SegmentAttribute selector,
                          const void* value);
StatusCode getSegmentAttr(const DataDef* def, int16_t i, int16_t j, SegmentAttribute selector,
                          void* result);
StatusCode getSegmentField(const DataDef* def, int16_t i, int16_t j, int16_t* fieldNumber);

// Copies type, reference kind and value slot of each segment's field into its row and marks
// the end row, for every index before a record's keys are built. A row naming no field of the
// definition answers -31 and leaves the rows after it as they were.
StatusCode refreshSegmentDefs(DataDef* def);
StatusCode refreshIndexSegments(KeyDef* key, const FieldDef* fields, int16_t fieldCount);
// The same over the key's rows, which the caller holds locked.
StatusCode refreshSegmentRows(KeyDef* key, SegmentDef* rows, const FieldDef* fields,
                              int16_t fieldCount);

}  // namespace tundril
