// The node cache: slots in a list ordered by use, found by (OS file handle, node number).
#include "node_cache.h"

#include "file_header.h"
#include "index_cursor.h"
#include "locked_array.h"
#include "record_file_io.h"

namespace tundril {

namespace {

using SlotLock = LockedArray<NodeBufferSlot>;
using ImageLock = LockedArray<uint8_t>;

void clearSlot(NodeBufferSlot& slot) {
    slot.dirty = 0;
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
void takeNode(NodeCache* cache, GlobalHandle found, NodeBufferSlot& slot, const RecordFile* file,
              int32_t nodeNumber) {
    const OsFileHandle handle = file->identity.handle;
    if (slot.handle != handle || slot.nodeNumber != nodeNumber) {
        if (slot.handle != kInvalidFileHandle) {
            eraseNodeSlot(&cache->slots, slot.handle, slot.nodeNumber);
        }
        if (handle != kInvalidFileHandle) putNodeSlot(&cache->slots, handle, nodeNumber, found);
    }
    slot.options = file->options;
    slot.handle = handle;
    slot.fileId = file->identity.fileId;
    slot.nodeNumber = nodeNumber;
}

bool holdsFileOf(const NodeBufferSlot& slot, const RecordFile* file) {
    return slot.handle != kInvalidFileHandle && slot.handle == file->identity.handle;
}

// Packs the slot's header into its image and writes the image to the slot's file.
StatusCode writeSlot(NodeBufferSlot& slot) {
    const int64_t offset = nodeOffset(slot.nodeNumber);
    if (offset < 0) return kDiskErrorWritingNode;
    {
        ImageLock image(slot.image);
        if (!image) return kMemoryAllocationError;
        packNodeHeader(slot.header, image.get());
        const int32_t n = writeFileAt(slot.handle, offset, image.get(), kNodeSize,
                                      slot.options.option[kOptWriteHint]);
        if (n != kNodeSize) return kDiskErrorWritingNode;
    }
    slot.dirty = 0;
    int status = 0;
    if (slot.options.option[kOptCommitAfterNodeWrite]) status = osCommit(slot.handle);
    if (status == 0 && slot.options.option[kOptFileIdHookAfterNodeWrite])
        status = osFileIdHook(slot.fileId);
    return static_cast<StatusCode>(status);
}

// The slot of the node, or on a miss the least recently used one; *hit tells which. None only
// when the cache has no slots.
GlobalHandle lookupSlot(const NodeCache* cache, OsFileHandle handle, int32_t nodeNumber,
                        bool* hit) {
    *hit = false;
    if (!cache->tail) return nullptr;
    const GlobalHandle found =
        handle != kInvalidFileHandle ? findNodeSlot(cache->slots, handle, nodeNumber) : nullptr;
    *hit = found != nullptr;
    return found ? found : cache->tail;
}

// Moves the locked slot to the head of the list. Every neighbour is locked before any link
// changes, so that a failed lock leaves the list as it was.
bool moveToHead(NodeCache* cache, GlobalHandle found, NodeBufferSlot& slot) {
    if (found == cache->head) return true;
    const bool headBefore = slot.previous == cache->head;
    SlotLock before(slot.previous);
    SlotLock after(slot.next);
    SlotLock oldHead(headBefore ? nullptr : cache->head);
    if (!before || (slot.next && !after) || (!headBefore && !oldHead)) return false;
    before[0].next = slot.next;
    if (slot.next) {
        after[0].previous = slot.previous;
    } else {
        cache->tail = slot.previous;
    }
    (headBefore ? before[0] : oldHead[0]).previous = found;
    slot.next = cache->head;
    slot.previous = nullptr;
    cache->head = found;
    return true;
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
                    GlobalHandle found, NodeBufferSlot& s) {
    if (s.dirty) {
        const StatusCode status = writeSlot(s);
        if (status != kOk) return status;
    }
    makeFree(cache, s);
    ImageLock image(s.image);
    if (!image) return kMemoryAllocationError;
    const int32_t n = readFileAt(file->identity.handle, offset, image.get(), kNodeSize,
                                 file->options.option[kOptReadHint]);
    if (n != kNodeSize) return kDiskErrorReadingNode;
    unpackNodeHeader(image.get(), image.get() + kNodeSize, &s.header);
    const StatusCode status = checkNodeHeader(s.header);
    if (status != kOk) return status;
    takeNode(cache, found, s, file, nodeNumber);
    return kOk;
}

// Makes the node current in a slot, loading it on a miss, and hands the locked slot to use.
template <typename Use>
StatusCode useLoadedSlot(RecordFile* file, int32_t nodeNumber, NodeCache* cache, Use use) {
    StatusCode status = refreshBeforeAccess(file, cache);
    if (status != kOk) return status;
    const int64_t offset = nodeOffset(nodeNumber);
    if (offset < 0) return kDiskErrorReadingNode;
    bool hit = false;
    const GlobalHandle found = lookupSlot(cache, file->identity.handle, nodeNumber, &hit);
    SlotLock slot(found);
    if (!slot || !moveToHead(cache, found, slot[0])) return kMemoryAllocationError;
    if (!hit) {
        status = fillSlot(file, nodeNumber, offset, cache, found, slot[0]);
        if (status != kOk) return status;
    }
    return use(slot[0]);
}

// Stores the node in a slot, its own or the least recently used one after it was written back:
// store fills the locked slot's header and image (told whether the slot held the node), then
// the slot takes the node and is written now or left dirty.
template <typename Store>
StatusCode storeInSlot(RecordFile* file, int32_t nodeNumber, NodeCache* cache, Store store) {
    StatusCode status = refreshBeforeAccess(file, cache);
    if (status != kOk) return status;
    if (nodeOffset(nodeNumber) < 0) return kDiskErrorWritingNode;
    bool hit = false;
    const GlobalHandle found = lookupSlot(cache, file->identity.handle, nodeNumber, &hit);
    SlotLock slot(found);
    if (!slot || !moveToHead(cache, found, slot[0])) return kMemoryAllocationError;
    NodeBufferSlot& s = slot[0];
    s.checkMark = EntriesCheckMark{};  // the image is about to change
    if (!hit && s.dirty) {
        status = writeSlot(s);
        if (status != kOk) return status;
    }
    status = store(s, hit);
    if (status != kOk) return status;
    takeNode(cache, found, s, file, nodeNumber);
    s.dirty = 1;
    return isWriteThrough(file, s.header.level) ? writeSlot(s) : kOk;
}

// Walks the file's slots from head to tail; write-back of dirty ones and, on close, freeing.
StatusCode walkFileSlots(RecordFile* file, NodeCache* cache, bool write, bool release,
                         bool stopAtFailure) {
    StatusCode first = kOk;
    GlobalHandle current = cache->head;
    for (int32_t hops = 0; current && hops < cache->slotCount; ++hops) {
        SlotLock slot(current);
        if (!slot) return kMemoryAllocationError;
        NodeBufferSlot& s = slot[0];
        if (holdsFileOf(s, file)) {
            if (write && s.dirty) {
                const StatusCode status = writeSlot(s);
                if (status != kOk && first == kOk) {
                    first = status;
                    if (stopAtFailure) return first;
                }
            }
            if (release) makeFree(cache, s);
        }
        current = s.next;
    }
    return first;
}

}  // namespace

StatusCode createNodeCache(int32_t slotCount, NodeCache* cache) {
    cache->slotCount = 0;
    cache->head = nullptr;
    cache->tail = nullptr;
    cache->slots = NodeSlotMap{};
    if (slotCount < 1) return kInvalidBufferCount;
    if (createNodeSlotMap(slotCount, &cache->slots) != kOk) return kMemoryAllocationError;
    GlobalHandle tail = nullptr;
    for (int32_t i = 0; i < slotCount; ++i) {
        GlobalHandle made = allocGlobalHandle(sizeof(NodeBufferSlot));
        GlobalHandle image = made ? allocGlobalHandle(kNodeSize) : nullptr;
        auto* slot = image ? static_cast<NodeBufferSlot*>(lockGlobalHandle(made)) : nullptr;
        if (!slot) {
            if (image) freeGlobalHandle(image);
            if (made) freeGlobalHandle(made);
            freeNodeCache(cache);
            return kMemoryAllocationError;
        }
        clearSlot(*slot);
        slot->image = image;
        slot->previous = tail;
        slot->next = nullptr;
        unlockGlobalHandle(made);
        if (tail) {
            SlotLock before(tail);
            if (!before) {
                freeGlobalHandle(image);
                freeGlobalHandle(made);
                freeNodeCache(cache);
                return kMemoryAllocationError;
            }
            before[0].next = made;
        } else {
            cache->head = made;
        }
        tail = made;
        ++cache->slotCount;
    }
    cache->tail = tail;
    return kOk;
}

void freeNodeCache(NodeCache* cache) {
    GlobalHandle current = cache->head;
    while (current) {
        GlobalHandle next = nullptr;
        {
            SlotLock slot(current);
            if (slot) {
                next = slot[0].next;
                if (slot[0].image) freeGlobalHandle(slot[0].image);
            }
        }
        freeGlobalHandle(current);
        current = next;
    }
    freeNodeSlotMap(&cache->slots);
    cache->head = nullptr;
    cache->tail = nullptr;
    cache->slotCount = 0;
}

StatusCode readNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache) {
    return useLoadedSlot(file, nodeNumber, cache, [node](NodeBufferSlot& s) {
        node->header = s.header;
        node->buffer = s.image;
        node->data = nullptr;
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
        ImageLock image(s.image);
        ImageLock own(workNode->buffer);
        if (!image || !own) return kMemoryAllocationError;
        copyBytes(own.get(), image.get(), kNodeSize);
        workNode->header = s.header;
        return kOk;
    });
}

StatusCode writeNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache) {
    const int32_t used = node->header.usedBytes;
    if (used < 0 || used > kNodeDataSize) return kCorruptedNode;
    const StatusCode status = ensureMarkedInUse(file);
    if (status != kOk) return status;
    file->modified = 1;
    node->header.blockSize = kNodeSize;
    return storeInSlot(file, nodeNumber, cache, [node, used](NodeBufferSlot& s, bool) {
        {
            ImageLock image(s.image);
            if (!image) return kMemoryAllocationError;
            uint8_t* area = image.get() + kNodeHeaderSize;
            if (node->buffer != s.image) {
                ImageLock source(node->buffer);
                if (!source) return kMemoryAllocationError;
                copyBytes(area, source.get() + kNodeHeaderSize, static_cast<size_t>(used));
            }
            fillBytes(area + used, 0, static_cast<size_t>(kNodeDataSize - used));
        }
        s.header = node->header;
        return kOk;
    });
}

