#include "stored_value.h"

#include <cstdint>
#include <limits>

#include "byte_order.h"
#include "engine_context_layout.h"

namespace tundril {

int32_t sizedValueSize(const uint8_t* source, const uint8_t* limit, FieldType type,
                       const EngineContext* context) {
    if (!source || source >= limit) return 0;
    const ptrdiff_t room = limit - source;
    int64_t size = 0;
    switch (type) {
        case kTypeCountedText:
        case kTypeShortBytes: size = int64_t{source[0]} + 1; break;
        case kTypeMedia:
            // The length field itself takes four bytes, so it is read only when all four lie
            // before limit.
            if (room < 4) return 0;
            size = int64_t{getULong(source, 1)} + 4;
            break;
        case kTypeUser:
            if (!context || !context->userKeyType.installed) return 0;
            size = context->userKeyType.valueSize(source);
            if (size <= 0) return 0;
            break;
        default: return 0;
    }
    // The sum is kept in 64 bits so that a stored length of 4294967295 gives 4294967299 and is
    // refused here, rather than wrapping to 3.
    if (size > room || size > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(size);
}

int32_t decodeStoredValue(FieldType type, ValueSlot* slot, ReferenceKind* kind, uint8_t decode,
                          uint32_t* length, const uint8_t* source, const uint8_t* limit,
                          const EngineContext* context) {
    const int32_t size = fieldValueSize(source, limit, type, context);
    if (size == 0) return 0;
    // Stored numbers are big-endian whatever the context's flags say.
    if (decode && hasInlineForm(type)) {
        ValueSlot value;
        // Dates and type 8 are picked by type before the size tests: a date is also 4 bytes wide,
        // and copyLong would reorder it as one number.
        if (type == kTypeDate) {
            DateValue date;
            getDate(&date, source);
            value.bytes[0] = date.day;
            value.bytes[1] = date.month;
            putShort(value.bytes + 2, date.year, 0);
        } else if (type == kTypeByte) {
            value.bytes[0] = source[0];
        } else if (type == kTypeRaw8) {
            copyRaw8(value.bytes, source);
        } else if (size == 2) {
            copyShort(value.bytes, source, 1);
        } else if (size == 4) {
            copyLong(value.bytes, source, 1);
        } else {
            copyDouble(value.bytes, source, 1);
        }
        *slot = value;
        *kind = kRefInline;
        return size;
    }
    const uint8_t* address = source;
    // Stored bytes 3, a, b, c give the address of a, length 3 and an answer of 4. A counted text
    // keeps its count byte in front and leaves length unset.
    if (type == kTypeShortBytes) {
        address = source + 1;
        *length = source[0];
    } else if (type == kTypeMedia) {
        address = source + 4;
        *length = getULong(source, 1);
    }
    *slot = addressSlot(address);
    *kind = kRefPointer;
    return size;
}

}  // namespace tundril
