// Inner forms of the key operations: the B-tree functions with the caller's delivery.
#include "key_operations.h"

#include "btree.h"
#include "engine_context_layout.h"

namespace tundril {

namespace {

// A block reaches the caller only when the operation delivered one; anything else leaves the
// outputs none and 0, so a caller never frees what it was not given. (A delivery that fails
// part way frees its own block.)
template <typename Block>
void handOver(const DataSpec* spec, bool delivered, Block* block, int32_t* length) {
    *block = delivered ? static_cast<Block>(spec->address) : Block{};
    *length = delivered ? spec->length : 0;
}

// The search results that come with an entry's data: the exact entry, the same key under another
// record number, or the next greater key. The last two still hand a block to the caller, who must
// free it.
bool searchDelivered(StatusCode status) {
    return status == kOk || status == kFoundOtherRecord || status == kPositionedOnGreater;
}

// Block is void* or GlobalHandle, taken from the output's type, and kind must match it, because
// the delivered address is cast to that type. Stepping hands over a block on kOk alone.
template <typename Block>
StatusCode stepIntoBlock(RecordFile* file, int16_t index, uint32_t kind, Block* block,
                         int32_t* length, StepDirection direction, EngineContext* context) {
    DataSpec spec;
    spec.kind = kind;
    const StatusCode status = stepIndex(file, index, &spec, direction, context);
    handOver(&spec, status == kOk, block, length);
    return status;
}

// 0 with a tie other than 0 is the key of another record number.
StatusCode searchWith(RecordFile* file, int16_t index, const SegmentDef* rows,
                      uint32_t recordNumber, DataSpec* spec, uint8_t* entryScratch,
                      EngineContext* context) {
    // Starts as equal, so a search that leaves the tie untouched is not mistaken for another
    // record's key.
    uint16_t tie = kCompareEqual;
    const StatusCode status =
        searchAndRead(file, index, rows, recordNumber, spec, &tie, context, entryScratch);
    // The tie matters only when the search itself answered kOk. Looking for a key with record 5
    // and meeting the same key with record 7 becomes kFoundOtherRecord; other answers pass
    // unchanged.
    return status == kOk && tie != kCompareEqual ? kFoundOtherRecord : status;
}

// Builds the search entry in the context's entryScratch1, so whatever was kept there is lost. The
// status is returned unchanged even when a block comes with it.
template <typename Block>
StatusCode searchIntoBlock(RecordFile* file, int16_t index, const SegmentDef* rows,
                           uint32_t recordNumber, uint32_t kind, Block* block, int32_t* length,
                           EngineContext* context) {
    DataSpec spec;
    spec.kind = kind;
    const StatusCode status =
        searchWith(file, index, rows, recordNumber, &spec, context->entryScratch1, context);
    handOver(&spec, searchDelivered(status), block, length);
    return status;
}

}  // namespace

// The kind keeps its default, and the caller's buffer and capacity go in as address and length.
// The spec is passed even for a null buffer, unlike in searchKey.
StatusCode stepKey(RecordFile* file, int16_t index, void* buffer, int32_t capacity,
                   StepDirection direction, EngineContext* context) {
    DataSpec spec;
    spec.address = buffer;
    spec.length = capacity;
    return stepIndex(file, index, &spec, direction, context);
}

StatusCode stepKeyToPointer(RecordFile* file, int16_t index, void** pointer, int32_t* length,
                            StepDirection direction, EngineContext* context) {
    return stepIntoBlock(file, index, kDataIntoPointer, pointer, length, direction, context);
}

StatusCode stepKeyToHandle(RecordFile* file, int16_t index, GlobalHandle* handle, int32_t* length,
                           StepDirection direction, EngineContext* context) {
    return stepIntoBlock(file, index, kDataIntoHandle, handle, length, direction, context);
}

// The caller chooses the scratch area, so it can keep an entry in one area while searching with
// another.
StatusCode searchKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     void* buffer, int32_t capacity, uint8_t* entryScratch,
                     EngineContext* context) {
    DataSpec spec;
    spec.address = buffer;
    spec.length = capacity;
    // A null buffer turns into a null spec, which is how a pure existence test such as
    // holdsImageKey asks for no delivery.
    return searchWith(file, index, rows, recordNumber, buffer ? &spec : nullptr, entryScratch,
                      context);
}

StatusCode searchKeyToPointer(RecordFile* file, int16_t index, const SegmentDef* rows,
                              uint32_t recordNumber, void** pointer, int32_t* length,
                              EngineContext* context) {
    return searchIntoBlock(file, index, rows, recordNumber, kDataIntoPointer, pointer, length,
                           context);
}

StatusCode searchKeyToHandle(RecordFile* file, int16_t index, const SegmentDef* rows,
                             uint32_t recordNumber, GlobalHandle* handle, int32_t* length,
                             EngineContext* context) {
    return searchIntoBlock(file, index, rows, recordNumber, kDataIntoHandle, handle, length,
                           context);
}

// The rows' values must be in the byte order that context->swapEntryKeys announces at the time of
// the call; the same holds for deleteKey.
StatusCode insertKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     const void* data, int32_t dataLength, DuplicateType duplicates,
                     EngineContext* context) {
    return insertKeyEntry(file, index, rows, recordNumber, data, dataLength, duplicates, context);
}

// Takes no duplicate type, since an entry with the same key and record number is replaced rather
// than refused.
StatusCode insertKeyData(RecordFile* file, int16_t index, const SegmentDef* rows,
                         uint32_t recordNumber, const void* data, int32_t dataLength,
                         uint8_t* entryScratch, EngineContext* context) {
    return insertOrReplaceEntry(file, index, rows, recordNumber, data, dataLength, context,
                                entryScratch);
}

// The record number is part of what is matched, so an equal key of another record is left alone
// and reported by a positive answer.
StatusCode deleteKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     EngineContext* context) {
    return deleteKeyEntry(file, index, rows, recordNumber, context);
}

// Needs neither rows nor a record number, because the cursor names the entry; the index must have
// been positioned before.
StatusCode deleteCurrentKey(RecordFile* file, int16_t index, EngineContext* context) {
    return deleteCursorEntry(file, index, context);
}

}  // namespace tundril
