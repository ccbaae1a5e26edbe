// The record counts of an index that keeps them: a node's count, the count of a child in its
// parent, and the climb that stores each new count up the descent path after an insert or a
// delete changed the node below.
#include "btree.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "file_header.h"

namespace tundril {

int32_t nodeRecordCount(const Node* node, StatusCode* error) {
    *error = kOk;
    NodeBytes bytes(node);
    if (!bytes) {
        *error = kCouldNotLockHandle;
        return 0;
    }
    const uint8_t* e = bytes.data();
    const int32_t entries = node->header.entryCount;
    int32_t count = 0;
    if (node->header.level == 0) {
        // Continuation pieces belong to the entry they continue, which is counted once.
        for (int32_t i = 0; i < entries; ++i, e += entryLength(e)) {
            if (isKeyEntry(e)) ++count;
        }
        return count;
    }
    // The last entry of a node with a right neighbour is a high key left by a split: its child
    // is the neighbour's first child and is counted there.
    const int32_t live = entries - (node->header.next != kNoNode ? 1 : 0);
    count = node->header.previous;
    for (int32_t i = 0; i < live; ++i, e += entryLength(e)) count += entryChildCount(e);
    return count;
}

StatusCode setCountAt(int16_t entryIndex, int32_t count, Node* node) {
    if (node->header.level == 0) return kOk;
    if (entryIndex < 0) {
        node->header.previous = count;
        return kOk;
    }
    NodeBytes bytes(node);
    if (!bytes) return kCouldNotLockHandle;
    setEntryChildCount(bytes.data() + entryOffset(bytes.data(), entryIndex), count);
    return kOk;
}

StatusCode setChildCount(Node* parent, int32_t child, int32_t count) {
    if (parent->header.firstChild == child) return setCountAt(-1, count, parent);
    // The entry found is the one whose count changes: one walk under one lock.
    NodeBytes bytes(parent);
    if (!bytes) return kCouldNotLockHandle;
    uint8_t* e = bytes.data();
    for (int32_t i = 0; i < parent->header.entryCount; ++i, e += entryLength(e)) {
        if (static_cast<int32_t>(entryChild(e)) != child) continue;
        if (parent->header.level != 0) setEntryChildCount(e, count);
        return kOk;
    }
    return kCorruptedNode;
}

namespace {

// The parent read through the cache gets the child's count in its slot's image, when the slot's
// entry table shows where that count lies: *done says whether it served. The reference is the
// one setChildCount finds: the first child, else the first entry that names the child.
StatusCode patchChildCount(RecordFile* file, int32_t number, Node* parent, int32_t child,
                           int32_t count, bool* done, EngineContext* context) {
    *done = false;
    const NodeEntryTable* table = nullptr;
    table = nodeEntryTable(parent, &context->nodeCache);
    if (!table || !table->counted || !parent->cachedImage) return kOk;
    *done = true;
    int32_t entry = -1;
    int32_t countOffset = 0;
    if (parent->header.firstChild != child) {
        entry = tableChildEntry(table, parent->cachedImage + kNodeHeaderSize, child);
        if (entry < 0) return kCorruptedNode;
        countOffset = table->offset[entry + 1] - 4;
    }
    return writeNodeCount(file, number, parent, entry, countOffset, count, &context->nodeCache);
}

}  // namespace

StatusCode storeCountsUpward(RecordFile* file, int16_t index, int32_t count, int32_t number,
                             int16_t level, EngineContext* context) {
    StatusCode status = kOk;
    Node* work = &context->workNode1;
    for (; status == kOk && number != getIndexRoot(file, index); ++level) {
        int32_t parentNumber = context->descentPath[level + 1];
        Node read{};
        Node* parent = work;
        if (parentNumber != kNoNode) {
            status = readTreeNode(file, index, parentNumber, &read, context);
            if (status == kOk && read.header.level != level + 1) status = kCorruptedNode;
            bool patched = false;
            if (status == kOk && slotPatching(&context->nodeCache)) {
                status =
                    patchChildCount(file, parentNumber, &read, number, count, &patched, context);
            }
            if (patched) {
                parent = &read;
            } else {
                if (status == kOk) status = copyNode(work, &read);
                if (status == kOk) status = setChildCount(work, number, count);
                if (status == kOk)
                    status = writeNode(file, parentNumber, work, &context->nodeCache);
            }
        } else {
            // Above the root: a new root, counted before it is stored as a climb after a split
            // counts it.
            parentNumber = parentForSplit(file, index, level, work, &status, context);
            if (status == kOk) status = setChildCount(work, number, count);
            if (status == kOk) count = nodeRecordCount(work, &status);
            if (status == kOk) status = writeNode(file, parentNumber, work, &context->nodeCache);
            number = parentNumber;
            continue;
        }
        if (status != kOk) break;
        // The store left the parent's slot at the head, its table kept when only counts changed.
        if (!tableRecordCount(parent, nodeEntryTable(parent, read.buffer, &context->nodeCache),
                              &count))
            count = nodeRecordCount(parent, &status);
        number = parentNumber;
    }
    return status;
}

StatusCode propagateDeleteCounts(RecordFile* file, int16_t index, const Node* leaf,
                                 int32_t leafNumber, EngineContext* context) {
    if (!isCountedIndex(file, index)) return kOk;
    StatusCode status = kOk;
    const int32_t count = nodeRecordCount(leaf, &status);
    if (status != kOk) return status;
    return storeCountsUpward(file, index, count, leafNumber, 0, context);
}

}  // namespace tundril
