#include "key_entry.h"

#include "byte_order.h"
#include "engine_context.h"
#include "key_codec.h"
#include "node_cache.h"
#include "node_entry_table.h"
#include "platform.h"

namespace tundril {

namespace {

constexpr uint8_t kKeyTerminator = 127;
constexpr int32_t kShortLengthMax = 255;

int32_t lengthFieldBytes(uint8_t flags) {
    return (flags & kEntryLongLength) ? 4 : 2;
}

}  // namespace

void putEntryHeader(uint8_t* destination, uint16_t length, uint32_t recordNumber, uint8_t flags) {
    destination[0] = flags;
    putUShort(destination + 1, length, 1);
    putULong(destination + 3, recordNumber, 1);
}

void putPieceHeader(uint8_t* destination, uint16_t length, uint8_t flags) {
    destination[0] = flags;
    putUShort(destination + 1, length, 1);
}

int32_t buildEntry(uint8_t* destination, const SegmentDef* rows, uint32_t recordNumber,
                   const void* data, int32_t dataLength, EngineContext* context) {
    int16_t keyLength = buildPackedKey(destination + kEntryHeaderBytes, rows, kEntryKeyCapacity,
                                       context->swapEntryKeys, context);
    if (keyLength < 0) return kKeyBufferOverflow;
    return buildEntryAroundKey(destination, keyLength, recordNumber, data, dataLength);
}

int32_t buildEntryAroundKey(uint8_t* destination, int32_t keyLength, uint32_t recordNumber,
                            const void* data, int32_t dataLength) {
    uint8_t flags = kEntryKey | kEntryLeaf;
    if (keyLength > 0) flags |= kEntryHasKey;
    int32_t position = kEntryHeaderBytes + keyLength;
    int32_t overflowBytes = 0;
    if (dataLength > 0) {
        flags |= kEntryData;
        if (dataLength > kShortLengthMax) {
            flags |= kEntryLongLength;
            position += putLong(destination + position, dataLength, 1);
        } else {
            position += putUShort(destination + position, static_cast<uint16_t>(dataLength), 1);
        }
        int32_t inNode = inNodeDataSize(dataLength);
        copyBytes(destination + position, data, static_cast<size_t>(inNode));
        position += inNode;
        if (inNode < dataLength) {
            flags |= kEntryOverflow;
            fillBytes(destination + position, 0, kOverflowNumberBytes);
            position += kOverflowNumberBytes;
            overflowBytes = dataLength - inNode;
        }
    }
    putEntryHeader(destination, static_cast<uint16_t>(position), recordNumber, flags);
    return overflowBytes;
}

void buildSearchEntry(uint8_t* destination, const uint8_t* packedKey, uint32_t recordNumber) {
    uint8_t flags = kEntryKey | kEntryLeaf;
    int32_t keyLength = 0;
    if (packedKey) {
        keyLength = getUShort(packedKey, 1);
        copyBytes(destination + kEntryHeaderBytes, packedKey, static_cast<size_t>(keyLength));
        if (keyLength > 0) flags |= kEntryHasKey;
    }
    putEntryHeader(destination, static_cast<uint16_t>(kEntryHeaderBytes + keyLength), recordNumber,
                   flags);
}

int32_t inNodeDataSize(int32_t dataLength) {
    return dataLength < kEntryDataInNode + 1 ? dataLength : dataLength % kEntryDataInNode;
}

int32_t getDataLength(uint8_t flags, const uint8_t* lengthField) {
    if (!(flags & kEntryData)) return 0;
    return (flags & kEntryLongLength) ? getLong(lengthField, 1) : getUShort(lengthField, 1);
}

const uint8_t* dataLengthField(const uint8_t* e) {
    if (isContinuationPiece(e)) return e + kPieceHeaderBytes;
    return e + kEntryHeaderBytes + entryKeyLength(e);
}

int32_t entryDataLength(const uint8_t* e) {
    return getDataLength(e[0], dataLengthField(e));
}

const uint8_t* entryDataStart(const uint8_t* e) {
    if (isContinuationPiece(e)) return e + kPieceHeaderBytes;
    const uint8_t* field = dataLengthField(e);
    return (e[0] & kEntryData) ? field + lengthFieldBytes(e[0]) : field;
}

bool holdsOverflowNumber(const uint8_t* e) {
    return (e[0] & kEntryOverflow) && (!(e[0] & kEntryContinued) || isContinuationPiece(e));
}

int32_t entryDataBytes(const uint8_t* e) {
    if (!(e[0] & kEntryData)) return 0;
    int32_t bytes = entryLength(e) - static_cast<int32_t>(entryDataStart(e) - e);
    if (holdsOverflowNumber(e)) bytes -= kOverflowNumberBytes;
    return bytes;
}

uint32_t overflowNumber(const uint8_t* e) {
    return getULong(e + entryLength(e) - kOverflowNumberBytes, 1);
}

void setOverflowNumber(uint8_t* e, uint32_t firstBlock) {
    putULong(e + entryLength(e) - kOverflowNumberBytes, firstBlock, 1);
}

uint8_t* entryAt(Node* node, int16_t i) {
    if (i < 0 || i >= node->header.entryCount) return nullptr;
    uint8_t* e = node->data;
    for (int16_t k = 0; k < i; ++k) e += entryLength(e);
    return e;
}

bool canSplitEntry(const uint8_t* e, int32_t length, int32_t room) {
    constexpr uint8_t kWhole = kEntryKey | kEntryLeaf | kEntryData;
    if (length - room < kMinSplitBytes) return false;
    if ((e[0] & kWhole) != kWhole || (e[0] & kEntryContinued)) return false;
    if (room < entryDataStart(e) - e) return false;
    return length - room + kPieceHeaderBytes <= kEntryDataInNode;
}

int16_t splitEntry(uint8_t* e, uint8_t* splitAt, uint8_t* pieceHeader) {
    int32_t length = entryLength(e);
    int32_t kept = static_cast<int32_t>(splitAt - e);
    uint8_t flags = static_cast<uint8_t>(e[0] | kEntryContinued);
    e[0] = flags;
    putUShort(e + 1, static_cast<uint16_t>(kept), 1);
    auto pieceLength = static_cast<int16_t>(length - kept + kPieceHeaderBytes);
    putPieceHeader(pieceHeader, static_cast<uint16_t>(pieceLength),
                   static_cast<uint8_t>(flags & ~kEntryKey));
    return pieceLength;
}

namespace {

// checkEntryKey, also answering K (0 without a key) for the checks that follow it. Kept inside
// the walk of checkNodeEntries, which runs it for every key entry of every node it checks.
[[gnu::always_inline]] inline StatusCode checkKey(const uint8_t* e, int32_t length,
                                                  const EngineContext* context,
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
        // packedSegmentSize answers at most terminator - p.
        const int32_t size = packedSegmentSize(p, terminator, context);
        if (size <= 0) return kCorruptedNode;
        p += size;
    }
    if (e[0] & kEntryKey) *keyLength = k;  // as entryKeyLength reads it
    return kOk;
}

}  // namespace

