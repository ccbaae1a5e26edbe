// The node cache: slots in a list ordered by use, found by (OS file handle, node number).
// The list is kept twice, as handles (what the slots show) and as addresses (what the cache
// walks), and every change of a link goes through the setters below so the two never part.
#include "node_cache.h"

#include <cstring>

#include "byte_order.h"
#include "file_header.h"
#include "index_cursor.h"
#include "locked_array.h"
#include "record_file_io.h"

namespace tundril {

namespace {

using ImageLock = LockedArray<uint8_t>;

void setNext(NodeBufferSlot& slot, NodeBufferSlot* next) {
    slot.nextSlot = next;
    slot.next = next ? next->self : nullptr;
}

void setPrevious(NodeBufferSlot& slot, NodeBufferSlot* previous) {
    slot.previousSlot = previous;
    slot.previous = previous ? previous->self : nullptr;
}

void setHead(NodeCache* cache, NodeBufferSlot* slot) {
    cache->headSlot = slot;
    cache->head = slot ? slot->self : nullptr;
}

void setTail(NodeCache* cache, NodeBufferSlot* slot) {
    cache->tailSlot = slot;
    cache->tail = slot ? slot->self : nullptr;
}

void clearSlot(NodeBufferSlot& slot) {
    slot.dirty = 0;
    slot.changesListed = 0;
    slot.handle = kInvalidFileHandle;
    slot.fileId = -1;
    slot.nodeNumber = kNoNode;
    slot.checkMark = EntriesCheckMark{};
}

void makeFree(NodeCache* cache, NodeBufferSlot& slot) {
    if (slot.handle != kInvalidFileHandle) {
        eraseNodeSlot(&cache->slots, slot.handle, slot.nodeNumber);
    }
    clearSlot(slot);
}

// Gives the slot to the file's node; the map follows every change of a slot's key.
void takeNode(NodeCache* cache, NodeBufferSlot& slot, const RecordFile* file, int32_t nodeNumber) {
    const OsFileHandle handle = file->identity.handle;
    if (slot.handle != handle || slot.nodeNumber != nodeNumber) {
        if (slot.handle != kInvalidFileHandle) {
            eraseNodeSlot(&cache->slots, slot.handle, slot.nodeNumber);
        }
        if (handle != kInvalidFileHandle)
            putNodeSlot(&cache->slots, handle, nodeNumber, slot.self, &slot);
    }
    slot.options = file->options;
    slot.handle = handle;
    slot.fileId = file->identity.fileId;
    slot.nodeNumber = nodeNumber;
    slot.shared = inSharedMode(file) ? 1 : 0;
}

// Every header field the same but the first child's count (previous), which no check reads.
bool onlyCountsDiffer(const NodeHeader& a, const NodeHeader& b) {
    return a.indexNumber == b.indexNumber && a.level == b.level && a.next == b.next &&
           a.entryCount == b.entryCount && a.usedBytes == b.usedBytes &&
           a.blockSize == b.blockSize && a.firstChild == b.firstChild;
}

// Whether a store of after into a slot that held the node with mark is the insert described,
// the slot's image being the leaf before it and the stored bytes already compared with it:
// then the mark stays, and the slot's table is updated.
bool keepsAcrossInsert(NodeBufferSlot& s, const EntriesCheckMark& mark, const NodeHeader& after,
                       const InsertedEntry& inserted) {
    const NodeHeader& before = s.header;
    return mark.valid && inserted.passed && mark.userKeys == inserted.userKeys &&
           before.level == 0 && after.level == 0 && after.entryCount == before.entryCount + 1 &&
           after.usedBytes == before.usedBytes + inserted.length &&
           entryTableFits(&s.entryTable, 0, before.entryCount, before.usedBytes) &&
           keepTableAcrossInsert(&s.entryTable, s.imageBytes + kNodeHeaderSize, inserted.slot,
                                 inserted.offset, inserted.bytes[0], inserted.length);
}

// Whether after holds the data area before with the entry inserted at its offset.
bool isInsertInto(const uint8_t* before, int32_t beforeUsed, const uint8_t* after,
                  const InsertedEntry& inserted) {
    const int32_t at = inserted.offset;
    const auto length = static_cast<size_t>(inserted.length);
    if (at < 0 || at > beforeUsed) return false;
    return std::memcmp(before, after, static_cast<size_t>(at)) == 0 &&
           std::memcmp(after + at, inserted.bytes, length) == 0 &&
           std::memcmp(before + at, after + at + inserted.length,
                       static_cast<size_t>(beforeUsed - at)) == 0;
}

bool holdsFileOf(const NodeBufferSlot& slot, const RecordFile* file) {
    return slot.handle != kInvalidFileHandle && slot.handle == file->identity.handle;
}

// Packs the slot's header into its image and writes the image to the slot's file.
StatusCode writeSlot(NodeBufferSlot& slot) {
    const int64_t offset = nodeOffset(slot.nodeNumber);
    if (offset < 0) return kDiskErrorWritingNode;
    packNodeHeader(slot.header, slot.imageBytes);
    const int32_t n = writeFileAt(slot.handle, offset, slot.imageBytes, kNodeSize,
                                  slot.options.option[kOptWriteHint]);
    if (n != kNodeSize) return kDiskErrorWritingNode;
    slot.dirty = 0;
    slot.changesListed = 1;
    clearCountChanges(&slot.changes);
    int status = 0;
    if (slot.options.option[kOptCommitAfterNodeWrite]) status = osCommit(slot.handle);
    if (status == 0 && slot.options.option[kOptFileIdHookAfterNodeWrite])
        status = osFileIdHook(slot.fileId);
    return static_cast<StatusCode>(status);
}

// Counts held in memory reach the file only at a flush or close. A shared file must be whole on
// disk after every write bracket, and so must one flushed after each; a file that commits or
// reports every node write wants each change on disk as it is made.
bool mayHoldCounts(const NodeBufferSlot& slot) {
    const uint8_t* option = slot.options.option;
    return !slot.shared && !option[kOptCommitAfterNodeWrite] &&
           !option[kOptFileIdHookAfterNodeWrite] && !option[kOptFlushAfterWriteBracket];
}

// A dirty slot about to take another node: its counts are held when nothing else changed and
// there is room, else it is written.
StatusCode retireDirtySlot(NodeCache* cache, NodeBufferSlot& slot) {
    if (slot.changesListed && mayHoldCounts(slot) &&
        holdCounts(&cache->held, slot.handle, slot.nodeNumber, slot.changes,
                   slot.imageBytes + kNodeHeaderSize, slot.header.previous)) {
        slot.dirty = 0;
        return kOk;
    }
    return writeSlot(slot);
}

// How much a slot is worth keeping, as a class: the higher, the longer it stays. An internal
// node lies on the way to every leaf below it, so it is met again long before any one leaf, and
// the upper levels most of all; each change of a leaf dirties the counts of every internal node
// above it in a counted index, so an internal node written back is soon dirty again. A dirty
// slot costs a write when it goes. A free slot counts as a clean leaf.
int worthClass(const NodeBufferSlot& s) {
    if (s.handle == kInvalidFileHandle) return 0;
    const int16_t level = s.header.level;
    return (level >= 2 ? 4 : level == 1 ? 2 : 0) + (s.dirty ? 1 : 0);
}

void unlinkWorth(NodeCache* cache, NodeBufferSlot& s) {
    NodeBufferSlot* before = s.worthPrevious;
    NodeBufferSlot* after = s.worthNext;
    if (before) {
        before->worthNext = after;
    } else {
        cache->worthHead[s.worthClass] = after;
    }
    if (after) {
        after->worthPrevious = before;
    } else {
        cache->worthTail[s.worthClass] = before;
    }
}

// Puts the slot first in the list of its class as it is now; for a slot used more recently
// than every other of that class.
void linkWorthFirst(NodeCache* cache, NodeBufferSlot& s) {
    const int c = worthClass(s);
    s.worthClass = static_cast<int8_t>(c);
    s.worthPrevious = nullptr;
    s.worthNext = cache->worthHead[c];
    if (s.worthNext) {
        s.worthNext->worthPrevious = &s;
    } else {
        cache->worthTail[c] = &s;
    }
    cache->worthHead[c] = &s;
}

// After a change of the head slot's dirty flag, level or file.
void refileHead(NodeCache* cache, NodeBufferSlot& s) {
    if (worthClass(s) == s.worthClass) return;
    unlinkWorth(cache, s);
    linkWorthFirst(cache, s);
}

// The least recently used two thirds of the list (at least the tail) are where a slot is reused
// from; the rest leaves room for the leaves an operation is working on.
int32_t victimWindow(const NodeCache* cache) {
    const int32_t window = cache->slotCount * 2 / 3;
    return window > 1 ? window : 1;
}

// Sorts every slot into its class and marks the window afresh from the list; after changes of
// slots anywhere in the list (write-back and release of a file's slots) and at creation.
void rebuildWorthLists(NodeCache* cache) {
    for (int c = 0; c < kWorthClasses; ++c) {
        cache->worthHead[c] = nullptr;
        cache->worthTail[c] = nullptr;
    }
    const int32_t outside = cache->slotCount - victimWindow(cache);
    cache->windowEdge = nullptr;
    int32_t position = 0;
    for (NodeBufferSlot* s = cache->headSlot; s; s = s->nextSlot, ++position) {
        s->inWindow = position >= outside ? 1 : 0;
        if (position == outside - 1) cache->windowEdge = s;
    }
    for (NodeBufferSlot* s = cache->tailSlot; s; s = s->previousSlot) linkWorthFirst(cache, *s);
}

// The slot to reuse on a miss: within the window, the one least worth keeping, the least
// recently used of those. Each class lists its slots in the order of use and the window is the
// least recently used end, so the oldest slot of the lowest class that has one in the window.
NodeBufferSlot* chooseVictim(const NodeCache* cache) {
    if (!cache->keepUpperLevels) return cache->tailSlot;
    for (int c = 0; c < kWorthClasses; ++c) {
        NodeBufferSlot* oldest = cache->worthTail[c];
        if (oldest && oldest->inWindow) return oldest;
    }
    return cache->tailSlot;  // not reached: the tail is in the window
}

// The slot of the node, or on a miss the one to reuse; *hit tells which. None only when the
// cache has no slots.
NodeBufferSlot* lookupSlot(const NodeCache* cache, OsFileHandle handle, int32_t nodeNumber,
                           bool* hit) {
    *hit = false;
    if (!cache->tailSlot) return nullptr;
    NodeBufferSlot* found = handle != kInvalidFileHandle
                                ? findNodeSlotAddress(cache->slots, handle, nodeNumber)
                                : nullptr;
    *hit = found != nullptr;
    return found ? found : chooseVictim(cache);
}

// A slot that leaves the window for the head lets the one at the window's edge in; the edge
// itself leaves the one before it at the edge.
void moveToHead(NodeCache* cache, NodeBufferSlot& slot) {
    NodeBufferSlot* oldHead = cache->headSlot;
    if (&slot == oldHead) return;
    NodeBufferSlot* before = slot.previousSlot;  // there is one: the slot is not the head
    NodeBufferSlot* after = slot.nextSlot;
    setNext(*before, after);
    if (after) {
        setPrevious(*after, before);
    } else {
        setTail(cache, before);
    }
    setPrevious(*oldHead, &slot);
    setNext(slot, oldHead);
    setPrevious(slot, nullptr);
    setHead(cache, &slot);
    NodeBufferSlot* edge = cache->windowEdge;
    if (&slot == edge) {
        cache->windowEdge = before;
    } else if (slot.inWindow && edge) {
        edge->inWindow = 1;
        cache->windowEdge = edge->previousSlot;
        slot.inWindow = 0;
    }
    unlinkWorth(cache, slot);
    linkWorthFirst(cache, slot);
}

// Asks whether another process changed the file, forgetting its slots if so.
StatusCode refreshBeforeAccess(RecordFile* file, NodeCache* cache) {
    const StatusCode changed = refreshIfChanged(file);
    if (changed < 0) return changed;
    if (changed == 1) {
        dropFileNodes(file, cache);
        forgetCursorNodes(file);  // their nodes and slots may be gone or hold other entries
    }
    return kOk;
}

// Loads the node into the reused slot, after writing back what it held.
StatusCode fillSlot(RecordFile* file, int32_t nodeNumber, int64_t offset, NodeCache* cache,
                    NodeBufferSlot& s) {
    if (s.dirty) {
        const StatusCode status = retireDirtySlot(cache, s);
        if (status != kOk) return status;
    }
    makeFree(cache, s);
    uint8_t* image = s.imageBytes;
    const int32_t n = readFileAt(file->identity.handle, offset, image, kNodeSize,
                                 file->options.option[kOptReadHint]);
    if (n != kNodeSize) return kDiskErrorReadingNode;
    unpackNodeHeader(image, image + kNodeSize, &s.header);
    const StatusCode status = checkNodeHeader(s.header);
    if (status != kOk) return status;
    takeNode(cache, s, file, nodeNumber);
    s.changesListed = 1;
    clearCountChanges(&s.changes);
    if (takeHeldCounts(&cache->held, s.handle, nodeNumber, image + kNodeHeaderSize,
                       &s.header.previous, &s.changes))
        s.dirty = 1;
    return kOk;
}

// Makes the node current in a slot, loading it on a miss, and hands the slot to use.
template <typename Use>
StatusCode useLoadedSlot(RecordFile* file, int32_t nodeNumber, NodeCache* cache, Use use) {
    StatusCode status = refreshBeforeAccess(file, cache);
    if (status != kOk) return status;
    const int64_t offset = nodeOffset(nodeNumber);
    if (offset < 0) return kDiskErrorReadingNode;
    bool hit = false;
    NodeBufferSlot* slot = lookupSlot(cache, file->identity.handle, nodeNumber, &hit);
    if (!slot) return kMemoryAllocationError;
    moveToHead(cache, *slot);
    if (!hit) {
        status = fillSlot(file, nodeNumber, offset, cache, *slot);
        refileHead(cache, *slot);
        if (status != kOk) return status;
    }
    return use(*slot);
}

// What storeInSlot is told of a store that changes one count of the slot's node in its image:
// where in the data area its 4 bytes lie, -1 for the header's first-child count; else the whole
// image is the one stored.
constexpr int32_t kWholeNodeStore = -2;

// Stores the node in a slot, its own or the least recently used one after it was written back:
// store fills the slot's header and image (told whether the slot held the node, and then the
// check mark it had, which store may give back), then the slot takes the node and is written
// now or left dirty.
template <typename Store>
StatusCode storeInSlot(RecordFile* file, int32_t nodeNumber, NodeCache* cache, Store store,
                       const int32_t* countOffset = nullptr) {
    StatusCode status = refreshBeforeAccess(file, cache);
    if (status != kOk) return status;
    if (nodeOffset(nodeNumber) < 0) return kDiskErrorWritingNode;
    bool hit = false;
    // A store follows the read of the same node, which left it at the head; the map holds
    // every slot of a file, so a head that holds the key is what the map would answer.
    NodeBufferSlot* slot = cache->headSlot;
    hit = slot && holdsFileOf(*slot, file) && slot->nodeNumber == nodeNumber;
    if (!hit) slot = lookupSlot(cache, file->identity.handle, nodeNumber, &hit);
    if (!slot) return kMemoryAllocationError;
    moveToHead(cache, *slot);
    NodeBufferSlot& s = *slot;
    const EntriesCheckMark mark = hit ? s.checkMark : EntriesCheckMark{};
    s.checkMark = EntriesCheckMark{};  // the image is about to change
    if (!hit && s.dirty) {
        status = retireDirtySlot(cache, s);
        if (status != kOk) return status;
    }
    const NodeHeader before = s.header;
    status = store(s, hit, mark);
    if (status == kOk) {
        takeNode(cache, s, file, nodeNumber);
        const int32_t at = countOffset ? *countOffset : kWholeNodeStore;
        if (hit && at >= -1 && at <= kNodeDataSize - 4 && onlyCountsDiffer(before, s.header)) {
            noteCountChange(&s.changes, at);
        } else {
            // What was held of the node is part of the image stored, or the node is new.
            if (!hit) forgetHeldCounts(&cache->held, s.handle, nodeNumber);
            s.changesListed = 0;
        }
        s.dirty = 1;
        if (isWriteThrough(file, s.header.level)) status = writeSlot(s);
    }
    refileHead(cache, s);
    return status;
}

// What every store of a whole node does before it reaches a slot: its used bytes fit a node,
// the file is marked modified (and in use), and the node's block size becomes a node's.
StatusCode beginStore(RecordFile* file, Node* node) {
    const int32_t used = node->header.usedBytes;
    if (used < 0 || used > kNodeDataSize) return kCorruptedNode;
    const StatusCode status = ensureMarkedInUse(file);
    if (status != kOk) return status;
    file->modified = 1;
    node->header.blockSize = kNodeSize;
    return kOk;
}

// Puts the held counts of one node of the file into the node on disk; on failure they stay held,
// for a later flush or close.
StatusCode writeHeldNode(RecordFile* file, int32_t nodeNumber, NodeCache* cache) {
    uint8_t image[kNodeSize];
    const int64_t offset = nodeOffset(nodeNumber);
    const uint8_t* option = file->options.option;
    const OsFileHandle handle = file->identity.handle;
    if (offset < 0) return kDiskErrorWritingNode;
    if (readFileAt(handle, offset, image, kNodeSize, option[kOptReadHint]) != kNodeSize)
        return kDiskErrorReadingNode;
    NodeHeader header{};
    unpackNodeHeader(image, image + kNodeSize, &header);
    CountChanges changes{};
    takeHeldCounts(&cache->held, handle, nodeNumber, image + kNodeHeaderSize, &header.previous,
                   &changes);
    packNodeHeader(header, image);
    if (writeFileAt(handle, offset, image, kNodeSize, option[kOptWriteHint]) == kNodeSize)
        return kOk;
    // There is room: they were just taken.
    holdCounts(&cache->held, handle, nodeNumber, changes, image + kNodeHeaderSize,
               header.previous);
    return kDiskErrorWritingNode;
}

// Walks the file's slots from head to tail; write-back of dirty ones and, on close, freeing.
// The counts held of the file's nodes are written with them, or forgotten with the slots.
StatusCode walkFileSlots(RecordFile* file, NodeCache* cache, bool write, bool release,
                         bool stopAtFailure) {
    StatusCode first = kOk;
    NodeBufferSlot* current = cache->headSlot;
    for (int32_t hops = 0; current && hops < cache->slotCount; ++hops) {
        NodeBufferSlot& s = *current;
        if (holdsFileOf(s, file)) {
            if (write && s.dirty) {
                const StatusCode status = writeSlot(s);
                if (status != kOk && first == kOk) {
                    first = status;
                    if (stopAtFailure) break;
                }
            }
            if (release) makeFree(cache, s);
        }
        current = s.nextSlot;
    }
    rebuildWorthLists(cache);
    if (!write) {
        forgetFileCounts(&cache->held, file->identity.handle);
        return first;
    }
    if (first != kOk && stopAtFailure) return first;
    uint32_t position = 0;
    for (int32_t node = nextHeldNode(cache->held, file->identity.handle, &position); node >= 0;
         node = nextHeldNode(cache->held, file->identity.handle, &position)) {
        const StatusCode status = writeHeldNode(file, node, cache);
        if (status == kOk) continue;
        if (first == kOk) first = status;
        if (stopAtFailure) break;
        // A close goes on and forgets them: the failure leaves the file marked in use.
        forgetHeldCounts(&cache->held, file->identity.handle, node);
    }
    return first;
}

// Makes a slot and its image, locked for the cache's life, and appends it at the tail; -44
// (nothing kept) when either cannot be allocated or locked.
StatusCode appendSlot(NodeCache* cache) {
    const GlobalHandle made = allocGlobalHandle(sizeof(NodeBufferSlot));
    const GlobalHandle image = made ? allocGlobalHandle(kNodeSize) : nullptr;
    auto* slot = image ? static_cast<NodeBufferSlot*>(lockGlobalHandle(made)) : nullptr;
    auto* bytes = slot ? static_cast<uint8_t*>(lockGlobalHandle(image)) : nullptr;
    if (!bytes) {
        if (slot) unlockGlobalHandle(made);
        if (image) freeGlobalHandle(image);
        if (made) freeGlobalHandle(made);
        return kMemoryAllocationError;
    }
    clearSlot(*slot);
    slot->changes = CountChanges{};
    slot->self = made;
    slot->image = image;
    slot->imageBytes = bytes;
    setPrevious(*slot, cache->tailSlot);
    setNext(*slot, nullptr);
    if (cache->tailSlot) {
        setNext(*cache->tailSlot, slot);
    } else {
        setHead(cache, slot);
    }
    setTail(cache, slot);
    ++cache->slotCount;
    return kOk;
}

}  // namespace

StatusCode createNodeCache(int32_t slotCount, NodeCache* cache) {
    cache->slotCount = 0;
    setHead(cache, nullptr);
    setTail(cache, nullptr);
    cache->slots = NodeSlotMap{};
    rebuildWorthLists(cache);
    cache->slotPatching = 1;
    cache->keepUpperLevels = 1;
    initHeldCounts(&cache->held, kHeldCountBytes);
    if (slotCount < 1) return kInvalidBufferCount;
    if (createNodeSlotMap(slotCount, &cache->slots) != kOk) return kMemoryAllocationError;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (appendSlot(cache) != kOk) {
            freeNodeCache(cache);
            return kMemoryAllocationError;
        }
    }
    rebuildWorthLists(cache);
    return kOk;
}

