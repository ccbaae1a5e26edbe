// The node cache that every file of one engine context shares: node images in slots ordered by
// use, found by (OS file handle, node number); leaves and internal nodes are written back lazily.
// Extents and free-extent headers bypass it (node.h).
// Requires: the engine context that holds the cache is locked for the whole call.
#pragma once

#include <cstdint>

#include "held_counts.h"
#include "node.h"
#include "node_entry_table.h"
#include "node_slot_map.h"
#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

// What the B-tree last found sound in a slot's entries, so that a node unchanged since is not
// walked again on every read. Every load, store and release of the slot clears it, but for a
// writeNode that changes only the child counts of a counted internal node (keepTableAcrossCounts)
// or inserts one entry into a leaf (InsertedEntry).
struct EntriesCheckMark {
    uint8_t valid;
    uint8_t counted;   // the index kept record counts
    uint8_t userKeys;  // the user key type was installed
    int64_t maxOverflowBytes;
};

struct NodeBufferSlot {
    FileOptions options;  // of the file, taken when the slot was filled
    int16_t dirty;
    OsFileHandle handle;  // kInvalidFileHandle: the slot is free
    int32_t fileId;
    int32_t nodeNumber;  // -1 when free
    GlobalHandle next;   // towards the least recently used end
    GlobalHandle previous;
    NodeHeader header;
    GlobalHandle image;          // 1,024 bytes: packed header, then the data area
    EntriesCheckMark checkMark;  // in memory only
    NodeEntryTable entryTable;   // in memory only, trusted only with a valid check mark
    // In memory only: the cache locks the slot and its image once, when it makes them, and keeps
    // their addresses beside the handles, so that no visit of a node locks either.
    GlobalHandle self;
    NodeBufferSlot* nextSlot;  // next and previous as addresses
    NodeBufferSlot* previousSlot;
    uint8_t* imageBytes;
    // In memory only: the slot's place in the list of the slots of its worth class, in the
    // order of use, and whether it lies in the least recently used part of the list that a
    // miss reuses a slot from; a miss then finds its victim without walking the list.
    NodeBufferSlot* worthNext;  // towards the least recently used end
    NodeBufferSlot* worthPrevious;
    int8_t worthClass;
    uint8_t inWindow;
    // In memory only: changesListed 1 while the image differs from the file's node in the
    // counts of changes alone, so that a dirty slot that leaves can hold them instead of being
    // written; shared whether its file is open in shared mode (set when the slot takes the node).
    uint8_t changesListed;
    uint8_t shared;
    CountChanges changes;
};

// Leaves, level 1, level 2 and up; clean and dirty in each.
constexpr int kWorthClasses = 6;

struct NodeCache {
    int32_t slotCount;
    GlobalHandle head;         // most recently used slot
    GlobalHandle tail;         // least recently used slot, the next one reused
    NodeSlotMap slots;         // every slot that holds a node of a file, by its key
    NodeBufferSlot* headSlot;  // head and tail as addresses
    NodeBufferSlot* tailSlot;
    NodeBufferSlot* worthHead[kWorthClasses];  // per worth class, most recently used slot
    NodeBufferSlot* worthTail[kWorthClasses];
    NodeBufferSlot* windowEdge;  // the slot just outside the window; none with one slot
    // Test settings, 1 from creation; a context's own, so a test sets them for one fixture.
    // slotPatching 0: the B-tree stores every changed node through a work node, as it stores a
    // node it rebuilt, instead of changing a slot's image in place; the bytes stored are the
    // same. keepUpperLevels 0: a miss reuses the least recently used slot, as the cache did
    // before it kept the upper levels of the trees in preference to leaves; only the moments
    // at which nodes are read and written back differ.
    uint8_t slotPatching;
    uint8_t keepUpperLevels;
    HeldCounts held;  // its byte limit 0: every dirty slot that leaves is written
};

// What a cache holds at most, by default, of the counts of nodes that left it.
constexpr int64_t kHeldCountBytes = 1024 * 1024;

inline bool slotPatching(const NodeCache* cache) {
    return cache->slotPatching != 0;
}

// Slots are identified by (OS file handle, node number) and serve every file at once.
// -44 when the slot map, a slot or an image cannot be allocated or locked (everything made so
// far is freed, slot count 0); kInvalidBufferCount when slotCount is below 1.
StatusCode createNodeCache(int32_t slotCount, NodeCache* cache);
// Unlocks and frees every slot and image, writing nothing.
void freeNodeCache(NodeCache* cache);

// Makes the node current and fills node with its header and the slot's image handle and
// address (data cleared; lockNodeData reaches the image). For a plain Node only: a work node
// would lose its own buffer, so work nodes are read with readIntoWorkNode. mark, when given,
// receives the slot's check mark, what CachedNode answers right after.
StatusCode readNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache,
                    EntriesCheckMark* mark = nullptr);
StatusCode readNodeHeader(RecordFile* file, int32_t nodeNumber, NodeHeader* header,
                          NodeCache* cache);
