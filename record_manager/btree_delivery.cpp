// Delivery of an entry's data: the bytes the entry holds, those of its continuation piece and
// those of its overflow chain, in order, at most as many as the destination has room for.
#include "btree.h"
#include "btree_support.h"
#include "engine_context_layout.h"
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

// The entry's own part of the in-node data of dataLength bytes, from its locked node: *chain
// becomes the overflow chain it names (or stays -1) and *pieceBytes what a continuation piece
// must hold. Answers whether the entry is cut and has such a piece.
bool copyEntryPart(const uint8_t* e, int32_t dataLength, Copy* copy, int32_t* chain,
                   int32_t* pieceBytes) {
    if (holdsOverflowNumber(e)) *chain = static_cast<int32_t>(overflowNumber(e));
    const int32_t own = entryDataBytes(e);
    copy->take(entryDataStart(e), own);
    *pieceBytes = inNodeDataSize(dataLength) - own;
    return (e[0] & kEntryContinued) != 0;
}

// The piece of a cut entry, first after it in its leaf or in the next non-empty leaf.
StatusCode copyPiecePart(RecordFile* file, Node* node, int32_t number, int16_t slot,
                         int32_t pieceBytes, Copy* copy, int32_t* chain, EngineContext* context) {
    int32_t pieceOffset = 0;
    const StatusCode status = nextPiece(file, node, &number, slot, &pieceOffset, context);
    if (status != kOk) return status;
    NodeBytes bytes(node);
    if (!bytes) return kCouldNotLockHandle;
    const uint8_t* piece = bytes.data() + pieceOffset;
    if (!isContinuationPiece(piece)) return kCorruptedData;
    // The two pieces together hold exactly the in-node part of the data.
    if (entryDataBytes(piece) != pieceBytes) return kInvalidEntryDataLength;
    copy->take(entryDataStart(piece), entryDataBytes(piece));
    if (holdsOverflowNumber(piece)) *chain = static_cast<int32_t>(overflowNumber(piece));
    return kOk;
}

}  // namespace

StatusCode readEntryData(RecordFile* file, Node* node, int32_t number, int16_t slot, int32_t offset,
                         DataSpec* spec, EngineContext* context) {
    Copy copy{nullptr, 0};
    int32_t dataLength = 0;
    int32_t chain = kNoNode;
    int32_t pieceBytes = 0;
    bool continued = false;
    {
        // One lock of the node for the data length and the entry's own bytes.
        NodeBytes bytes(node);
        if (!bytes) return kCouldNotLockHandle;
        const uint8_t* e = bytes.data() + offset;
        dataLength = entryDataLength(e);
        if (dataLength < 0) return kInvalidEntryDataLength;
        file->lastDataDelivered = 0;
        file->lastDataLength = dataLength;
        if (!spec) return kOk;
        // Nothing to copy and no piece to check: what the delivery below would come to.
        if (spec->kind == kDataIntoBuffer && spec->length <= 0 && !(e[0] & kEntryContinued))
            return kOk;
        copy.destination = openDelivery(spec, dataLength, &copy.room);
        if (!copy.destination && spec->kind != kDataIntoBuffer) return kMemoryAllocationError;
        if (!copy.destination) copy.room = 0;
        continued = copyEntryPart(e, dataLength, &copy, &chain, &pieceBytes);
    }
    StatusCode status = kOk;
    if (continued)
        status = copyPiecePart(file, node, number, slot, pieceBytes, &copy, &chain, context);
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