void freeNodeCache(NodeCache* cache) {
    NodeBufferSlot* current = cache->headSlot;
    while (current) {
        NodeBufferSlot* next = current->nextSlot;
        const GlobalHandle self = current->self;
        const GlobalHandle image = current->image;
        unlockGlobalHandle(image);
        freeGlobalHandle(image);
        unlockGlobalHandle(self);
        freeGlobalHandle(self);
        current = next;
    }
    freeNodeSlotMap(&cache->slots);
    freeHeldCounts(&cache->held);
    setHead(cache, nullptr);
    setTail(cache, nullptr);
    cache->slotCount = 0;
    rebuildWorthLists(cache);
}

StatusCode readNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache,
                    EntriesCheckMark* mark) {
    return useLoadedSlot(file, nodeNumber, cache, [node, mark](NodeBufferSlot& s) {
        node->header = s.header;
        node->buffer = s.image;
        node->data = nullptr;
        node->cachedImage = s.imageBytes;
        if (mark) *mark = s.checkMark;
        return kOk;
    });
}

StatusCode readNodeHeader(RecordFile* file, int32_t nodeNumber, NodeHeader* header,
                          NodeCache* cache) {
    return useLoadedSlot(file, nodeNumber, cache, [header](NodeBufferSlot& s) {
        *header = s.header;
        return kOk;
    });
}

