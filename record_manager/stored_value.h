// The stored form of one value, as it stands in a record image and, behind its type byte, in
// a packed key: its size read from its own bytes, and its decoding into a value slot.
// Numbers and the date's year are stored big-endian; type 8 is never reordered.
// Every reader takes the end of the stored bytes and answers 0 rather than read past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "record_definition.h"

namespace tundril {

struct EngineContext;

// Bytes of a number or date (types 1 to 8 and 14), stored or in memory; 0 for other types.
constexpr int32_t fixedValueSize(FieldType type) {
    switch (type) {
        case kTypeByte: return 1;
        case kTypeShort:
        case kTypeUShort: return 2;
        case kTypeLong:
        case kTypeULong:
        case kTypeFloat:
        case kTypeDate: return 4;
        case kTypeDouble:
        case kTypeRaw8: return 8;
        default: return 0;
    }
}

// fieldValueSize for the types that carry their own length (11, 12, 13 and 15) and for types
// outside 1 to 15.
int32_t sizedValueSize(const uint8_t* source, const uint8_t* limit, FieldType type,
                       const EngineContext* context);

// Bytes that the stored value at source takes; 0 for a type outside 1 to 15, type 15 without
// installed user-type operations, or a value that would end beyond limit. Inline because every
// key segment of every node check is measured here.
inline int32_t fieldValueSize(const uint8_t* source, const uint8_t* limit, FieldType type,
                              const EngineContext* context) {
    if (!source || source >= limit) return 0;
    const ptrdiff_t room = limit - source;
    if (type == kTypeText || type == kTypeTextNoCase) {
        const void* end = std::memchr(source, 0, static_cast<size_t>(room));
        if (!end) return 0;
        const ptrdiff_t size = static_cast<const uint8_t*>(end) - source + 1;
        return size > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(size);
    }
    const int32_t width = fixedValueSize(type);
    if (width != 0) return width <= room ? width : 0;
    return sizedValueSize(source, limit, type, context);
}

// decode 0: the slot receives the value's address inside the stored bytes (kind 1; types 12
// and 13 the bytes behind the length, reported through length). Not 0: numbers and dates are
// converted from big-endian into the slot (kind 0); other types still receive an address.
// Answers the bytes the stored value takes, or 0 as fieldValueSize does.
int32_t decodeStoredValue(FieldType type, ValueSlot* slot, ReferenceKind* kind, uint8_t decode,
                          uint32_t* length, const uint8_t* source, const uint8_t* limit,
                          const EngineContext* context);

}  // namespace tundril
