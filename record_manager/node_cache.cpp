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

void makeFree(NodeBufferSlot& slot) {
    slot.dirty = 0;
    slot.handle = kInvalidFileHandle;
    slot.fileId = -1;
    slot.nodeNumber = kNoNode;
    slot.checkMark = EntriesCheckMark{};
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

// Finds the slot of the node, or on a miss the least recently used one, and moves it to the
// head. *hit tells which. Answers none only when a slot cannot be locked.
GlobalHandle findSlot(NodeCache* cache, OsFileHandle handle, int32_t nodeNumber, bool* hit) {
    *hit = false;
    GlobalHandle found = nullptr;
    GlobalHandle current = cache->head;
    for (int32_t hops = 0; current && hops < cache->slotCount; ++hops) {
        SlotLock slot(current);
        if (!slot) return nullptr;
        found = current;
        if (slot[0].handle == handle && slot[0].nodeNumber == nodeNumber &&
            handle != kInvalidFileHandle) {
            *hit = true;
            break;
        }
        current = slot[0].next;
    }
    if (!found || found == cache->head) return found;
    SlotLock slot(found);
    if (!slot) return nullptr;
    {
        SlotLock before(slot[0].previous);
        if (!before) return nullptr;
        before[0].next = slot[0].next;
    }
    if (slot[0].next) {
        SlotLock after(slot[0].next);
        if (!after) return nullptr;
        after[0].previous = slot[0].previous;
    }
    {
        SlotLock oldHead(cache->head);
        if (!oldHead) return nullptr;
        oldHead[0].previous = found;
    }
    slot[0].next = cache->head;
    slot[0].previous = nullptr;
    cache->head = found;
    return found;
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

// Makes the node current in a slot, loading it on a miss. On success *slotHandle holds it.
StatusCode loadSlot(RecordFile* file, int32_t nodeNumber, NodeCache* cache,
                    GlobalHandle* slotHandle) {
    StatusCode status = refreshBeforeAccess(file, cache);
    if (status != kOk) return status;
    const int64_t offset = nodeOffset(nodeNumber);
    if (offset < 0) return kDiskErrorReadingNode;
    bool hit = false;
    GlobalHandle found = findSlot(cache, file->identity.handle, nodeNumber, &hit);
    if (!found) return kMemoryAllocationError;
    SlotLock slot(found);
    if (!slot) return kMemoryAllocationError;
    if (!hit) {
        NodeBufferSlot& s = slot[0];
        if (s.dirty) {
            status = writeSlot(s);
            if (status != kOk) return status;
        }
        makeFree(s);
        ImageLock image(s.image);
        if (!image) return kMemoryAllocationError;
        const int32_t n = readFileAt(file->identity.handle, offset, image.get(), kNodeSize,
                                     file->options.option[kOptReadHint]);
        if (n != kNodeSize) return kDiskErrorReadingNode;
        unpackNodeHeader(image.get(), image.get() + kNodeSize, &s.header);
        status = checkNodeHeader(s.header);
        if (status != kOk) return status;
        s.options = file->options;
        s.handle = file->identity.handle;
        s.fileId = file->identity.fileId;
        s.nodeNumber = nodeNumber;
    }
    *slotHandle = found;
    return kOk;
}

// Takes a slot for storing the node: the node's own, or the least recently used one after it
// was written back.
StatusCode claimSlot(RecordFile* file, int32_t nodeNumber, NodeCache* cache,
                     GlobalHandle* slotHandle, bool* hit) {
    const StatusCode status = refreshBeforeAccess(file, cache);
    if (status != kOk) return status;
    if (nodeOffset(nodeNumber) < 0) return kDiskErrorWritingNode;
    GlobalHandle found = findSlot(cache, file->identity.handle, nodeNumber, hit);
    if (!found) return kMemoryAllocationError;
    {
        // The image is about to change.
        SlotLock slot(found);
        if (!slot) return kMemoryAllocationError;
        slot[0].checkMark = EntriesCheckMark{};
    }
    if (!*hit) {
        SlotLock slot(found);
        if (!slot) return kMemoryAllocationError;
        if (slot[0].dirty) {
            const StatusCode written = writeSlot(slot[0]);
            if (written != kOk) return written;
        }
    }
    *slotHandle = found;
    return kOk;
}

// Fills the claimed slot and writes it now or leaves it dirty.
StatusCode finishStore(RecordFile* file, int32_t nodeNumber, NodeBufferSlot& slot) {
    slot.options = file->options;
    slot.handle = file->identity.handle;
    slot.fileId = file->identity.fileId;
    slot.nodeNumber = nodeNumber;
    slot.dirty = 1;
    return isWriteThrough(file, slot.header.level) ? writeSlot(slot) : kOk;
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
            if (release) makeFree(s);
        }
        current = s.next;
    }
    return first;
}

}  // namespace