StatusCode readIntoWorkNode(RecordFile* file, int32_t nodeNumber, Node* workNode,
                            NodeCache* cache) {
    return useLoadedSlot(file, nodeNumber, cache, [workNode](NodeBufferSlot& s) {
        ImageLock own(workNode->buffer);
        if (!own) return kMemoryAllocationError;
        copyBytes(own.get(), s.imageBytes, kNodeSize);
        workNode->header = s.header;
        return kOk;
    });
}

StatusCode writeNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache,
                     const InsertedEntry* inserted) {
    const int32_t used = node->header.usedBytes;
    const StatusCode status = beginStore(file, node);
    if (status != kOk) return status;
    auto store = [node, used, inserted](NodeBufferSlot& s, bool, const EntriesCheckMark& mark) {
        bool keepMark = false;
        uint8_t* area = s.imageBytes + kNodeHeaderSize;
        if (node->buffer != s.image) {
            ImageLock source(node->cachedImage ? nullptr : node->buffer);
            const uint8_t* from = node->cachedImage ? node->cachedImage : source.get();
            if (!from) return kMemoryAllocationError;
            from += kNodeHeaderSize;
            // The count updates up a counted index change nothing else in a checked node.
            if (inserted) {
                keepMark = mark.valid && isInsertInto(area, s.header.usedBytes, from, *inserted) &&
                           keepsAcrossInsert(s, mark, node->header, *inserted);
            } else {
                keepMark = mark.valid && onlyCountsDiffer(s.header, node->header) &&
                           entryTableFits(&s.entryTable, s.header.level, s.header.entryCount,
                                          s.header.usedBytes) &&
                           keepTableAcrossCounts(&s.entryTable, area, from);
            }
            copyBytes(area, from, static_cast<size_t>(used));
        }
        fillBytes(area + used, 0, static_cast<size_t>(kNodeDataSize - used));
        s.header = node->header;
        if (keepMark) s.checkMark = mark;
        return kOk;
    };
    return storeInSlot(file, nodeNumber, cache, store);
}

