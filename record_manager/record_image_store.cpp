#include "record_image_store.h"

#include <cstring>

#include "btree.h"
#include "btree_support.h"
#include "engine_context.h"
#include "file_header.h"
#include "key_entry.h"
#include "key_operations.h"
#include "node_slot_map.h"
#include "record_file_open.h"
#include "record_lock.h"
#include "shared_mode.h"

namespace tundril {

namespace {

constexpr uint32_t kAttachedAddress = 1;
constexpr uint32_t kAttachedHandle = 2;

bool placesKept = true;

// Record-number and data index entries carry no key at all.
const SegmentDef* const kNoKey = nullptr;

int16_t dataIndex(const RecordFile* file) {
    return static_cast<int16_t>(file->dataIndexNo);
}

// Any positive answer of a search by record number means the record is not there.
StatusCode foundOrNotFound(StatusCode status) {
    return status > 0 ? kNotFound : status;
}

// The slot that holds the node now, found without changing the order of the slots.
const NodeBufferSlot* cachedSlot(const RecordFile* file, int32_t number,
                                 const EngineContext* context) {
    if (file->identity.handle == kInvalidFileHandle) return nullptr;
    return findNodeSlotAddress(context->nodeCache.slots, file->identity.handle, number);
}

bool sameHeader(const NodeHeader& a, const NodeHeader& b) {
    return a.indexNumber == b.indexNumber && a.level == b.level && a.next == b.next &&
           a.previous == b.previous && a.entryCount == b.entryCount && a.usedBytes == b.usedBytes &&
           a.blockSize == b.blockSize && a.firstChild == b.firstChild;
}

bool placeServes(const RecordFile* file, int16_t index) {
    return !inSharedMode(file) && !isCountedIndex(file, index) &&
           (getIndexAttributes(file, index) & kIndexSequentialLeaves) == 0;
}

// Takes down the nodes of the descent that just found the entry at position in the leaf it
// reached, while the cache still holds each of them.
void keepPlace(const RecordFile* file, int16_t index, const LeafPosition& position,
               const EngineContext* context, ImagePlace* place) {
    const int16_t height = getIndexHeight(file, index);
    if (!placeServes(file, index) || height < 1 || height > kImagePlaceLevels) return;
    for (int16_t level = 0; level < height; ++level) {
        const int32_t number = level == 0 ? position.number : context->descentPath[level];
        const NodeBufferSlot* slot = cachedSlot(file, number, context);
        if (!slot || slot->header.level != level) return;
        const int32_t used = slot->header.usedBytes;
        if (used < 0 || used > kNodeDataSize) return;
        place->number[level] = number;
        place->header[level] = slot->header;
        std::memcpy(place->data[level], slot->imageBytes + kNodeHeaderSize,
                    static_cast<size_t>(used));
    }
    if (place->number[height - 1] != getIndexRoot(file, index)) return;
    place->attributes = getIndexAttributes(file, index);
    place->height = height;
    place->slot = position.slot;
    place->offset = position.offset;
    place->logical = position.logical;
    place->held = true;
}

// searchAndRead in the data index by record number, keeping the place of an entry found.
StatusCode searchImage(RecordFile* file, uint32_t recordNumber, DataSpec* spec, uint16_t* tie,
                       EngineContext* context, ImagePlace* place) {
    const int16_t index = dataIndex(file);
    uint8_t* search = context->entryScratch1;
    if (!place) return searchAndRead(file, index, kNoKey, recordNumber, spec, tie, context, search);
    place->held = false;
    *tie = kCompareEqual;
    resetCursor(file, index);
    const int32_t built = buildEntry(search, kNoKey, recordNumber, nullptr, 0, context);
    if (built < 0) return static_cast<StatusCode>(built);
    if (getIndexAttributes(file, index) & kIndexSequentialLeaves) {
        return searchSequentialBlocks(file, index, search, spec, tie, context);
    }
    // descendToEntry, telling whether the entry lay in the leaf that the descent reached.
    LeafPosition position;
    StatusCode result = findPosition(file, index, search, &position, context);
    const bool inReachedLeaf = result == kOk;
    if (result == kRootNotFound) {
        result = kNotFound;
    } else if (result == kNotFound) {
        result = nextPosition(file, &position, context);
        if (result == kOk) result = compareAt(&position, search, context);
    }
    *tie = position.tie;
    if (result != kOk && result != kPositionedOnGreater) return result;
    if (inReachedLeaf && position.tie == kCompareEqual)
        keepPlace(file, index, position, context, place);
    const StatusCode status = settleOnEntry(file, index, &position, spec, context);
    if (status != kOk) place->held = false;
    return status != kOk ? status : result;
}

// Whether every node of the place is in the cache with the header and bytes it had then, the
// index as it was: a descent for the entry then reads the same nodes and chooses the same
// children, since what it chooses depends on nothing else.
bool placeHolds(const RecordFile* file, const ImagePlace& place, const EngineContext* context) {
    const int16_t index = dataIndex(file);
    if (!place.held || !placeServes(file, index) ||
        getIndexAttributes(file, index) != place.attributes ||
        getIndexHeight(file, index) != place.height ||
        getIndexRoot(file, index) != place.number[place.height - 1]) {
        return false;
    }
    for (int16_t level = 0; level < place.height; ++level) {
        const NodeBufferSlot* slot = cachedSlot(file, place.number[level], context);
        if (!slot || !sameHeader(slot->header, place.header[level]) ||
            std::memcmp(slot->imageBytes + kNodeHeaderSize, place.data[level],
                        static_cast<size_t>(place.header[level].usedBytes)) != 0) {
            return false;
        }
    }
    return true;
}

// deleteKey of the entry at a place that holds: the nodes read as findLeaf reads them, the
// children it would choose taken from the place.
StatusCode removeAtPlace(RecordFile* file, uint32_t recordNumber, const ImagePlace& place,
                         EngineContext* context) {
    const int16_t index = dataIndex(file);
    const int32_t built =
        buildEntry(context->entryScratch1, kNoKey, recordNumber, nullptr, 0, context);
    if (built < 0) return static_cast<StatusCode>(built);
    resetCursor(file, index);
    LeafPosition position;
    const int16_t top = static_cast<int16_t>(place.height - 1);
    StatusCode status = readTreeNode(file, index, place.number[top], &position.node, context);
    if (status != kOk) return status;
    context->descentPath[top + 1] = kNoNode;
    setIndexHeight(file, index, place.height);
    for (int16_t level = top; level > 0; --level) {
        context->descentPath[level] = place.number[level];
        status = readChild(file, index, place.number[level - 1], level, &position.node, context);
        if (status != kOk) return status;
    }
    position.number = place.number[0];
    position.slot = place.slot;
    position.offset = place.offset;
    position.logical = place.logical;
    position.tie = kCompareEqual;
    return removeFoundEntry(file, index, &position, context);
}

}  // namespace

void keepImagePlaces(bool keep) {
    placesKept = keep;
}

void releaseRecordLock(RecordFile* file, EngineContext* context) {
    if (!inSharedMode(file) || file->lockedRecord == kNoRecord) return;
    unlockRecord(file, dataIndex(file), kNoKey, static_cast<uint32_t>(file->lockedRecord), context);
    file->lockedRecord = kNoRecord;
}

StatusCode nextRecordNumber(RecordFile* file, uint32_t* recordNumber) {
    *recordNumber = static_cast<uint32_t>(file->nextRecordNumber);
    ++file->nextRecordNumber;
    return saveHeader(file, 0);
}

StatusCode takeRecordNumber(RecordFile* file, uint32_t* recordNumber, EngineContext* context) {
    if (file->options.option[kOptReuseRecordNumbers]) {
        const auto index = static_cast<int16_t>(file->recordNumberIndexNo);
        const StatusCode status = stepKey(file, index, nullptr, 0, kStepFirst, context);
        if (status < 0) return status;
        if (status == kOk) {
            const auto reused = static_cast<uint32_t>(file->lastRecordFound);
            const StatusCode deleted = deleteKey(file, index, kNoKey, reused, context);
            if (deleted != kOk) return deleted;
            *recordNumber = reused;
            return kOk;
        }
    }
    return nextRecordNumber(file, recordNumber);
}

StatusCode giveBackRecordNumber(RecordFile* file, uint32_t recordNumber, EngineContext* context) {
    if (!file->options.option[kOptReuseRecordNumbers]) return kOk;
    return insertKey(file, static_cast<int16_t>(file->recordNumberIndexNo), kNoKey, recordNumber,
                     nullptr, 0, kDuplicateKeys, context);
}

StatusCode addRecordImage(RecordFile* file, uint32_t recordNumber, const uint8_t* image,
                          int32_t length, EngineContext* context) {
    const StatusCode status = insertKey(file, dataIndex(file), kNoKey, recordNumber, image, length,
                                        kDuplicateKeys, context);
    if (status != kOk) return status;
    file->currentRecord = static_cast<int32_t>(recordNumber);
    ++file->recordCount;
    return kOk;
}

StatusCode removeRecordImage(RecordFile* file, uint32_t recordNumber, EngineContext* context,
                             const ImagePlace* place) {
    const StatusCode status = place && placeHolds(file, *place, context)
                                  ? removeAtPlace(file, recordNumber, *place, context)
                                  : deleteKey(file, dataIndex(file), kNoKey, recordNumber, context);
    if (status != kOk) return status;
    --file->recordCount;
    return kOk;
}

StatusCode readRecordImageToHandle(RecordFile* file, uint32_t recordNumber, GlobalHandle* image,
                                   int32_t* length, EngineContext* context) {
    *image = nullptr;
    *length = 0;
    const StatusCode status =
        searchKeyToHandle(file, dataIndex(file), kNoKey, recordNumber, image, length, context);
    if (status == kOk) return kOk;
    if (*image) freeGlobalHandle(*image);
    *image = nullptr;
    *length = 0;
    return foundOrNotFound(status);
}

StatusCode readRecordImageToBuffer(RecordFile* file, uint32_t recordNumber, uint8_t* buffer,
                                   int32_t capacity, int32_t* length, EngineContext* context,
                                   ImagePlace* place) {
    *length = 0;
    StatusCode status = kOk;
    if (place) {
        DataSpec spec;
        spec.address = buffer;
        spec.length = capacity;
        uint16_t tie = kCompareEqual;
        status = searchImage(file, recordNumber, buffer ? &spec : nullptr, &tie, context, place);
        if (status == kOk && tie != kCompareEqual) status = kFoundOtherRecord;
    } else {
        status = searchKey(file, dataIndex(file), kNoKey, recordNumber, buffer, capacity,
                           context->entryScratch1, context);
    }
    if (status != kOk) return foundOrNotFound(status);
    // A cut image would only fail its checksum later; say what happened.
    if (file->lastDataLength > capacity) return passError(kBufferOverflow);
    *length = file->lastDataLength;
    return kOk;
}

StatusCode readRecordImageToHeldHandle(RecordFile* file, uint32_t recordNumber, GlobalHandle* block,
                                       int32_t* length, EngineContext* context, ImagePlace* place) {
    *length = 0;
    DataSpec spec;
    spec.kind = kDataIntoHeldHandle;
    spec.address = *block;
    uint16_t tie = kCompareEqual;
    StatusCode status = searchImage(file, recordNumber, &spec, &tie, context, place);
    *block = static_cast<GlobalHandle>(spec.address);
    if (status == kOk && tie != kCompareEqual) status = kFoundOtherRecord;
    if (status != kOk) return foundOrNotFound(status);
    *length = spec.length;
    return kOk;
}

ImageBuffer::~ImageBuffer() {
    if (lockedHandle_) unlockGlobalHandle(lockedHandle_);
    if (ownHandle_) freeGlobalHandle(ownHandle_);
    if (lent_) *lent_ = 0;
}

StatusCode ImageBuffer::open(RecordFile* file, bool useAttached, uint32_t size,
                             EngineContext* context) {
    if (useAttached && file->hasBufferSpec) {
        const RecordBufferSpec& spec = file->bufferSpec;
        if (spec.kind == kAttachedHandle) {
            bytes_ = static_cast<uint8_t*>(lockGlobalHandle(spec.buffer));
            if (!bytes_) return passError(kMemoryAllocationError);
            lockedHandle_ = spec.buffer;
        } else if (spec.kind == kAttachedAddress) {
            bytes_ = static_cast<uint8_t*>(spec.buffer);
        }
        if (!bytes_) return passError(kMemoryAllocationError);
        capacity_ = spec.size;
        return kOk;
    }
    bytes_ = lendContextBlock(&context->imagePackBlock, &context->imagePackBusy, size);
    if (bytes_) {
        lockedHandle_ = context->imagePackBlock;
        lent_ = &context->imagePackBusy;
        capacity_ = size;
        return kOk;
    }
    ownHandle_ = allocGlobalHandle(size > 0 ? size : 1);
    if (!ownHandle_) return passError(kMemoryAllocationError);
    bytes_ = static_cast<uint8_t*>(lockGlobalHandle(ownHandle_));
    if (!bytes_) return passError(kMemoryAllocationError);
    lockedHandle_ = ownHandle_;
    capacity_ = size;
    return kOk;
}

StatusCode ImageBuffer::read(RecordFile* file, bool useAttached, uint32_t recordNumber,
                             EngineContext* context, ImagePlace* place) {
    if (place) place->held = false;
    if (!placesKept) place = nullptr;
    if (useAttached && file->hasBufferSpec) {
        const StatusCode status = open(file, true, 0, context);
        if (status != kOk) return status;
        return readRecordImageToBuffer(file, recordNumber, bytes_, static_cast<int32_t>(capacity_),
                                       &length_, context, place);
    }
    GlobalHandle block = nullptr;
    StatusCode status = kOk;
    if (!context->imageReadBusy) {
        status = readRecordImageToHeldHandle(file, recordNumber, &context->imageReadBlock, &length_,
                                             context, place);
        block = context->imageReadBlock;
        lent_ = &context->imageReadBusy;
        *lent_ = 1;
    } else {
        status = readRecordImageToHandle(file, recordNumber, &ownHandle_, &length_, context);
        block = ownHandle_;
    }
    if (status != kOk) return status;
    bytes_ = static_cast<uint8_t*>(lockGlobalHandle(block));
    if (!bytes_) return passError(kMemoryAllocationError);
    lockedHandle_ = block;
    capacity_ = static_cast<uint32_t>(length_);
    return kOk;
}

}  // namespace tundril