StatusCode createNodeCache(int32_t slotCount, NodeCache* cache) {
    cache->slotCount = 0;
    cache->head = nullptr;
    if (slotCount < 1) return kInvalidBufferCount;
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
        makeFree(*slot);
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
    cache->head = nullptr;
    cache->slotCount = 0;
}

StatusCode readNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache) {
    GlobalHandle found = nullptr;
    const StatusCode status = loadSlot(file, nodeNumber, cache, &found);
    if (status != kOk) return status;
    SlotLock slot(found);
    if (!slot) return kMemoryAllocationError;
    node->header = slot[0].header;
    node->buffer = slot[0].image;
    node->data = nullptr;
    return kOk;
}

StatusCode readNodeHeader(RecordFile* file, int32_t nodeNumber, NodeHeader* header,
                          NodeCache* cache) {
    GlobalHandle found = nullptr;
    const StatusCode status = loadSlot(file, nodeNumber, cache, &found);
    if (status != kOk) return status;
    SlotLock slot(found);
    if (!slot) return kMemoryAllocationError;
    *header = slot[0].header;
    return kOk;
}

StatusCode readIntoWorkNode(RecordFile* file, int32_t nodeNumber, Node* workNode,
                            NodeCache* cache) {
    GlobalHandle found = nullptr;
    const StatusCode status = loadSlot(file, nodeNumber, cache, &found);
    if (status != kOk) return status;
    SlotLock slot(found);
    if (!slot) return kMemoryAllocationError;
    ImageLock image(slot[0].image);
    ImageLock own(workNode->buffer);
    if (!image || !own) return kMemoryAllocationError;
    copyBytes(own.get(), image.get(), kNodeSize);
    workNode->header = slot[0].header;
    return kOk;
}

StatusCode writeNode(RecordFile* file, int32_t nodeNumber, Node* node, NodeCache* cache) {
    const int32_t used = node->header.usedBytes;
    if (used < 0 || used > kNodeDataSize) return kCorruptedNode;
    StatusCode status = ensureMarkedInUse(file);
    if (status != kOk) return status;
    file->modified = 1;
    node->header.blockSize = kNodeSize;
    GlobalHandle found = nullptr;
    bool hit = false;
    status = claimSlot(file, nodeNumber, cache, &found, &hit);
    if (status != kOk) return status;
    SlotLock slot(found);
    if (!slot) return kMemoryAllocationError;
    NodeBufferSlot& s = slot[0];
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
    return finishStore(file, nodeNumber, s);
}

StatusCode writeNodeHeader(RecordFile* file, int32_t nodeNumber, const NodeHeader& header,
                           NodeCache* cache) {
    StatusCode status = ensureMarkedInUse(file);
    if (status != kOk) return status;
    file->modified = 1;
    GlobalHandle found = nullptr;
    bool hit = false;
    status = claimSlot(file, nodeNumber, cache, &found, &hit);
    if (status != kOk) return status;
    SlotLock slot(found);
    if (!slot) return kMemoryAllocationError;
    NodeBufferSlot& s = slot[0];
    if (!hit) {
        ImageLock image(s.image);
        if (!image) return kMemoryAllocationError;
        fillBytes(image.get(), 0, kNodeSize);
    }
    s.header = header;
    s.header.blockSize = kNodeSize;
    return finishStore(file, nodeNumber, s);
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
