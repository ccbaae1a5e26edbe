// The read path of indexes whose lowest level is a chain of sequential records in the file
// (IndexAttributes 0x02): the descent stops at level 1, whose chosen child is the byte offset
// of the first record to look at. Each record is a 4-byte body length B, the body (an entry
// image, then its data), and 4 more bytes. Nothing in the system writes such indexes.
#include "btree.h"
#include "btree_support.h"
#include "byte_order.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "record_file_io.h"

namespace tundril {

namespace {

constexpr int32_t kMinRecordEntry = kEntryHeaderBytes;
constexpr int32_t kMaxRecordEntry = kMaxEntryBytes + kPieceHeaderBytes;  // 1,999

StatusCode readAt(RecordFile* file, int64_t offset, void* buffer, int32_t n) {
    const int32_t got = readFileBytes(file, offset, buffer, n);
    if (got < 0) return kSeekError;
    return got == n ? kOk : kDiskErrorReadingNode;
}

// The record's data, read from behind its entry image.
StatusCode deliverRecordData(RecordFile* file, int64_t at, uint8_t flags, int32_t bodyLength,
                             int32_t entryLength, DataSpec* spec) {
    int32_t dataLength = 0;
    int32_t fieldBytes = 0;
    if (flags & kEntryData) {
        uint8_t field[4] = {};
        fieldBytes = (flags & kEntryLongLength) ? 4 : 2;
        const StatusCode status = readAt(file, at, field, fieldBytes);
        if (status != kOk) return status;
        dataLength = getDataLength(flags, field);
        // The data lies inside the record's body.
        if (dataLength < 0 || dataLength > bodyLength - entryLength - fieldBytes) {
            return kInvalidEntryDataLength;
        }
    }
    file->lastDataDelivered = 0;
    file->lastDataLength = dataLength;
    if (!spec) return kOk;
    int32_t room = 0;
    uint8_t* destination = openDelivery(spec, dataLength, &room);
    if (!destination && spec->kind != kDataIntoBuffer) return kMemoryAllocationError;
    const int32_t n = destination ? (dataLength < room ? dataLength : room) : 0;
    StatusCode status = n > 0 ? readAt(file, at + fieldBytes, destination, n) : kOk;
    closeDelivery(spec, status == kOk ? n : 0);
    if (status != kOk) {
        freeDelivery(spec);
        return status;
    }
    file->lastDataDelivered = n;
    return kOk;
}

}  // namespace

StatusCode searchSequentialBlocks(RecordFile* file, int16_t index, const uint8_t* search,
                                  DataSpec* spec, uint16_t* tie, EngineContext* context) {
    Node node{};
    StatusCode status = readRoot(file, index, &node, context);
    if (status == kRootNotFound) return kNotFound;
    if (status != kOk) return status;
    if (node.header.level == 0) return kNotFound;  // no level that names records
    const uint8_t attributes = getIndexAttributes(file, index);
    int32_t logical = 1;
    int32_t child = kNoNode;
    for (;;) {
        const int16_t level = node.header.level;
        StatusCode error = kOk;
        child = chooseChild(&node, search, &logical, &error, attributes, context);
        if (error != kOk) return error;
        if (level == 1) break;
        status = readChild(file, index, child, level, &node, context);
        if (status != kOk) return status;
    }
    NodeBytes image(&context->workNode1);
    if (!image) return kCouldNotLockHandle;
    uint8_t* entry = image.data();
    // Every record moves the offset forward, and the file functions refuse offsets from 2 GiB
    // on, so the walk ends.
    int64_t offset = static_cast<uint32_t>(child);
    for (;;) {
        uint8_t lengthBytes[4] = {};
        status = readAt(file, offset, lengthBytes, 4);
        if (status != kOk) return status;
        const int32_t bodyLength = getLong(lengthBytes, 1);
        if (bodyLength < 1) {
            resetCursor(file, index);
            return kNotFound;
        }
        status = readAt(file, offset + 4, entry, kPieceHeaderBytes);
        if (status != kOk) return status;
        const int32_t length = entryLength(entry);
        if (length < kMinRecordEntry || length > kMaxRecordEntry) return kBufferOverflow;
        status = readAt(file, offset + 4 + kPieceHeaderBytes, entry + kPieceHeaderBytes,
                        length - kPieceHeaderBytes);
        if (status != kOk) return status;
        if (!isKeyEntry(entry) || length > bodyLength) return kCorruptedNode;
        status = checkEntryKey(entry, length, context);
        if (status != kOk) return status;
        uint16_t entryTie = kCompareEqual;
        const uint16_t result = compareEntryKey(entry, search, &entryTie, context);
        if (result == kCompareGreater || (result == kCompareEqual && entryTie != kCompareLess)) {
            const int64_t dataAt = offset + 4 + length;
            status =
                setCursor(file, index, entry, entry + length, static_cast<int32_t>(dataAt), -1, -1);
            if (status == kOk) {
                status = deliverRecordData(file, dataAt, entry[0], bodyLength, length, spec);
            }
            if (status != kOk) {
                resetCursor(file, index);
                return status;
            }
            *tie = result == kCompareEqual ? entryTie : kCompareEqual;
            return static_cast<StatusCode>(result);
        }
        offset += 4 + int64_t{bodyLength} + 4;
    }
}

}  // namespace tundril
