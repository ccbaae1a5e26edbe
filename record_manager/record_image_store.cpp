/*
 * Keeps record images and returned record numbers as entries without keys, told apart by record
 * number alone, and hands image memory to the operations that read or pack them. The functions
 * translate B-tree answers into record answers and keep recordCount and currentRecord in step with
 * what the index really holds. ImageBuffer sits on top: it chooses a block, fills it through the
 * read functions, and gives back in its destructor whatever it locked, borrowed or allocated.
 */
#include "record_image_store.h"

#include "btree.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "key_operations.h"
#include "record_lock.h"
#include "shared_mode.h"

namespace tundril {

namespace {

// The kinds of attached buffer that ImageBuffer::open accepts: a plain address is used as it is, a
// handle is locked first.
constexpr uint32_t kAttachedAddress = 1;
constexpr uint32_t kAttachedHandle = 2;

// Record-number and data index entries carry no key at all.
const SegmentDef* const kNoKey = nullptr;

// Any positive answer of a search by record number means the record is not there.
StatusCode foundOrNotFound(StatusCode status) {
    // Negative codes are real errors and pass through unchanged, as does kOk.
    return status > 0 ? kNotFound : status;
}

}  // namespace

// The counter moves on before the save, so when the save fails the number has been consumed in
// memory and the next call gives a different one.
StatusCode nextRecordNumber(RecordFile* file, uint32_t* recordNumber) {
    *recordNumber = static_cast<uint32_t>(file->nextRecordNumber);
    ++file->nextRecordNumber;
    return saveHeader(file, 0);
}

StatusCode takeRecordNumber(RecordFile* file, uint32_t* recordNumber, EngineContext* context) {
    if (isOptionOn(file, kOptReuseRecordNumbers)) {
        const auto index = static_cast<int16_t>(file->recordNumberIndexNo);
        const StatusCode status = stepKey(file, index, nullptr, 0, kStepFirst, context);
        // Only a negative answer ends the call. A positive one means that no returned number is
        // waiting, and control falls through to a new number.
        if (status < 0) return status;
        if (status == kOk) {
            const auto reused = static_cast<uint32_t>(file->lastRecordFound);
            // The entry must leave the index before the number is handed out, or the next call
            // would find it first again and give it to a second record. If the deletion fails, no
            // number is delivered.
            const StatusCode deleted = deleteKey(file, index, kNoKey, reused, context);
            if (deleted != kOk) return deleted;
            *recordNumber = reused;
            return kOk;
        }
    }
    return nextRecordNumber(file, recordNumber);
}

StatusCode giveBackRecordNumber(RecordFile* file, uint32_t recordNumber, EngineContext* context) {
    if (!isOptionOn(file, kOptReuseRecordNumbers)) return kOk;
    // kDuplicateKeys is needed because none of these entries has a key, so by key they are all
    // equal.
    return insertKey(file, static_cast<int16_t>(file->recordNumberIndexNo), kNoKey, recordNumber,
                     nullptr, 0, kDuplicateKeys, context);
}

StatusCode addRecordImage(RecordFile* file, uint32_t recordNumber, const uint8_t* image,
                          int32_t length, EngineContext* context) {
    const StatusCode status = insertKey(file, dataIndex(file), kNoKey, recordNumber, image, length,
                                        kDuplicateKeys, context);
    if (status != kOk) return status;
    // The current record and the count change only after the insertion succeeded; a failed call
    // leaves both as they were.
    file->currentRecord = static_cast<int32_t>(recordNumber);
    ++file->recordCount;
    return kOk;
}

StatusCode removeRecordImage(RecordFile* file, uint32_t recordNumber, EngineContext* context) {
    const StatusCode status = deleteReadEntry(file, dataIndex(file), recordNumber, context);
    if (status != kOk) return status;
    // Only the count is adjusted; currentRecord keeps its value, even if it names the removed
    // record.
    --file->recordCount;
    return kOk;
}

StatusCode replaceRecordImage(RecordFile* file, uint32_t recordNumber, const uint8_t* image,
                              int32_t length, LeafReplaceStage* stage, EngineContext* context) {
    const StatusCode status =
        replaceEntryInLeaf(file, dataIndex(file), recordNumber, image, length, stage, context);
    // At this stage the old entry is gone and the new one is not in, so a file of 10 records now
    // has 9. A completed replacement takes one away and adds one, which leaves the count alone.
    if (*stage == LeafReplaceStage::kInsertionFailed) --file->recordCount;
    if (*stage == LeafReplaceStage::kReplaced) file->currentRecord = static_cast<int32_t>(recordNumber);
    return status;
}

StatusCode readRecordImageToHandle(RecordFile* file, uint32_t recordNumber, GlobalHandle* image,
                                   int32_t* length, EngineContext* context) {
    *image = nullptr;
    *length = 0;
    const StatusCode status =
        searchKeyToHandle(file, dataIndex(file), kNoKey, recordNumber, image, length, context);
    if (status == kOk) return kOk;
    // The search may have allocated a handle before it failed. Freeing it here means a caller owns
    // a handle only when the answer is kOk.
    if (*image) freeGlobalHandle(*image);
    *image = nullptr;
    *length = 0;
    return foundOrNotFound(status);
}

StatusCode readRecordImageToBuffer(RecordFile* file, uint32_t recordNumber, uint8_t* buffer,
                                   int32_t capacity, int32_t* length, EngineContext* context) {
    *length = 0;
    const StatusCode status = searchKey(file, dataIndex(file), kNoKey, recordNumber, buffer,
                                        capacity, context->entryScratch1, context);
    if (status != kOk) return foundOrNotFound(status);
    // A cut image would only fail its checksum later; say what happened.
    if (file->lastDataLength > capacity) return passError(kBufferOverflow);
    *length = file->lastDataLength;
    return kOk;
}

StatusCode readRecordImageToHeldHandle(RecordFile* file, uint32_t recordNumber, GlobalHandle* block,
                                       int32_t* length, EngineContext* context) {
    *length = 0;
    DataSpec spec;
    spec.kind = kDataIntoHeldHandle;
    // The search may replace this block by a larger one, so the address is copied back to *block
    // before any status is tested. Otherwise the caller would be left holding the old handle after
    // a failure.
    spec.address = *block;
    uint16_t tie = kCompareEqual;
    StatusCode status = searchAndRead(file, dataIndex(file), kNoKey, recordNumber, &spec, &tie,
                                      context, context->entryScratch1);
    *block = static_cast<GlobalHandle>(spec.address);
    // The search can succeed on a neighbouring entry; tie tells whether the record number really
    // matched. Without this test another record's image would be delivered.
    if (status == kOk && tie != kCompareEqual) status = kFoundOtherRecord;
    if (status != kOk) return foundOrNotFound(status);
    *length = spec.length;
    return kOk;
}

ImageBuffer::~ImageBuffer() {
    // Unlocking comes before freeing because both members can hold the same handle. The busy mark
    // is cleared last, once the block is no longer locked.
    if (lockedHandle_) unlockGlobalHandle(lockedHandle_);
    if (ownHandle_) freeGlobalHandle(ownHandle_);
    if (lent_) *lent_ = 0;
}

// Call open or read once per object: a second call would overwrite the members that tell the
// destructor what to release. For an attached buffer size is ignored, and the caller must compare
// capacity() with what it needs.
StatusCode ImageBuffer::open(RecordFile* file, bool useAttached, uint32_t size,
                             EngineContext* context) {
    if (useAttached && file->hasBufferSpec) {
        const RecordBufferSpec& spec = file->bufferSpec;
        if (spec.kind == kAttachedHandle) {
            bytes_ = static_cast<uint8_t*>(lockGlobalHandle(spec.buffer));
            if (!bytes_) return passError(kMemoryAllocationError);
            // Recorded only after the lock succeeded, so the destructor never unlocks a handle
            // that was not locked.
            lockedHandle_ = spec.buffer;
        } else if (spec.kind == kAttachedAddress) {
            bytes_ = static_cast<uint8_t*>(spec.buffer);
        }
        // Catches a null attached address and also a kind that is neither of the two.
        if (!bytes_) return passError(kMemoryAllocationError);
        capacity_ = spec.size;
        return kOk;
    }
    bytes_ = lendContextBlock(&context->imagePackBlock, &context->imagePackBytes,
                              &context->imagePackSize, &context->imagePackBusy, size);
    if (bytes_) {
        lent_ = &context->imagePackBusy;
        capacity_ = size;
        return kOk;
    }
    // A size of 0 still asks for one byte, so that there is a block to lock, while capacity_ stays
    // 0. ownHandle_ is set before the lock, so a failed lock still gets the block freed.
    ownHandle_ = allocGlobalHandle(size > 0 ? size : 1);
    if (!ownHandle_) return passError(kMemoryAllocationError);
    bytes_ = static_cast<uint8_t*>(lockGlobalHandle(ownHandle_));
    if (!bytes_) return passError(kMemoryAllocationError);
    lockedHandle_ = ownHandle_;
    capacity_ = size;
    return kOk;
}

StatusCode ImageBuffer::read(RecordFile* file, bool useAttached, uint32_t recordNumber,
                             EngineContext* context) {
    if (useAttached && file->hasBufferSpec) {
        // The size of 0 does no harm, since the attached branch does not use it.
        const StatusCode status = open(file, true, 0, context);
        if (status != kOk) return status;
        return readRecordImageToBuffer(file, recordNumber, bytes_, static_cast<int32_t>(capacity_),
                                       &length_, context);
    }
    GlobalHandle block = nullptr;
    StatusCode status = kOk;
    if (!context->imageReadBusy) {
        status = readRecordImageToHeldHandle(file, recordNumber, &context->imageReadBlock, &length_,
                                             context);
        // Fetched after the read, which may have exchanged the context's block for a larger one.
        block = context->imageReadBlock;
        // Marked as lent even if the read failed; the destructor clears the mark in either case. A
        // second ImageBuffer that reads meanwhile sees it and takes a handle of its own.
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
    // The context's block may be larger than this image, but only the image's own length is
    // offered as capacity.
    capacity_ = static_cast<uint32_t>(length_);
    return kOk;
}

}  // namespace tundril
