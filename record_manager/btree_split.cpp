// Splitting an over-full node into two or three parts: the plan of the cuts, the separators
// sent to the parent, the links of the new nodes and the order in which they are written, and
// the climb up the descent path that splits each node that no longer fits.
#include "btree_split.h"

#include <initializer_list>

#include "btree.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "free_lists.h"

namespace tundril {

namespace {

// One cut of a scan: where the kept bytes end and, when an entry was cut in two, where that
// entry starts.
struct Cut {
    int32_t at = 0;
    int32_t cutEntry = -1;
    bool cut() const { return cutEntry >= 0; }
};

// The scan rules shared by both scans, for an item of length L at acc bytes into its part.
enum class ItemFate { kStays, kCut, kMoves };

ItemFate judgeItem(const uint8_t* item, bool cuttable, int32_t length, int32_t acc, int32_t* target,
                   bool mayMoveTarget, int32_t limit) {
    if (acc + length <= *target) return ItemFate::kStays;
    if (mayMoveTarget && length > kMinSplitBytes && length - kMinSplitBytes < *target - acc) {
        *target = acc + length - kMinSplitBytes;
    }
    if (cuttable && canSplitEntry(item, length, *target - acc)) return ItemFate::kCut;
    if (acc + length > limit || length / 2 > *target - acc) return ItemFate::kMoves;
    return ItemFate::kStays;
}

int32_t countEntries(const uint8_t* data, int32_t used) {
    int32_t count = 0;
    for (int32_t offset = 0; offset < used; offset += entryLength(data + offset)) ++count;
    return count;
}

struct Plan {
    Cut first;
    Cut second;
    int16_t parts = 2;
    bool fits = false;
};

// The two scans over the node's bytes; cutting an entry in either scan may be left out.
Plan makePlan(const uint8_t* source, int32_t used, bool rightmost, bool cutFirst, bool cutSecond) {
    Plan plan;
    // First scan: what stays in the split node.
    int32_t target = rightmost ? kNodeDataSize : (used > 2 * kNodeDataSize ? used / 3 : used / 2);
    int32_t offset = 0;
    bool ended = false;
    for (int32_t i = 0; offset < target && offset < used; ++i) {
        const int32_t length = entryLength(source + offset);
        if (length == 0) return plan;
        const ItemFate fate =
            judgeItem(source + offset, cutFirst, length, offset, &target, i == 0, kNodeDataSize);
        if (fate == ItemFate::kCut) {
            plan.first.cutEntry = offset;
            plan.first.at = target;
            ended = true;
            break;
        }
        if (fate == ItemFate::kMoves) break;
        offset += length;
    }
    if (!ended) plan.first.at = offset;
    const Cut& first = plan.first;
    // A split that leaves the node empty would lose its first child; it cannot arise from
    // entries of legal lengths.
    if (first.at == 0) return plan;
    const int32_t header1 = first.cut() ? kPieceHeaderBytes : 0;
    const int32_t remainder = used - first.at;

    // Second scan, when the remainder does not fit one node: what goes to the middle part.
    // The middle part also carries the first piece header, so its limit is the smaller.
    plan.second.at = used;
    if (remainder + header1 > kNodeDataSize) {
        plan.parts = 3;
        const int32_t limit = kNodeDataSize - header1;
        int32_t target2 = rightmost ? limit : remainder / 2;
        int32_t acc = 0;
        int32_t position = first.at;
        bool cut2 = false;
        while (acc <= target2 && position < used) {
            const bool whole = !(first.cut() && position == first.at);
            const int32_t length =
                whole ? entryLength(source + position)
                      : first.cutEntry + entryLength(source + first.cutEntry) - first.at;
            if (length == 0) return plan;
            const ItemFate fate = judgeItem(source + position, whole && cutSecond, length, acc,
                                            &target2, true, limit);
            if (fate == ItemFate::kCut) {
                plan.second.cutEntry = position;
                plan.second.at = first.at + target2;
                cut2 = true;
                break;
            }
            if (fate == ItemFate::kMoves) break;
            acc += length;
            position += length;
        }
        if (!cut2) plan.second.at = position;
    }
    const int32_t header2 = plan.second.cut() ? kPieceHeaderBytes : 0;
    plan.fits = first.at <= kNodeDataSize && header1 + plan.second.at - first.at <= kNodeDataSize &&
                header2 + used - plan.second.at <= kNodeDataSize &&
                (plan.parts == 2 || plan.second.at < used);
    return plan;
}

}  // namespace

int16_t planSplit(Node* full, Node* middle, Node* right) {
    NodeBytes fullBytes(full);
    NodeBytes middleBytes(middle);
    NodeBytes rightBytes(right);
    if (!fullBytes || !middleBytes || !rightBytes) return kSplitFailed;
    uint8_t* source = fullBytes.data();
    const int32_t used = full->header.usedBytes;
    // The rightmost leaf is kept full, so that ascending inserts leave full leaves behind.
    const bool rightmost = full->header.level == 0 && full->header.next == kNoNode;
    // The plan with both cuts comes first. When one of its parts would not fit a node (an
    // entry cut so that its piece and the rest pass 998 bytes), the same scans run again
    // without cutting in the second scan, then in the first, then in neither.
    static constexpr bool kCuts[][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    Plan plan;
    for (const auto& cuts : kCuts) {
        plan = makePlan(source, used, rightmost, cuts[0], cuts[1]);
        if (plan.fits) break;
    }
    if (!plan.fits) return kSplitFailed;
    const Cut& first = plan.first;
    const Cut& second = plan.second;
    const int16_t parts = plan.parts;
    const int32_t header1 = first.cut() ? kPieceHeaderBytes : 0;
    const int32_t header2 = second.cut() ? kPieceHeaderBytes : 0;

    // Cut the entries first (only their first three bytes change), then move the parts.
    uint8_t pieceHeader1[kPieceHeaderBytes] = {};
    uint8_t pieceHeader2[kPieceHeaderBytes] = {};
    if (first.cut()) splitEntry(source + first.cutEntry, source + first.at, pieceHeader1);
    if (second.cut()) splitEntry(source + second.cutEntry, source + second.at, pieceHeader2);
    uint8_t* m = middleBytes.data();
    copyBytes(m, pieceHeader1, static_cast<size_t>(header1));
    copyBytes(m + header1, source + first.at, static_cast<size_t>(second.at - first.at));
    const int32_t middleUsed = header1 + second.at - first.at;
    middle->header.usedBytes = middleUsed;
    middle->header.entryCount = static_cast<uint16_t>(countEntries(m, middleUsed));
    if (parts == 3) {
        uint8_t* r = rightBytes.data();
        copyBytes(r, pieceHeader2, static_cast<size_t>(header2));
        copyBytes(r + header2, source + second.at, static_cast<size_t>(used - second.at));
        right->header.usedBytes = header2 + used - second.at;
        right->header.entryCount = static_cast<uint16_t>(countEntries(r, right->header.usedBytes));
    }
    fillBytes(source + first.at, 0, static_cast<size_t>(used - first.at));
    full->header.usedBytes = first.at;
    full->header.entryCount = static_cast<uint16_t>(countEntries(source, first.at));
    for (Node* part : {middle, right}) {
        part->header.level = full->header.level;
        part->header.indexNumber = full->header.indexNumber;
    }
    return parts;
}

namespace {

const uint8_t* lastKeyEntry(const uint8_t* data, int32_t used) {
    const uint8_t* last = nullptr;
    for (int32_t offset = 0; offset < used; offset += entryLength(data + offset)) {
        if (isKeyEntry(data + offset)) last = data + offset;
    }
    return last;
}

// The separator that names child for the keys up to and including the entry's.
int32_t buildSeparator(uint8_t* destination, const uint8_t* entry, int32_t child, bool counted) {
    const int32_t keyLength = entryKeyLength(entry);
    const int32_t length = 11 + keyLength + (counted ? 4 : 0);
    putEntryHeader(destination, static_cast<uint16_t>(length), entryRecordNumber(entry),
                   static_cast<uint8_t>(kEntryKey | (keyLength > 0 ? kEntryHasKey : 0)));
    copyBytes(destination + kEntryHeaderBytes, entry + kEntryHeaderBytes,
              static_cast<size_t>(keyLength));
    setEntryChild(destination, static_cast<uint32_t>(child));
    if (counted) setEntryChildCount(destination, 0);
    return length;
}

// Separator of one part, from its last key entry; an internal part's last entry also hands
// its child (and count) to the next part as that part's first child.
StatusCode separatorOf(const Node* part, Node* next, int32_t nextNumber, uint8_t* destination,
                       int32_t* length, int32_t* firstChild, bool counted) {
    NodeBytes bytes(part);
    if (!bytes) return kCouldNotLockHandle;
    const uint8_t* last = lastKeyEntry(bytes.data(), part->header.usedBytes);
    if (!last) return kOk;
    if (part->header.level > 0) {
        *firstChild = static_cast<int32_t>(entryChild(last));
        if (counted) next->header.previous = entryChildCount(last);
    }
    *length = buildSeparator(destination, last, nextNumber, counted);
    return kOk;
}

}  // namespace

StatusCode makeSeparators(uint8_t* separator1, uint8_t* separator2, Node* left, Node* middle,
                          Node* right, int32_t middleNumber, int32_t rightNumber, int16_t parts,
                          int32_t* length1, int32_t* length2, int32_t* firstChild1,
                          int32_t* firstChild2, uint8_t attributes) {
    const bool counted = (attributes & kIndexCountsRecords) != 0;
    *length1 = 0;
    *length2 = 0;
    *firstChild1 = kNoNode;
    *firstChild2 = kNoNode;
    const StatusCode status =
        separatorOf(left, middle, middleNumber, separator1, length1, firstChild1, counted);
    if (status != kOk || parts != 3) return status;
    return separatorOf(middle, right, rightNumber, separator2, length2, firstChild2, counted);
}

void linkSplitNodes(const SplitParts& parts, int32_t oldNext) {
    Node* left = parts.node[0];
    Node* middle = parts.node[1];
    Node* right = parts.node[2];
    if (parts.count == 3) {
        right->header.next = oldNext;
        middle->header.next = parts.number[2];
    } else {
        middle->header.next = oldNext;
    }
    left->header.next = parts.number[1];
    if (left->header.level == 0) {
        middle->header.previous = parts.number[0];
        right->header.previous = parts.number[1];
    }
}

StatusCode writeSplitNodes(RecordFile* file, const SplitParts& parts, int32_t oldNext,
                           EngineContext* context) {
    NodeCache* cache = &context->nodeCache;
    StatusCode status = writeNode(file, parts.number[1], parts.node[1], cache);
    if (status == kOk && parts.count == 3) {
        status = writeNode(file, parts.number[2], parts.node[2], cache);
    }
    if (status == kOk) status = writeNode(file, parts.number[0], parts.node[0], cache);
    if (status != kOk || parts.node[0]->header.level != 0 || oldNext == kNoNode) return status;
    Node neighbour{};
    status = readTreeNode(file, static_cast<int16_t>(parts.node[0]->header.indexNumber), oldNext,
                          &neighbour, context);
    if (status != kOk) return status;
    if (slotPatching(cache) && neighbour.cachedImage) {
        // Only the previous word changes: a splice of nothing stores the data as a copy would.
        neighbour.header.previous = parts.number[parts.count - 1];
        return writeNodeSplice(file, oldNext, &neighbour, NodeSplice{0, 0, nullptr, 0}, cache);
    }
    Node* work = &context->workNode4;
    status = copyNode(work, &neighbour);
    if (status != kOk) return status;
    work->header.previous = parts.number[parts.count - 1];
    return writeNode(file, oldNext, work, cache);
}

StatusCode insertSeparators(Node* parent, int16_t slot, int32_t offset, const uint8_t* separator1,
                            int32_t length1, const uint8_t* separator2, int32_t length2,
                            const SplitParts& parts, bool counted) {
    // References by entry index, -1 being the first child: the one that named the split node,
    // and those that step 1 and 2 insert or change.
    int16_t references[3] = {static_cast<int16_t>(slot - 1), -1, -1};
    int32_t count = 1;
    int16_t middleReference = references[0];
    StatusCode status = kOk;
    if (length1 > 0) {
        status = insertBytes(offset, separator1, static_cast<int16_t>(length1), parent);
        middleReference = slot;
        references[count++] = slot;
    } else {
        status = setChildAt(references[0], parts.number[1], parent);
    }
    if (status != kOk) return status;
    if (parts.count == 3) {
        if (length2 > 0) {
            status =
                insertBytes(offset + length1, separator2, static_cast<int16_t>(length2), parent);
            references[count++] = static_cast<int16_t>(middleReference + 1);
        } else {
            status = setChildAt(middleReference, parts.number[2], parent);
        }
        if (status != kOk) return status;
    }
    if (!counted) return kOk;
    // Each reference gets the count of the node it names now.
    NodeBytes bytes(parent);
    if (!bytes) return kCouldNotLockHandle;
    for (int32_t r = 0; r < count; ++r) {
        const int16_t at = references[r];
        const int32_t child =
            at < 0 ? parent->header.firstChild
                   : static_cast<int32_t>(entryChild(bytes.data() + entryOffset(bytes.data(), at)));
        for (int32_t p = 0; p < parts.count; ++p) {
            if (parts.number[p] == child) status = setCountAt(at, parts.recordCount[p], parent);
            if (status != kOk) return status;
        }
    }
    return kOk;
}

int32_t parentForSplit(RecordFile* file, int16_t index, int16_t level, Node* node,
                       StatusCode* error, EngineContext* context, GlobalHandle* image) {
    *error = kOk;
    if (image) *image = nullptr;
    const int32_t parent = context->descentPath[level + 1];
    if (parent != kNoNode) {
        Node read{};
        *error = readTreeNode(file, index, parent, &read, context);
        if (*error == kOk && read.header.level != level + 1) *error = kCorruptedNode;
        if (*error == kOk) *error = copyNode(node, &read);
        if (image) *image = read.buffer;
        return *error == kOk ? parent : kNoNode;
    }
    // The node was the root: a new root above it, with the old root as its first child.
    const int16_t height = getIndexHeight(file, index);
    if (height > kMaxRootLevel) {
        *error = kInternalError;
        return kNoNode;
    }
    const int32_t root = allocNode(file, error, context);
    if (root == kNoNode) return kNoNode;
    initNode(static_cast<uint16_t>(index), node);
    node->header.level = height;
    node->header.firstChild = getIndexRoot(file, index);
    setIndexRoot(file, index, root);
    setIndexHeight(file, index, static_cast<int16_t>(height + 1));
    context->descentPath[height] = root;
    context->descentPath[height + 1] = kNoNode;
    *error = writeNode(file, root, node, &context->nodeCache);
    if (*error == kOk) *error = saveHeader(file, 0);
    return *error == kOk ? root : kNoNode;
}

namespace {

// What findChildSlot answers for the copy of a parent read from image, through the table of
// that slot, which leads the cache since the read.
StatusCode findSplitChild(int32_t child, const Node* parent, GlobalHandle image, int16_t* slot,
                          int32_t* offset, EngineContext* context) {
    const NodeEntryTable* table = nodeEntryTable(parent, image, &context->nodeCache);
    if (!table || parent->header.firstChild == child || !slotPatching(&context->nodeCache))
        return findChildSlot(child, parent, slot, offset);
    const int32_t entry =
        tableChildEntry(table, CachedNode(image, &context->nodeCache).data(), child);
    if (entry < 0) return kCorruptedNode;
    *slot = static_cast<int16_t>(entry + 1);
    *offset = table->offset[entry + 1];
    return kOk;
}

// One split of the node in the first work node, which then receives its parent.
StatusCode splitNode(RecordFile* file, int16_t index, int16_t level, int32_t* number, Node* first,
                     Node* second, Node* third, int32_t preExtendNeed, bool* written,
                     EngineContext* context) {
    SplitParts parts;
    parts.node[0] = first;
    parts.node[1] = second;
    parts.node[2] = third;
    parts.number[0] = *number;
    for (Node* part : {parts.node[1], parts.node[2]}) {
        initNode(static_cast<uint16_t>(index), part);
        part->header.firstChild = kNoNode;
    }
    parts.count = planSplit(first, parts.node[1], parts.node[2]);
    if (parts.count == kSplitFailed) return kInternalError;
    StatusCode status = kOk;
    if (preExtendNeed >= 0) {
        status = preExtend(file, getIndexHeight(file, index) + preExtendNeed + parts.count);
        if (status != kOk) return status;
    }
    for (int p = 1; p < parts.count; ++p) {
        parts.number[p] = allocNode(file, &status, context);
        if (parts.number[p] == kNoNode) return status;
    }
    const uint8_t attributes = getIndexAttributes(file, index);
    const bool counted = (attributes & kIndexCountsRecords) != 0;
    int32_t length1 = 0;
    int32_t length2 = 0;
    int32_t firstChild1 = kNoNode;
    int32_t firstChild2 = kNoNode;
    status = makeSeparators(context->entryScratch1, context->entryScratch2, first, parts.node[1],
                            parts.node[2], parts.number[1], parts.number[2], parts.count, &length1,
                            &length2, &firstChild1, &firstChild2, attributes);
    if (status != kOk) return status;
    if (level > 0) {
        parts.node[1]->header.firstChild = firstChild1;
        parts.node[2]->header.firstChild = firstChild2;
    }
    const int32_t oldNext = first->header.next;
    linkSplitNodes(parts, oldNext);
    if (counted) {
        // After the links: a part with a right neighbour does not count its high key.
        for (int p = 0; p < parts.count; ++p) {
            parts.recordCount[p] = nodeRecordCount(parts.node[p], &status);
            if (status != kOk) return status;
        }
    }
    *written = true;
    status = writeSplitNodes(file, parts, oldNext, context);
    if (status != kOk) return status;
    GlobalHandle image = nullptr;
    const int32_t parent = parentForSplit(file, index, level, first, &status, context, &image);
    if (status != kOk) return status;
    int16_t slot = 0;
    int32_t offset = 0;
    status = findSplitChild(*number, first, image, &slot, &offset, context);
    if (status != kOk) return status;
    status = insertSeparators(first, slot, offset, context->entryScratch1, length1,
                              context->entryScratch2, length2, parts, counted);
    *number = parent;
    return status;
}

}  // namespace

StatusCode storeSplittingUpward(RecordFile* file, int16_t index, int32_t leafNumber, Node* first,
                                Node* second, Node* third, int32_t preExtendNeed, int32_t leafCount,
                                const InsertedEntry* inserted, bool* written,
                                EngineContext* context) {
    const bool counted = isCountedIndex(file, index);
    int32_t number = leafNumber;
    bool splitYet = false;
    StatusCode status = kOk;
    for (int16_t level = 0; status == kOk; ++level) {
        if (first->header.usedBytes <= kNodeDataSize) {
            int32_t count = 0;
            if (counted) {
                count = level == 0 && leafCount >= 0 ? leafCount : nodeRecordCount(first, &status);
            }
            if (status == kOk) {
                status = writeNode(file, number, first, &context->nodeCache,
                                   level == 0 ? inserted : nullptr);
                *written = true;
            }
            if (status == kOk && counted)
                status = storeCountsUpward(file, index, count, number, level, context);
            break;
        }
        status = splitNode(file, index, level, &number, first, second, third,
                           splitYet ? -1 : preExtendNeed, written, context);
        splitYet = true;
    }
    return status;
}

}  // namespace tundril
