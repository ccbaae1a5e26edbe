// Overflow chains: the data bytes of a long leaf entry beyond its in-node part, stored in
// order in extents of 100, 50, 20, 10, 5 and 2 nodes (as many of each as fit, while at least
// 2,022 bytes remain) and then in single nodes of 998 bytes. Extents are written and read
// straight from the file; single nodes go through the node cache.
// Requires: the engine context is locked; its block buffer and second work node are used.
#pragma once

#include <cstdint>

#include "status.h"

namespace tundril {

struct EngineContext;
struct RecordFile;

// The smallest extent's data bytes: below this much data the rest goes to single nodes.
constexpr int32_t kSmallestExtentData = 2 * 1024 - 26;

// Writes the chain; its first block's number is left in the context (lastOverflowStart).
StatusCode writeOverflow(RecordFile* file, const uint8_t* data, int32_t byteCount, int16_t index,
                         uint32_t recordNumber, EngineContext* context);
// Copies at most room bytes of a chain holding unread data bytes into destination; *read
// receives the count. A chain that ends, loops or lies about its blocks answers -17.
StatusCode readOverflow(RecordFile* file, uint8_t* destination, int32_t unread, int32_t room,
                        int32_t* read, int32_t firstBlock, EngineContext* context);
// Gives every block of a chain back to the free list of its size. The whole chain is checked
// first, so a damaged one (-17) frees nothing and never puts a block on a list twice.
StatusCode freeOverflow(RecordFile* file, int32_t firstBlock, EngineContext* context);
// How many nodes the file must be able to grow by to hold a chain of that many bytes, after
// the free lists have given what they hold.
int32_t countNewNodes(RecordFile* file, int32_t overflowBytes);

}  // namespace tundril
