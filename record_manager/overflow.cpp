#include "overflow.h"

#include "btree_support.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "key_entry.h"
#include "node_cache.h"
#include "record_file_io.h"

namespace tundril {

namespace {

struct ExtentSize {
    int sizeClass;  // of allocExtent; its free list is sizeClass - 1
    int32_t nodes;
    // An extent has one header in front of all its nodes, so five nodes hold 5 * 1024 - 26 = 5,094
    // bytes.
    int32_t capacity() const { return nodes * kNodeSize - kNodeHeaderSize; }
};
// Largest first: the order in which a chain takes its blocks.
constexpr ExtentSize kExtentSizes[] = {{7, 100}, {6, 50}, {5, 20}, {4, 10}, {3, 5}, {2, 2}};

// Walks the sizes a chain of byteCount bytes takes: visit(size, count) for each extent size
// used, then the number of single nodes is answered.
template <typename Visit>
int32_t planChain(int32_t byteCount, Visit visit) {
    // For 10,000 bytes: one extent of 5 nodes leaves 4,906, two of 2 nodes leave 862, and one
    // single node takes those.
    int32_t rest = byteCount;
    for (const ExtentSize& size : kExtentSizes) {
        if (rest < kSmallestExtentData) break;
        const int32_t count = rest / size.capacity();
        if (count == 0) continue;
        visit(size, count);
        rest -= count * size.capacity();
    }
    // Rounds up, and gives 0 for no rest. At most 2,021 bytes get here, so a chain ends in three
    // single nodes at most.
    return (rest + kEntryDataInNode - 1) / kEntryDataInNode;
}

// Builds the chain block by block; a block is written once the next one's number is known.
class ChainWriter {
public:
    ChainWriter(RecordFile* file, int16_t index, uint32_t recordNumber, EngineContext* context)
        : file_(file), context_(context) {
        header_.indexNumber = static_cast<uint16_t>(index);
        header_.level = kOverflowLevel;
        header_.entryCount = 1;
        // The field for a first child carries the number of the record that owns the chain.
        header_.firstChild = static_cast<int32_t>(recordNumber);
    }

    StatusCode append(int32_t number, bool extent, const uint8_t* data, int32_t used) {
        // header_ still describes the pending block here, so that block must be written before the
        // fields below are overwritten for the new one.
        if (pending_ != kNoNode) {
            header_.next = number;
            const StatusCode status = writePending();
            if (status != kOk) return status;
        } else {
            context_->lastOverflowStart = number;
        }
        header_.previous = pending_;
        header_.next = kNoNode;
        header_.usedBytes = used;
        // Extents are always handed over full, so this comes to a whole number of nodes (5,094 +
        // 26 = 5 * 1024), which isExtentSize demands on reading.
        header_.blockSize = extent ? used + kNodeHeaderSize : kNodeSize;
        // Once an extent belongs to the chain, its blocks carry the index number here.
        if (extent) header_.entryCount = header_.indexNumber;
        pending_ = number;
        pendingExtent_ = extent;
        pendingData_ = data;
        return kOk;
    }

    // Needs at least one append before it, as there is no pending block otherwise; writeOverflow
    // therefore requires a byteCount above 0.
    StatusCode finish() {
        header_.next = kNoNode;
        return writePending();
    }

private:
    StatusCode writePending() {
        if (pendingExtent_) {
            Node node{header_, nullptr, const_cast<uint8_t*>(pendingData_), nullptr};
            return writeExtent(file_, pending_, &node, context_->blockBuffer);
        }
        Node* work = &context_->workNode2;
        {
            // The inner block ends the access to the work node's bytes before writeNode takes the
            // node.
            NodeBytes bytes(work);
            if (!bytes) return kCouldNotLockHandle;
            copyBytes(bytes.data(), pendingData_, static_cast<size_t>(header_.usedBytes));
        }
        work->header = header_;
        return writeNode(file_, pending_, work, &context_->nodeCache);
    }

