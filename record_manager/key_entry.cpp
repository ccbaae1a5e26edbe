#include "key_entry.h"

#include <cstddef>
#include <cstring>

#include "byte_order.h"
#include "engine_context_layout.h"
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

// Whether the segments from p on end exactly at terminator. Apart from the walk below, which
// comes here only at a media or user-type segment or a damaged one.
[[gnu::noinline]] bool segmentsEndAt(const uint8_t* p, const uint8_t* terminator,
                                     const EngineContext* context) {
    while (p < terminator) {
        // packedSegmentSize answers at most terminator - p.
        const int size = packedSegmentSize(p, terminator, context);
        if (size <= 0) return false;
        p += size;
    }
    return true;
}

// Whether a key of k bytes (3 or more, all within its entry) ends in 127 and its segments end
// exactly there. The common types are sized here, within the walks that inline this.
[[gnu::always_inline]] inline bool keySegmentsPass(const uint8_t* key, int32_t k,
                                                   const EngineContext* context) {
    const uint8_t* terminator = key + k - 1;
    if (*terminator != kKeyTerminator) return false;
    for (const uint8_t* p = key + kPackedKeyHeader; p < terminator;) {
        const ptrdiff_t room = terminator - p;
        const int size = quickSegmentSize(p, room);
        if (size > 0) {
            p += size;
            continue;
        }
        if (size == 0) return false;
        const FieldType type = p[0] & kKeyTypeMask;
        if (type == kTypeText || type == kTypeTextNoCase) [[unlikely]] {
            // Common enough, but marked so the walks keep their state in registers through keys
            // of numbers and save it only around this call. The characters end at their zero
            // byte, as fieldValueSize finds it.
            const void* zero = std::memchr(p + 1, 0, static_cast<size_t>(room - 1));
            if (!zero) return false;
            p = static_cast<const uint8_t*>(zero) + 1;
        } else {
            return segmentsEndAt(p, terminator, context);
        }
    }
    return true;
}

// K when the key of an entry with the key flag lies within its length bytes, is at least 3
// bytes and passes keySegmentsPass; else 0 (no sound key is that short).
[[gnu::always_inline]] inline int32_t checkedKeyLength(const uint8_t* e, int32_t length,
                                                       const EngineContext* context) {
    if (length < kEntryHeaderBytes + 3) return 0;
    const int32_t k = getUShort(e + kEntryHeaderBytes, 1);
    if (k < 3 || k > length - kEntryHeaderBytes) return 0;
    return keySegmentsPass(e + kEntryHeaderBytes, k, context) ? k : 0;
}

}  // namespace

StatusCode checkEntryKey(const uint8_t* e, int32_t length, EngineContext* context) {
    if (!(e[0] & kEntryHasKey)) return kOk;
    return checkedKeyLength(e, length, context) != 0 ? kOk : kCorruptedNode;
}

