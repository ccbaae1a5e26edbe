// Index cursors: one per index number of an open record file, in one global handle block that
// is locked only while one cursor is read or changed. A cursor remembers the entry the last key
// operation of its index stopped on: record number, logical position, node and slot, and a
// private copy of the entry's packed key that outlives changes of the tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct IndexCursor {
    int16_t indexNumber;
    int32_t recordNumber;  // -1 none
    int32_t position;      // logical record number as the descent counted it; -1 none
    // Packed key with its 16-bit length field, which bounds it: the block may be longer, kept
    // from an earlier key. None without a key.
    GlobalHandle key;
    int32_t node;  // -1 none
    int16_t slot;  // -1 none
    // The block of the last key copy given up, held for the next copy so that a walk, which
    // forgets its entry before every step, allocates nothing per step. Never a key.
    GlobalHandle spare;
    // The two blocks' sizes as the system gave them, asked once when each block was made.
    size_t keySize;
    size_t spareSize;
};

// 0, or kMemoryAllocationError.
StatusCode createCursors(RecordFile* file, int count);
void freeCursors(RecordFile* file, int count);
// The cursor with the block locked, or nullptr (no block, index outside 0 to 41, block already
// locked; the reason goes to passError).
IndexCursor* lockCursor(RecordFile* file, int index);
void unlockCursor(RecordFile* file, int index);
// A short look without the block-locked flag.
IndexCursor* derefCursor(RecordFile* file, int index);
void endDerefCursor(RecordFile* file, int index);
// Makes an entry current. The entry must lie wholly before entryLimit: a key length that runs
// past it answers kCorruptedData and leaves the cursor without a key.
StatusCode setCursor(RecordFile* file, int index, const uint8_t* entry, const uint8_t* entryLimit,
                     int32_t node, int16_t slot, int32_t position);
// Refuses as lockCursor does but locks nothing: the cursor is cleared when it is next reached,
// before anything reads or changes it.
StatusCode resetCursor(RecordFile* file, int index);
StatusCode resetCursors(RecordFile* file);
// Node and slot of every cursor become -1; record number, position and key stay.
void forgetCursorNodes(RecordFile* file);
// The saved key without its length field.
StatusCode getCursorKey(RecordFile* file, int index, uint8_t* buffer, int32_t capacity,
                        int32_t* length);
// -1 when the cursor cannot be reached.
int32_t getCursorPosition(RecordFile* file, int index);
int32_t getCursorRecord(RecordFile* file, int index);

}  // namespace tundril
