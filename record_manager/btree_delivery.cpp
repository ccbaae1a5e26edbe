// Delivery of an entry's data: the bytes the entry holds, those of its continuation piece and
// those of its overflow chain, in order, at most as many as the destination has room for.
#include "btree.h"
#include "btree_support.h"
#include "engine_context.h"
#include "overflow.h"

namespace tundril {

namespace {

struct Copy {
    uint8_t* destination;
    int32_t room;
    int32_t delivered = 0;

    void take(const uint8_t* from, int32_t bytes) {
        const int32_t n = bytes < room - delivered ? bytes : room - delivered;
        if (n <= 0) return;
        copyBytes(destination + delivered, from, static_cast<size_t>(n));
        delivered += n;
    }
    bool full() const { return delivered >= room; }
};

// The in-node part: the entry's own bytes and, for a cut entry, its piece's. On success
// *chain is the overflow chain's first block, or -1.
StatusCode copyInNodePart(RecordFile* file, Node* node, int32_t number, int16_t slot,
                          int32_t offset, Copy* copy, int32_t* chain, EngineContext* context) {
    *chain = kNoNode;
    uint8_t flags = 0;
    int32_t inNode = 0;
    {
        NodeBytes bytes(node);
        if (!bytes) return kCouldNotLockHandle;
        const uint8_t* e = bytes.data() + offset;
        flags = e[0];
        inNode = inNodeDataSize(entryDataLength(e));
        copy->take(entryDataStart(e), entryDataBytes(e));
        inNode -= entryDataBytes(e);
        if (holdsOverflowNumber(e)) *chain = static_cast<int32_t>(overflowNumber(e));
    }
    if (!(flags & kEntryContinued)) return kOk;
    int32_t pieceOffset = 0;
    const StatusCode status = nextPiece(file, node, &number, slot, &pieceOffset, context);
    if (status != kOk) return status;
    NodeBytes bytes(node);
    if (!bytes) return kCouldNotLockHandle;
    const uint8_t* piece = bytes.data() + pieceOffset;
    if (!isContinuationPiece(piece)) return kCorruptedData;
    // The two pieces together hold exactly the in-node part of the data.
    if (entryDataBytes(piece) != inNode) return kInvalidEntryDataLength;
    copy->take(entryDataStart(piece), entryDataBytes(piece));
    if (holdsOverflowNumber(piece)) *chain = static_cast<int32_t>(overflowNumber(piece));
    return kOk;
}

}  // namespace

StatusCode readEntryData(RecordFile* file, Node* node, int32_t number, int16_t slot, int32_t offset,
                         DataSpec* spec, EngineContext* context) {
    int32_t dataLength = 0;
    {
        NodeBytes bytes(node);
        if (!bytes) return kCouldNotLockHandle;
        dataLength = entryDataLength(bytes.data() + offset);
    }
    if (dataLength < 0) return kInvalidEntryDataLength;
    file->lastDataDelivered = 0;
    file->lastDataLength = dataLength;
    if (!spec) return kOk;
    Copy copy{nullptr, 0};
    copy.destination = openDelivery(spec, dataLength, &copy.room);
    if (!copy.destination && spec->kind != kDataIntoBuffer) return kMemoryAllocationError;
    if (!copy.destination) copy.room = 0;
    int32_t chain = kNoNode;
    StatusCode status = copyInNodePart(file, node, number, slot, offset, &copy, &chain, context);
    // A chain number of none where data lies beyond the node is a chain that ends too soon.
    const int32_t beyondNode = dataLength - inNodeDataSize(dataLength);
    if (status == kOk && beyondNode > 0 && !copy.full()) {
        int32_t read = 0;
        status = readOverflow(file, copy.destination + copy.delivered, beyondNode,
                              copy.room - copy.delivered, &read, chain, context);
        copy.delivered += read;
    }
    closeDelivery(spec, copy.delivered);
    if (status != kOk) {
        freeDelivery(spec);
        return status;
    }
    file->lastDataDelivered = copy.delivered;
    return kOk;
}

}  // namespace tundril