namespace {

// The walks below are one per node shape, so that an entry meets only its own shape's tests.
// Their order decides which code a damaged entry answers: each walk keeps the order in which
// the tests answering -16 and -41 come for an entry, and stops at the first that fails.

// A leaf's key entry with data (flags, length bytes) whose own key, keyLength bytes (0: none),
// passed; the walk takes the entries without data itself.
[[gnu::always_inline]] inline StatusCode checkLeafDataEntry(const uint8_t* e, uint8_t flags,
                                                            int32_t length, int32_t keyLength,
                                                            int64_t maxOverflowBytes,
                                                            int32_t* pieceBytesDue) {
    if ((flags & (kEntryLeaf | kEntryData)) != (kEntryLeaf | kEntryData)) return kCorruptedNode;
    const bool longLength = (flags & kEntryLongLength) != 0;
    const uint8_t* field = e + kEntryHeaderBytes + keyLength;
    const int32_t dataStart = kEntryHeaderBytes + keyLength + lengthFieldBytes(flags);
    if (dataStart > length) return kCorruptedNode;
    const int32_t dataLength = longLength ? getLong(field, 1) : getUShort(field, 1);
    if (dataLength <= 0) return kInvalidEntryDataLength;
    const int32_t inNode = inNodeDataSize(dataLength);
    const bool overflow = inNode < dataLength;
    if (overflow != ((flags & kEntryOverflow) != 0)) return kInvalidEntryDataLength;
    if (overflow && dataLength - inNode > maxOverflowBytes) return kInvalidEntryDataLength;
    // A key entry holds the chain's number unless a piece continues it.
    int32_t held = length - dataStart;
    const bool continued = (flags & kEntryContinued) != 0;
    if (overflow && !continued) held -= kOverflowNumberBytes;
    if (held < 0) return kCorruptedNode;
    if (continued) {
        if (held > inNode) return kInvalidEntryDataLength;
        *pieceBytesDue = inNode - held;
        return kOk;
    }
    return held == inNode ? kOk : kInvalidEntryDataLength;
}

// A continuation piece: after the entry it continues, or first in its leaf.
[[gnu::always_inline]] inline StatusCode checkPiece(uint8_t flags, int32_t length, int32_t slot,
                                                    int32_t pieceBytesDue) {
    constexpr uint8_t kPiece = kEntryContinued | kEntryLeaf | kEntryData;
    if ((flags & kPiece) != kPiece) return kCorruptedNode;
    if (pieceBytesDue < 0 && slot != 0) return kCorruptedNode;
    const int32_t chain = (flags & kEntryOverflow) ? kOverflowNumberBytes : 0;
    if (length < kPieceHeaderBytes + chain) return kCorruptedNode;
    // entryDataBytes of a piece: its bytes behind the header, less the chain's number.
    if (pieceBytesDue >= 0 && length - kPieceHeaderBytes - chain != pieceBytesDue) {
        return kInvalidEntryDataLength;
    }
    return kOk;
}

// The flags and length of the entry or piece at offset: false at the end of the used bytes,
// and with -16 when its header or its length does not lie within them. A length below a
// piece header's is left to the walks, whose first tests of an entry or piece refuse it.
[[gnu::always_inline]] inline bool entryHead(const uint8_t* data, int32_t used, int32_t offset,
                                             uint8_t* flags, int32_t* length, StatusCode* status) {
    const int32_t left = used - offset;
    if (left < kPieceHeaderBytes) {
        if (left > 0) *status = kCorruptedNode;
        return false;
    }
    *flags = data[offset];
    *length = getUShort(data + offset + 1, 1);
    if (*length > left) {
        *status = kCorruptedNode;
        return false;
    }
    return true;
}

StatusCode checkLeafEntries(const uint8_t* data, int32_t used, int64_t maxOverflowBytes,
                            const EngineContext* context, EntryTableFill* fill, int32_t* entries) {
    constexpr uint8_t kShapeBits = kEntryHasKey | kEntryLeaf | kEntryData | kEntryOverflow |
                                   kEntryLongLength | kEntryContinued;
    int32_t offset = 0;
    int32_t slot = 0;
    StatusCode status = kOk;
    uint8_t flags = 0;
    int32_t length = 0;
    while (entryHead(data, used, offset, &flags, &length, &status)) {
        const uint8_t* e = data + offset;
        if (!(flags & kEntryKey)) {
            // No piece is due here: only the first entry may continue the previous leaf's last.
            status = checkPiece(flags, length, slot, -1);
            if (status != kOk) break;
            noteLeafEntry(fill, slot, offset, false);
            offset += length;
            ++slot;
            continue;
        }
        if (length < kEntryHeaderBytes) {
            status = kCorruptedNode;
            break;
        }
        if ((flags & kShapeBits) == (kEntryHasKey | kEntryLeaf)) {
            // An index entry, a key and no data: every test of it answers -16, and its length
            // gives K, which the key's own length must repeat.
            if (length < kEntryHeaderBytes + 3 ||
                getUShort(e + kEntryHeaderBytes, 1) != length - kEntryHeaderBytes ||
                !keySegmentsPass(e + kEntryHeaderBytes, length - kEntryHeaderBytes, context)) {
                status = kCorruptedNode;
                break;
            }
        } else if ((flags & kShapeBits) == kEntryLeaf) {
            // An entry without key or data.
            if (length != kEntryHeaderBytes) {
                status = kCorruptedNode;
                break;
            }
            // Such entries come in runs (a record-number index holds nothing else): an entry
            // with the same flags and the same length within the used bytes passes as this one.
            noteLeafEntry(fill, slot, offset, true);
            offset += length;
            ++slot;
            while (used - offset >= kEntryHeaderBytes && data[offset] == flags &&
                   getUShort(data + offset + 1, 1) == kEntryHeaderBytes) {
                noteLeafEntry(fill, slot, offset, true);
                offset += kEntryHeaderBytes;
                ++slot;
            }
            continue;
        } else {
            int32_t keyLength = 0;
            if ((flags & kEntryHasKey) && (keyLength = checkedKeyLength(e, length, context)) == 0) {
                status = kCorruptedNode;
                break;
            }
            int32_t pieceBytesDue = -1;  // data bytes the next piece must hold
            status =
                checkLeafDataEntry(e, flags, length, keyLength, maxOverflowBytes, &pieceBytesDue);
            if (status != kOk) break;
            if (pieceBytesDue >= 0) {
                noteLeafEntry(fill, slot, offset, true);
                offset += length;
                ++slot;
                // The piece follows, unless the entry ends the leaf and its piece opens the next.
                uint8_t pieceFlags = 0;
                int32_t pieceLength = 0;
                if (!entryHead(data, used, offset, &pieceFlags, &pieceLength, &status)) break;
                if (pieceFlags & kEntryKey) {
                    status = kCorruptedNode;
                    break;
                }
                status = checkPiece(pieceFlags, pieceLength, slot, pieceBytesDue);
                if (status != kOk) break;
                noteLeafEntry(fill, slot, offset, false);
                offset += pieceLength;
                ++slot;
                continue;
            }
        }
        noteLeafEntry(fill, slot, offset, true);
        offset += length;
        ++slot;
    }
    *entries = slot;
    return status;
}

// Every entry of an internal node is a separator of 11 + K bytes, 15 + K when counted; every
// test of one answers -16, so they come in the order that reads the fewest bytes.
template <bool kCounted>
StatusCode checkInternalEntries(const uint8_t* data, int32_t used, const EngineContext* context,
                                EntryTableFill* fill, int32_t* entries) {
    constexpr int32_t kKeylessLength = 11 + (kCounted ? 4 : 0);
    int32_t offset = 0;
    int32_t slot = 0;
    StatusCode status = kOk;
    uint8_t flags = 0;
    int32_t length = 0;
    while (entryHead(data, used, offset, &flags, &length, &status)) {
        const uint8_t* e = data + offset;
        // Only the key entry flag and the key flag may be set.
        if ((flags & ~kEntryHasKey) != kEntryKey) {
            status = kCorruptedNode;
            break;
        }
        if (flags & kEntryHasKey) {
            // The length gives K, which the key's own length must repeat.
            const int32_t k = length - kKeylessLength;
            if (k < 3 || getUShort(e + kEntryHeaderBytes, 1) != k ||
                !keySegmentsPass(e + kEntryHeaderBytes, k, context)) {
                status = kCorruptedNode;
                break;
            }
        } else if (length != kKeylessLength) {
            status = kCorruptedNode;
            break;
        }
        int32_t childCount = 0;
        if (kCounted) {
            // The count closes a counted internal entry: entryChildCount reads it there.
            childCount = getLong(e + length - 4, 1);
            if (childCount < 0) {
                status = kCorruptedNode;
                break;
            }
        }
        noteInternalEntry(fill, slot, offset, childCount);
        offset += length;
        ++slot;
    }
    *entries = slot;
    return status;
}

}  // namespace

StatusCode checkNodeEntries(const uint8_t* data, int32_t used, int32_t count,
                            const NodeShape& shape, EngineContext* context, NodeEntryTable* table) {
    // Held apart from shape, which the table's writes could otherwise reach.
    const int16_t level = shape.level;
    const bool counted = shape.counted;
    const int64_t maxOverflowBytes = shape.maxOverflowBytes;
    EntryTableFill fill = startEntryTable(table, level, counted);
    int32_t entries = 0;
    StatusCode status = kOk;
    if (level == 0) {
        status = checkLeafEntries(data, used, maxOverflowBytes, context, &fill, &entries);
    } else if (counted) {
        status = checkInternalEntries<true>(data, used, context, &fill, &entries);
    } else {
        status = checkInternalEntries<false>(data, used, context, &fill, &entries);
    }
    closeEntryTable(fill);
    if (status != kOk) return status;
    return entries == count ? kOk : kCorruptedNode;
}

}  // namespace tundril
