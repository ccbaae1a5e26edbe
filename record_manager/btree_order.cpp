// The order of an index: by key, segment by segment, then by record number.
#include "btree.h"
#include "byte_order.h"
#include "engine_context_layout.h"
#include "key_codec.h"
#include "key_entry.h"

namespace tundril {

namespace {
// As a signed number this is -1, so plain signed order would put it above 0x80000000;
// compareRecordNumbers therefore tests for it by itself.
constexpr uint32_t kLowestRecord = 0xFFFFFFFFu;
}

// The result speaks of the first argument: 5 against 9 gives kCompareLess. Apart from the lowest
// record number the order is signed, so 0x80000000 sorts before 0.
uint16_t compareRecordNumbers(uint32_t entrys, uint32_t searchs) {
    if (entrys == searchs) return kCompareEqual;
    if (entrys == kLowestRecord) return kCompareLess;
    if (searchs == kLowestRecord) return kCompareGreater;
    return static_cast<int32_t>(entrys) < static_cast<int32_t>(searchs) ? kCompareLess
                                                                        : kCompareGreater;
}

// Returns the order of the keys alone. The order of the record numbers goes to tie, which has a
// meaning only when the result is kCompareEqual, so a caller that needs the full order must look
// at both.
uint16_t compareEntryKey(const uint8_t* entry, const uint8_t* search, uint16_t* tie,
                         EngineContext* context) {
    *tie = kCompareEqual;
    if (entry[0] == 0 || search[0] == 0) {
        if (entry[0] == search[0]) return kCompareEqual;
        return entry[0] == 0 ? kCompareLess : kCompareGreater;
    }
    const int32_t entryKey = entryKeyLength(entry);
    const int32_t searchKey = entryKeyLength(search);
    // An entry without a key sorts before one with a key; two without keys are told apart by
    // record number.
    if (entryKey == 0 && searchKey > 0) return kCompareLess;
    if (entryKey > 0 && searchKey == 0) return kCompareGreater;
    if (entryKey > 0) {
        const uint8_t* a = entry + kEntryHeaderBytes + kPackedKeyHeader;
        const uint8_t* aEnd = entry + kEntryHeaderBytes + entryKey;
        const uint8_t* b = search + kEntryHeaderBytes + kPackedKeyHeader;
        const uint8_t* bEnd = search + kEntryHeaderBytes + searchKey;
        const uint8_t swapA = context->swapCompareFirst;
        const uint8_t swapB = context->swapCompareSecond;
        while (a < aEnd && b < bEnd) {
            const FieldType typeA = *a & kKeyTypeMask;
            const FieldType typeB = *b & kKeyTypeMask;
            if (typeA == kTypeEnd || typeB == kTypeEnd) {
                // The key that ends first sorts first: one segment against the same segment plus
                // another gives kCompareLess in the second round.
                if (typeA != typeB) return typeA == kTypeEnd ? kCompareLess : kCompareGreater;
                break;
            }
            int sizeA = 0;
            int sizeB = 0;
            const KeyComparison result =
                compareSegmentSized(a, aEnd, b, bEnd, swapA, swapB, context, &sizeA, &sizeB);
            // Keys of node entries were checked when their node was read, and search keys
            // were built here, so a segment that runs past its key cannot occur.
            if (result < 0) return kCompareLess;
            if (result != kKeysEqual) return static_cast<uint16_t>(result);
            // Each key moves on by its own segment's size, so segments that compare equal may
            // differ in stored length.
            a += sizeA;
            b += sizeB;
        }
    }
    *tie = compareRecordNumbers(entryRecordNumber(entry), entryRecordNumber(search));
    return kCompareEqual;
}

}  // namespace tundril
