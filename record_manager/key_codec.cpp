/*
 * Turns key rows into one byte string and back, and orders two such strings segment by segment.
 * Building runs from buildPackedKey through packSegment to a packer for the value's type; room is
 * tested before anything is written, and the count of bytes used comes back, so 0 travels up as
 * failure. Comparing settles type and direction first, then measures both segments, and only then
 * reads their values. Parsing walks the same layout forward, one type byte and one value at a
 * time. Nothing is kept between calls: the user type's functions come from the context and are
 * reached here only after its installed flag was tested.
 */
#include "key_codec.h"

#include <algorithm>
#include <cmath>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "referenced_value.h"
#include "stored_value.h"

namespace tundril {

namespace {

// Relies on the value types being numbered without a break from kTypeByte to kTypeUser. The
// terminator is no value type, so callers deal with it before or apart from this test.
bool isValueType(FieldType type) { return type >= kTypeByte && type <= kTypeUser; }

bool userTypeInstalled(const EngineContext* context) {
    return context && context->userKeyType.installed;
}

// The size is 64 bits wide so that a large length cannot wrap and seem to fit. Ending exactly at
// capacity is allowed: with capacity 256 and position 250, 6 bytes fit and 7 do not.
bool fits(int position, int64_t size, int capacity) { return position + size <= capacity; }

// The value of a fixed-width row in stored form: numbers converted when byteOrder is 1; a
// date from machine order only then, its bytes taken unchanged when they are stored already.
void packFixed(uint8_t* out, FieldType type, const uint8_t* value, uint8_t byteOrder) {
    switch (type) {
        case kTypeByte: out[0] = value[0]; break;
        case kTypeShort:
        case kTypeUShort: copyShort(out, value, byteOrder); break;
        case kTypeLong:
        case kTypeULong: copyLong(out, value, byteOrder); break;
        case kTypeFloat: copyFloat(out, value, byteOrder); break;
        case kTypeDouble: copyDouble(out, value, byteOrder); break;
        case kTypeRaw8: copyRaw8(out, value); break;
        case kTypeDate:
            // Both branches must leave day, month and then a big-endian year, because
            // compareValues reads the year that way without asking for a byte order.
            if (byteOrder) {
                DateValue date;
                date.day = value[0];
                date.month = value[1];
                date.year = getShort(value + 2, 0);
                putDate(out, date);
            } else {
                std::memcpy(out, value, 4);
            }
            break;
        default: break;
    }
}

// With a row length n the room asked for is the full n + 2, although a shorter text takes less: n
// = 10 and "abc" need 12 free bytes but use 5 (type, three characters, zero). With n = 0 the
// text's own length counts for both. The two extra bytes are the type byte, which packSegment
// writes, and the closing zero, which the comparison needs to find the end.
int packText(uint8_t* segment, const uint8_t* text, int n, int position, int capacity) {
    const int length = textLength(reinterpret_cast<const char*>(text));
    if (!fits(position, int64_t{n != 0 ? n : length} + 2, capacity)) return 0;
    const int copied = n != 0 ? std::min(length, n) : length;
    std::memcpy(segment + 1, text, static_cast<size_t>(copied));
    segment[1 + copied] = 0;
    return copied + 2;
}

// Room is reserved as in packText, but a length byte stands before the characters in place of a
// zero behind them. A value longer than n is cut and the stored length byte lowered to match, so a
// reader steps over just the bytes that were copied.
int packCountedText(uint8_t* segment, const uint8_t* value, int n, int position, int capacity) {
    int length = value[0];
    if (!fits(position, int64_t{n != 0 ? n : length} + 2, capacity)) return 0;
    if (n != 0) length = std::min(length, n);
    segment[1] = static_cast<uint8_t>(length);
    std::memcpy(segment + 2, value + 1, static_cast<size_t>(length));
    return length + 2;
}

// Floats order totally: NaN equals NaN and lies below every number.
template <typename T>
int compareFloating(T a, T b) {
    // NaN must be handled before the ordinary comparison: both < and > are false for it, so it
    // would otherwise count as equal to every number and the key order would no longer be
    // consistent.
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares instead of subtracting, since the difference of two 32-bit values can overflow and turn
// the sign.
template <typename T>
int compareNumbers(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The shared length decides first, and the shorter string lies below when it is a prefix of the
// longer: 2 bytes "ab" against 3 bytes "abc" agree over 2 bytes, then 2 < 3 answers -1.
int compareByteStrings(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    const int c = compareBytes(a, b, std::min(aLength, bLength));
    if (c != 0) return c;
    return compareNumbers(aLength, bLength);
}

// Negative, 0 or positive as A's value lies below, at or above B's. Both segments are known
// to lie within their bytes.
int compareValues(FieldType type, const uint8_t* a, const uint8_t* b, uint8_t swapA,
                  uint8_t swapB, const EngineContext* context) {
    switch (type) {
        case kTypeByte: return compareNumbers(a[0], b[0]);
        case kTypeShort: return compareNumbers(getShort(a, swapA), getShort(b, swapB));
        case kTypeUShort: return compareNumbers(getUShort(a, swapA), getUShort(b, swapB));
        case kTypeLong: return compareNumbers(getLong(a, swapA), getLong(b, swapB));
        case kTypeULong: return compareNumbers(getULong(a, swapA), getULong(b, swapB));
        case kTypeFloat: return compareFloating(getFloat(a, swapA), getFloat(b, swapB));
        case kTypeDouble: return compareFloating(getDouble(a, swapA), getDouble(b, swapB));
        // Read without conversion on both sides, as packFixed copies these eight bytes unchanged;
        // the swap flags do not apply.
        case kTypeRaw8: return compareFloating(getDouble(a, 0), getDouble(b, 0));
        case kTypeText:
            return compareText(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
        case kTypeTextNoCase:
            return compareTextNoCase(reinterpret_cast<const char*>(a),
                                     reinterpret_cast<const char*>(b));
        case kTypeCountedText: return compareCounted(a, b);
        case kTypeShortBytes: return compareByteStrings(a + 1, a[0], b + 1, b[0]);
        // The four length bytes are big-endian whatever byteOrder the key was built with, so the
        // swap flags are not used here either.
        case kTypeMedia: return compareByteStrings(a + 4, getULong(a, 1), b + 4, getULong(b, 1));
        case kTypeDate: {
            // The year is big-endian in every key, whichever way the key was built.
            if (int c = compareNumbers(getShort(a + 2, 1), getShort(b + 2, 1))) return c;
            // Stored as day, month, year but weighed from the year down, so the bytes cannot be
            // compared from left to right: 31 January lies below 1 February of the same year
            // because month 1 < 2 decides before the days are seen.
            if (int c = compareNumbers(a[1], b[1])) return c;
            return compareNumbers(a[0], b[0]);
        }
        case kTypeUser: return context->userKeyType.compareValues(a, b);
        default: return -1;
    }
}

}  // namespace

// The length is known only at the end, so the first two bytes are skipped and filled last. One
// ascending kTypeShort row takes 3 bytes from position 2, the terminator goes to 5 and the total
// is 6. On failure the length bytes are untouched, but segments packed before the failing row
// already stand in destination, which then holds no usable key.
int16_t buildPackedKey(uint8_t* destination, const SegmentDef* rows, int capacity,
                       uint8_t byteOrder, const EngineContext* context) {
    if (!rows) return 0;
    if (capacity < kPackedKeyHeader) return passError(kKeyBufferOverflow);
    int position = kPackedKeyHeader;
    // Each segment takes at least one byte within the capacity, which bounds the walk.
    for (const SegmentDef* row = rows; row->keyType != kTypeEnd; ++row) {
        // Tested before packSegment, which fails on a value without bytes and would fail the whole
        // key. Stopping here instead gives a key of the leading rows; if the first row has the
        // null address, the result is the empty key of length 3.
        if (row->referenceKind == kRefPointer && !slotAddress(row->value)) break;
        const int size = packSegment(destination, *row, position, capacity, byteOrder, context);
        if (size == 0) return passError(kKeyBufferOverflow);
        position += size;
    }
    destination[position++] = kTypeEnd;
    putUShort(destination, static_cast<uint16_t>(position), 1);
    return static_cast<int16_t>(position);
}

// An answer of 0 means that nothing was written at the segment, since each refusal comes before
// the first store. The size includes the type byte and is what the caller must add to its
// position.
int packSegment(uint8_t* destination, const SegmentDef& row, int position, int capacity,
                uint8_t byteOrder, const EngineContext* context) {
    const FieldType type = row.keyType;
    uint8_t* segment = destination + position;
    const uint8_t typeByte = type | (row.order == kDescending ? kDescendingBit : 0);
    // The sentinel is a type byte alone, so it is finished before the checks on key length and
    // value, which would refuse it.
    if (type == kTypeHighSentinel) {
        if (!fits(position, 1, capacity)) return 0;
        segment[0] = typeByte;
        return 1;
    }
    if (!isValueType(type) || row.keyLength < 0) return 0;
    // Types without an inline form cannot have their value inside the row itself, so such a row is
    // refused before its value is used as one.
    if (!hasInlineForm(type) && row.referenceKind == kRefInline) return 0;
    if (type == kTypeUser && !userTypeInstalled(context)) return 0;
    ReferencedBytes value(row.referenceKind, row.value);
    if (!value.bytes()) return 0;
    const int n = row.keyLength;

    int size = 0;
    switch (type) {
        case kTypeText:
        case kTypeTextNoCase: size = packText(segment, value.bytes(), n, position, capacity); break;
        case kTypeCountedText:
            size = packCountedText(segment, value.bytes(), n, position, capacity);
            break;
        case kTypeShortBytes:
            // Its length is one byte.
            if (n > 255 || !fits(position, n + 2, capacity)) return 0;
            segment[1] = static_cast<uint8_t>(n);
            std::memcpy(segment + 2, value.bytes(), static_cast<size_t>(n));
            size = n + 2;
            break;
        case kTypeMedia:
            if (!fits(position, n + 5, capacity)) return 0;
            putULong(segment + 1, static_cast<uint32_t>(n), 1);
            std::memcpy(segment + 5, value.bytes(), static_cast<size_t>(n));
            size = n + 5;
            break;
        case kTypeUser: {
            // The installed type states its size first, and the room is tested with it, because
            // copyValue gets no limit. A negative size counts as failure, and the sum is formed in
            // 64 bits so that adding the type byte cannot overflow.
            const int32_t valueSize = context->userKeyType.valueSize(value.bytes());
            if (valueSize < 0 || !fits(position, int64_t{valueSize} + 1, capacity)) return 0;
            context->userKeyType.copyValue(segment + 1, value.bytes());
            size = valueSize + 1;
            break;
        }
        default: {
            const int width = fixedValueSize(type);
            if (!fits(position, width + 1, capacity)) return 0;
            packFixed(segment + 1, type, value.bytes(), byteOrder);
            size = width + 1;
            break;
        }
    }
    // The packers for text fill only what lies behind the type byte and may answer 0, so the type
    // byte is set once, after success is known.
    if (size != 0) segment[0] = typeByte;
    return size;
}

// Different types order by their type number, the lower one first, without regard to values or
// direction.
KeyComparison compareSegmentTypes(FieldType typeA, FieldType typeB) {
    if (typeA == typeB) return kKeysEqual;
    return typeB > typeA ? kSortsBefore : kSortsAfter;
}

namespace {

// Every segment pair takes this way but pairs of one integer type and direction, both stored
// big-endian: the sizes are found once, for the bound and for the caller.
KeyComparison compareSegmentGeneral(const uint8_t* a, const uint8_t* aLimit, FieldType typeA,
                                    const uint8_t* b, const uint8_t* bLimit, FieldType typeB,
                                    uint8_t byteOrderA, uint8_t byteOrderB,
                                    const EngineContext* context, int* sizeA, int* sizeB) {
    if (!a || !b || a >= aLimit || b >= bLimit) return passError(kKeyBufferOverflow);
    // Decided before the direction bits and the sizes, so for unequal types neither value is
    // measured and sizeA and sizeB stay as the caller set them.
    if (typeA != typeB) return compareSegmentTypes(typeA, typeB);
    const bool descendingA = (a[0] & kDescendingBit) != 0;
    const bool descendingB = (b[0] & kDescendingBit) != 0;
    // For the same type with different directions the ascending segment sorts first, whatever the
    // values.
    if (descendingA != descendingB) return descendingA ? kSortsAfter : kSortsBefore;
    // Two segments of an equal type without a value, such as two terminators, answer kSortsBefore
    // and not kKeysEqual, so a caller that walks a key must recognise its end itself.
    if (!isValueType(typeA)) return kSortsBefore;
    if (typeA == kTypeUser && !userTypeInstalled(context)) return kSortsBefore;
    *sizeA = packedSegmentSize(a, aLimit, context);
    if (*sizeA == 0) return passError(kKeyBufferOverflow);
    *sizeB = packedSegmentSize(b, bLimit, context);
    if (*sizeB == 0) return passError(kKeyBufferOverflow);

    // compareValues receives no limits, so both segments had to be measured against theirs first;
    // a length or text end running past the bytes would otherwise be followed.
    const int c = compareValues(typeA, a + 1, b + 1, byteOrderA, byteOrderB, context);
    if (c == 0) return kKeysEqual;
    const bool below = c < 0;
    // A descending segment turns the result round. Values 3 and 5 give c < 0: ascending, true !=
    // false answers kSortsBefore; descending, true != true is false and answers kSortsAfter.
    return below != descendingA ? kSortsBefore : kSortsAfter;
}

}  // namespace

KeyComparison compareSegment(const uint8_t* a, const uint8_t* aLimit, FieldType typeA,
                             const uint8_t* b, const uint8_t* bLimit, FieldType typeB,
                             uint8_t byteOrderA, uint8_t byteOrderB,
                             const EngineContext* context) {
    // The sizes are needed by the shared routine but not by this caller, so they are dropped.
    int sizeA = 0;
    int sizeB = 0;
    return compareSegmentGeneral(a, aLimit, typeA, b, bLimit, typeB, byteOrderA, byteOrderB,
                                 context, &sizeA, &sizeB);
}

KeyComparison compareSegmentSizedGeneral(const uint8_t* a, const uint8_t* aLimit,
                                         const uint8_t* b, const uint8_t* bLimit,
                                         uint8_t byteOrderA, uint8_t byteOrderB,
                                         const EngineContext* context, int* sizeA, int* sizeB) {
    // The mask removes the direction bit, or a descending segment would be taken for another type.
    // Both first bytes are read here, ahead of the bound test in the general routine, hence the
    // demand that each segment starts before its limit.
    return compareSegmentGeneral(a, aLimit, a[0] & kKeyTypeMask, b, bLimit, b[0] & kKeyTypeMask,
                                 byteOrderA, byteOrderB, context, sizeA, sizeB);
}

// The stored length is checked against the readable bytes before anyone uses it: a key that claims
// 7 bytes where 6 can be read answers 0. The test for two readable bytes must come first, as the
// length itself is read from them.
int packedKeyLength(const uint8_t* key, const uint8_t* limit) {
    if (!key || limit - key < kPackedKeyHeader) return 0;
    const int length = getUShort(key, 1);
    if (length < kPackedKeyHeader + 1 || length > limit - key) return 0;
    return length;
}

// On failure no end row is written, so the rows must not be walked after an answer other than kOk.
StatusCode parsePackedKey(SegmentDef* rows, int maxRows, const uint8_t* segments, int length,
                          uint8_t decode, const EngineContext* context) {
    if (length < 0) return passError(kBufferOverflow);
    const uint8_t* limit = segments + length;
    int offset = 0;
    int i = 0;
    for (; i < maxRows; ++i) {
        // Repeated for each segment, because a value may end exactly at the last byte with no
        // terminator behind it; without the test the next type byte would be read past the end.
        if (offset >= length) return passError(kBufferOverflow);
        const FieldType type = segments[offset] & kKeyTypeMask;
        rows[i].keyType = type;
        if (type == kTypeEnd) break;
        if (!isValueType(type) || (type == kTypeUser && !userTypeInstalled(context)))
            return passError(kInvalidKeyType);
        rows[i].order = (segments[offset] & kDescendingBit) ? kDescending : kAscending;
        rows[i].keyLength = 0;
        ++offset;
        uint32_t valueLength = 0;
        const int32_t size =
            decodeStoredValue(type, &rows[i].value, &rows[i].referenceKind, decode, &valueLength,
                              segments + offset, limit, context);
        if (size == 0) return passError(kBufferOverflow);
        // Only the value's size is added, as offset already moved past the type byte.
        offset += size;
    }
    // Reached with i at the terminator's row or at maxRows, which is why the caller needs one row
    // more than maxRows.
    rows[i].keyType = kTypeEnd;
    return kOk;
}

void copySegmentRows(SegmentDef* destination, const SegmentDef* source, int maxRows) {
    int k = 0;
    // The count is tested before the source row is read, so a source of exactly maxRows rows
    // without an end row is not read beyond its last one. With maxRows 0 only the end row is
    // written.
    for (; k < maxRows && source[k].keyType != kTypeEnd; ++k) destination[k] = source[k];
    destination[k].keyType = kTypeEnd;
}

}  // namespace tundril
