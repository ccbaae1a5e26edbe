// Packed keys, as stored in key entries and cursors: a big-endian u16 total length, the
// segments (a type byte whose bit 7 marks descending order, then the value in stored form)
// and the terminator 127. Builds keys from segment rows, sizes, compares and parses them.
// Requires: rows end with a row of key type 127; readers get the end of the bytes they may
// touch and never look past it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_order.h"
#include "platform.h"
#include "record_definition.h"
#include "status.h"
#include "stored_value.h"

namespace tundril {

struct EngineContext;
struct RecordFile;

constexpr int kPackedKeyCapacity = 256;  // what every builder of a key entry passes
constexpr int kPackedKeyHeader = 2;
constexpr uint8_t kDescendingBit = 0x80;
constexpr uint8_t kKeyTypeMask = 0x7F;

// Comparison results, in the vocabulary of the searches.
using KeyComparison = int16_t;
constexpr KeyComparison kKeysEqual = 0;
constexpr KeyComparison kSortsAfter = 2;   // A sorts after B
constexpr KeyComparison kSortsBefore = 3;  // A sorts before B

// Total length L, 0 without rows (nothing written), or -48 when a segment does not fit in
// capacity or cannot be packed. A kind-1 row with a null address ends the key there.
// byteOrder 1 converts numbers from machine order; 0 copies them as they stand (rows that
// reach stored bytes). Requires: destination holds capacity + 1 bytes, since the segments may
// end at capacity and the terminator follows them.
int16_t buildPackedKey(uint8_t* destination, const SegmentDef* rows, int capacity,
                       uint8_t byteOrder, const EngineContext* context);

// Writes the row's segment at destination + position; answers its size, or 0 when it does not
// end within capacity or cannot be packed.
int packSegment(uint8_t* destination, const SegmentDef& row, int position, int capacity,
                uint8_t byteOrder, const EngineContext* context);

namespace key_codec_detail {
// Segment sizes, type byte included, of the types whose size the type alone gives: the fixed
// numbers and dates, and the high sentinel; 0 for every other type.
constexpr std::array<uint8_t, 128> fixedSegmentSizes() {
    std::array<uint8_t, 128> sizes{};
    for (int type = 0; type < 128; ++type) {
        const int32_t width = fixedValueSize(static_cast<FieldType>(type));
        if (width != 0) sizes[static_cast<size_t>(type)] = static_cast<uint8_t>(width + 1);
    }
    sizes[kTypeHighSentinel] = 1;
    return sizes;
}
inline constexpr std::array<uint8_t, 128> kFixedSegmentSizes = fixedSegmentSizes();

}  // namespace key_codec_detail

// Size of a segment of a type sized without a call (numbers, dates, the high sentinel, counted
// texts and byte strings), type byte included: 0 when it would end beyond room bytes (room >=
// 1), -1 for every other type.
inline int quickSegmentSize(const uint8_t* segment, ptrdiff_t room) {
    const FieldType type = segment[0] & kKeyTypeMask;
    const int fixed = key_codec_detail::kFixedSegmentSizes[type];
    if (fixed != 0) return fixed <= room ? fixed : 0;
    if (type == kTypeCountedText || type == kTypeShortBytes) {
        if (room < 2) return 0;
        const int size = segment[1] + 2;  // type, length byte, characters
        return size <= room ? size : 0;
    }
    return -1;
}

// Size of the segment at its type byte, type byte included; 0 for an unknown type or a
// segment that would end beyond limit. Inline: node checks and comparisons size every segment.
inline int packedSegmentSize(const uint8_t* segment, const uint8_t* limit,
                             const EngineContext* context) {
    if (!segment || segment >= limit) return 0;
    const int quick = quickSegmentSize(segment, limit - segment);
    if (quick >= 0) return quick;
    const FieldType type = segment[0] & kKeyTypeMask;
    if (type < kTypeByte || type > kTypeUser) return 0;
    const int32_t size = fieldValueSize(segment + 1, limit, type, context);
    return size == 0 ? 0 : size + 1;
}

// A and B point at their type bytes, with the ends of the bytes they may read; types A and B
// are those bytes without bit 7. Answers 0, 2 or 3, or -48 when a segment runs past its end.
KeyComparison compareSegment(const uint8_t* a, const uint8_t* aLimit, FieldType typeA,
                             const uint8_t* b, const uint8_t* bLimit, FieldType typeB,
                             uint8_t byteOrderA, uint8_t byteOrderB, const EngineContext* context);

// compareSegment with the types read from the type bytes; on 0 also each segment's size, type
// byte included, as packedSegmentSize gives it. Requires a < aLimit and b < bLimit.
KeyComparison compareSegmentSizedGeneral(const uint8_t* a, const uint8_t* aLimit, const uint8_t* b,
                                         const uint8_t* bLimit, uint8_t byteOrderA,
                                         uint8_t byteOrderB, const EngineContext* context,
                                         int* sizeA, int* sizeB);

namespace key_codec_detail {
// Integers as keys store them (both flags set), read big-endian, the sign bit turned for the
// signed types so that they order as unsigned numbers: -1, 0 or 1.
inline int compareStoredIntegers(FieldType type, const uint8_t* a, const uint8_t* b) {
    uint32_t x = 0;
    uint32_t y = 0;
    switch (type) {
        case kTypeByte:
            x = a[0];
            y = b[0];
            break;
        case kTypeShort:
        case kTypeUShort:
            x = getUShort(a, 1);
            y = getUShort(b, 1);
            if (type == kTypeShort) {
                x ^= 0x8000u;
                y ^= 0x8000u;
            }
            break;
        default:
            x = getULong(a, 1);
            y = getULong(b, 1);
            if (type == kTypeLong) {
                x ^= 0x80000000u;
                y ^= 0x80000000u;
            }
            break;
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}
}  // namespace key_codec_detail

// The same, inline: segments of one integer type and direction, both stored big-endian (the
// most common ones in keys), are compared here without the general dispatch.
inline KeyComparison compareSegmentSized(const uint8_t* a, const uint8_t* aLimit, const uint8_t* b,
                                         const uint8_t* bLimit, uint8_t byteOrderA,
                                         uint8_t byteOrderB, const EngineContext* context,
                                         int* sizeA, int* sizeB) {
    const FieldType type = a[0] & kKeyTypeMask;
    if (a[0] == b[0] && type >= kTypeByte && type <= kTypeULong && byteOrderA && byteOrderB) {
        const int width = fixedValueSize(type);
        if (width >= aLimit - a || width >= bLimit - b) return passError(kKeyBufferOverflow);
        const int c = key_codec_detail::compareStoredIntegers(type, a + 1, b + 1);
        if (c == 0) {
            *sizeA = width + 1;
            *sizeB = width + 1;
            return kKeysEqual;
        }
        return (c < 0) != ((a[0] & kDescendingBit) != 0) ? kSortsBefore : kSortsAfter;
    }
    return compareSegmentSizedGeneral(a, aLimit, b, bLimit, byteOrderA, byteOrderB, context, sizeA,
                                      sizeB);
}

KeyComparison compareSegmentTypes(FieldType typeA, FieldType typeB);

// Total length read from a packed key's first two bytes: 0 when those bytes, or the length they
// give, do not lie within limit, or when it is below the three bytes of an empty key.
int packedKeyLength(const uint8_t* key, const uint8_t* limit);

// segments: the key's bytes behind its length; length: their count (L - 2). rows must hold
// maxRows + 1 rows. Answers 0, -33 when the bytes end before the terminator, -31 for a type
// that cannot be decoded. Field numbers of the rows are left as they were.
StatusCode parsePackedKey(SegmentDef* rows, int maxRows, const uint8_t* segments, int length,
                          uint8_t decode, const EngineContext* context);

// The current key of the index's cursor as rows, parsed from the file's key scratch area.
// Passes on the cursor's failure codes.
StatusCode currentKeyRows(RecordFile* file, int16_t index, SegmentDef* rows, int maxRows,
                          uint8_t decode, const EngineContext* context);

// Copies the rows up to the source's end row, at most maxRows of them, and marks the next
// destination row as the end; the destination holds maxRows + 1 rows.
void copySegmentRows(SegmentDef* destination, const SegmentDef* source, int maxRows);

}  // namespace tundril