StatusCode checkEntryKey(const uint8_t* e, int32_t length, EngineContext* context) {
    int32_t keyLength = 0;
    return checkKey(e, length, context, &keyLength);
}

namespace {

// A key entry of a leaf whose key (keyLength bytes, 0 for none) passed.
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
    const int32_t dataLength = getDataLength(flags, e + kEntryHeaderBytes + keyLength);
    if (dataLength <= 0) return kInvalidEntryDataLength;
    const int32_t inNode = inNodeDataSize(dataLength);
    const bool overflow = inNode < dataLength;
    if (overflow != ((flags & kEntryOverflow) != 0)) return kInvalidEntryDataLength;
    if (overflow && dataLength - inNode > shape.maxOverflowBytes) return kInvalidEntryDataLength;
    // entryDataBytes: a key entry holds the chain's number unless a piece continues it.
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
    if (pieceBytesDue >= 0 && entryDataBytes(e) != pieceBytesDue) return kInvalidEntryDataLength;
    return kOk;
}

}  // namespace

StatusCode checkNodeEntries(const uint8_t* data, int32_t used, int32_t count,
                            const NodeShape& shape, EngineContext* context, NodeEntryTable* table) {
    if (table) startEntryTable(table, shape.level, shape.counted);
    // Held apart from shape, which the table's writes could otherwise reach.
    const bool leaf = shape.level == 0;
    const bool counted = shape.counted;
    int32_t offset = 0;
    int32_t slot = 0;
    int32_t pieceBytesDue = -1;  // data bytes the next piece must hold, -1 when none is due
    while (offset < used) {
        if (used - offset < kPieceHeaderBytes) return kCorruptedNode;
        const uint8_t* e = data + offset;
        const int32_t length = entryLength(e);
        if (length < kPieceHeaderBytes || length > used - offset) return kCorruptedNode;
        StatusCode status = kOk;
        int32_t childCount = 0;
        const bool keyEntry = isKeyEntry(e);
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
                // The count closes a counted internal entry: entryChildCount reads it there.
                if (counted) childCount = getLong(e + length - 4, 1);
                if (childCount < 0) return kCorruptedNode;
            }
        } else {
            if (!leaf) return kCorruptedNode;
            status = checkPiece(e, length, slot, pieceBytesDue);
            pieceBytesDue = -1;
        }
        if (status != kOk) return status;
        if (table) noteTableEntry(table, slot, offset, keyEntry, childCount);
        offset += length;
        ++slot;
    }
    return slot == count ? kOk : kCorruptedNode;
}

}  // namespace tundril
