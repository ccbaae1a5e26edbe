#include "reference_key_compare.h"

#include <algorithm>
#include <cmath>

#include "btree.h"
#include "byte_order.h"
#include "key_codec.h"
#include "key_entry.h"
#include "platform.h"
#include "stored_value.h"

namespace quor_test {

using namespace tundril;

namespace {

constexpr uint32_t kLowestRecord = 0xFFFFFFFFu;

uint16_t referenceCompareRecordNumbers(uint32_t entrys, uint32_t searchs) {
    if (entrys == searchs) return kCompareEqual;
    if (entrys == kLowestRecord) return kCompareLess;
    if (searchs == kLowestRecord) return kCompareGreater;
    return static_cast<int32_t>(entrys) < static_cast<int32_t>(searchs) ? kCompareLess
                                                                        : kCompareGreater;
}

bool isValueType(FieldType type) {
    return type >= kTypeByte && type <= kTypeUser;
}

bool userTypeInstalled(const EngineContext* context) {
    return context && context->userKeyType.installed;
}

int segmentSize(const uint8_t* segment, const uint8_t* limit, const EngineContext* context) {
    if (!segment || segment >= limit) return 0;
    const FieldType type = segment[0] & kKeyTypeMask;
    if (type == kTypeHighSentinel) return 1;
    if (type < kTypeByte || type > kTypeUser) return 0;
    const int32_t size = fieldValueSize(segment + 1, limit, type, context);
    return size == 0 ? 0 : size + 1;
}

template <typename T>
int compareFloating(T a, T b) {
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

template <typename T>
int compareNumbers(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareByteStrings(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    const int c = compareBytes(a, b, std::min(aLength, bLength));
    if (c != 0) return c;
    return compareNumbers(aLength, bLength);
}

int compareValues(FieldType type, const uint8_t* a, const uint8_t* b, uint8_t swapA, uint8_t swapB,
                  const EngineContext* context) {
    switch (type) {
        case kTypeByte:
            return compareNumbers(a[0], b[0]);
        case kTypeShort:
            return compareNumbers(getShort(a, swapA), getShort(b, swapB));
        case kTypeUShort:
            return compareNumbers(getUShort(a, swapA), getUShort(b, swapB));
        case kTypeLong:
            return compareNumbers(getLong(a, swapA), getLong(b, swapB));
        case kTypeULong:
            return compareNumbers(getULong(a, swapA), getULong(b, swapB));
        case kTypeFloat:
            return compareFloating(getFloat(a, swapA), getFloat(b, swapB));
        case kTypeDouble:
            return compareFloating(getDouble(a, swapA), getDouble(b, swapB));
        case kTypeRaw8:
            return compareFloating(getDouble(a, 0), getDouble(b, 0));
        case kTypeText:
            return compareText(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
        case kTypeTextNoCase:
            return compareTextNoCase(reinterpret_cast<const char*>(a),
                                     reinterpret_cast<const char*>(b));
        case kTypeCountedText:
            return compareCounted(a, b);
        case kTypeShortBytes:
            return compareByteStrings(a + 1, a[0], b + 1, b[0]);
        case kTypeMedia:
            return compareByteStrings(a + 4, getULong(a, 1), b + 4, getULong(b, 1));
        case kTypeDate: {
            if (int c = compareNumbers(getShort(a + 2, 1), getShort(b + 2, 1))) return c;
            if (int c = compareNumbers(a[1], b[1])) return c;
            return compareNumbers(a[0], b[0]);
        }
        case kTypeUser:
            return context->userKeyType.compareValues(a, b);
        default:
            return -1;
    }
}

int16_t compareSegmentTypes(FieldType typeA, FieldType typeB) {
    if (typeA == typeB) return kKeysEqual;
    return typeB > typeA ? kSortsBefore : kSortsAfter;
}

}  // namespace

int16_t referenceCompareSegment(const uint8_t* a, const uint8_t* aLimit, FieldType typeA,
                                const uint8_t* b, const uint8_t* bLimit, FieldType typeB,
                                uint8_t byteOrderA, uint8_t byteOrderB,
                                const EngineContext* context) {
    if (!a || !b || a >= aLimit || b >= bLimit) return kKeyBufferOverflow;
    if (typeA != typeB) return compareSegmentTypes(typeA, typeB);
    const bool descendingA = (a[0] & kDescendingBit) != 0;
    const bool descendingB = (b[0] & kDescendingBit) != 0;
    if (descendingA != descendingB) return descendingA ? kSortsAfter : kSortsBefore;
    if (!isValueType(typeA)) return kSortsBefore;
    if (typeA == kTypeUser && !userTypeInstalled(context)) return kSortsBefore;
    if (segmentSize(a, aLimit, context) == 0 || segmentSize(b, bLimit, context) == 0)
        return kKeyBufferOverflow;

    const int c = compareValues(typeA, a + 1, b + 1, byteOrderA, byteOrderB, context);
    if (c == 0) return kKeysEqual;
    const bool below = c < 0;
    return below != descendingA ? kSortsBefore : kSortsAfter;
}

uint16_t referenceCompareEntryKey(const uint8_t* entry, const uint8_t* search, uint16_t* tie,
                                  EngineContext* context) {
    *tie = kCompareEqual;
    if (entry[0] == 0 || search[0] == 0) {
        if (entry[0] == search[0]) return kCompareEqual;
        return entry[0] == 0 ? kCompareLess : kCompareGreater;
    }
    const int32_t entryKey = entryKeyLength(entry);
    const int32_t searchKey = entryKeyLength(search);
    if (entryKey == 0 && searchKey > 0) return kCompareLess;
    if (entryKey > 0 && searchKey == 0) return kCompareGreater;
    if (entryKey > 0) {
        const uint8_t* a = entry + kEntryHeaderBytes + kPackedKeyHeader;
        const uint8_t* aEnd = entry + kEntryHeaderBytes + entryKey;
        const uint8_t* b = search + kEntryHeaderBytes + kPackedKeyHeader;
        const uint8_t* bEnd = search + kEntryHeaderBytes + searchKey;
        while (a < aEnd && b < bEnd) {
            const FieldType typeA = *a & kKeyTypeMask;
            const FieldType typeB = *b & kKeyTypeMask;
            if (typeA == kTypeEnd || typeB == kTypeEnd) {
                if (typeA != typeB) return typeA == kTypeEnd ? kCompareLess : kCompareGreater;
                break;
            }
            const int16_t result =
                referenceCompareSegment(a, aEnd, typeA, b, bEnd, typeB, context->swapCompareFirst,
                                        context->swapCompareSecond, context);
            if (result < 0) return kCompareLess;
            if (result != kKeysEqual) return static_cast<uint16_t>(result);
            const int sizeA = segmentSize(a, aEnd, context);
            const int sizeB = segmentSize(b, bEnd, context);
            if (sizeA <= 0 || sizeB <= 0) return kCompareLess;
            a += sizeA;
            b += sizeB;
        }
    }
    *tie = referenceCompareRecordNumbers(entryRecordNumber(entry), entryRecordNumber(search));
    return kCompareEqual;
}

}  // namespace quor_test
