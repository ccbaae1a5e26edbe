// Node headers, nodes in memory and the direct block I/O that bypasses the node cache.
#include "byte_order.h"
#include "file_header.h"
#include "node.h"
#include "record_file_io.h"

namespace tundril {

namespace {

// Packs the header into the caller's buffer, which must hold kNodeHeaderSize bytes, and writes
// those bytes alone, so the node's data area in the file stays as it is.
StatusCode writeHeaderBytes(RecordFile* file, int32_t nodeNumber, const NodeHeader& header,
                            uint8_t* buffer) {
    const int64_t offset = nodeOffset(nodeNumber);
    // A negative offset is how nodeOffset turns a node number down; nothing has been packed or
    // written by then.
    if (offset < 0) return kDiskErrorWritingNode;
    packNodeHeader(header, buffer);
    const int32_t n = writeFileAt(file->identity.handle, offset, buffer, kNodeHeaderSize,
                                  file->options.option[kOptWriteHint]);
    // A short write counts as a failure, like one that writes nothing.
    return n == kNodeHeaderSize ? kOk : kDiskErrorWritingNode;
}

// A node's buffer for a moment; a cached image is reached without a lock.
uint8_t* derefNode(const Node* node) {
    if (node->cachedImage) return node->cachedImage;
    return static_cast<uint8_t*>(derefGlobalHandle(node->buffer));
}

// Must see the same cachedImage as the derefNode it closes: that field alone tells whether the
// buffer handle was dereferenced.
void endDerefNode(const Node* node) {
    if (!node->cachedImage) endDerefGlobalHandle(node->buffer);
}
}  // namespace

// The fields lie without padding, so the struct cannot be copied as a block: entryCount takes
// bytes 12 and 13, usedBytes starts at 14, and firstChild ends the header at byte 26.
void packNodeHeader(const NodeHeader& h, uint8_t* out) {
    putUShort(out + 0, h.indexNumber, kStoredOrder);
    putShort(out + 2, h.level, kStoredOrder);
    putLong(out + 4, h.next, kStoredOrder);
    putLong(out + 8, h.previous, kStoredOrder);
    putUShort(out + 12, h.entryCount, kStoredOrder);
    putLong(out + 14, h.usedBytes, kStoredOrder);
    putLong(out + 18, h.blockSize, kStoredOrder);
    putLong(out + 22, h.firstChild, kStoredOrder);
}

// False, with h untouched, when fewer than kNodeHeaderSize bytes lie before limit. The values are
// taken as they come; checkNodeHeader judges the sizes.
bool unpackNodeHeader(const uint8_t* p, const uint8_t* limit, NodeHeader* h) {
    if (limit - p < kNodeHeaderSize) return false;
    h->indexNumber = getUShort(p + 0, kStoredOrder);
    h->level = getShort(p + 2, kStoredOrder);
    h->next = getLong(p + 4, kStoredOrder);
    h->previous = getLong(p + 8, kStoredOrder);
    h->entryCount = getUShort(p + 12, kStoredOrder);
    h->usedBytes = getLong(p + 14, kStoredOrder);
    h->blockSize = getLong(p + 18, kStoredOrder);
    h->firstChild = getLong(p + 22, kStoredOrder);
    return true;
}

// A negative block size fails too, as it must reach a used count that is itself not below zero.
StatusCode checkNodeHeader(const NodeHeader& h) {
    return h.usedBytes >= 0 && h.blockSize >= h.usedBytes ? kOk : kCorruptedNode;
}

// Leaves data null and answers null when there is no buffer or the lock fails. For a node without
// a cached image the lock lasts until unlockNodeData.
uint8_t* lockNodeData(Node* node) {
    uint8_t* base = node->cachedImage;
    if (!base && node->buffer) base = static_cast<uint8_t*>(lockGlobalHandle(node->buffer));
    node->data = base ? base + kNodeHeaderSize : nullptr;
    return node->data;
}

// A non-null data pointer stands for the lock held, so a second call, or one after a failed lock,
// unlocks nothing.
void unlockNodeData(Node* node) {
    if (node->data && !node->cachedImage) unlockGlobalHandle(node->buffer);
    node->data = nullptr;
}

// The header is copied first and stays copied even when a buffer cannot be reached. The packed
// header at the front of the destination's buffer is not updated.
StatusCode copyNode(Node* destination, const Node* source) {
    destination->header = source->header;
    // Both nodes share one data area, so the header was all there was to copy.
    if (destination->buffer == source->buffer) return kOk;
    uint8_t* to = derefNode(destination);
    uint8_t* from = derefNode(source);
    if (to && from) copyBytes(to + kNodeHeaderSize, from + kNodeHeaderSize, kNodeDataSize);
    if (from) endDerefNode(source);
    if (to) endDerefNode(destination);
    return to && from ? kOk : kCouldNotLockHandle;
}

// Level and firstChild keep their old values; initLeafNode sets them for a leaf, and other callers
// must do so themselves.
void initNode(uint16_t indexNumber, Node* node) {
    NodeHeader& h = node->header;
    h.indexNumber = indexNumber;
    h.entryCount = 0;
    h.usedBytes = 0;
    h.next = kNoNode;
    h.previous = kNoNode;
    h.blockSize = kNodeSize;
    uint8_t* bytes = derefNode(node);
    if (!bytes) return;
    fillBytes(bytes + kNodeHeaderSize, 0, kNodeDataSize);
    endDerefNode(node);
}

void initLeafNode(uint16_t indexNumber, Node* node) {
    initNode(indexNumber, node);
    node->header.level = 0;
    node->header.firstChild = kNoNode;
}

StatusCode writeBlockHeader(RecordFile* file, int32_t nodeNumber, const NodeHeader& header,
                            uint8_t* buffer) {
    // The in-use mark must succeed before any byte of the block is written.
    const StatusCode marked = ensureMarkedInUse(file);
    if (marked != kOk) return marked;
    return writeHeaderBytes(file, nodeNumber, header, buffer);
}

// Needs node->data already set, as lockNodeData leaves it; buffer serves only to pack the header.
StatusCode writeExtent(RecordFile* file, int32_t nodeNumber, Node* node, uint8_t* buffer) {
    // The whole block is written, not just its used bytes: a block size of 2,048 gives 2,022 data
    // bytes behind the 26 of the header.
    const int32_t dataBytes = node->header.blockSize - kNodeHeaderSize;
    if (dataBytes < 0 || !blockFits(nodeNumber, node->header.blockSize) || !node->data)
        return kDiskErrorWritingNode;
    file->modified = 1;
    const StatusCode marked = ensureMarkedInUse(file);
    if (marked != kOk) return marked;
    const StatusCode status = writeHeaderBytes(file, nodeNumber, node->header, buffer);
    if (status != kOk) return status;
    const int32_t n = writeFileAt(file->identity.handle, nodeOffset(nodeNumber) + kNodeHeaderSize,
                                  node->data, dataBytes, file->options.option[kOptWriteHint]);
    return n == dataBytes ? kOk : kDiskErrorWritingNode;
}

StatusCode readBlockHeader(RecordFile* file, int32_t nodeNumber, NodeHeader* header,
                           uint8_t* buffer) {
    const int64_t offset = nodeOffset(nodeNumber);
    if (offset < 0) return kDiskErrorReadingNode;
    const int32_t n = readFileAt(file->identity.handle, offset, buffer, kNodeHeaderSize,
                                 file->options.option[kOptReadHint]);
    if (n != kNodeHeaderSize) return kDiskErrorReadingNode;
    // The result can be ignored: the limit given is exactly one header away, so the length test
    // cannot fail.
    unpackNodeHeader(buffer, buffer + kNodeHeaderSize, header);
    return kOk;
}

// Appends one extent's used bytes at *running and moves *running and *total on by that count, so
// calls for successive extents fill one buffer up to limit. On failure neither moves, though
// header may already be overwritten.
StatusCode readExtentData(RecordFile* file, int32_t nodeNumber, NodeHeader* header,
                          uint8_t** running, int32_t* total, const uint8_t* limit,
                          uint8_t* buffer) {
    const StatusCode status = readBlockHeader(file, nodeNumber, header, buffer);
    if (status != kOk) return status;
    const int32_t used = header->usedBytes;
    // A used count from a damaged header must not run past the block or the caller's room.
    if (used < 0 || used > header->blockSize - kNodeHeaderSize || used > limit - *running)
        return kCorruptedData;
    // Only the header and the used bytes have to fit, since the rest of the block is not read.
    if (!blockFits(nodeNumber, int64_t{kNodeHeaderSize} + used)) return kDiskErrorReadingNode;
    const int32_t n = readFileAt(file->identity.handle, nodeOffset(nodeNumber) + kNodeHeaderSize,
                                 *running, used, file->options.option[kOptReadHint]);
    if (n != used) return kDiskErrorReadingNode;
    *running += used;
    *total += used;
    return kOk;
}

}  // namespace tundril
