// The descent from the root to the leaf where a search entry belongs, and the search that
// positions an index's cursor there and delivers the entry's data.
#include "btree.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "key_codec.h"

namespace tundril {

// The one way the descent and the leaf chain read a node. The header is checked on every read, the
// entries only when the cache's mark does not cover them. After a failure the contents of node
// must not be used.
StatusCode readTreeNode(RecordFile* file, int16_t index, int32_t number, Node* node,
                        EngineContext* context) {
    // The file names no node at or above its high-water mark, and the tree's nodes are its own.
    if (number < 0 || number >= file->highWater) return kCorruptedNode;
    EntriesCheckMark mark;
    StatusCode status = readNode(file, number, node, &context->nodeCache, &mark);
    if (status != kOk) return status;
    const NodeHeader& header = node->header;
    if (header.level < 0 || header.indexNumber != static_cast<uint16_t>(index)) {
        return kCorruptedNode;
    }
    status = checkTreeNode(header);
    if (status != kOk) return status;
    // The entries are walked only when the slot's image changed since they last passed under
    // the same shape; a larger overflow limit than then passes them as well.
    const NodeShape shape = treeNodeShape(file, index, header.level);
    const uint8_t userKeys = context->userKeyType.installed;
    // Counting and user key types must match the mark exactly, so installing a user key type after
    // the last walk has the entries walked again. The overflow limit may differ one way: a walk
    // passed under 100 covers 200 but not 50.
    if (mark.valid && mark.counted == (shape.counted ? 1 : 0) && mark.userKeys == userKeys &&
        mark.maxOverflowBytes <= shape.maxOverflowBytes) {
        return kOk;
    }
    NodeBytes bytes(node);
    if (!bytes) return kCouldNotLockHandle;
    // The walk that checks the entries fills the offset table as well, so the searches need no
    // second one. There may be no table, and then they walk the node linearly.
    NodeEntryTable* table = CachedNode(node->buffer, &context->nodeCache).tableToFill();
    status =
        checkNodeEntries(bytes.data(), header.usedBytes, header.entryCount, shape, context, table);
    // The mark and the finished table are set only after a walk that passed; a node that failed is
    // walked again on its next read.
    if (status == kOk) {
        CachedNode(file, number, &context->nodeCache)
            .setCheckMark(EntriesCheckMark{1, static_cast<uint8_t>(shape.counted ? 1 : 0), userKeys,
                                           shape.maxOverflowBytes});
        if (table) finishEntryTable(table, header.entryCount, header.usedBytes);
    }
    return status;
}

namespace {

// The walk through a node stops at the first entry that does not sort below the search
// entry; over the sorted entries of a sound node that holds from some entry on.
bool stopsWalk(uint16_t result, uint16_t tie) {
    // Both parts of the order count here. With entries (K, 3) and (K, 7) and a search for (K, 7),
    // the first has equal keys but a lower tie and is passed, and the second stops the walk.
    return result == kCompareGreater || (result == kCompareEqual && tie != kCompareLess);
}

}  // namespace

// Returns the child of the last entry that sorts below the search entry, or the first child when
// none does. An entry equal to the search entry stops the walk too, so the descent then goes to
// the child on its left.
int32_t chooseChildLinear(const Node* node, const uint8_t* search, int32_t* logical,
                          StatusCode* error, uint8_t attributes, EngineContext* context) {
    *error = kOk;
    NodeBytes bytes(node);
    if (!bytes) {
        *error = kCouldNotLockHandle;
        return kNoNode;
    }
    const bool counted = (attributes & kIndexCountsRecords) != 0;
    int32_t child = node->header.firstChild;
    int32_t leftCount = node->header.previous;  // the first child's count in counted indexes
    const uint8_t* e = bytes.data();
    for (int32_t i = 0; i < node->header.entryCount; ++i) {
        uint16_t tie = kCompareEqual;
        const uint16_t result = compareEntryKey(e, search, &tie, context);
        if (stopsWalk(result, tie)) break;
        // The count added is that of the child being left behind, never of the one chosen. With 10
        // in the header and entries counting 4 and 6, passing both adds 10 and then 4, so logical
        // grows by 14.
        if (counted) *logical += leftCount;
        child = static_cast<int32_t>(entryChild(e));
        if (counted) leftCount = entryChildCount(e);
        e += entryLength(e);
    }
    return child;
}

// Finds the first key entry that does not sort below the search entry. Other entries take up a
// slot but are neither compared nor counted, so slot and logical can drift apart. The caller sets
// the start of logical, to which the keys passed are added.
StatusCode scanLeafLinear(const Node* leaf, const uint8_t* search, int16_t* slot, int32_t* offset,
                          int32_t* logical, uint16_t* tie, EngineContext* context) {
    NodeBytes bytes(leaf);
    if (!bytes) return kCouldNotLockHandle;
    const uint8_t* data = bytes.data();
    int32_t position = 0;
    int32_t keysBefore = 0;
    *tie = kCompareEqual;
    int16_t i = 0;
    for (; i < static_cast<int16_t>(leaf->header.entryCount); ++i) {
        const uint8_t* e = data + position;
        if (isKeyEntry(e)) {
            uint16_t entryTie = kCompareEqual;
            const uint16_t result = compareEntryKey(e, search, &entryTie, context);
            if (stopsWalk(result, entryTie)) {
                *slot = i;
                *offset = position;
                *logical += keysBefore;
                *tie = result == kCompareEqual ? entryTie : kCompareEqual;
                return result == kCompareEqual ? kOk : kPositionedOnGreater;
            }
            ++keysBefore;
        }
        position += entryLength(e);
    }
    *slot = i;
    *offset = position;
    *logical += keysBefore;
    // The position is now one past the last slot. From there previousKeyEntry begins at the leaf's
    // last entry, and nextKeyEntry goes on to the next leaf.
    return kNotFound;
}

// Gives the same child and count as chooseChildLinear by halving over the offset table. The walk
// takes over when there is no table, when the node is a leaf, or when a counted index meets a
// table without counts.
int32_t chooseChild(const Node* node, const uint8_t* search, int32_t* logical, StatusCode* error,
                    uint8_t attributes, EngineContext* context) {
    const bool counted = (attributes & kIndexCountsRecords) != 0;
    const NodeEntryTable* table = nodeEntryTable(node, &context->nodeCache);
    const NodeHeader& header = node->header;
    if (!table || header.level <= 0 || (counted && !table->counted)) {
        return chooseChildLinear(node, search, logical, error, attributes, context);
    }
    *error = kOk;
    NodeBytes bytes(node);
    if (!bytes) {
        *error = kCouldNotLockHandle;
        return kNoNode;
    }
    const uint8_t* data = bytes.data();
    int32_t low = 0;
    int32_t high = header.entryCount;
    // Ends with low at the first entry that stops the walk. With five entries of which 3 is the
    // first to stop, middle goes 2, 4, 3 and low ends at 3, so the child of entry 2 is taken.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        uint16_t tie = kCompareEqual;
        const uint16_t result =
            compareEntryKey(data + table->offset[middle], search, &tie, context);
        if (stopsWalk(result, tie)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // Nothing lies to the left of the first child, so logical stays as it is.
    if (low == 0) return header.firstChild;
    if (counted) {
        // The walk adds the first child's count and then each passed entry's but the last.
        *logical = static_cast<int32_t>(static_cast<uint32_t>(*logical) +
                                        static_cast<uint32_t>(header.previous) +
                                        table->childCountsBefore[low - 1]);
    }
    return static_cast<int32_t>(entryChild(data + table->offset[low - 1]));
}

// Halves over the key entries only: keySlot turns the ordinal of a key into its slot. In a leaf
// holding key, piece, key it reads 0, 2, so ending on the second key gives slot 2 but adds only 1
// to logical.
StatusCode scanLeaf(const Node* leaf, const uint8_t* search, int16_t* slot, int32_t* offset,
                    int32_t* logical, uint16_t* tie, EngineContext* context) {
    const NodeEntryTable* table = nodeEntryTable(leaf, &context->nodeCache);
    const NodeHeader& header = leaf->header;
    if (!table || header.level != 0) {
        return scanLeafLinear(leaf, search, slot, offset, logical, tie, context);
    }
    NodeBytes bytes(leaf);
    if (!bytes) return kCouldNotLockHandle;
    const uint8_t* data = bytes.data();
    *tie = kCompareEqual;
    int32_t low = 0;
    int32_t high = table->keyCount;
    uint16_t found = kCompareGreater;
    uint16_t foundTie = kCompareEqual;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        uint16_t entryTie = kCompareEqual;
        const uint16_t result = compareEntryKey(data + table->offset[table->keySlot[middle]],
                                                search, &entryTie, context);
        // high moves only to an entry just compared, and low ends on it, so the last result kept
        // here belongs to the entry found and it need not be compared again.
        if (stopsWalk(result, entryTie)) {
            high = middle;
            found = result;
            foundTie = entryTie;
        } else {
            low = middle + 1;
        }
    }
    *logical += low;
    // This also takes in a leaf without key entries. The table holds one offset more than there
    // are entries, the last being the end of the used bytes.
    if (low == table->keyCount) {
        *slot = static_cast<int16_t>(header.entryCount);
        *offset = table->offset[header.entryCount];
        return kNotFound;
    }
    *slot = static_cast<int16_t>(table->keySlot[low]);
    *offset = table->offset[*slot];
    *tie = found == kCompareEqual ? foundTie : kCompareEqual;
    return found == kCompareEqual ? kOk : kPositionedOnGreater;
}

// A slot equal to the entry count is allowed and gives the end of the entries. entryOffset is not
// told how many entries there are, so the caller must keep slot within the node.
int32_t nodeEntryOffset(const Node* node, const uint8_t* data, int32_t slot,
                        EngineContext* context) {
    if (slot <= kShortWalkEntries) return entryOffset(data, slot);
    const NodeEntryTable* table = nodeEntryTable(node, &context->nodeCache);
    if (table && slot >= 0 && slot <= node->header.entryCount) return table->offset[slot];
    return entryOffset(data, slot);
}

StatusCode readRoot(RecordFile* file, int16_t index, Node* node, EngineContext* context) {
    const int32_t root = getIndexRoot(file, index);
    if (root == kNoNode) return kRootNotFound;
    const StatusCode status = readTreeNode(file, index, root, node, context);
    if (status != kOk) return status;
    // This has to come before the next line, which uses the level as an index into descentPath.
    if (node->header.level > kMaxRootLevel) return kCorruptedNode;
    // Ends the path above the root. For a root at level 2, place 3 gets kNoNode and the height
    // becomes 3; the descent then fills places 2 and 1 with the nodes it passes.
    context->descentPath[node->header.level + 1] = kNoNode;
    setIndexHeight(file, index, static_cast<int16_t>(node->header.level + 1));
    return kOk;
}

StatusCode readChild(RecordFile* file, int16_t index, int32_t child, int16_t parentLevel,
                     Node* node, EngineContext* context) {
    const StatusCode status = readTreeNode(file, index, child, node, context);
    if (status != kOk) return status;
    // Each step must go down exactly one level, so the descent ends even when a damaged child
    // number leads back to a node higher up.
    return node->header.level == parentLevel - 1 ? kOk : kCorruptedNode;
}

// Descends to the leaf and scans it; logical starts at 1, so the first key of a counted index is
// number 1. Without counts it tells only the place within the leaf. The follower is a second
// search entry that shares the node reads as long as both take the same way.
StatusCode findLeaf(RecordFile* file, int16_t index, const uint8_t* search, Node* node,
                    int32_t* leafNumber, int16_t* slot, int32_t* offset, int32_t* logical,
                    uint16_t* tie, EngineContext* context, FollowingSearch* follower) {
    bool together = follower != nullptr;
    if (follower) {
        follower->sameLeaf = false;
        follower->logical = 1;
    }
    StatusCode status = readRoot(file, index, node, context);
    if (status != kOk) return status;
    *logical = 1;
    const uint8_t attributes = getIndexAttributes(file, index);
    int32_t number = getIndexRoot(file, index);
    while (node->header.level > 0) {
        const int16_t level = node->header.level;
        context->descentPath[level] = number;
        StatusCode error = kOk;
        const int32_t child = chooseChild(node, search, logical, &error, attributes, context);
        if (error != kOk) return error;
        // The follower must choose before readChild replaces the node. Once it parts from the main
        // search, or fails, it is dropped, and the main search goes on unaffected.
        if (together) {
            together = chooseChild(node, follower->search, &follower->logical, &error, attributes,
                                   context) == child &&
                       error == kOk;
        }
        status = readChild(file, index, child, level, node, context);
        if (status != kOk) return status;
        number = child;
    }
    *leafNumber = number;
    const StatusCode result = scanLeaf(node, search, slot, offset, logical, tie, context);
    // The follower's other fields hold an answer only when sameLeaf is true. That includes
    // kNotFound, where its slot is one past the leaf's last.
    if (together && result >= 0) {
        follower->result = scanLeaf(node, follower->search, &follower->slot, &follower->offset,
                                    &follower->logical, &follower->tie, context);
        follower->sameLeaf = follower->result >= 0;
    }
    return result;
}

StatusCode findPosition(RecordFile* file, int16_t index, const uint8_t* search,
                        LeafPosition* position, EngineContext* context) {
    return findLeaf(file, index, search, &position->node, &position->number, &position->slot,
                    &position->offset, &position->logical, &position->tie, context);
}

// Callers take the answer for a search status: descendToEntry passes it on where kOk or
// kPositionedOnGreater is expected, so the comparison codes have to agree with those values. The
// position must be on an entry, not at the leaf's end.
StatusCode compareAt(LeafPosition* position, const uint8_t* search, EngineContext* context) {
    NodeBytes bytes(&position->node);
    if (!bytes) return kCouldNotLockHandle;
    return static_cast<StatusCode>(
        compareEntryKey(bytes.data() + position->offset, search, &position->tie, context));
}

// Like findPosition, but a search that runs off its leaf goes on to the next key entry along the
// chain. An index without a root answers kNotFound, as does the end of the chain.
StatusCode descendToEntry(RecordFile* file, int16_t index, const uint8_t* search,
                          LeafPosition* position, EngineContext* context) {
    const StatusCode result = findPosition(file, index, search, position, context);
    if (result == kRootNotFound) return kNotFound;
    if (result != kNotFound) return result;
    // logical needs no step here: a leaf with three keys, all passed, has already brought it from
    // 1 to 4, the number of the next leaf's first key.
    const StatusCode moved = nextPosition(file, position, context);
    if (moved != kOk) return moved;
    return compareAt(position, search, context);
}

// Makes the entry current, then delivers its data. When setCursor refuses, the cursor is not reset
// here, so callers see to that beforehand.
StatusCode settleOnEntry(RecordFile* file, int16_t index, LeafPosition* position, DataSpec* spec,
                         EngineContext* context) {
    {
        NodeBytes bytes(&position->node);
        if (!bytes) return kCouldNotLockHandle;
        const uint8_t* e = bytes.data() + position->offset;
        const StatusCode status = setCursor(file, index, e, e + entryLength(e), position->number,
                                            position->slot, position->logical);
        if (status != kOk) return status;
    }
    // The block above ends the use of the leaf's bytes first, since reading the data may put
    // another leaf into the same node.
    const StatusCode status = readEntryData(file, &position->node, position->number, position->slot,
                                            position->offset, spec, context);
    // An entry whose data could not be delivered does not stay current.
    if (status != kOk) resetCursor(file, index);
    return status;
}

StatusCode searchAndRead(RecordFile* file, int16_t index, const SegmentDef* rows,
                         uint32_t recordNumber, DataSpec* spec, uint16_t* tie,
                         EngineContext* context, uint8_t* scratch) {
    *tie = kCompareEqual;
    resetCursor(file, index);
    const int32_t built = buildEntry(scratch, rows, recordNumber, nullptr, 0, context);
    if (built < 0) return static_cast<StatusCode>(built);
    if (getIndexAttributes(file, index) & kIndexSequentialLeaves) {
        return searchSequentialBlocks(file, index, scratch, spec, tie, context);
    }
    LeafPosition position;
    const StatusCode result = descendToEntry(file, index, scratch, &position, context);
    *tie = position.tie;
    // On kNotFound or an error the cursor stays reset from above, and only tie is handed back.
    if (result != kOk && result != kPositionedOnGreater) return result;
    const StatusCode status = settleOnEntry(file, index, &position, spec, context);
    // The search result is kept, so that the caller can tell an exact match from an entry that
    // sorts after the one asked for.
    return status != kOk ? status : result;
}

// The entry is built even when there is no current record. Its record number is then -1, the
// lowest, and cursorStart takes kNoCurrentRecord as a valid start, from which stepNext searches
// from the front.
StatusCode cursorSearchEntry(RecordFile* file, int16_t index, uint8_t* destination) {
    IndexCursor* cursor = lockCursor(file, index);
    if (!cursor) return kCouldNotLockHandle;
    const uint32_t recordNumber = static_cast<uint32_t>(cursor->recordNumber);
    const uint8_t* key = nullptr;
    GlobalHandle keyHandle = cursor->key;
    if (keyHandle) {
        const auto* bytes = static_cast<const uint8_t*>(lockGlobalHandle(keyHandle));
        if (bytes && packedKeyLength(bytes, bytes + cursor->keySize) > 0) key = bytes;
        // A locked key that turns out to be unusable is released here, because the unlock further
        // down runs only when key is set. A usable one stays locked until buildSearchEntry is done
        // with it.
        if (bytes && !key) unlockGlobalHandle(keyHandle);
    }
    buildSearchEntry(destination, key, recordNumber);
    if (key) unlockGlobalHandle(keyHandle);
    // Read while the cursor is still locked; the pointer is not used after unlockCursor.
    const bool current = cursor->recordNumber != -1;
    unlockCursor(file, index);
    return current ? kOk : kNoCurrentRecord;
}

}  // namespace tundril