StatusCode writeNodeHeader(RecordFile* file, int32_t nodeNumber, const NodeHeader& header,
                           NodeCache* cache) {
    const StatusCode status = ensureMarkedInUse(file);
    if (status != kOk) return status;
    file->modified = 1;
    return storeInSlot(file, nodeNumber, cache, [&header](NodeBufferSlot& s, bool hit) {
        if (!hit) {
            ImageLock image(s.image);
            if (!image) return kMemoryAllocationError;
            fillBytes(image.get(), 0, kNodeSize);
        }
        s.header = header;
        s.header.blockSize = kNodeSize;
        return kOk;
    });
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

EntriesCheckMark headCheckMark(const RecordFile* file, int32_t nodeNumber, const NodeCache* cache) {
    if (!cache->head) return EntriesCheckMark{};
    SlotLock slot(cache->head);
    if (!slot || !holdsFileOf(slot[0], file) || slot[0].nodeNumber != nodeNumber) {
        return EntriesCheckMark{};
    }
    return slot[0].checkMark;
}

void setHeadCheckMark(const RecordFile* file, int32_t nodeNumber, NodeCache* cache,
                      const EntriesCheckMark& mark) {
    if (!cache->head) return;
    SlotLock slot(cache->head);
    if (slot && holdsFileOf(slot[0], file) && slot[0].nodeNumber == nodeNumber) {
        slot[0].checkMark = mark;
        slot[0].entryTable.valid = 0;
    }
}

HeadEntryTable::HeadEntryTable(GlobalHandle image, const NodeCache* cache, bool toFill) {
    if (!image || !cache->head) return;
    auto* slot = static_cast<NodeBufferSlot*>(lockGlobalHandle(cache->head));
    if (!slot) return;
    slot_ = cache->head;
    if (slot->image == image && (slot->checkMark.valid || toFill)) table_ = &slot->entryTable;
}

HeadEntryTable::~HeadEntryTable() {
    if (slot_) unlockGlobalHandle(slot_);
}

}  // namespace tundril
