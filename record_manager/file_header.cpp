// The file header: its 438 stored bytes, the open-file block's copy of it and its write rules.
#include "file_header.h"

#include "byte_order.h"
#include "record_file_io.h"

namespace tundril {

namespace {

// Byte offsets, packed without alignment around the signature letters: the node size takes 5 to 8,
// a letter sits at 9, the constant starts at 10. The index records start at 118, and 64 of them at
// 5 bytes each end exactly at 438, the header's size. Moving an offset would misread files already
// written.
constexpr int kOffVersionMajor = 1;
constexpr int kOffVersionMinor = 2;
constexpr int kOffInUse = 3;
constexpr int kOffNodeSize = 5;
constexpr int kOffConstant = 10;
constexpr int kOffByteOrderMark = 15;
constexpr int kOffHighWater = 18;
constexpr int kOffNextRecord = 23;
constexpr int kOffNodesAllocated = 28;
constexpr int kOffFreeLists = 33;
constexpr int kFreeListStride = 8;
constexpr int kOffChangeCounter = 105;
constexpr int kOffRecordCount = 113;
constexpr int kOffIndexes = 118;
constexpr int kIndexStride = 5;

// Writes the block's header with the in-use flag given; the flag in memory follows only when
// the write succeeded, so memory never claims a mark the disk does not carry.
StatusCode writeInUse(RecordFile* file, uint8_t inUse) {
    // The image comes from the whole block, so fields whose write was deferred go to disk with the
    // flag. The change counter stays as it is, so refreshIfChanged in another process does not
    // take a mark for a change.
    HeaderImage image;
    recordFileToHeader(*file, &image);
    image.inUse = inUse;
    const StatusCode status = writeHeader(file, image);
    if (status != kOk) return status;
    file->inUse = inUse;
    // The commit comes after the flag is set: if it fails, the caller gets the error although the
    // block already holds the new flag, since the write itself went through.
    return static_cast<StatusCode>(osCommit(file->identity.handle));
}

}  // namespace

void packHeader(const HeaderImage& image, uint8_t* out) {
    // The buffer from writeHeader is uninitialized stack, so zeroing gives the gaps between
    // fields, such as bytes 16, 109 to 112 and 117, a fixed value.
    fillBytes(out, 0, kFileHeaderSize);
    for (int i = 0; i < kSignatureLength; ++i)
        out[kSignatureOffsets[i]] = static_cast<uint8_t>(image.signature[i]);
    out[kOffVersionMajor] = image.versionMajor;
    out[kOffVersionMinor] = image.versionMinor;
    out[kOffInUse] = image.inUse;
    putLong(out + kOffNodeSize, image.nodeSize, kStoredOrder);
    putLong(out + kOffConstant, image.headerConstant, kStoredOrder);
    out[kOffByteOrderMark] = static_cast<uint8_t>(image.byteOrderMark);
    putLong(out + kOffHighWater, image.highWater, kStoredOrder);
    putLong(out + kOffNextRecord, image.nextRecordNumber, kStoredOrder);
    putLong(out + kOffNodesAllocated, image.nodesAllocated, kStoredOrder);
    for (int k = 0; k < kFreeListCount; ++k) {
        // Free list k starts at 33 + 8 * k, head first and count four bytes on: list 2 has its
        // head at 49 and its count at 53.
        uint8_t* list = out + kOffFreeLists + kFreeListStride * k;
        putLong(list, image.freeLists[k].head, kStoredOrder);
        putLong(list + 4, image.freeLists[k].count, kStoredOrder);
    }
    putLong(out + kOffChangeCounter, image.changeCounter, kStoredOrder);
    putLong(out + kOffRecordCount, image.recordCount, kStoredOrder);
    for (int i = 0; i < kIndexCount; ++i) {
        uint8_t* record = out + kOffIndexes + kIndexStride * i;
        putLong(record, image.indexes[i].root, kStoredOrder);
        record[4] = image.indexes[i].attributes;
    }
}

StatusCode unpackHeader(const uint8_t* p, const uint8_t* limit, HeaderImage* image) {
    if (limit - p < kFileHeaderSize) return kCorruptedFileHeader;
    for (int i = 0; i < kSignatureLength; ++i)
        image->signature[i] = static_cast<char>(p[kSignatureOffsets[i]]);
    // The capital letter marks an old file, whose version bytes are ignored and taken as 0.0. The
    // signature is not judged here; readHeader passes the image to checkHeaderGuard afterwards.
    const bool oldFormat = image->signature[0] == kOldFormatLetter;
    image->versionMajor = oldFormat ? 0 : p[kOffVersionMajor];
    image->versionMinor = oldFormat ? 0 : p[kOffVersionMinor];
    image->inUse = p[kOffInUse];
    image->nodeSize = getLong(p + kOffNodeSize, kStoredOrder);
    image->headerConstant = getLong(p + kOffConstant, kStoredOrder);
    image->byteOrderMark = static_cast<char>(p[kOffByteOrderMark]);
    image->highWater = getLong(p + kOffHighWater, kStoredOrder);
    image->nextRecordNumber = getLong(p + kOffNextRecord, kStoredOrder);
    image->nodesAllocated = getLong(p + kOffNodesAllocated, kStoredOrder);
    for (int k = 0; k < kFreeListCount; ++k) {
        const uint8_t* list = p + kOffFreeLists + kFreeListStride * k;
        image->freeLists[k].head = getLong(list, kStoredOrder);
        image->freeLists[k].count = getLong(list + 4, kStoredOrder);
    }
    image->changeCounter = getLong(p + kOffChangeCounter, kStoredOrder);
    image->recordCount = getLong(p + kOffRecordCount, kStoredOrder);
    // Version 1.4 has a non-zero minor number and 2.0 a major of 2, so both have their attribute
    // bytes read; 0.0 and 1.0 get 0 whatever the byte holds.
    const bool hasAttributes = image->versionMajor >= 2 || image->versionMinor != 0;
    for (int i = 0; i < kIndexCount; ++i) {
        const uint8_t* record = p + kOffIndexes + kIndexStride * i;
        image->indexes[i].root = getLong(record, kStoredOrder);
        image->indexes[i].attributes = hasAttributes ? record[4] : 0;
    }
    return kOk;
}

StatusCode checkHeaderGuard(const HeaderImage& image) {
    if (image.signature[0] != kFormatLetter && image.signature[0] != kOldFormatLetter)
        return kCorruptedFileHeader;
    for (int i = 1; i < kSignatureLength; ++i)
        if (image.signature[i] != kSignature[i]) return kCorruptedFileHeader;
    return kOk;
}

void initHeaderImage(HeaderImage* image) {
    // kSignature starts with the old capital letter; copying it here would make unpackHeader read
    // the new file as version 0.0 and drop its index attributes.
    image->signature[0] = kFormatLetter;
    for (int i = 1; i < kSignatureLength; ++i) image->signature[i] = kSignature[i];
    image->versionMajor = kVersionMajor;
    image->versionMinor = kVersionMinor;
    image->inUse = 0;
    image->nodeSize = kNodeSize;
    image->headerConstant = kHeaderConstant;
    image->byteOrderMark = kByteOrderMark;
    image->highWater = 0;
    image->nextRecordNumber = 1;
    image->nodesAllocated = 0;
    for (FreeList& list : image->freeLists) {
        list.head = kNoNode;
        list.count = 0;
    }
    image->changeCounter = 0;
    image->recordCount = 0;
    for (IndexRecord& record : image->indexes) {
        record.root = kNoNode;
        record.attributes = 0;
    }
}

// A change the block held but had not written is lost, so the image should be one just read or
// written; the cleared modified flag is then true.
void headerToRecordFile(const HeaderImage& image, RecordFile* file) {
    file->formatLetter = image.signature[0];
    file->guardA1 = image.signature[1];
    file->guardL = image.signature[2];
    file->guardI = image.signature[3];
    file->guardD = image.signature[4];
    file->guardA2 = image.signature[5];
    file->guardT = image.signature[6];
    file->guardE = image.signature[7];
    file->versionMajor = image.versionMajor;
    file->versionMinor = image.versionMinor;
    file->inUse = image.inUse;
    file->nodeSize = image.nodeSize;
    file->headerConstant = image.headerConstant;
    file->byteOrderMark = image.byteOrderMark;
    file->highWater = image.highWater;
    file->nextRecordNumber = image.nextRecordNumber;
    file->nodesAllocated = image.nodesAllocated;
    for (int k = 0; k < kFreeListCount; ++k) file->freeLists[k] = image.freeLists[k];
    file->changeCounter = image.changeCounter;
    file->recordCount = image.recordCount;
    for (int i = 0; i < kIndexCount; ++i) {
        file->indexes[i].root = image.indexes[i].root;
        file->indexes[i].attributes = image.indexes[i].attributes;
    }
    file->modified = 0;
}

// Keeps the format letter and version as loaded, so rewriting the header of an old file leaves it
// an old file.
void recordFileToHeader(const RecordFile& file, HeaderImage* image) {
    image->signature[0] = file.formatLetter;
    image->signature[1] = file.guardA1;
    image->signature[2] = file.guardL;
    image->signature[3] = file.guardI;
    image->signature[4] = file.guardD;
    image->signature[5] = file.guardA2;
    image->signature[6] = file.guardT;
    image->signature[7] = file.guardE;
    image->versionMajor = file.versionMajor;
    image->versionMinor = file.versionMinor;
    image->inUse = file.inUse;
    image->nodeSize = file.nodeSize;
    image->headerConstant = file.headerConstant;
    image->byteOrderMark = file.byteOrderMark;
    image->highWater = file.highWater;
    image->nextRecordNumber = file.nextRecordNumber;
    image->nodesAllocated = file.nodesAllocated;
    for (int k = 0; k < kFreeListCount; ++k) image->freeLists[k] = file.freeLists[k];
    image->changeCounter = file.changeCounter;
    image->recordCount = file.recordCount;
    for (int i = 0; i < kIndexCount; ++i) {
        image->indexes[i].root = file.indexes[i].root;
        image->indexes[i].attributes = file.indexes[i].attributes;
    }
}

// Changes nothing in the block: the callers update it only after success. Any count other than 438
// is a failure, and the data is not committed here.
StatusCode writeHeader(RecordFile* file, const HeaderImage& image) {
    uint8_t bytes[kFileHeaderSize];
    packHeader(image, bytes);
    const int32_t n = writeFileAt(file->identity.handle, 0, bytes, kFileHeaderSize,
                                  file->options.option[kOptWriteHint]);
    return n == kFileHeaderSize ? kOk : kDiskErrorWritingNode;
}

StatusCode readHeader(RecordFile* file, HeaderImage* image) {
    uint8_t bytes[kFileHeaderSize];
    const int32_t n = readFileAt(file->identity.handle, 0, bytes, kFileHeaderSize,
                                 file->options.option[kOptReadHint]);
    if (n != kFileHeaderSize) return kDiskErrorReadingNode;
    const StatusCode status = unpackHeader(bytes, bytes + kFileHeaderSize, image);
    return status != kOk ? status : checkHeaderGuard(*image);
}

StatusCode saveHeader(RecordFile* file, int force) {
    // Deferral keeps the new high-water mark, free lists and counts in memory only, until a later
    // header write carries them. No force value but 1 overrides it.
    if (force != 1 && !isHeaderWriteDue(file)) {
        file->modified = 1;
        return kOk;
    }
    HeaderImage image;
    recordFileToHeader(*file, &image);
    // Each save of an unshared file sets the mark, so clearInUse has to run after the last written
    // save or the file stays marked on disk.
    if (!inSharedMode(file)) image.inUse = 1;
    // Raised in the image first: with 7 in the block, 8 goes to disk, and a process that remembers
    // 7 sees the change. The block takes 8 only after success, so a failed write can be repeated
    // with the same number, and this process does not mistake its own write for another's.
    image.changeCounter = file->changeCounter + 1;
    const StatusCode status = writeHeader(file, image);
    if (status != kOk) return status;
    file->inUse = image.inUse;
    file->changeCounter = image.changeCounter;
    file->modified = 0;
    return kOk;
}

StatusCode markInUse(RecordFile* file) {
    return writeInUse(file, 1);
}

StatusCode clearInUse(RecordFile* file) {
    return writeInUse(file, 0);
}

StatusCode ensureMarkedInUse(RecordFile* file) {
    // Once marked, the flag in memory answers, so later calls cost no further header write and
    // commit.
    if (file->inUse != 0 || inSharedMode(file)) return kOk;
    return markInUse(file);
}

StatusCode writeNewHeader(RecordFile* file) {
    HeaderImage image;
    initHeaderImage(&image);
    // Written before the block is loaded, so a failure leaves the block as it was. On success the
    // in-use flag is 0, and ensureMarkedInUse sets it before an unshared file's first change.
    if (writeHeader(file, image) != kOk) return kDiskErrorWritingHeader;
    headerToRecordFile(image, file);
    return kOk;
}

StatusCode refreshIfChanged(RecordFile* file) {
    if (!inSharedMode(file) || file->shareState == 0) return 0;
    HeaderImage image;
    const StatusCode status = readHeader(file, &image);
    if (status != kOk) return status;
    if (image.changeCounter == file->changeCounter) return 0;
    // Only the counter is taken over; roots, free lists and the high-water mark in the block stay
    // old. The change is reported once: a second call answers 0 unless the counter moved again, so
    // the caller has to act on this 1.
    file->changeCounter = image.changeCounter;
    return 1;
}

StatusCode saveIndexTable(RecordFile*, EngineContext*) {
    return kOk;
}

}  // namespace tundril
