// Plumbing shared by the B-tree files: a scoped lock of a node's buffer, the shape that a node
// of an index must have, and the bounds that the file itself sets on walks along its links.
// Requires: the engine context is locked.
#pragma once

#include <cstdint>
#include <cstring>

#include "byte_order.h"
#include "free_lists.h"
#include "key_entry.h"
#include "node_cache.h"
#include "platform.h"
#include "record_file.h"
#include "record_file_io.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// Locks a node's buffer for one scope (a cached image needs no lock). It leaves node->data
// alone, so that two scopes may look at the same node.
class NodeBytes {
public:
    explicit NodeBytes(const Node* node)
        : handle_(node->cachedImage ? nullptr : node->buffer),
          base_(handle_ ? static_cast<uint8_t*>(lockGlobalHandle(handle_)) : node->cachedImage) {}
    ~NodeBytes() {
        if (base_ && handle_) unlockGlobalHandle(handle_);
    }
    NodeBytes(const NodeBytes&) = delete;
    NodeBytes& operator=(const NodeBytes&) = delete;

    explicit operator bool() const { return base_ != nullptr; }
    uint8_t* data() const { return base_ + kNodeHeaderSize; }

private:
    GlobalHandle handle_;
    uint8_t* base_;
};

inline bool isCountedIndex(const RecordFile* file, int16_t index) {
    return (getIndexAttributes(file, index) & kIndexCountsRecords) != 0;
}

inline NodeShape treeNodeShape(const RecordFile* file, int16_t index, int16_t level) {
    NodeShape shape;
    shape.level = level;
    shape.counted = isCountedIndex(file, index);
    shape.maxOverflowBytes = int64_t{file->highWater} * kNodeSize;
    return shape;
}

// Byte offset of entry slot in a node's data, or of its end for slot == entry count.
inline int32_t entryOffset(const uint8_t* data, int32_t slot) {
    int32_t offset = 0;
    for (int32_t i = 0; i < slot; ++i) offset += entryLength(data + offset);
    return offset;
}

// The entry table of the slot with the image, when that slot leads the cache and its table
// describes the node as it is; the node is a copy of that image or the image itself.
inline const NodeEntryTable* nodeEntryTable(const Node* node, GlobalHandle image,
                                            const NodeCache* cache) {
    const NodeEntryTable* table = CachedNode(image, cache).entryTable();
    const NodeHeader& header = node->header;
    return entryTableFits(table, header.level, header.entryCount, header.usedBytes) ? table
                                                                                    : nullptr;
}
// The same for a node read through the cache.
inline const NodeEntryTable* nodeEntryTable(const Node* node, const NodeCache* cache) {
    return nodeEntryTable(node, node->buffer, cache);
}

// A node's record count as nodeRecordCount walks it out, from the running counts of its slot's
// entry table (sums of the same entries, wrapping alike); false when the table does not serve.
inline bool tableRecordCount(const Node* node, const NodeEntryTable* table, int32_t* count) {
    if (!table || !table->counted || node->header.level <= 0) return false;
    const int32_t live = node->header.entryCount - (node->header.next != kNoNode ? 1 : 0);
    const uint32_t sum = live > 0 ? table->childCountsBefore[live] : 0;
    *count = static_cast<int32_t>(static_cast<uint32_t>(node->header.previous) + sum);
    return true;
}

// The first entry of an internal node that names child, through its slot's entry table: an
// internal entry that passed its check ends with its child (and, counted, its count), so the
// children are compared as stored. -1 when none does.
inline int32_t tableChildEntry(const NodeEntryTable* table, const uint8_t* data, int32_t child) {
    uint8_t wanted[4];
    putULong(wanted, static_cast<uint32_t>(child), 1);
    const int32_t back = table->counted ? 8 : 4;
    for (int32_t entry = 0; entry < table->entryCount; ++entry) {
        if (std::memcmp(data + table->offset[entry + 1] - back, wanted, 4) == 0) return entry;
    }
    return -1;
}

// Walking this many entries costs less than finding the slot's entry table and checking that
// it still describes the node.
constexpr int32_t kShortWalkEntries = 16;

// The same for a node through its slot's entry table, when the node has one.
int32_t nodeEntryOffset(const Node* node, const uint8_t* data, int32_t slot,
                        EngineContext* context);

// Bytes of the file straight from an offset: the count read, or -1 when refused or failed.
inline int32_t readFileBytes(RecordFile* file, int64_t offset, void* buffer, int32_t n) {
    return readFileAt(file->identity.handle, offset, buffer, n, file->options.option[kOptReadHint]);
}

// Internal steps shared by the B-tree files.
struct DataSpec;

// Where a descent or a move stands: the leaf (read through the cache), its number, the slot
// and byte offset of the entry, its logical number and the record-number tie of the comparison.
struct LeafPosition {
    Node node{};
    int32_t number = kNoNode;
    int16_t slot = 0;
    int32_t offset = 0;
    int32_t logical = 0;
    uint16_t tie = 0;
};

// The root of the index, read with the path slot above it set to -1 and the height kept;
// -20 for an empty index, -16 for a root level outside 0 to 98.
StatusCode readRoot(RecordFile* file, int16_t index, Node* node, EngineContext* context);
// A child met on the way down: it must lie one level below its parent.
StatusCode readChild(RecordFile* file, int16_t index, int32_t child, int16_t parentLevel,
                     Node* node, EngineContext* context);

StatusCode findPosition(RecordFile* file, int16_t index, const uint8_t* search,
                        LeafPosition* position, EngineContext* context);
StatusCode nextPosition(RecordFile* file, LeafPosition* position, EngineContext* context);
StatusCode previousPosition(RecordFile* file, LeafPosition* position, EngineContext* context);
// How the entry at the position stands against the search entry (0, 2, 3), tie included.
StatusCode compareAt(LeafPosition* position, const uint8_t* search, EngineContext* context);
// The first key entry at or after the search entry: the descent and, past a leaf's end, the
// next key entry, compared with the search entry. 4 for none (an empty index too).
StatusCode descendToEntry(RecordFile* file, int16_t index, const uint8_t* search,
                          LeafPosition* position, EngineContext* context);
// Makes the entry at offset of a leaf current in the index's cursor and delivers its data.
StatusCode settleOnEntry(RecordFile* file, int16_t index, LeafPosition* position, DataSpec* spec,
                         EngineContext* context);
StatusCode searchSequentialBlocks(RecordFile* file, int16_t index, const uint8_t* search,
                                  DataSpec* spec, uint16_t* tie, EngineContext* context);
// An entry built in a scratch area goes in at the place that a descent (found, position, the
// descent path) gave it, as insertPreparedEntry puts it there.
StatusCode insertAtPosition(RecordFile* file, int16_t index, uint8_t* entry, const void* data,
                            int32_t dataLength, int32_t overflowBytes, bool replace,
                            StatusCode found, LeafPosition* position, EngineContext* context);
// An entry built in a scratch area goes in at its place (replacing an entry of the same key
// and record number when replace is set, else refusing it with -49).
StatusCode insertPreparedEntry(RecordFile* file, int16_t index, uint8_t* entry, const void* data,
                               int32_t dataLength, int32_t overflowBytes, bool replace,
                               EngineContext* context);

}  // namespace tundril
