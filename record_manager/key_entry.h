// Key entries: the variable-length records that fill the data area of a B-tree node (leaf
// entries with their data, internal separators, continuation pieces of an entry cut by a split,
// and the search entries that searches compare against), with the functions that build,
// address, measure, check and cut them. All numbers inside an entry are big-endian.
// Requires: an entry address points at a whole entry inside a node or an entry scratch area;
// entries read from a file are used only after checkNodeEntries accepted their node.
#pragma once

#include <cstdint>

#include "byte_order.h"
#include "status.h"

namespace tundril {

struct EngineContext;
struct Node;
struct NodeEntryTable;
struct SegmentDef;

// Flag byte, offset 0 of every entry and piece.
constexpr uint8_t kEntryKey = 0x01;         // starts an entry: record number and key follow
constexpr uint8_t kEntryContinued = 0x02;   // cut in two; the rest is in the next piece
constexpr uint8_t kEntryOverflow = 0x04;    // ends with the first block of an overflow chain
constexpr uint8_t kEntryData = 0x08;        // a data length and data bytes follow the key
constexpr uint8_t kEntryLeaf = 0x10;        // built for a leaf (and every search entry)
constexpr uint8_t kEntryHasKey = 0x40;      // a packed key follows the record number
constexpr uint8_t kEntryLongLength = 0x80;  // the data length takes 4 bytes, else 2

constexpr int32_t kEntryHeaderBytes = 7;  // flags, length, record number
constexpr int32_t kEntryRecordOffset = 3;
constexpr int32_t kEntryKeyOffset = kEntryHeaderBytes;
constexpr int32_t kPieceHeaderBytes = 3;     // flags, length
constexpr int32_t kOverflowNumberBytes = 4;  // trailing first-block number
constexpr int32_t kEntryKeyCapacity = 256;   // room for a key's segments, length included
constexpr int32_t kEntryDataInNode = 998;    // data bytes an entry keeps before it overflows
constexpr int32_t kMinSplitBytes = 9;        // the least that moves when an entry is cut
constexpr int32_t kMaxEntryBytes = 1996;     // an entry scratch area: two node data areas

// Offsets 0 to 6 of an entry; 0 to 2 of a piece.
inline uint8_t entryFlags(const uint8_t* e) {
    return e[0];
}
// The accessors are inline: every walk through a node and every comparison reads them.
inline uint16_t entryLength(const uint8_t* e) {
    return getUShort(e + 1, 1);
}
inline uint32_t entryRecordNumber(const uint8_t* e) {
    return getULong(e + 3, 1);
}
inline void setEntryRecordNumber(uint8_t* e, uint32_t recordNumber) {
    putULong(e + 3, recordNumber, 1);
}
void putEntryHeader(uint8_t* destination, uint16_t length, uint32_t recordNumber, uint8_t flags);
void putPieceHeader(uint8_t* destination, uint16_t length, uint8_t flags);

inline bool isKeyEntry(const uint8_t* e) {
    return (e[0] & kEntryKey) != 0;
}
inline bool isContinuationPiece(const uint8_t* e) {
    return (e[0] & kEntryKey) == 0;
}

// K, the packed key's own length (which counts its two length bytes); 0 without a key.
inline int32_t entryKeyLength(const uint8_t* e) {
    if (!(e[0] & kEntryKey) || !(e[0] & kEntryHasKey)) return 0;
    return getUShort(e + kEntryHeaderBytes, 1);
}
// The packed key of a key entry (offset 7); meaningful only when entryKeyLength > 0.
inline const uint8_t* entryKey(const uint8_t* e) {
    return e + kEntryHeaderBytes;
}

// Leaf entries. buildEntry answers the data bytes left for an overflow chain (D - n), 0 when
// the data stays in the entry, or -48 when the key does not pack into 256 bytes.
int32_t buildEntry(uint8_t* destination, const SegmentDef* rows, uint32_t recordNumber,
                   const void* data, int32_t dataLength, EngineContext* context);
// The same around a packed key of keyLength bytes already at offset 7 (0: no key).
int32_t buildEntryAroundKey(uint8_t* destination, int32_t keyLength, uint32_t recordNumber,
                            const void* data, int32_t dataLength);
void buildSearchEntry(uint8_t* destination, const uint8_t* packedKey, uint32_t recordNumber);
// The data bytes an entry of D data bytes keeps in its node. Inline: the node check asks it
// of every entry with data.
inline int32_t inNodeDataSize(int32_t dataLength) {
    return dataLength < kEntryDataInNode + 1 ? dataLength : dataLength % kEntryDataInNode;
}
int32_t getDataLength(uint8_t flags, const uint8_t* lengthField);
const uint8_t* dataLengthField(const uint8_t* e);
int32_t entryDataLength(const uint8_t* e);  // D of a key entry
const uint8_t* entryDataStart(const uint8_t* e);
int32_t entryDataBytes(const uint8_t* e);
// True when this entry or piece carries the chain's first block number in its last 4 bytes.
bool holdsOverflowNumber(const uint8_t* e);
uint32_t overflowNumber(const uint8_t* e);
void setOverflowNumber(uint8_t* e, uint32_t firstBlock);

// Internal entries: the child named by a separator and, in counted indexes, its record count.
inline uint32_t entryChild(const uint8_t* e) {
    return getULong(e + kEntryHeaderBytes + entryKeyLength(e), 1);
}
inline void setEntryChild(uint8_t* e, uint32_t child) {
    putULong(e + kEntryHeaderBytes + entryKeyLength(e), child, 1);
}
inline int32_t entryChildCount(const uint8_t* e) {
    return getLong(e + kEntryHeaderBytes + entryKeyLength(e) + 4, 1);
}
inline void setEntryChildCount(uint8_t* e, int32_t count) {
    putLong(e + kEntryHeaderBytes + entryKeyLength(e) + 4, count, 1);
}

// Entry i of a node, walking the lengths from the start; none for -1 or the entry count.
uint8_t* entryAt(Node* node, int16_t i);

// Cutting an entry: whether its first room bytes may stay while the rest moves on, and the cut.
bool canSplitEntry(const uint8_t* e, int32_t length, int32_t room);
int16_t splitEntry(uint8_t* e, uint8_t* splitAt, uint8_t* pieceHeader);

// What a node's entries must satisfy before anything walks them: each lies within the used
// bytes; a key is 3 to L - 7 bytes, ends in 127 and its segments end on that terminator; a
// leaf entry's bytes match its data length (-41, also for an overflow longer than
// maxOverflowBytes); internal entries have the length of the index's kind; pieces follow the
// entry they continue; the count matches. Anything else is -16.
struct NodeShape {
    int16_t level = 0;
    bool counted = false;
    int64_t maxOverflowBytes = 0;
};
// With a table, the walk also notes in it where each entry begins (see node_entry_table.h).
StatusCode checkNodeEntries(const uint8_t* data, int32_t used, int32_t count,
                            const NodeShape& shape, EngineContext* context,
                            NodeEntryTable* table = nullptr);
// The key of one entry (or a search entry): K within the entry, 127 at its end, segments
// ending exactly there.
StatusCode checkEntryKey(const uint8_t* e, int32_t length, EngineContext* context);

}  // namespace tundril
