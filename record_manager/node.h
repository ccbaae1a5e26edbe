// The node format of a record file: a 1,024-byte header area followed by 1,024-byte nodes,
// each opening with a 26-byte big-endian node header and 998 bytes of data; the node in memory,
// and the direct block I/O that extents and free-extent headers take outside the node cache.
// Requires: the record file's OS file is open; buffers passed in hold at least 26 bytes.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

constexpr int32_t kNodeSize = 1024;
constexpr int32_t kHeaderAreaSize = 1024;
constexpr int32_t kNodeHeaderSize = 26;
constexpr int32_t kNodeDataSize = kNodeSize - kNodeHeaderSize;  // 998
constexpr int32_t kNoNode = -1;
constexpr int16_t kOverflowLevel = -1;

struct NodeHeader {
    uint16_t indexNumber;
    int16_t level;     // 0 leaf, 1 and up internal, -1 overflow block or extent
    int32_t next;      // right neighbour, or next block of an overflow chain
    int32_t previous;  // left neighbour, first child's count, or next free-list member
    uint16_t entryCount;
    int32_t usedBytes;   // of the data area
    int32_t blockSize;   // 1,024 for a node, 1,024 x n for an extent
    int32_t firstChild;  // or the owning record number of an overflow block
};

// Writes the 26 stored bytes.
void packNodeHeader(const NodeHeader& header, uint8_t* out);
// Reads 26 stored bytes; false (header untouched) when fewer than 26 lie before limit.
bool unpackNodeHeader(const uint8_t* p, const uint8_t* limit, NodeHeader* header);
// The load rule: used bytes not negative and not above the block size, else kCorruptedNode.
StatusCode checkNodeHeader(const NodeHeader& header);
// What a B-tree node (level 0 or more) must satisfy before its entries are walked or moved:
// block size 1,024 and at most 998 used bytes, else kCorruptedNode. Every read of a tree node
// asks it.
inline StatusCode checkTreeNode(const NodeHeader& h) {
    if (h.level < 0) return kOk;
    return h.blockSize == kNodeSize && h.usedBytes >= 0 && h.usedBytes <= kNodeDataSize
               ? kOk
               : kCorruptedNode;
}

// A node in memory. Read through the cache it shares its slot's image (valid until the slot
// is reused); a work node owns its buffer. data is the buffer plus 26 while locked.
struct Node {
    NodeHeader header;
    GlobalHandle buffer;
    uint8_t* data;
    // Read through the cache: the image's address, which the cache keeps locked for its whole
    // life, so that reaching the bytes takes no lock. Set only together with buffer, else none.
    uint8_t* cachedImage;
};

// Locks the node's buffer (a cached image needs no lock) and sets data to its data area;
// nullptr (data cleared) on failure.
uint8_t* lockNodeData(Node* node);
void unlockNodeData(Node* node);

// Header fields and the 998 data bytes, through both buffers; -53 when a buffer cannot be
// locked, the destination's data then being left as it was.
StatusCode copyNode(Node* destination, const Node* source);
// Entry count 0, used 0, next and previous -1, block size 1,024, data area zeroed.
void initNode(uint16_t indexNumber, Node* node);
// initNode, then level 0 and first child -1.
void initLeafNode(uint16_t indexNumber, Node* node);

// --- Direct block I/O, outside the cache; buffer holds the 26 packed header bytes ----------
StatusCode writeBlockHeader(RecordFile* file, int32_t nodeNumber, const NodeHeader& header,
                            uint8_t* buffer);
// Header then block size - 26 data bytes from node->data (which must be locked).
StatusCode writeExtent(RecordFile* file, int32_t nodeNumber, Node* node, uint8_t* buffer);
// Not tested for validity.
StatusCode readBlockHeader(RecordFile* file, int32_t nodeNumber, NodeHeader* header,
                           uint8_t* buffer);
// readBlockHeader, then the used data bytes into *running (which must not pass limit); both
// *running and *total advance by them. Used bytes beyond the block or the room: kCorruptedData.
StatusCode readExtentData(RecordFile* file, int32_t nodeNumber, NodeHeader* header,
                          uint8_t** running, int32_t* total, const uint8_t* limit, uint8_t* buffer);

}  // namespace tundril