    RecordFile* file_;
    EngineContext* context_;
    NodeHeader header_{};
    int32_t pending_ = kNoNode;
    bool pendingExtent_ = false;
    // Points into the caller's data, which must stay valid until the next append or finish has
    // written the block.
    const uint8_t* pendingData_ = nullptr;
};

bool isExtentSize(int32_t blockSize) {
    for (const ExtentSize& size : kExtentSizes) {
        if (blockSize == size.nodes * kNodeSize) return true;
    }
    return false;
}

// One block of a chain that is being followed: a block of the file, not yet visited more
// often than the file has nodes, and an overflow block.
StatusCode readChainHeader(RecordFile* file, int32_t block, int32_t* hops, NodeHeader* header,
                           EngineContext* context) {
    if (++*hops > hopLimit(file) || block < 0 || block >= file->highWater) return kCorruptedData;
    const StatusCode status = readBlockHeader(file, block, header, context->blockBuffer);
    if (status != kOk) return status;
    return header->level == kOverflowLevel ? kOk : kCorruptedData;
}

}  // namespace

// Each size is set against its own free list only; a surplus in one does not offset a lack in
// another. With one free extent of 2 nodes and nothing else, 10,000 bytes need 5 + 2 + 1 = 8
// nodes.
int32_t countNewNodes(RecordFile* file, int32_t overflowBytes) {
    int32_t need = 0;
    const int32_t singles = planChain(overflowBytes, [&](const ExtentSize& size, int32_t count) {
        const int32_t missing = count - file->freeLists[size.sizeClass - 1].count;
        if (missing > 0) need += missing * size.nodes;
    });
    const int32_t missing = singles - file->freeLists[kSingleNodeList].count;
    if (missing > 0) need += missing;
    return need;
}

StatusCode writeOverflow(RecordFile* file, const uint8_t* data, int32_t byteCount, int16_t index,
                         uint32_t recordNumber, EngineContext* context) {
    ChainWriter chain(file, index, recordNumber, context);
    int32_t rest = byteCount;
    StatusCode status = kOk;
    planChain(byteCount, [&](const ExtentSize& size, int32_t count) {
        // planChain cannot be stopped midway, so after a failure the status test turns its
        // remaining visits into no-ops.
        for (int32_t i = 0; i < count && status == kOk; ++i) {
            const int32_t extent = allocExtent(file, size.sizeClass, context);
            // allocExtent answers only -1, after a failed read of a free list or of the header.
            if (extent == kNoNode) {
                status = kDiskErrorWritingNode;
                return;
            }
            status = chain.append(extent, true, data, size.capacity());
            data += size.capacity();
            rest -= size.capacity();
        }
    });
    while (status == kOk && rest > 0) {
        const int32_t node = allocNode(file, &status, context);
        if (node == kNoNode) return status;
        const int32_t used = rest < kEntryDataInNode ? rest : kEntryDataInNode;
        status = chain.append(node, false, data, used);
        data += used;
        rest -= used;
    }
    return status == kOk ? chain.finish() : status;
}

StatusCode readOverflow(RecordFile* file, uint8_t* destination, int32_t unread, int32_t room,
                        int32_t* read, int32_t firstBlock, EngineContext* context) {
    *read = 0;
    int32_t block = firstBlock;
    int32_t hops = 0;
    // Running out of room is no error: with 10,000 unread and room for 6,000, the first extent
    // gives 5,094 bytes, the second is cut to 906, and the answer is kOk.
    while (unread > 0 && room > 0) {
        if (block == kNoNode) return kCorruptedData;  // the chain holds less than its entry says
        // The bytes still unread tell the reader which kind of block comes next.
        const bool single = unread < kSmallestExtentData;
        NodeHeader header{};
        Node node{};
        StatusCode status = kOk;
        if (single) {
            // Single nodes come through the node cache instead of readChainHeader, so its checks
            // are repeated here on the same hop count.
            if (++hops > hopLimit(file) || block < 0 || block >= file->highWater) {
                return kCorruptedData;
            }
            status = readNode(file, block, &node, &context->nodeCache);
            header = node.header;
            if (status == kOk && header.level != kOverflowLevel) status = kCorruptedData;
        } else {
            status = readChainHeader(file, block, &hops, &header, context);
        }
        if (status != kOk) return status;
        const int32_t used = header.usedBytes;
        const bool sizeFits =
            single ? header.blockSize == kNodeSize : isExtentSize(header.blockSize);
        // These bounds keep the copy inside the block, make every round advance, and stop unread
        // from going negative.
        if (!sizeFits || used <= 0 || used > header.blockSize - kNodeHeaderSize || used > unread) {
            return kCorruptedData;
        }
        const int32_t n = used < room ? used : room;
        if (single) {
            NodeBytes bytes(&node);
            if (!bytes) return kCouldNotLockHandle;
            copyBytes(destination, bytes.data(), static_cast<size_t>(n));
        } else if (n == used) {
            uint8_t* running = destination;
            int32_t total = 0;
            // running is a local copy, so that destination moves once only, in the step shared by
            // all three branches.
            status = readExtentData(file, block, &header, &running, &total, destination + room,
                                    context->blockBuffer);
            if (status != kOk) return status;
        } else {
            // Room ends within this extent: just the wanted bytes are read, from behind its
            // header.
            const int32_t got =
                readFileBytes(file, nodeOffset(block) + kNodeHeaderSize, destination, n);
            if (got != n) return kDiskErrorReadingNode;
        }
        destination += n;
        room -= n;
        *read += n;
        // Takes off the whole block even when only part was copied; room is 0 then and the loop
        // ends.
        unread -= used;
        block = header.next;
    }
    return kOk;
}

StatusCode freeOverflow(RecordFile* file, int32_t firstBlock, EngineContext* context) {
    int32_t hops = 0;
    NodeHeader header{};
    // This pass changes nothing. It proves that the chain ends and holds overflow blocks only,
    // which is why the second pass counts no hops. A chain starting at kNoNode is empty and
    // answers kOk.
    for (int32_t block = firstBlock; block != kNoNode; block = header.next) {
        const StatusCode status = readChainHeader(file, block, &hops, &header, context);
        if (status != kOk) return status;
    }
    for (int32_t block = firstBlock; block != kNoNode;) {
        StatusCode status = readBlockHeader(file, block, &header, context->blockBuffer);
        if (status != kOk) return status;
        // Saved first, because the header is handed by address to the call that frees the block.
        const int32_t next = header.next;
        const int list = freeListOfBlockSize(header.blockSize);
        if (list == kSingleNodeList) {
            status = freeBlock(file, &header, block, context);
        } else if (list > 0) {
            status = freeExtent(file, list, &header, block, context);
        }
        if (status != kOk) return status;
        block = next;
    }
    return kOk;
}

}  // namespace tundril
