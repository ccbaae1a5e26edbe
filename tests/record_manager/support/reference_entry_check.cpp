#include "reference_entry_check.h"

#include "byte_order.h"
#include "engine_context_layout.h"
#include "key_codec.h"
#include "stored_value.h"

namespace quor_test {

using namespace tundril;

namespace {

constexpr uint8_t kKeyTerminator = 127;

int32_t lengthFieldBytes(uint8_t flags) {
    return (flags & kEntryLongLength) ? 4 : 2;
}

int32_t referenceInNodeDataSize(int32_t dataLength) {
    return dataLength < kEntryDataInNode + 1 ? dataLength : dataLength % kEntryDataInNode;
}

int32_t referenceGetDataLength(uint8_t flags, const uint8_t* lengthField) {
    if (!(flags & kEntryData)) return 0;
    return (flags & kEntryLongLength) ? getLong(lengthField, 1) : getUShort(lengthField, 1);
}

int32_t referenceKeyLength(const uint8_t* e) {
    if (!(e[0] & kEntryKey) || !(e[0] & kEntryHasKey)) return 0;
    return getUShort(e + kEntryHeaderBytes, 1);
}

const uint8_t* referenceDataStart(const uint8_t* e) {
    if (!(e[0] & kEntryKey)) return e + kPieceHeaderBytes;
    const uint8_t* field = e + kEntryHeaderBytes + referenceKeyLength(e);
    return (e[0] & kEntryData) ? field + lengthFieldBytes(e[0]) : field;
}

bool referenceHoldsOverflowNumber(const uint8_t* e) {
    return (e[0] & kEntryOverflow) && (!(e[0] & kEntryContinued) || !(e[0] & kEntryKey));
}

int32_t referenceDataBytes(const uint8_t* e) {
    if (!(e[0] & kEntryData)) return 0;
    int32_t bytes = getUShort(e + 1, 1) - static_cast<int32_t>(referenceDataStart(e) - e);
    if (referenceHoldsOverflowNumber(e)) bytes -= kOverflowNumberBytes;
    return bytes;
}

int referenceSegmentSize(const uint8_t* segment, const uint8_t* limit,
                         const EngineContext* context) {
    if (!segment || segment >= limit) return 0;
    const FieldType type = segment[0] & kKeyTypeMask;
    if (type == kTypeHighSentinel) return 1;
    if (type < kTypeByte || type > kTypeUser) return 0;
    const int32_t size = fieldValueSize(segment + 1, limit, type, context);
    return size == 0 ? 0 : size + 1;
}

void referenceStartTable(NodeEntryTable* table, int16_t level, bool counted) {
    table->valid = 0;
    table->level = level;
    table->counted = level > 0 && counted ? 1 : 0;
    table->keyCount = 0;
    if (table->counted) table->childCountsBefore[0] = 0;
}

void referenceNoteEntry(NodeEntryTable* table, int32_t slot, int32_t offset, bool keyEntry,
                        int32_t childCount) {
    if (slot >= kEntryTableCapacity) return;
    table->offset[slot] = static_cast<uint16_t>(offset);
    if (table->counted) {
        if (slot < kMaxCountedEntries) {
            table->childCountsBefore[slot + 1] =
                table->childCountsBefore[slot] + static_cast<uint32_t>(childCount);
        }
    } else if (table->level == 0 && keyEntry) {
        table->keySlot[table->keyCount++] = static_cast<uint16_t>(slot);
    }
}

StatusCode checkKey(const uint8_t* e, int32_t length, const EngineContext* context,
                    int32_t* keyLength) {
    *keyLength = 0;
    if (!(e[0] & kEntryHasKey)) return kOk;
    if (length < kEntryHeaderBytes + 3) return kCorruptedNode;
    const int32_t k = getUShort(e + kEntryHeaderBytes, 1);
    if (k < 3 || k > length - kEntryHeaderBytes) return kCorruptedNode;
    const uint8_t* terminator = e + kEntryHeaderBytes + k - 1;
    if (*terminator != kKeyTerminator) return kCorruptedNode;
    const uint8_t* p = e + kEntryHeaderBytes + 2;
    while (p < terminator) {
        const int32_t size = referenceSegmentSize(p, terminator, context);
        if (size <= 0) return kCorruptedNode;
        p += size;
    }
    if (e[0] & kEntryKey) *keyLength = k;
    return kOk;
}

StatusCode checkLeafKeyEntry(const uint8_t* e, int32_t length, int32_t keyLength,
                             const NodeShape& shape, int32_t* pieceBytesDue) {
    const uint8_t flags = e[0];
    if (!(flags & kEntryLeaf)) return kCorruptedNode;
    if (!(flags & kEntryData)) {
        if (flags & (kEntryOverflow | kEntryLongLength | kEntryContinued)) return kCorruptedNode;
        return length == kEntryHeaderBytes + keyLength ? kOk : kCorruptedNode;
    }
    const int32_t fieldBytes = lengthFieldBytes(flags);
    const int32_t dataStart = kEntryHeaderBytes + keyLength + fieldBytes;
    if (dataStart > length) return kCorruptedNode;
    const int32_t dataLength = referenceGetDataLength(flags, e + kEntryHeaderBytes + keyLength);
    if (dataLength <= 0) return kInvalidEntryDataLength;
    const int32_t inNode = referenceInNodeDataSize(dataLength);
    const bool overflow = inNode < dataLength;
    if (overflow != ((flags & kEntryOverflow) != 0)) return kInvalidEntryDataLength;
    if (overflow && dataLength - inNode > shape.maxOverflowBytes) return kInvalidEntryDataLength;
    int32_t held = length - dataStart;
    if ((flags & kEntryOverflow) && !(flags & kEntryContinued)) held -= kOverflowNumberBytes;
    if (held < 0) return kCorruptedNode;
    if (flags & kEntryContinued) {
        if (held > inNode) return kInvalidEntryDataLength;
        *pieceBytesDue = inNode - held;
        return kOk;
    }
    return held == inNode ? kOk : kInvalidEntryDataLength;
}

StatusCode checkPiece(const uint8_t* e, int32_t length, int32_t slot, int32_t pieceBytesDue) {
    constexpr uint8_t kPiece = kEntryContinued | kEntryLeaf | kEntryData;
    if ((e[0] & kPiece) != kPiece) return kCorruptedNode;
    if (pieceBytesDue < 0 && slot != 0) return kCorruptedNode;
    if (length < kPieceHeaderBytes + ((e[0] & kEntryOverflow) ? kOverflowNumberBytes : 0)) {
        return kCorruptedNode;
    }
    if (pieceBytesDue >= 0 && referenceDataBytes(e) != pieceBytesDue) {
        return kInvalidEntryDataLength;
    }
    return kOk;
}

}  // namespace

StatusCode referenceCheckNodeEntries(const uint8_t* data, int32_t used, int32_t count,
                                     const NodeShape& shape, EngineContext* context,
                                     NodeEntryTable* table) {
    if (table) referenceStartTable(table, shape.level, shape.counted);
    const bool leaf = shape.level == 0;
    const bool counted = shape.counted;
    int32_t offset = 0;
    int32_t slot = 0;
    int32_t pieceBytesDue = -1;
    while (offset < used) {
        if (used - offset < kPieceHeaderBytes) return kCorruptedNode;
        const uint8_t* e = data + offset;
        const int32_t length = getUShort(e + 1, 1);
        if (length < kPieceHeaderBytes || length > used - offset) return kCorruptedNode;
        StatusCode status = kOk;
        int32_t childCount = 0;
        const bool keyEntry = (e[0] & kEntryKey) != 0;
        if (keyEntry) {
            if (pieceBytesDue >= 0 || length < kEntryHeaderBytes) return kCorruptedNode;
            int32_t keyLength = 0;
            status = checkKey(e, length, context, &keyLength);
            if (status != kOk) return status;
            if (leaf) {
                status = checkLeafKeyEntry(e, length, keyLength, shape, &pieceBytesDue);
            } else {
                const int32_t expected = 11 + keyLength + (counted ? 4 : 0);
                if ((e[0] & ~(kEntryKey | kEntryHasKey)) || length != expected)
                    return kCorruptedNode;
                if (counted) childCount = getLong(e + length - 4, 1);
                if (childCount < 0) return kCorruptedNode;
            }
        } else {
            if (!leaf) return kCorruptedNode;
            status = checkPiece(e, length, slot, pieceBytesDue);
            pieceBytesDue = -1;
        }
        if (status != kOk) return status;
        if (table) referenceNoteEntry(table, slot, offset, keyEntry, childCount);
        offset += length;
        ++slot;
    }
    return slot == count ? kOk : kCorruptedNode;
}

}  // namespace quor_test
