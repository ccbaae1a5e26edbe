// Splitting an over-full node into two or three parts: the plan of the cuts, the separators
// sent to the parent, the links of the new nodes and the order in which they are written.
#include "btree_split.h"

#include <initializer_list>

#include "btree.h"
#include "btree_support.h"
#include "engine_context_layout.h"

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
    if (slotPatching() && neighbour.cachedImage) {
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

}  // namespace tundril
