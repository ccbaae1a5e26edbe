// Deletes: the exact entry (key and record number) leaves its leaf together with its
// continuation piece, its overflow chain goes back to the free lists, and a counted index
// stores the new counts up the descent path. Nodes are never merged or freed. An entry of a
// keyless index can get new data with one descent instead of a delete's and an insert's.
#include "btree.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "overflow.h"

namespace tundril {

StatusCode removeBytes(uint8_t* entry, Node* node) {
    NodeBytes bytes(node);
    if (!bytes) return kCouldNotLockHandle;
    uint8_t* data = bytes.data();
    const int32_t length = entryLength(entry);
    const int32_t end = static_cast<int32_t>(entry - data) + length;
    const int32_t tail = node->header.usedBytes - end;
    // The tail moves down: a block move gives what the forward byte copy gave.
    copyBytes(entry, entry + length, static_cast<size_t>(tail));
    fillBytes(data + node->header.usedBytes - length, 0, static_cast<size_t>(length));
    node->header.entryCount = static_cast<uint16_t>(node->header.entryCount - 1);
    node->header.usedBytes -= length;
    return kOk;
}

namespace {

// Removes the piece at offset of a node and answers the chain it names, -1 for none.
StatusCode removePiece(Node* node, int32_t offset, uint8_t entryFlags, int32_t* chain) {
    NodeBytes bytes(node);
    if (!bytes) return kCouldNotLockHandle;
    uint8_t* piece = bytes.data() + offset;
    if (!isContinuationPiece(piece)) return kCorruptedData;
    if (entryFlags & kEntryOverflow) *chain = static_cast<int32_t>(overflowNumber(piece));
    return removeBytes(piece, node);
}

}  // namespace

StatusCode removeEntry(RecordFile* file, Node* node, int32_t number, int16_t slot, int32_t offset,
                       EngineContext* context) {
    NodeCache* cache = &context->nodeCache;
    uint8_t flags = 0;
    int32_t chain = kNoNode;
    {
        NodeBytes bytes(node);
        if (!bytes) return kCouldNotLockHandle;
        uint8_t* e = bytes.data() + offset;
        flags = e[0];
        if (holdsOverflowNumber(e)) chain = static_cast<int32_t>(overflowNumber(e));
        const StatusCode removed = removeBytes(e, node);
        if (removed != kOk) return removed;
    }
    StatusCode status = kOk;
    if (flags & kEntryContinued) {
        if (slot < node->header.entryCount) {
            // The piece has moved into the entry's place.
            status = removePiece(node, offset, flags, &chain);
            if (status == kOk) status = writeNode(file, number, node, cache);
        } else {
            status = writeNode(file, number, node, cache);
            if (status != kOk) return status;
            const int32_t next = node->header.next;
            if (next == kNoNode) return kCorruptedData;
            Node read{};
            status = readTreeNode(file, static_cast<int16_t>(node->header.indexNumber), next, &read,
                                  context);
            if (status != kOk) return status;
            if (read.header.entryCount == 0) return kCorruptedData;
            Node* neighbour = &context->workNode2;
            status = copyNode(neighbour, &read);
            if (status == kOk) status = removePiece(neighbour, 0, flags, &chain);
            if (status == kOk) status = writeNode(file, next, neighbour, cache);
        }
    } else {
        status = writeNode(file, number, node, cache);
    }
    if (status != kOk) return status;
    return chain != kNoNode ? freeOverflow(file, chain, context) : kOk;
}

namespace {

// An entry that is not cut across leaves leaves its leaf's slot straight, stored as removeEntry
// stores the leaf's copy without it; then its overflow chain goes.
StatusCode removeFromSlot(RecordFile* file, const LeafPosition& position, EngineContext* context) {
    const uint8_t* e = position.node.cachedImage + kNodeHeaderSize + position.offset;
    const int32_t chain =
        holdsOverflowNumber(e) ? static_cast<int32_t>(overflowNumber(e)) : kNoNode;
    const int32_t length = entryLength(e);
    Node leaf = position.node;
    leaf.header.entryCount = static_cast<uint16_t>(leaf.header.entryCount - 1);
    leaf.header.usedBytes -= length;
    const StatusCode status =
        writeNodeSplice(file, position.number, &leaf,
                        NodeSplice{position.offset, length, nullptr, 0}, &context->nodeCache);
    if (status != kOk) return status;
    return chain != kNoNode ? freeOverflow(file, chain, context) : kOk;
}

}  // namespace

namespace {

// The second half of a delete, once the position of the entry that goes is known.
StatusCode removeAtPosition(RecordFile* file, int16_t index, LeafPosition& position,
                            EngineContext* context) {
    // The leaf's key entries less the one that goes, from the table of the slot the descent
    // read, when it still has one; its continuation piece is no key entry.
    const bool counted = isCountedIndex(file, index);
    int32_t leafCount = -1;
    if (counted) {
        const NodeEntryTable* table = nodeEntryTable(&position.node, &context->nodeCache);
        if (table && table->level == 0) leafCount = table->keyCount - 1;
    }
    const bool fromSlot =
        slotPatching(&context->nodeCache) && position.node.cachedImage && (!counted || leafCount >= 0) &&
        !(position.node.cachedImage[kNodeHeaderSize + position.offset] & kEntryContinued);
    Node* leaf = &context->workNode1;
    if (!fromSlot) {
        const StatusCode copied = copyNode(leaf, &position.node);
        if (copied != kOk) return copied;
    }
    {
        NodeBytes bytes(fromSlot ? &position.node : leaf);
        if (!bytes) return kCouldNotLockHandle;
        const uint8_t* e = bytes.data() + position.offset;
        // A next move continues behind the deleted entry, found again by its key.
        const StatusCode status =
            setCursor(file, index, e, e + entryLength(e), kNoNode, -1, position.logical);
        if (status != kOk) return status;
    }
    StatusCode status = fromSlot ? removeFromSlot(file, position, context)
                                 : removeEntry(file, leaf, position.number, position.slot,
                                               position.offset, context);
    if (status != kOk) {
        resetCursor(file, index);
        return status;
    }
    if (leafCount < 0) return propagateDeleteCounts(file, index, leaf, position.number, context);
    return storeCountsUpward(file, index, leafCount, position.number, 0, context);
}

// A leaf that a descent to the search entry ends on, read and checked as the descent's last
// step reads it and searched as it searches it: the read's failure, else kOk with *found the
// search's answer.
StatusCode searchLeaf(RecordFile* file, int16_t index, int32_t number, const uint8_t* search,
                      LeafPosition* position, StatusCode* found, EngineContext* context) {
    position->number = number;
    position->logical = 1;
    const StatusCode status = readTreeNode(file, index, number, &position->node, context);
    if (status != kOk) return status;
    if (position->node.header.level != 0) return kCorruptedNode;
    *found = scanLeaf(&position->node, search, &position->slot, &position->offset,
                      &position->logical, &position->tie, context);
    return kOk;
}

// The leaf that the index's cursor names, when it holds the search entry itself: what a descent
// to the entry finds in an index that keeps no counts, whose path the search that set the
// cursor has just walked and checked.
bool placeAtCursorLeaf(RecordFile* file, int16_t index, uint32_t recordNumber,
                       const uint8_t* search, LeafPosition* position, EngineContext* context) {
    if (!slotPatching(&context->nodeCache) || inSharedMode(file) || isCountedIndex(file, index))
        return false;
    const IndexCursor* cursor = lockCursor(file, index);
    if (!cursor) return false;
    const int32_t node =
        cursor->recordNumber == static_cast<int32_t>(recordNumber) ? cursor->node : kNoNode;
    unlockCursor(file, index);
    if (node == kNoNode) return false;
    StatusCode found = kNotFound;
    return searchLeaf(file, index, node, search, position, &found, context) == kOk &&
           found == kOk && position->tie == kCompareEqual;
}

}  // namespace

StatusCode deleteEntry(RecordFile* file, int16_t index, const uint8_t* search,
                       EngineContext* context) {
    LeafPosition position;
    // As a search answers; only an entry of the same key and record number goes.
    const StatusCode result = descendToEntry(file, index, search, &position, context);
    if (result < 0) return result;
    if (result != kOk || position.tie != kCompareEqual) {
        return result == kOk ? kFoundOtherRecord : result;
    }
    return removeAtPosition(file, index, position, context);
}

StatusCode deleteReadEntry(RecordFile* file, int16_t index, uint32_t recordNumber,
                           EngineContext* context) {
    uint8_t* search = context->entryScratch1;
    const int32_t built = buildEntry(search, nullptr, recordNumber, nullptr, 0, context);
    if (built < 0) return static_cast<StatusCode>(built);
    LeafPosition position;
    const bool placed = placeAtCursorLeaf(file, index, recordNumber, search, &position, context);
    resetCursor(file, index);
    return placed ? removeAtPosition(file, index, position, context)
                  : deleteEntry(file, index, search, context);
}

StatusCode deleteKeyEntry(RecordFile* file, int16_t index, const SegmentDef* rows,
                          uint32_t recordNumber, EngineContext* context) {
    uint8_t* search = context->entryScratch1;
    const int32_t built = buildEntry(search, rows, recordNumber, nullptr, 0, context);
    if (built < 0) return static_cast<StatusCode>(built);
    resetCursor(file, index);
    return deleteEntry(file, index, search, context);
}

StatusCode deleteCursorEntry(RecordFile* file, int16_t index, EngineContext* context) {
    uint8_t* search = context->entryScratch1;
    const StatusCode status = cursorSearchEntry(file, index, search);
    if (status != kOk) return status;
    resetCursor(file, index);
    return deleteEntry(file, index, search, context);
}

StatusCode replaceCurrentData(RecordFile* file, int16_t index, const void* data, int32_t dataLength,
                              EngineContext* context) {
    uint8_t* entry = context->entryScratch1;
    const StatusCode status = cursorSearchEntry(file, index, entry);
    if (status != kOk) return status;
    resetCursor(file, index);
    LeafPosition position;
    const StatusCode result = descendToEntry(file, index, entry, &position, context);
    if (result < 0) return result;
    if (result != kOk || position.tie != kCompareEqual) return kNotFound;
    const int32_t overflowBytes = buildEntryAroundKey(entry, entryKeyLength(entry),
                                                      entryRecordNumber(entry), data, dataLength);
    return insertPreparedEntry(file, index, entry, data, dataLength, overflowBytes, true, context);
}

StatusCode replaceEntryInLeaf(RecordFile* file, int16_t index, uint32_t recordNumber,
                              const void* data, int32_t dataLength, LeafReplaceStage* stage,
                              EngineContext* context) {
    *stage = LeafReplaceStage::kNotTried;
    NodeCache* cache = &context->nodeCache;
    // A shared file asks for changes by others before every node it reaches, so there the
    // descents are kept as they are.
    if (!slotPatching(cache) || inSharedMode(file) || isCountedIndex(file, index) ||
        getIndexRoot(file, index) == kNoNode)
        return kOk;
    // The search entry goes into the second scratch area; the first takes the new entry, as the
    // insertion builds it there.
    uint8_t* search = context->entryScratch2;
    if (buildEntry(search, nullptr, recordNumber, nullptr, 0, context) < 0) return kOk;
    uint8_t* entry = context->entryScratch1;
    const int32_t overflowBytes =
        buildEntry(entry, nullptr, recordNumber, data, dataLength, context);
    if (overflowBytes < 0) return kOk;
    LeafPosition position;
    const StatusCode found = findPosition(file, index, search, &position, context);
    if (found != kOk || position.tie != kCompareEqual || !position.node.cachedImage) return kOk;
    // An entry with a piece or a chain touches more nodes than its leaf on its way out.
    const uint8_t* old = position.node.cachedImage + kNodeHeaderSize + position.offset;
    if (old[0] & (kEntryContinued | kEntryOverflow)) return kOk;

    // The removal, as deleteEntry takes an entry from its slot (the entry has no piece, and
    // the index no counts).
    *stage = LeafReplaceStage::kRemovalFailed;
    resetCursor(file, index);
    StatusCode status = removeAtPosition(file, index, position, context);
    if (status != kOk) return status;

    // The insertion: its descent's path is the removal's, so it is the leaf searched again.
    *stage = LeafReplaceStage::kInsertionFailed;
    resetCursor(file, index);
    LeafPosition place;
    StatusCode result = kNotFound;
    status = searchLeaf(file, index, position.number, entry, &place, &result, context);
    if (status != kOk) return status;
    if (result < 0) return result;
    status = insertAtPosition(file, index, entry, data, dataLength, overflowBytes, false, result,
                              &place, context);
    if (status != kOk) return status;
    *stage = LeafReplaceStage::kReplaced;
    return kOk;
}

}  // namespace tundril
