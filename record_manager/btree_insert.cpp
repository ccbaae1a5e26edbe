// Inserts: the duplicate rules, the entry's place found by a descent, its overflow chain and the
// gap in the leaf; the climb that splits what no longer fits is btree_split.cpp's.
#include <initializer_list>

#include "btree.h"
#include "btree_split.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "overflow.h"

namespace tundril {

namespace {

constexpr uint32_t kLowestRecord = 0xFFFFFFFFu;

}  // namespace

StatusCode findChildSlot(int32_t child, const Node* parent, int16_t* slot, int32_t* offset) {
    if (parent->header.firstChild == child) {
        *slot = 0;
        *offset = 0;
        return kOk;
    }
    NodeBytes bytes(parent);
    if (!bytes) return kCouldNotLockHandle;
    int32_t position = 0;
    for (int32_t i = 0; i < parent->header.entryCount; ++i) {
        const uint8_t* e = bytes.data() + position;
        position += entryLength(e);
        if (static_cast<int32_t>(entryChild(e)) == child) {
            *slot = static_cast<int16_t>(i + 1);
            *offset = position;
            return kOk;
        }
    }
    return kCorruptedNode;
}

StatusCode setChildAt(int16_t entryIndex, int32_t child, Node* node) {
    if (entryIndex < 0) {
        node->header.firstChild = child;
        return kOk;
    }
    NodeBytes bytes(node);
    if (!bytes) return kCouldNotLockHandle;
    setEntryChild(bytes.data() + entryOffset(bytes.data(), entryIndex),
                  static_cast<uint32_t>(child));
    return kOk;
}

StatusCode insertBytes(int32_t offset, const uint8_t* bytes, int16_t length, Node* node) {
    NodeBytes target(node);
    if (!target) return kCouldNotLockHandle;
    uint8_t* data = target.data();
    const int32_t tail = node->header.usedBytes - offset;
    // The gap opens upwards: a block move gives what the backward byte copy gave.
    copyBytes(data + offset + length, data + offset, static_cast<size_t>(tail));
    copyBytes(data + offset, bytes, static_cast<size_t>(length));
    node->header.entryCount = static_cast<uint16_t>(node->header.entryCount + 1);
    node->header.usedBytes += length;
    return kOk;
}

StatusCode insertEntry(RecordFile* file, int16_t index, int32_t offset, Node* first, Node* second,
                       Node* third, uint8_t* entry, const uint8_t* overflowData,
                       int32_t overflowBytes, int32_t leafNumber, int32_t leafCount,
                       EngineContext* context, const InsertedEntry* inserted) {
    const int32_t length = entryLength(entry);
    const int32_t need = countNewNodes(file, overflowBytes);
    StatusCode status = kOk;
    if (first->header.usedBytes + length <= kNodeDataSize) {
        status = preExtend(file, need);
        if (status != kOk) return status;
    } else if (getIndexHeight(file, index) > kMaxRootLevel) {
        // A split could reach the root, and a higher root has no room in the descent path.
        return kInternalError;
    }
    int32_t chain = kNoNode;
    if (entry[0] & kEntryOverflow) {
        status = writeOverflow(file, overflowData, overflowBytes, index, entryRecordNumber(entry),
                               context);
        if (status != kOk) return status;
        chain = context->lastOverflowStart;
        setOverflowNumber(entry, static_cast<uint32_t>(chain));
    }
    status = insertBytes(offset, entry, static_cast<int16_t>(length), first);

    bool written = false;
    if (status == kOk) {
        status = storeSplittingUpward(file, index, leafNumber, first, second, third, need,
                                      leafCount, inserted, &written, context);
    }
    // A chain that no node names yet goes back to the free lists.
    if (status != kOk && !written && chain != kNoNode) freeOverflow(file, chain, context);
    return status;
}

namespace {

// The duplicate test of a unique insert: the descent of a probe that sorts before every entry
// of its key, answering what descendToEntry answers. The search entry of the key with the
// entry's record number goes along; when it reaches the same leaf and the test reads no leaf
// beyond it, its place there (and its scanLeaf answer, placeFound) is the one a descent of its
// own would find (placeHolds).
StatusCode probeUniqueKey(RecordFile* file, int16_t index, const uint8_t* probe,
                          uint32_t recordNumber, LeafPosition* place, bool* placeHolds,
                          StatusCode* placeFound, EngineContext* context) {
    *placeHolds = false;
    // The key and record number are all that the search compares; the second scratch area
    // serves splits only, which come later.
    uint8_t* search = context->entryScratch2;
    copyBytes(search, probe, static_cast<size_t>(kEntryHeaderBytes + entryKeyLength(probe)));
    setEntryRecordNumber(search, recordNumber);
    FollowingSearch follower;
    follower.search = search;
    const StatusCode result =
        findLeaf(file, index, probe, &place->node, &place->number, &place->slot, &place->offset,
                 &place->logical, &place->tie, context, &follower);
    if (result == kRootNotFound) return kNotFound;
    StatusCode answer = result;
    bool pathOnly = true;  // the test read nothing beyond the descent's path
    if (result == kNotFound) {
        LeafPosition moved = *place;
        answer = nextPosition(file, &moved, context);
        pathOnly = moved.number == place->number;
        if (answer == kOk) answer = compareAt(&moved, probe, context);
    }
    if (answer >= 0 && answer != kOk && pathOnly && follower.sameLeaf) {
        *placeHolds = true;
        place->slot = follower.slot;
        place->offset = follower.offset;
        place->logical = follower.logical;
        place->tie = follower.tie;
        *placeFound = follower.result;
    }
    return answer;
}

// An entry that fits its leaf and needs no overflow chain goes straight into the leaf's slot,
// stored as insertEntry stores the leaf's copy with the entry in it.
StatusCode insertIntoSlot(RecordFile* file, int16_t index, const uint8_t* entry,
                          const LeafPosition* position, int32_t leafCount,
                          const InsertedEntry* inserted, EngineContext* context) {
    StatusCode status = preExtend(file, countNewNodes(file, 0));
    if (status != kOk) return status;
    const int32_t length = entryLength(entry);
    Node leaf = position->node;
    leaf.header.entryCount = static_cast<uint16_t>(leaf.header.entryCount + 1);
    leaf.header.usedBytes += length;
    status = writeNodeSplice(file, position->number, &leaf,
                             NodeSplice{position->offset, 0, entry, length}, &context->nodeCache,
                             inserted);
    if (status != kOk || !isCountedIndex(file, index)) return status;
    return storeCountsUpward(file, index, leafCount, position->number, 0, context);
}

}  // namespace

StatusCode insertAtPosition(RecordFile* file, int16_t index, uint8_t* entry, const void* data,
                            int32_t dataLength, int32_t overflowBytes, bool replace,
                            StatusCode found, LeafPosition* position, EngineContext* context) {
    const bool same = found == kOk && position->tie == kCompareEqual;
    if (same && !replace) return kDuplicateKey;
    // The leaf's key entries with the new one, from the table of the slot the descent read,
    // while that slot still leads the cache.
    const bool counted = isCountedIndex(file, index);
    int32_t leafCount = -1;
    if (!same && counted) {
        const NodeEntryTable* table = nodeEntryTable(&position->node, &context->nodeCache);
        if (table && table->level == 0) leafCount = table->keyCount + 1;
    }
    // A new entry with no overflow chain: one that can go into the slot, or keep its check.
    const bool plain = !same && overflowBytes == 0 && !(entry[0] & kEntryOverflow);
    const int32_t length = entryLength(entry);
    const bool intoSlot = slotPatching(&context->nodeCache) && plain && position->node.cachedImage &&
                          position->node.header.usedBytes + length <= kNodeDataSize &&
                          (!counted || leafCount >= 0);
    // The new entry checked as the leaf's check would check it, so that the leaf's check mark
    // can stay across a store that only inserts it; only for a leaf whose slot holds a check
    // to keep. An entry without an overflow chain needs no overflow limit.
    InsertedEntry inserted{};
    const InsertedEntry* insertedEntry = nullptr;
    if (plain && CachedNode(file, position->number, &context->nodeCache).checkMark().valid) {
        const NodeShape shape = treeNodeShape(file, index, 0);
        inserted = InsertedEntry{position->slot,
                                 position->offset,
                                 entry,
                                 length,
                                 checkNodeEntries(entry, length, 1, shape, context, nullptr) == kOk,
                                 context->userKeyType.installed};
        insertedEntry = &inserted;
    }
    Node* first = &context->workNode1;
    StatusCode status = intoSlot ? kOk : copyNode(first, &position->node);
    if (status != kOk) return status;
    // The cursor takes the new entry's key now: the entry scratch area serves as separator
    // space once the entry is in its leaf.
    status = setCursor(file, index, entry, entry + length, kNoNode, -1, position->logical);
    if (status != kOk) return status;
    if (intoSlot) {
        status = insertIntoSlot(file, index, entry, position, leafCount, insertedEntry, context);
    } else {
        if (same) {
            status = removeEntry(file, first, position->number, position->slot, position->offset,
                                 context);
        }
        if (status == kOk) {
            const uint8_t* overflowData =
                data ? static_cast<const uint8_t*>(data) + inNodeDataSize(dataLength) : nullptr;
            status = insertEntry(file, index, position->offset, first, &context->workNode2,
                                 &context->workNode3, entry, overflowData, overflowBytes,
                                 position->number, leafCount, context, insertedEntry);
        }
    }
    if (status != kOk) resetCursor(file, index);
    return status;
}

StatusCode insertKeyEntry(RecordFile* file, int16_t index, const SegmentDef* rows,
                          uint32_t recordNumber, const void* data, int32_t dataLength,
                          DuplicateType duplicates, EngineContext* context) {
    resetCursor(file, index);
    uint8_t* entry = context->entryScratch1;
    const bool unique = duplicates == kUniqueKeys;
    // The unique probe carries the lowest record number, so that the descent stops at the
    // first entry of an equal key whatever its record number.
    const int32_t overflowBytes =
        buildEntry(entry, rows, unique ? kLowestRecord : recordNumber, data, dataLength, context);
    if (overflowBytes < 0) return static_cast<StatusCode>(overflowBytes);
    if (unique) {
        LeafPosition place;
        bool placeHolds = false;
        StatusCode placeFound = kNotFound;
        const StatusCode result = probeUniqueKey(file, index, entry, recordNumber, &place,
                                                 &placeHolds, &placeFound, context);
        if (result < 0) return result;
        if (result == kOk) return kDuplicateKey;
        setEntryRecordNumber(entry, recordNumber);
        if (placeHolds) {
            return insertAtPosition(file, index, entry, data, dataLength, overflowBytes, false,
                                    placeFound, &place, context);
        }
    }
    return insertPreparedEntry(file, index, entry, data, dataLength, overflowBytes, false, context);
}

StatusCode insertPreparedEntry(RecordFile* file, int16_t index, uint8_t* entry, const void* data,
                               int32_t dataLength, int32_t overflowBytes, bool replace,
                               EngineContext* context) {
    if (getIndexRoot(file, index) == kNoNode) {
        const StatusCode status = createRoot(file, index, context);
        if (status != kOk) return status;
    }
    LeafPosition position;
    const StatusCode result = findPosition(file, index, entry, &position, context);
    if (result < 0) return result;
    return insertAtPosition(file, index, entry, data, dataLength, overflowBytes, replace, result,
                            &position, context);
}

StatusCode insertOrReplaceEntry(RecordFile* file, int16_t index, const SegmentDef* rows,
                                uint32_t recordNumber, const void* data, int32_t dataLength,
                                EngineContext* context, uint8_t* scratch) {
    resetCursor(file, index);
    const int32_t overflowBytes =
        buildEntry(scratch, rows, recordNumber, data, dataLength, context);
    if (overflowBytes < 0) return static_cast<StatusCode>(overflowBytes);
    return insertPreparedEntry(file, index, scratch, data, dataLength, overflowBytes, true,
                               context);
}

}  // namespace tundril