// Reads a node into a work node: header and the slot's image copied into the work node's own
// buffer, so later reads cannot change it and only writeNode changes the slot.
StatusCode readIntoWorkNode(RecordFile* file, int32_t nodeNumber, Node* workNode, NodeCache* cache);
// A store of a leaf that differs from its slot's image by one inserted entry: its slot and
// offset in the leaf, its bytes, and whether it passed the entry check on its own with the
// user key type as userKeys says. When the slot's image is checked and the store is that
// insert, the check mark stays and keepTableAcrossInsert updates the entry table.
struct InsertedEntry {
    int32_t slot;
    int32_t offset;
    const uint8_t* bytes;
    int32_t length;
    bool passed;
    uint8_t userKeys;
};
// Stores the node (block size set to 1,024, at most 998 used bytes, rest of the image zero) and
// writes it at once or leaves the slot dirty, as the file's options say for its level.
StatusCode writeNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache,
                     const InsertedEntry* inserted = nullptr);
StatusCode writeNodeHeader(RecordFile* file, int32_t nodeNumber, const NodeHeader& header,
                           NodeCache* cache);
// Stores, as writeNode would store a work copy with the same change, a node read through the
// cache whose data changed in one place: removed bytes at offset give way to added bytes. The
// node's header must already be the one to store (entry count and used bytes after the change).
// The slot's image is changed in place; should the slot have been given up meanwhile, the image
// read is copied into the slot that takes the node. node then names what was stored: the
// header, and the slot's image. Callers keep offsets within the node's entries.
struct NodeSplice {
    int32_t offset;
    int32_t removed;
    const uint8_t* bytes;
    int32_t added;
};
StatusCode writeNodeSplice(RecordFile* file, int32_t nodeNumber, Node* node,
                           const NodeSplice& splice, NodeCache* cache,
                           const InsertedEntry* inserted = nullptr);
// The same for a counted internal node with one child count changed: header.previous for entry
// -1, else the 4 bytes at countOffset, the count closing that entry of its slot's entry table.
// Its check is kept as writeNode keeps it.
StatusCode writeNodeCount(RecordFile* file, int32_t nodeNumber, Node* node, int32_t entry,
                          int32_t countOffset, int32_t count, NodeCache* cache);
StatusCode flushFileNodes(RecordFile* file, NodeCache* cache);
// Writes the file's dirty slots and frees all its slots; the close runs it.
StatusCode closeFileNodes(RecordFile* file, NodeCache* cache);
// Frees the file's slots without writing. Must run before the file's OS handle is closed on
// any path that did not run closeFileNodes: the OS may hand the same handle out again.
void dropFileNodes(RecordFile* file, NodeCache* cache);
// dropFileNodes, then osCloseFile; for every close of the OS file that does not follow
// closeFileNodes. Answers what osCloseFile answers.
int dropAndCloseFile(RecordFile* file, NodeCache* cache);

// What the cache keeps beside a node read through it, reached while the node's slot leads the
// cache, where a read leaves it: the slot's check mark and entry table. Everything above the
// cache reaches them only through this; it changes no order of the slots. Inline: every read of
// a tree node asks for both.
class CachedNode {
public:
    // The leading slot when its image is the given one (none for no image).
    CachedNode(GlobalHandle image, const NodeCache* cache) {
        NodeBufferSlot* slot = cache->headSlot;
        if (image && slot && slot->image == image) slot_ = slot;
    }
    // The leading slot when it holds the file's node.
    CachedNode(const RecordFile* file, int32_t nodeNumber, const NodeCache* cache) {
        NodeBufferSlot* slot = cache->headSlot;
        if (slot && slot->handle != kInvalidFileHandle && slot->handle == file->identity.handle &&
            slot->nodeNumber == nodeNumber) {
            slot_ = slot;
        }
    }
    CachedNode(const CachedNode&) = delete;
    CachedNode& operator=(const CachedNode&) = delete;

    // An invalid mark without such a slot.
    EntriesCheckMark checkMark() const { return slot_ ? slot_->checkMark : EntriesCheckMark{}; }
    // Setting a mark also leaves the entry table invalid until it is built again.
    void setCheckMark(const EntriesCheckMark& mark) const {
        if (!slot_) return;
        slot_->checkMark = mark;
        slot_->entryTable.valid = 0;
    }
    // The entry table, trusted only while the check mark is valid: none otherwise.
    NodeEntryTable* entryTable() const {
        return slot_ && slot_->checkMark.valid ? &slot_->entryTable : nullptr;
    }
    // The entry table to fill, whatever the mark.
    NodeEntryTable* tableToFill() const { return slot_ ? &slot_->entryTable : nullptr; }
    // The data area of the slot's image.
    const uint8_t* data() const { return slot_->imageBytes + kNodeHeaderSize; }

private:
    NodeBufferSlot* slot_ = nullptr;
};

}  // namespace tundril
