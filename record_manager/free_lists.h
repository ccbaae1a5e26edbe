// File space: nodes come from the high-water mark or from nine free lists (stacks chained
// through the previous field of their block headers): list 0 single nodes, lists 1 to 6
// extents of 2, 5, 10, 20, 50 and 100 nodes. The OS file is grown ahead of need when physical
// growth is on. Requires: the engine context is locked; its cache and block buffer are used.
#pragma once

#include <cstdint>

#include "node.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

constexpr int kSingleNodeList = 0;
constexpr int kFirstExtentList = 1;
constexpr int kLastExtentList = 6;
constexpr int kFirstExtentClass = 2;  // size classes of allocExtent: list + 1
constexpr int kLastExtentClass = 7;
// What ensureAllocated answers when the OS file cannot be grown.
constexpr StatusCode kGrowthFailed = -1;

// Nodes per block of list 0 to 6.
constexpr int32_t kNodesPerBlock[kLastExtentList + 1] = {1, 2, 5, 10, 20, 50, 100};

// The list a freed block of this size goes to, or -1 (such a block is not freed).
int freeListOfBlockSize(int32_t blockSize);

// A node number, or -1 with *status set to the failure.
int32_t allocNode(RecordFile* file, StatusCode* status, EngineContext* context);
// The first node of an extent of size class 2 to 7, or -1.
int32_t allocExtent(RecordFile* file, int sizeClass, EngineContext* context);
// Pushes a single node onto list 0 (its header written through the cache), then saveHeader.
StatusCode freeBlock(RecordFile* file, NodeHeader* header, int32_t node, EngineContext* context);
// Pushes an extent onto list 1 to 6 (its header written directly), then saveHeader.
StatusCode freeExtent(RecordFile* file, int list, NodeHeader* header, int32_t node,
                      EngineContext* context);
// Records that the file must reach the node; grows the OS file when physical growth is on.
StatusCode ensureAllocated(RecordFile* file, int32_t node);
// Grows the file ahead of an insert that may need this many nodes.
StatusCode preExtend(RecordFile* file, int32_t nodesNeeded);
// At open: walks every list once, at most hopLimit hops in all, and answers kCorruptedNode for a
// member outside the file or a cycle, so that no later allocation hands one node out twice.
StatusCode checkFreeLists(RecordFile* file, EngineContext* context);

// At open, once the header is loaded: which high-water nodes lie beyond the file's end.
void noteUnheldNodes(RecordFile* file);
// A walk along links read from the file reaches each node at most once, and only nodes that can
// be read: below the high-water mark and not beyond the file's end as it was at open (nodes
// taken since then come from the high-water mark). A walk with more hops repeats a node, so it
// would go round forever. The header's high-water mark alone may be any number a damaged file
// holds; this bound is what the file itself can hold.
inline int32_t hopLimit(const RecordFile* file) {
    return file->highWater - (file->unheldEnd - file->unheldFirst);
}
// The same for a walk along an index by steps, one key entry at a time: every node it can read
// a leaf of the shortest key entries (flags, length and record number).
inline int64_t stepLimit(const RecordFile* file) {
    constexpr int32_t kShortestKeyEntry = 7;
    return int64_t{hopLimit(file)} * (kNodeDataSize / kShortestKeyEntry);
}

}  // namespace tundril
