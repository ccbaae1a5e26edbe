// The 42 index cursors of an open record file, in one global handle block.
#include "index_cursor.h"

#include "byte_order.h"
#include "key_entry.h"

namespace tundril {

namespace {

constexpr int kKeyLengthBytes = 2;

bool validIndex(int index) {
    return index >= 0 && index < kIndexCount;
}

// The copy's block becomes the spare, or is freed when the spare is as large.
void dropKey(IndexCursor& cursor) {
    GlobalHandle block = cursor.key;
    const size_t size = cursor.keySize;
    cursor.key = nullptr;
    cursor.keySize = 0;
    if (!block) return;
    if (cursor.spare && cursor.spareSize >= size) {
        freeGlobalHandle(block);
        return;
    }
    if (cursor.spare) freeGlobalHandle(cursor.spare);
    cursor.spare = block;
    cursor.spareSize = size;
}

void clearEntry(IndexCursor& cursor) {
    cursor.recordNumber = -1;
    cursor.position = -1;
    cursor.node = -1;
    cursor.slot = -1;
    dropKey(cursor);
}

// A block for a key copy of length bytes, and its size: the old copy's or the spare when the
// key fits (its own length field says where it ends), else a new one of its exact size. The
// cursor holds no key afterwards, and no spare unless the old copy's block was taken.
GlobalHandle takeKeyBlock(IndexCursor& cursor, uint16_t length, size_t* size) {
    if (cursor.key && cursor.keySize >= length) {
        GlobalHandle block = cursor.key;
        *size = cursor.keySize;
        cursor.key = nullptr;
        cursor.keySize = 0;
        return block;
    }
    dropKey(cursor);
    GlobalHandle block = cursor.spare;
    *size = cursor.spareSize;
    cursor.spare = nullptr;
    cursor.spareSize = 0;
    if (block && *size >= length) return block;
    if (block) freeGlobalHandle(block);
    block = allocGlobalHandle(length);
    *size = block ? globalHandleSize(block) : 0;
    return block;
}

// The length of the entry's packed key with its length field, 0 when it has none. The length
// comes from the entry's bytes: it must count its own two bytes and must not reach past the
// entry's buffer.
StatusCode entryKeyLength(const uint8_t* entry, const uint8_t* entryLimit, uint16_t* length) {
    *length = 0;
    if (!(entry[0] & kEntryHasKey)) return kOk;
    const uint8_t* key = entry + kEntryKeyOffset;
    if (entryLimit - key < kKeyLengthBytes) return kCorruptedData;
    const uint16_t stored = getUShort(key, kStoredOrder);
    if (stored == 0) return kOk;
    if (stored < kKeyLengthBytes || stored > entryLimit - key) return kCorruptedData;
    *length = stored;
    return kOk;
}

// Whether lockCursor may lock the block for the cursor; the reason it may not goes to passError.
bool blockFree(const RecordFile* file, int index) {
    if (!file->cursors) return false;
    if (!validIndex(index)) {
        passError(kInvalidIndexNumber);
        return false;
    }
    if (file->cursorsLocked) {
        passError(kDoubleLock);
        return false;
    }
    return true;
}

uint64_t cursorBit(int index) {
    return uint64_t{1} << index;
}

// A reset that found the block free asked for nothing but this clearing: it is done under the
// next lock of the block, before the cursor is read or changed, so every caller sees the
// cursor as the reset left it.
IndexCursor* settleDueReset(RecordFile* file, IndexCursor* cursors, int index) {
    IndexCursor* cursor = cursors + index;
    if (file->cursorResetsDue & cursorBit(index)) {
        file->cursorResetsDue &= ~cursorBit(index);
        clearEntry(*cursor);
    }
    return cursor;
}

// Unlocks and asks the memory check, as every change of a cursor ends.
StatusCode finishChange(RecordFile* file, int index, StatusCode status) {
    unlockCursor(file, index);
    if (status == kOk && checkMemory() != 0) return kMemoryAllocationError;
    return status;
}

}  // namespace

StatusCode createCursors(RecordFile* file, int count) {
    file->currentRecord = -1;
    file->lockedRecord = -1;
    file->cursorResetsDue = 0;
    GlobalHandle block = allocGlobalHandle(sizeof(IndexCursor) * static_cast<size_t>(count));
    if (!block) return kMemoryAllocationError;
    auto* cursors = static_cast<IndexCursor*>(lockGlobalHandle(block));
    if (!cursors) {
        freeGlobalHandle(block);
        return kMemoryAllocationError;
    }
    for (int i = 0; i < count; ++i) {
        cursors[i].indexNumber = static_cast<int16_t>(i);
        cursors[i].key = nullptr;
        cursors[i].spare = nullptr;
        cursors[i].keySize = 0;
        cursors[i].spareSize = 0;
        clearEntry(cursors[i]);
    }
    unlockGlobalHandle(block);
    file->cursors = block;
    file->cursorCount = static_cast<int16_t>(count);
    file->cursorsLocked = 0;
    return kOk;
}

void freeCursors(RecordFile* file, int count) {
    if (!file->cursors) return;
    auto* cursors = static_cast<IndexCursor*>(lockGlobalHandle(file->cursors));
    if (cursors) {
        for (int i = 0; i < count; ++i) {
            if (cursors[i].key) freeGlobalHandle(cursors[i].key);
            if (cursors[i].spare) freeGlobalHandle(cursors[i].spare);
        }
        unlockGlobalHandle(file->cursors);
    }
    freeGlobalHandle(file->cursors);
    file->cursors = nullptr;
    file->cursorsLocked = 0;
    file->cursorResetsDue = 0;
}

IndexCursor* lockCursor(RecordFile* file, int index) {
    if (!blockFree(file, index)) return nullptr;
    auto* cursors = static_cast<IndexCursor*>(lockGlobalHandle(file->cursors));
    if (!cursors) return nullptr;
    file->cursorsLocked = 1;
    return settleDueReset(file, cursors, index);
}

void unlockCursor(RecordFile* file, int index) {
    if (!validIndex(index)) {
        passError(kInvalidIndexNumber);
        return;
    }
    if (!file->cursorsLocked) {
        passError(kDoubleUnlock);
        return;
    }
    unlockGlobalHandle(file->cursors);
    file->cursorsLocked = 0;
}

IndexCursor* derefCursor(RecordFile* file, int index) {
    if (!validIndex(index)) {
        passError(kInvalidIndexNumber);
        return nullptr;
    }
    if (!file->cursors) return nullptr;
    auto* cursors = static_cast<IndexCursor*>(derefGlobalHandle(file->cursors));
    return cursors ? settleDueReset(file, cursors, index) : nullptr;
}

void endDerefCursor(RecordFile* file, int index) {
    if (!validIndex(index)) {
        passError(kInvalidIndexNumber);
        return;
    }
    if (file->cursors) endDerefGlobalHandle(file->cursors);
}

StatusCode setCursor(RecordFile* file, int index, const uint8_t* entry, const uint8_t* entryLimit,
                     int32_t node, int16_t slot, int32_t position) {
    if (entryLimit - entry < 1 || entry[0] == 0) return kOk;
    if (entryLimit - entry < kEntryKeyOffset) return kCorruptedData;
    const int32_t record = getLong(entry + kEntryRecordOffset, kStoredOrder);
    file->lastRecordFound = record;
    if (!isOptionOn(file, kOptKeepCursors)) return kOk;
    IndexCursor* cursor = lockCursor(file, index);
    if (!cursor) return kCouldNotLockHandle;
    cursor->recordNumber = record;
    cursor->node = node;
    cursor->slot = slot;
    cursor->position = position;
    uint16_t length = 0;
    const StatusCode status = entryKeyLength(entry, entryLimit, &length);
    if (length == 0) {
        dropKey(*cursor);
        return finishChange(file, index, status);
    }
    size_t size = 0;
    GlobalHandle copy = takeKeyBlock(*cursor, length, &size);
    auto* bytes = copy ? static_cast<uint8_t*>(lockGlobalHandle(copy)) : nullptr;
    if (!bytes) {
        if (copy) freeGlobalHandle(copy);
        return finishChange(file, index, kMemoryAllocationError);
    }
    copyBytes(bytes, entry + kEntryKeyOffset, length);
    unlockGlobalHandle(copy);
    cursor->key = copy;
    cursor->keySize = size;
    return finishChange(file, index, kOk);
}

StatusCode resetCursor(RecordFile* file, int index) {
    file->lastRecordFound = -1;
    if (!isOptionOn(file, kOptKeepCursors)) return kOk;
    if (!blockFree(file, index)) return kCouldNotLockHandle;
    file->cursorResetsDue |= cursorBit(index);
    return checkMemory() != 0 ? kMemoryAllocationError : kOk;
}

StatusCode resetCursors(RecordFile* file) {
    StatusCode first = kOk;
    for (int i = 0; i < kIndexCount; ++i) {
        const StatusCode status = resetCursor(file, i);
        if (first == kOk) first = status;
    }
    return first;
}

void forgetCursorNodes(RecordFile* file) {
    for (int i = 0; i < kIndexCount; ++i) {
        IndexCursor* cursor = lockCursor(file, i);
        if (!cursor) continue;
        cursor->node = -1;
        cursor->slot = -1;
        unlockCursor(file, i);
    }
}

StatusCode getCursorKey(RecordFile* file, int index, uint8_t* buffer, int32_t capacity,
                        int32_t* length) {
    IndexCursor* cursor = lockCursor(file, index);
    if (!cursor) return kCouldNotLockHandle;
    StatusCode status = kOk;
    auto* key = cursor->key ? static_cast<uint8_t*>(lockGlobalHandle(cursor->key)) : nullptr;
    if (!cursor->key) {
        status = kNoCurrentRecord;
    } else if (!key) {
        status = kCouldNotLockHandle;
    } else {
        const int32_t stored = getUShort(key, kStoredOrder);
        const int32_t body = stored > kKeyLengthBytes ? stored - kKeyLengthBytes : 0;
        if (body > capacity) {
            status = kKeyBufferTooSmall;
        } else {
            copyBytes(buffer, key + kKeyLengthBytes, static_cast<size_t>(body));
            *length = body;
        }
        unlockGlobalHandle(cursor->key);
    }
    unlockCursor(file, index);
    return status;
}

int32_t getCursorPosition(RecordFile* file, int index) {
    IndexCursor* cursor = lockCursor(file, index);
    if (!cursor) {
        passError(kCouldNotLockHandle);
        return -1;
    }
    const int32_t position = cursor->position;
    unlockCursor(file, index);
    return position;
}

int32_t getCursorRecord(RecordFile* file, int index) {
    IndexCursor* cursor = lockCursor(file, index);
    if (!cursor) {
        passError(kCouldNotLockHandle);
        return -1;
    }
    const int32_t record = cursor->recordNumber;
    unlockCursor(file, index);
    return record;
}

}  // namespace tundril
