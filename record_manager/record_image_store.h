// The records' own indexes: the data index, which holds each record's image under its record
// number in a key-less entry, and the record-number index, which holds the numbers that
// deleted records gave back. Used by the record operations inside their brackets.
// Requires: the engine context is locked; the caller holds the bracket the step needs.
#pragma once

#include <cstdint>

#include "node_cache.h"
#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// --- Record numbers ------------------------------------------------------------------------
// The smallest number given back first (when numbers are reused), else the next new one.
StatusCode takeRecordNumber(RecordFile* file, uint32_t* recordNumber, EngineContext* context);
// The header's next record number, counted on; the header is saved (not forced).
StatusCode nextRecordNumber(RecordFile* file, uint32_t* recordNumber);
StatusCode giveBackRecordNumber(RecordFile* file, uint32_t recordNumber, EngineContext* context);

// Mode 'S': gives up the lock of the record this process locked, if any; 0 elsewhere.
void releaseRecordLock(RecordFile* file, EngineContext* context);

// --- Images --------------------------------------------------------------------------------
// Where a reader found a record's entry in the data index: each node its descent read, by
// level (the leaf at 0), with the header and bytes the node had then in its cache slot, and the
// entry's place in the leaf. A removal of the same entry while every one of those nodes still
// holds exactly those bytes reads the same nodes in the same order, and the choices it would
// make in them are those already made. Not kept in mode 'S', for an index that keeps record
// counts, for a taller tree, or when the entry lay beyond the leaf the descent reached.
constexpr int16_t kImagePlaceLevels = 4;

struct ImagePlace {
    bool held = false;
    uint8_t attributes = 0;
    int16_t height = 0;
    int16_t slot = 0;
    int32_t offset = 0;
    int32_t logical = 0;
    int32_t number[kImagePlaceLevels] = {};
    NodeHeader header[kImagePlaceLevels] = {};
    uint8_t data[kImagePlaceLevels][kNodeDataSize];
};

// Off: readers keep no place and every removal descends, the way tests hold places against.
void keepImagePlaces(bool keep);

// Stores the image under the record number; the record becomes current and is counted.
StatusCode addRecordImage(RecordFile* file, uint32_t recordNumber, const uint8_t* image,
                          int32_t length, EngineContext* context);
// Removes the entry as deleteKey does; a held place (from the read of the same record) spares
// the descent its choices while it still holds.
StatusCode removeRecordImage(RecordFile* file, uint32_t recordNumber, EngineContext* context,
                             const ImagePlace* place = nullptr);
// The image in a new handle of exactly its size; kNotFound when the data index holds no such
// record.
StatusCode readRecordImageToHandle(RecordFile* file, uint32_t recordNumber, GlobalHandle* image,
                                   int32_t* length, EngineContext* context);
// The image into a buffer of capacity bytes; kNotFound as above, kBufferOverflow when the
// image is larger than the buffer.
StatusCode readRecordImageToBuffer(RecordFile* file, uint32_t recordNumber, uint8_t* buffer,
                                   int32_t capacity, int32_t* length, EngineContext* context,
                                   ImagePlace* place = nullptr);
// The image into the handle *block, replaced by a larger one when it is too small (or none);
// the caller keeps *block whatever the answer. Answers as readRecordImageToHandle.
StatusCode readRecordImageToHeldHandle(RecordFile* file, uint32_t recordNumber, GlobalHandle* block,
                                       int32_t* length, EngineContext* context,
                                       ImagePlace* place = nullptr);

// A record image held for one operation: read into (or packed in) the file's attached buffer,
// locked while this lives, or else into the engine context's block for reads (for packs), lent
// while this lives, or, when that block is lent already, into a handle of its own, freed when
// this ends.
class ImageBuffer {
public:
    ImageBuffer() = default;
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // The attached buffer when the file has one and useAttached is set, else size bytes of
    // zeros. kMemoryAllocationError when neither can be had.
    StatusCode open(RecordFile* file, bool useAttached, uint32_t size, EngineContext* context);
    // Reads the record's image into the attached buffer or a block of at least its size; place,
    // where given, is held when the entry's place may serve its removal.
    StatusCode read(RecordFile* file, bool useAttached, uint32_t recordNumber,
                    EngineContext* context, ImagePlace* place = nullptr);

    uint8_t* bytes() const { return bytes_; }
    uint32_t capacity() const { return capacity_; }
    int32_t length() const { return length_; }
    void setLength(int32_t length) { length_ = length; }

private:
    GlobalHandle lockedHandle_ = nullptr;  // unlocked when this ends
    GlobalHandle ownHandle_ = nullptr;     // also freed
    uint8_t* lent_ = nullptr;              // the busy mark of a context block, cleared
    uint8_t* bytes_ = nullptr;
    uint32_t capacity_ = 0;
    int32_t length_ = 0;
};

}  // namespace tundril
