// File space: the high-water mark, the free lists of nodes and extents, and growth of the file.
#include "free_lists.h"

#include "engine_context_layout.h"
#include "file_header.h"
#include "record_file_io.h"

namespace tundril {

namespace {

// The range is 0 to highWater - 1, so with a mark of 8 the numbers 0 to 7 pass, while 8 and
// negative values such as the end-of-list marker fail.
bool isNodeOfFile(const RecordFile* file, int32_t node) {
    return node >= 0 && node < file->highWater;
}

// A member taken from a list must lie below the high-water mark and must not name itself (or
// any other impossible node) as the next member: a damaged list never hands a node out twice
// through that link.
StatusCode checkTakenMember(const RecordFile* file, int32_t member, int32_t below) {
    if (!isNodeOfFile(file, member)) return kCorruptedNode;
    if (below != kNoNode && (below == member || !isNodeOfFile(file, below))) return kCorruptedNode;
    return kOk;
}

// Nodes below end can be read once the file has grown over them; a write past the file's end
// fills the gap before it.
void holdNodesBelow(RecordFile* file, int64_t end) {
    if (end <= file->unheldFirst) return;
    file->unheldFirst = end < file->unheldEnd ? static_cast<int32_t>(end) : file->unheldEnd;
}

// A file never holds a node at or past 2 GiB, so the high-water mark stops below it.
bool roomAtHighWater(const RecordFile* file, int32_t nodes) {
    // A negative mark is refused before blockFits sees it, and the byte count is multiplied in 64
    // bits so that a large extent cannot overflow.
    return file->highWater >= 0 && blockFits(file->highWater, int64_t{kNodeSize} * nodes);
}

}  // namespace

int freeListOfBlockSize(int32_t blockSize) {
    // The match must be exact: a block of 5 nodes gives list 2, while one of 3 nodes matches no
    // entry and falls through to -1.
    for (int list = kSingleNodeList; list <= kLastExtentList; ++list)
        if (blockSize == kNodesPerBlock[list] * kNodeSize) return list;
    return -1;
}

int32_t allocNode(RecordFile* file, StatusCode* status, EngineContext* context) {
    FreeList& list = file->freeLists[kSingleNodeList];
    int32_t node = kNoNode;
    StatusCode result = kOk;
    if (list.head == kNoNode) {
        if (!roomAtHighWater(file, 1)) {
            *status = kOutOfDiskSpace;
            return kNoNode;
        }
        node = file->highWater++;
        holdNodesBelow(file, node);
        result = ensureAllocated(file, node);
    } else {
        NodeHeader header{};
        result = isNodeOfFile(file, list.head)
                     ? readNodeHeader(file, list.head, &header, &context->nodeCache)
                     : kCorruptedNode;
        if (result == kOk) result = checkTakenMember(file, list.head, header.previous);
        if (result == kOk) {
            node = list.head;
            list.head = header.previous;
            --list.count;
        }
    }
    if (result == kOk) result = saveHeader(file, 0);
    if (result == kOk) return node;
    *status = result;
    return kNoNode;
}

int32_t allocExtent(RecordFile* file, int sizeClass, EngineContext* context) {
    if (sizeClass < kFirstExtentClass || sizeClass > kLastExtentClass) return kNoNode;
    const int listNumber = sizeClass - 1;
    FreeList& list = file->freeLists[listNumber];
    int32_t first = kNoNode;
    if (list.head == kNoNode) {
        if (!roomAtHighWater(file, kNodesPerBlock[listNumber])) return kNoNode;
        first = file->highWater;
        file->highWater += kNodesPerBlock[listNumber];
        holdNodesBelow(file, first);
        ensureAllocated(file, first);
    } else {
        NodeHeader header{};
        if (!isNodeOfFile(file, list.head)) return kNoNode;
        if (readBlockHeader(file, list.head, &header, context->blockBuffer) != kOk) return kNoNode;
        if (checkTakenMember(file, list.head, header.previous) != kOk) return kNoNode;
        first = list.head;
        list.head = header.previous;
        --list.count;
        // The extent's write reaches its last node.
        holdNodesBelow(file, int64_t{first} + kNodesPerBlock[listNumber]);
    }
    return saveHeader(file, 0) == kOk ? first : kNoNode;
}

StatusCode freeBlock(RecordFile* file, NodeHeader* header, int32_t node, EngineContext* context) {
    FreeList& list = file->freeLists[kSingleNodeList];
    header->previous = list.head;
    // The link to the old head must be written before the head moves. If the write fails, the list
    // still starts at its old member and the count still agrees; the caller's header has its
    // previous field changed either way.
    const StatusCode status = writeNodeHeader(file, node, *header, &context->nodeCache);
    if (status != kOk) return status;
    list.head = node;
    ++list.count;
    return saveHeader(file, 0);
}

StatusCode freeExtent(RecordFile* file, int listNumber, NodeHeader* header, int32_t node,
                      EngineContext* context) {
    // List 0 is refused because its members are written through the node cache by freeBlock, while
    // extents are written directly.
    if (listNumber < kFirstExtentList || listNumber > kLastExtentList) return kInternalError;
    FreeList& list = file->freeLists[listNumber];
    header->previous = list.head;
    const StatusCode status = writeBlockHeader(file, node, *header, context->blockBuffer);
    if (status != kOk) return status;
    list.head = node;
    ++list.count;
    return saveHeader(file, 0);
}

StatusCode ensureAllocated(RecordFile* file, int32_t node) {
    if (int64_t{node} < int64_t{file->nodesAllocated} + 2) return kOk;
    file->nodesAllocated = node;
    if (!isOptionOn(file, kOptPhysicalGrowth)) return kOk;
    holdNodesBelow(file, node);
    const int64_t size = int64_t{kHeaderAreaSize} + int64_t{kNodeSize} * node;
    if (size > kMaxFileOffset) return kGrowthFailed;
    return osGrowFile(file->identity.handle, size) == 0 ? kOk : kGrowthFailed;
}

StatusCode preExtend(RecordFile* file, int32_t nodesNeeded) {
    if (!isOptionOn(file, kOptPhysicalGrowth)) return kOk;
    const int64_t shortfall = int64_t{nodesNeeded} + file->highWater - 1 - file->nodesAllocated;
    if (shortfall < 1) return kOk;
    const int64_t grow = shortfall > file->minimumExtend ? shortfall : file->minimumExtend;
    if (file->nodesAllocated + grow >= kMaxFileOffset / kNodeSize) return kGrowthFailed;
    const StatusCode status =
        ensureAllocated(file, static_cast<int32_t>(file->nodesAllocated + grow));
    if (status != kOk) return status;
    int hook = 0;
    if (isOptionOn(file, kOptCommitAfterPreExtend)) hook = osCommit(file->identity.handle);
    if (hook == 0 && isOptionOn(file, kOptFileIdHookAfterPreExtend))
        hook = osFileIdHook(file->identity.fileId);
    if (hook != 0) return static_cast<StatusCode>(hook);
    return saveHeader(file, 0);
}

StatusCode checkFreeLists(RecordFile* file, EngineContext* context) {
    int64_t hops = 0;
    for (int listNumber = kSingleNodeList; listNumber <= kLastExtentList; ++listNumber) {
        int32_t member = file->freeLists[listNumber].head;
        while (member != kNoNode) {
            // Every member is a distinct node that can be read, so a sound file has no more
            // members in all lists together than that; more means a cycle.
            if (++hops > hopLimit(file) || !isNodeOfFile(file, member)) return kCorruptedNode;
            NodeHeader header{};
            const StatusCode status =
                listNumber == kSingleNodeList
                    ? readNodeHeader(file, member, &header, &context->nodeCache)
                    : readBlockHeader(file, member, &header, context->blockBuffer);
            if (status != kOk) return status;
            member = header.previous;
        }
    }
    return kOk;
}

void noteUnheldNodes(RecordFile* file) {
    file->unheldFirst = 0;
    file->unheldEnd = 0;
    // Other processes grow a shared file while it is open here.
    int32_t size = 0;
    if (inSharedMode(file) || osFileSize(file->identity.handle, &size) != 0) return;
    // The nodes whose header ends within the file.
    const int64_t beyondHeaders = int64_t{size} - kHeaderAreaSize - kNodeHeaderSize;
    const int64_t held = beyondHeaders < 0 ? 0 : beyondHeaders / kNodeSize + 1;
    if (held >= file->highWater) return;
    file->unheldFirst = static_cast<int32_t>(held);
    file->unheldEnd = file->highWater;
}

}  // namespace tundril