namespace {

// Stores a node read through the cache, its header as it is to be stored and its image as it
// was read, with one splice of the data: what a writeNode of a work copy with the same change
// stores. keep(slot, mark, inPlace) runs before the change and says whether the check mark stays;
// inPlace: the image read is the slot's own.
template <typename Keep>
StatusCode storeSpliced(RecordFile* file, int32_t nodeNumber, Node* node, const NodeSplice& splice,
                        NodeCache* cache, Keep keep, int32_t countOffset = kWholeNodeStore) {
    const int32_t used = node->header.usedBytes;
    const StatusCode status = beginStore(file, node);
    if (status != kOk) return status;
    auto store = [node, used, &splice, &keep, &countOffset](NodeBufferSlot& s, bool,
                                                            const EntriesCheckMark& mark) {
        uint8_t* area = s.imageBytes + kNodeHeaderSize;
        const uint8_t* from = node->cachedImage + kNodeHeaderSize;
        const int32_t at = splice.offset;
        const int32_t tail = used - at - splice.added;  // the bytes behind the change
        // A mark vouches for the slot's own image; another slot's is rebuilt from the one read.
        const bool inPlace = area == from;
        if (!inPlace) countOffset = kWholeNodeStore;
        const bool keepMark = keep(s, mark, inPlace);
        if (!inPlace) {
            copyBytes(area, from, static_cast<size_t>(at));
            copyBytes(area + at + splice.added, from + at + splice.removed,
                      static_cast<size_t>(tail));
        } else if (splice.added != splice.removed) {
            copyBytes(area + at + splice.added, area + at + splice.removed,
                      static_cast<size_t>(tail));
        }
        copyBytes(area + at, splice.bytes, static_cast<size_t>(splice.added));
        fillBytes(area + used, 0, static_cast<size_t>(kNodeDataSize - used));
        s.header = node->header;
        if (keepMark) s.checkMark = mark;
        node->buffer = s.image;
        node->cachedImage = s.imageBytes;
        return kOk;
    };
    return storeInSlot(file, nodeNumber, cache, store, &countOffset);
}

}  // namespace

