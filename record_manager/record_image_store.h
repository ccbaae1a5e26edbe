// The records' own indexes: the data index, which holds each record's image under its record
// number in a key-less entry, and the record-number index, which holds the numbers that
// deleted records gave back. Used by the record operations inside their brackets.
// Requires: the engine context is locked; the caller holds the bracket the step needs.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;
enum class LeafReplaceStage : uint8_t;  // btree.h

// --- Record numbers ------------------------------------------------------------------------
// The smallest number given back first (when numbers are reused), else the next new one.
StatusCode takeRecordNumber(RecordFile* file, uint32_t* recordNumber, EngineContext* context);
// The header's next record number, counted on; the header is saved (not forced).
StatusCode nextRecordNumber(RecordFile* file, uint32_t* recordNumber);
StatusCode giveBackRecordNumber(RecordFile* file, uint32_t recordNumber, EngineContext* context);

// --- Images --------------------------------------------------------------------------------
// Stores the image under the record number; the record becomes current and is counted.
StatusCode addRecordImage(RecordFile* file, uint32_t recordNumber, const uint8_t* image,
                          int32_t length, EngineContext* context);
StatusCode removeRecordImage(RecordFile* file, uint32_t recordNumber, EngineContext* context);
// The stored image replaced by this one with one descent of the data index where it can
// (replaceEntryInLeaf), as removeRecordImage and then addRecordImage would leave the file;
// stage says how far it came (kNotTried: nothing changed, the caller removes and adds).
StatusCode replaceRecordImage(RecordFile* file, uint32_t recordNumber, const uint8_t* image,
                              int32_t length, LeafReplaceStage* stage, EngineContext* context);
// The image in a new handle of exactly its size; kNotFound when the data index holds no such
// record.
StatusCode readRecordImageToHandle(RecordFile* file, uint32_t recordNumber, GlobalHandle* image,
                                   int32_t* length, EngineContext* context);
// The image into a buffer of capacity bytes; kNotFound as above, kBufferOverflow when the
// image is larger than the buffer.
StatusCode readRecordImageToBuffer(RecordFile* file, uint32_t recordNumber, uint8_t* buffer,
                                   int32_t capacity, int32_t* length, EngineContext* context);
// The image into the handle *block, replaced by a larger one when it is too small (or none);
// the caller keeps *block whatever the answer. Answers as readRecordImageToHandle.
StatusCode readRecordImageToHeldHandle(RecordFile* file, uint32_t recordNumber,
                                       GlobalHandle* block, int32_t* length,
                                       EngineContext* context);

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
    // Reads the record's image into the attached buffer or a block of at least its size.
    StatusCode read(RecordFile* file, bool useAttached, uint32_t recordNumber,
                    EngineContext* context);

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
