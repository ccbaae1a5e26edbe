// The table is read by walking index 0's leaves from the leftmost one: the entries keyed
// (1, n) follow every entry with a smaller first segment and end at the first greater one.
#include "legacy_index_table.h"

#include "byte_order.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "key_codec.h"
#include "key_entry.h"
#include "node_cache.h"

namespace tundril {

namespace {

// The key (integer, integer) of a table entry: two segments of a type byte and 4 value bytes.
constexpr int32_t kIntegerSegmentBytes = 1 + 4;
constexpr int32_t kTableKeyLength = kPackedKeyHeader + 2 * kIntegerSegmentBytes + 1;
constexpr int32_t kFirstSegment = kPackedKeyHeader;
constexpr int32_t kSecondSegment = kFirstSegment + kIntegerSegmentBytes;
constexpr int32_t kKeyEndAt = kSecondSegment + kIntegerSegmentBytes;
constexpr int32_t kTableDataLength = 5;  // root, attribute

enum class Walk { kGoOn, kStop };

bool isInteger32(uint8_t typeByte) {
    const uint8_t type = typeByte & kKeyTypeMask;
    return type == kTypeLong || type == kTypeULong;
}

// Applies one entry if it belongs to the table; kStop once the walk has passed the table.
Walk applyEntry(RecordFile* file, const uint8_t* entry, int32_t length) {
    const uint8_t flags = entryFlags(entry);
    if (isContinuationPiece(entry)) return Walk::kGoOn;  // the continuation of a cut entry
    // Any other key than (integer, integer) means index 0 holds no table here.
    if (!(flags & kEntryHasKey) || length < kEntryHeaderBytes + kTableKeyLength) return Walk::kStop;
    const uint8_t* key = entryKey(entry);
    if (entryKeyLength(entry) != kTableKeyLength || !isInteger32(key[kFirstSegment]) ||
        !isInteger32(key[kSecondSegment]) || key[kKeyEndAt] != kTypeEnd)
        return Walk::kStop;
    const int32_t first = getLong(key + kFirstSegment + 1, kStoredOrder);
    if (first < 1) return Walk::kGoOn;
    if (first > 1) return Walk::kStop;
    const int32_t index = getLong(key + kSecondSegment + 1, kStoredOrder);
    if (index < 0 || index >= kIndexCount || !(flags & kEntryData)) return Walk::kGoOn;
    const auto dataStart = static_cast<int32_t>(entryDataStart(entry) - entry);
    if (dataStart + kTableDataLength > length) return Walk::kGoOn;
    file->indexes[index].root = getLong(entry + dataStart, kStoredOrder);
    file->indexes[index].attributes = entry[dataStart + 4];
    return Walk::kGoOn;
}

// Walks the entries of one leaf; *stop is set once the table is behind the walk.
StatusCode walkLeaf(RecordFile* file, Node* leaf, bool* stop) {
    uint8_t* data = lockNodeData(leaf);
    if (!data) return kMemoryAllocationError;
    StatusCode status = kOk;
    int32_t offset = 0;
    for (int i = 0; i < leaf->header.entryCount && !*stop; ++i) {
        if (leaf->header.usedBytes - offset < kPieceHeaderBytes) {
            status = kCorruptedData;
            break;
        }
        const int32_t length = entryLength(data + offset);
        if (length < kPieceHeaderBytes || length > leaf->header.usedBytes - offset) {
            status = kCorruptedData;
            break;
        }
        *stop = applyEntry(file, data + offset, length) == Walk::kStop;
        offset += length;
    }
    unlockNodeData(leaf);
    return status;
}

bool isNodeOfFile(const RecordFile* file, int32_t node) {
    return node >= 0 && node < file->highWater;
}

}  // namespace

StatusCode loadLegacyIndexTable(RecordFile* file, EngineContext* context) {
    int32_t current = file->indexes[kLegacyIndexTable].root;
    if (current == kNoNode) return kOk;
    NodeCache* cache = &context->nodeCache;
    Node node{};
    // Down the first children to the leftmost leaf; a tree is never deeper than the path.
    for (int depth = 0;; ++depth) {
        if (depth >= kDescentPathLength || !isNodeOfFile(file, current)) return kCorruptedNode;
        StatusCode status = readNode(file, current, &node, cache);
        if (status != kOk) return status;
        status = checkTreeNode(node.header);
        if (status != kOk) return status;
        if (node.header.level < 0) return kCorruptedNode;
        if (node.header.level == 0) break;
        current = node.header.firstChild;
    }
    // Along the leaf chain; each hop reaches a node never visited when the file is sound.
    bool stop = false;
    for (int32_t hops = 0;; ++hops) {
        StatusCode status = walkLeaf(file, &node, &stop);
        if (status != kOk || stop) return status;
        current = node.header.next;
        if (current == kNoNode) return kOk;
        if (hops >= hopLimit(file) || !isNodeOfFile(file, current)) return kCorruptedNode;
        status = readNode(file, current, &node, cache);
        if (status != kOk) return status;
        status = checkTreeNode(node.header);
        if (status != kOk) return status;
        if (node.header.level != 0) return kCorruptedNode;
    }
}

}  // namespace tundril
