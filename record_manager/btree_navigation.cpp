// Moves along an index: the next and previous key entries across the leaf chain, the four
// steps from an index's cursor, and positioning by logical record number in counted indexes.
#include "btree.h"
#include "btree_support.h"
#include "byte_order.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "key_codec.h"

namespace tundril {

namespace {

constexpr uint32_t kLowestRecord = 0xFFFFFFFFu;

// The neighbour of a leaf along the chain. It must be a leaf of the same index that links back
// to the leaf it was reached from: a damaged chain answers -16 instead of going round forever.
StatusCode readNeighbourLeaf(RecordFile* file, Node* node, int32_t* number, bool forward,
                             int32_t* hops, EngineContext* context) {
    const int32_t from = *number;
    const int32_t to = forward ? node->header.next : node->header.previous;
    if (to == kNoNode) return kNotFound;
    if (to == from || ++*hops > hopLimit(file)) return kCorruptedNode;
    const auto index = static_cast<int16_t>(node->header.indexNumber);
    const StatusCode status = readTreeNode(file, index, to, node, context);
    if (status != kOk) return status;
    const int32_t back = forward ? node->header.previous : node->header.next;
    if (node->header.level != 0 || back != from) return kCorruptedNode;
    *number = to;
    return kOk;
}

struct CursorPlace {
    int32_t node = kNoNode;
    int16_t slot = -1;
    int32_t position = -1;
};

StatusCode readCursorPlace(RecordFile* file, int16_t index, CursorPlace* place) {
    IndexCursor* cursor = derefCursor(file, index);
    if (!cursor) return kCouldNotLockHandle;
    place->node = cursor->node;
    place->slot = cursor->slot;
    place->position = cursor->position;
    endDerefCursor(file, index);
    return kOk;
}

// Reads the leaf that the cursor names; its slot must hold an entry.
StatusCode readCursorLeaf(RecordFile* file, int16_t index, const CursorPlace& place, Node* node,
                          EngineContext* context) {
    const StatusCode status = readTreeNode(file, index, place.node, node, context);
    if (status != kOk) return status;
    if (node->header.level != 0 || place.slot >= node->header.entryCount) return kCorruptedNode;
    return kOk;
}

// Whether making the entry current replaces every part of the cursor, as a reset before it
// would leave it: an entry too short for its record number would leave the cursor as it was.
bool entryTakesCursor(const LeafPosition& position) {
    NodeBytes bytes(&position.node);
    if (!bytes) return false;
    const uint8_t* e = bytes.data() + position.offset;
    return e[0] != 0 && entryLength(e) >= kEntryKeyOffset;
}

// The key that settling on the entry copied into the cursor, read from the entry itself.
void handOverKey(const LeafPosition& position, ReachedKey* reached) {
    NodeBytes bytes(&position.node);
    if (!bytes) return;
    const uint8_t* e = bytes.data() + position.offset;
    reached->taken = false;
    reached->length = 0;
    // A key length that setCursor refuses fails the step, which then hands over nothing; it is
    // not followed past the entry.
    const int32_t room = entryLength(e) - kEntryKeyOffset;
    const bool keyed = (e[0] & kEntryHasKey) != 0;
    if (keyed && room < 2) return;
    const int32_t stored = keyed ? getUShort(e + kEntryKeyOffset, 1) : 0;
    if (stored != 0 && (stored < 2 || stored > room)) return;
    reached->taken = true;
    if (stored == 0) {
        reached->status = kNoCurrentRecord;
        return;
    }
    const int32_t body = stored > 2 ? stored - 2 : 0;
    if (body > reached->capacity) {
        reached->status = kKeyBufferTooSmall;
        return;
    }
    copyBytes(reached->buffer, e + kEntryKeyOffset + 2, static_cast<size_t>(body));
    reached->length = body;
    reached->status = kOk;
}

// A move from the cursor's known place, one key entry on or back. The cursor keeps its entry
// (and its key's block) until the new one replaces it, and is reset where the move fails.
StatusCode stepFromPlace(RecordFile* file, int16_t index, const CursorPlace& place, bool forward,
                         DataSpec* spec, EngineContext* context, ReachedKey* reached) {
    LeafPosition position;
    position.number = place.node;
    position.slot = place.slot;
    position.logical = place.position + (forward ? 1 : -1);
    StatusCode status = readCursorLeaf(file, index, place, &position.node, context);
    if (status == kOk) {
        status = forward ? nextPosition(file, &position, context)
                         : previousPosition(file, &position, context);
    }
    if (status != kOk || !entryTakesCursor(position)) resetCursor(file, index);
    if (status != kOk) return status;
    // Taken before the data is delivered, whose piece may replace the leaf in position.
    if (reached) handOverKey(position, reached);
    status = settleOnEntry(file, index, &position, spec, context);
    if (reached) reached->taken = reached->taken && status == kOk;
    return status;
}

// The cursor's place, or, when it has none, the search entry of its key and record number
// (one without key and with the lowest record number when it holds no entry).
StatusCode cursorStart(RecordFile* file, int16_t index, CursorPlace* place, uint8_t* search) {
    StatusCode status = readCursorPlace(file, index, place);
    if (status != kOk || (place->node != kNoNode && place->slot >= 0)) return status;
    status = cursorSearchEntry(file, index, search);
    return status == kNoCurrentRecord ? kOk : status;
}

}  // namespace

StatusCode nextKeyEntry(RecordFile* file, Node* node, int32_t* number, int16_t* slot,
                        int32_t* offset, EngineContext* context) {
    int32_t hops = 0;
    int32_t s = *slot + 1;
    for (;;) {
        {
            NodeBytes bytes(node);
            if (!bytes) return kCouldNotLockHandle;
            const int32_t count = node->header.entryCount;
            if (s < count) {
                // A step on from a slot mostly stays in its leaf, just read, whose table names
                // the next entry's place at once.
                const NodeEntryTable* table = nodeEntryTable(node, &context->nodeCache);
                int32_t position =
                    table ? table->offset[s] : nodeEntryOffset(node, bytes.data(), s, context);
                for (; s < count; ++s) {
                    const uint8_t* e = bytes.data() + position;
                    if (isKeyEntry(e)) {
                        *slot = static_cast<int16_t>(s);
                        *offset = position;
                        return kOk;
                    }
                    position += entryLength(e);
                }
            }
            *slot = static_cast<int16_t>(count);
            *offset = node->header.usedBytes;
        }
        const StatusCode status = readNeighbourLeaf(file, node, number, true, &hops, context);
        if (status != kOk) return status;
        s = 0;
    }
}

StatusCode previousKeyEntry(RecordFile* file, Node* node, int32_t* number, int16_t* slot,
                            int32_t* offset, EngineContext* context) {
    int32_t hops = 0;
    int32_t s = *slot - 1;
    for (;;) {
        {
            NodeBytes bytes(node);
            if (!bytes) return kCouldNotLockHandle;
            const int32_t last = s < node->header.entryCount ? s : node->header.entryCount - 1;
            int32_t found = -1;
            int32_t foundAt = 0;
            const GlobalHandle image = last > kShortWalkEntries ? node->buffer : nullptr;
            if (const NodeEntryTable* table = nodeEntryTable(node, image, &context->nodeCache)) {
                for (int32_t i = last; i >= 0 && found < 0; --i) {
                    if (isKeyEntry(bytes.data() + table->offset[i])) {
                        found = i;
                        foundAt = table->offset[i];
                    }
                }
            } else {
                int32_t position = 0;
                for (int32_t i = 0; i <= last; ++i) {
                    const uint8_t* e = bytes.data() + position;
                    if (isKeyEntry(e)) {
                        found = i;
                        foundAt = position;
                    }
                    position += entryLength(e);
                }
            }
            if (found >= 0) {
                *slot = static_cast<int16_t>(found);
                *offset = foundAt;
                return kOk;
            }
            *slot = -1;
            *offset = 0;
        }
        const StatusCode status = readNeighbourLeaf(file, node, number, false, &hops, context);
        if (status != kOk) return status;
        s = node->header.entryCount - 1;
    }
}

StatusCode nextPiece(RecordFile* file, Node* node, int32_t* number, int16_t slot, int32_t* offset,
                     EngineContext* context) {
    {
        NodeBytes bytes(node);
        if (!bytes) return kCouldNotLockHandle;
        if (slot + 1 < node->header.entryCount) {
            *offset = nodeEntryOffset(node, bytes.data(), slot + 1, context);
            return kOk;
        }
    }
    int32_t hops = 0;
    for (;;) {
        const StatusCode status = readNeighbourLeaf(file, node, number, true, &hops, context);
        if (status == kNotFound) return kCouldNotRetrieveData;
        if (status != kOk) return status;
        if (node->header.entryCount > 0) {
            *offset = 0;
            return kOk;
        }
    }
}

StatusCode nextPosition(RecordFile* file, LeafPosition* position, EngineContext* context) {
    return nextKeyEntry(file, &position->node, &position->number, &position->slot,
                        &position->offset, context);
}

StatusCode previousPosition(RecordFile* file, LeafPosition* position, EngineContext* context) {
    return previousKeyEntry(file, &position->node, &position->number, &position->slot,
                            &position->offset, context);
}

StatusCode stepFirst(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context) {
    resetCursor(file, index);
    uint8_t* search = context->entryScratch1;
    // The lowest record number, so that every entry sorts at or after the search entry.
    buildSearchEntry(search, nullptr, kLowestRecord);
    LeafPosition position;
    const StatusCode result = descendToEntry(file, index, search, &position, context);
    if (result < 0 || result == kNotFound) return result;
    return settleOnEntry(file, index, &position, spec, context);
}

StatusCode stepLast(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context) {
    resetCursor(file, index);
    uint8_t* search = context->entryScratch1;
    static constexpr uint8_t kHighKey[] = {0, 4, kTypeHighSentinel, kTypeEnd};
    buildSearchEntry(search, kHighKey, 0);
    LeafPosition position;
    StatusCode result = findPosition(file, index, search, &position, context);
    if (result == kRootNotFound) return kNotFound;
    if (result < 0) return result;
    result = previousPosition(file, &position, context);
    if (result != kOk) return result;
    --position.logical;
    return settleOnEntry(file, index, &position, spec, context);
}

StatusCode stepNext(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context,
                    ReachedKey* reached) {
    CursorPlace place;
    uint8_t* search = context->entryScratch1;
    const StatusCode status = cursorStart(file, index, &place, search);
    if (status != kOk) return status;
    if (place.node != kNoNode && place.slot >= 0) {
        return stepFromPlace(file, index, place, true, spec, context, reached);
    }
    resetCursor(file, index);
    LeafPosition position;
    StatusCode result = descendToEntry(file, index, search, &position, context);
    if (result < 0 || result == kNotFound) return result;
    if (result == kOk && position.tie == kCompareEqual) {
        // The cursor's own entry: the move goes one further.
        result = nextPosition(file, &position, context);
        if (result != kOk) return result;
        ++position.logical;
        result = compareAt(&position, search, context);
        if (result == kOk && position.tie == kCompareEqual) return kInternalError;
    }
    if (result != kOk && result != kPositionedOnGreater) return kNotFound;
    return settleOnEntry(file, index, &position, spec, context);
}

StatusCode stepPrevious(RecordFile* file, int16_t index, DataSpec* spec, EngineContext* context,
                        ReachedKey* reached) {
    CursorPlace place;
    uint8_t* search = context->entryScratch1;
    const StatusCode status = cursorStart(file, index, &place, search);
    if (status != kOk) return status;
    if (place.node != kNoNode && place.slot >= 0) {
        return stepFromPlace(file, index, place, false, spec, context, reached);
    }
    resetCursor(file, index);
    LeafPosition position;
    StatusCode result = findPosition(file, index, search, &position, context);
    if (result == kRootNotFound) return kNotFound;
    if (result < 0) return result;
    if (result == kNotFound) {
        // Past the leaf's end: on to the next key entry, whose absence is no error here.
        result = nextPosition(file, &position, context);
        if (result < 0) return result;
    }
    result = previousPosition(file, &position, context);
    if (result != kOk) return result;
    --position.logical;
    result = compareAt(&position, search, context);
    if (result < 0) return result;
    if (result != kCompareEqual && result != kCompareLess) return kNotFound;
    return settleOnEntry(file, index, &position, spec, context);
}

StatusCode stepIndex(RecordFile* file, int16_t index, DataSpec* spec, StepDirection direction,
                     EngineContext* context) {
    switch (direction) {
        case kStepNext:
            return stepNext(file, index, spec, context);
        case kStepPrevious:
            return stepPrevious(file, index, spec, context);
        case kStepFirst:
            return stepFirst(file, index, spec, context);
        case kStepLast:
            return stepLast(file, index, spec, context);
        default:
            return kInvalidSequentialType;
    }
}

int32_t chooseChildByCount(const Node* node, int32_t logical, int32_t* running, StatusCode* error) {
    *error = kOk;
    NodeBytes bytes(node);
    if (!bytes) {
        *error = kCouldNotLockHandle;
        return kNoNode;
    }
    if (logical <= *running + node->header.previous) return node->header.firstChild;
    *running += node->header.previous;
    // The last entry of a node with a right neighbour is the high key left by a split: its
    // child belongs to the neighbour.
    const int32_t live = node->header.entryCount - (node->header.next != kNoNode ? 1 : 0);
    const uint8_t* e = bytes.data();
    for (int32_t i = 0; i < live; ++i) {
        const int32_t count = entryChildCount(e);
        if (logical <= *running + count) return static_cast<int32_t>(entryChild(e));
        *running += count;
        e += entryLength(e);
    }
    return kNoNode;
}

StatusCode scanLeafByCount(const Node* leaf, int32_t wanted, int16_t* slot, int32_t* offset,
                           EngineContext* context) {
    NodeBytes bytes(leaf);
    if (!bytes) return kCouldNotLockHandle;
    const NodeEntryTable* table = nodeEntryTable(leaf, &context->nodeCache);
    if (table && leaf->header.level == 0) {
        if (wanted < 1 || wanted > table->keyCount) return kNotFound;
        *slot = static_cast<int16_t>(table->keySlot[wanted - 1]);
        *offset = table->offset[*slot];
        return kOk;
    }
    int32_t position = 0;
    int32_t keys = 0;
    for (int32_t i = 0; i < leaf->header.entryCount; ++i) {
        const uint8_t* e = bytes.data() + position;
        if (isKeyEntry(e) && ++keys == wanted) {
            *slot = static_cast<int16_t>(i);
            *offset = position;
            return kOk;
        }
        position += entryLength(e);
    }
    return kNotFound;
}

StatusCode findLeafByCount(RecordFile* file, int16_t index, int32_t logical, Node* node,
                           int32_t* leafNumber, int32_t* running, EngineContext* context) {
    StatusCode status = readRoot(file, index, node, context);
    if (status == kRootNotFound) return kNotFound;
    if (status != kOk) return status;
    *running = 0;
    int32_t number = getIndexRoot(file, index);
    while (node->header.level > 0) {
        const int16_t level = node->header.level;
        context->descentPath[level] = number;
        StatusCode error = kOk;
        const int32_t child = chooseChildByCount(node, logical, running, &error);
        if (error != kOk) return error;
        if (child == kNoNode) return kNotFound;
        status = readChild(file, index, child, level, node, context);
        if (status != kOk) return status;
        number = child;
    }
    *leafNumber = number;
    return kOk;
}

StatusCode gotoLogicalKey(RecordFile* file, int16_t index, int32_t logical, DataSpec* spec,
                          EngineContext* context) {
    resetCursor(file, index);
    if (logical < 1) return kNotFound;
    LeafPosition position;
    int32_t running = 0;
    StatusCode status =
        findLeafByCount(file, index, logical, &position.node, &position.number, &running, context);
    if (status != kOk) return status;
    status = scanLeafByCount(&position.node, logical - running, &position.slot, &position.offset,
                             context);
    if (status != kOk) return status;
    position.logical = logical;
    return settleOnEntry(file, index, &position, spec, context);
}

}  // namespace tundril