StatusCode writeNodeSplice(RecordFile* file, int32_t nodeNumber, Node* node,
                           const NodeSplice& splice, NodeCache* cache,
                           const InsertedEntry* inserted) {
    // Else the entry count changes with the splice, and with it the shape of the node.
    const int32_t beforeUsed = node->header.usedBytes - splice.added + splice.removed;
    auto keep = [node, &splice, inserted, beforeUsed](NodeBufferSlot& s,
                                                      const EntriesCheckMark& mark, bool inPlace) {
        if (!inserted || splice.removed != 0 || splice.offset != inserted->offset ||
            splice.added != inserted->length || splice.bytes != inserted->bytes) {
            return false;
        }
        // Another slot's image is the one read only when their bytes say so.
        if (!inPlace &&
            (s.header.usedBytes != beforeUsed ||
             std::memcmp(s.imageBytes + kNodeHeaderSize, node->cachedImage + kNodeHeaderSize,
                         static_cast<size_t>(beforeUsed)) != 0)) {
            return false;
        }
        return keepsAcrossInsert(s, mark, node->header, *inserted);
    };
    return storeSpliced(file, nodeNumber, node, splice, cache, keep);
}

StatusCode writeNodeCount(RecordFile* file, int32_t nodeNumber, Node* node, int32_t entry,
                          int32_t countOffset, int32_t count, NodeCache* cache) {
    uint8_t stored[4];
    putLong(stored, count, 1);
    NodeSplice splice{countOffset, 0, stored, 0};
    if (entry < 0) {
        node->header.previous = count;
    } else {
        splice.removed = 4;
        splice.added = 4;
    }
    // Only these 4 bytes can differ from what the check mark vouches for.
    auto keep = [node, entry, countOffset, count](NodeBufferSlot& s, const EntriesCheckMark& mark,
                                                  bool inPlace) {
        if (!inPlace) return false;
        const uint8_t* area = s.imageBytes + kNodeHeaderSize;
        const int32_t before = entry < 0 ? count : getLong(area + countOffset, 1);
        return mark.valid && onlyCountsDiffer(s.header, node->header) &&
               entryTableFits(&s.entryTable, s.header.level, s.header.entryCount,
                              s.header.usedBytes) &&
               keepTableAcrossCount(&s.entryTable, entry, before, count);
    };
    return storeSpliced(file, nodeNumber, node, splice, cache, keep, entry < 0 ? -1 : countOffset);
}

StatusCode writeNodeHeader(RecordFile* file, int32_t nodeNumber, const NodeHeader& header,
                           NodeCache* cache) {
    const StatusCode status = ensureMarkedInUse(file);
    if (status != kOk) return status;
    file->modified = 1;
    auto store = [&header](NodeBufferSlot& s, bool hit, const EntriesCheckMark&) {
        if (!hit) fillBytes(s.imageBytes, 0, kNodeSize);
        s.header = header;
        s.header.blockSize = kNodeSize;
        return kOk;
    };
    return storeInSlot(file, nodeNumber, cache, store);
}

StatusCode flushFileNodes(RecordFile* file, NodeCache* cache) {
    const StatusCode status = walkFileSlots(file, cache, true, false, true);
    if (status != kOk) return status;
    return static_cast<StatusCode>(osCommit(file->identity.handle));
}

StatusCode closeFileNodes(RecordFile* file, NodeCache* cache) {
    const StatusCode status = walkFileSlots(file, cache, true, true, false);
    if (status != kOk) return status;
    return static_cast<StatusCode>(osCommit(file->identity.handle));
}

void dropFileNodes(RecordFile* file, NodeCache* cache) {
    walkFileSlots(file, cache, false, true, false);
}

int dropAndCloseFile(RecordFile* file, NodeCache* cache) {
    dropFileNodes(file, cache);
    return osCloseFile(&file->identity, file->openMode);
}

}  // namespace tundril
