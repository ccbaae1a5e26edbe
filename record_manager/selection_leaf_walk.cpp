// The walk along the walked index's leaves: after the seek, a step from the walk's entry to the
// next reads the walk's own copy of the leaf, instead of going through the index's cursor with
// its lock, its leaf read again through the cache and its key copy. Each step leaves in the
// file what the usual step leaves there (current record, last record found, last data lengths,
// the key handed over); the cursor is given the entry only when something may look at it: at
// the run's end, before a progress callback and before a step that goes the usual way. A move
// to another leaf goes through the chain walk of the usual step, with its bounds and codes. A
// step the copy cannot take exactly as the usual one would (an entry cut by a split or
// damaged, a key whose copy would need a new block) goes the usual way.
#include "btree.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "index_cursor.h"
#include "key_entry.h"
#include "platform.h"
#include "selection_internal.h"
#include "shared_mode.h"

namespace tundril {

namespace {

constexpr int32_t kHeldEntries =
    static_cast<int32_t>(sizeof(SelectionContext::leafOffsets) / sizeof(int16_t));

const uint8_t* heldEntry(const SelectionContext& s, int32_t offset) {
    return s.leafImage + kNodeHeaderSize + offset;
}

// The table of the entries' offsets in a leaf read through the cache. The leaf passed its entry
// check on that read; the bounds only keep the table inside it.
bool tableOf(SelectionContext* s, const uint8_t* data, int32_t count, int32_t used) {
    if (count > kHeldEntries || used < 0 || used > kNodeDataSize) return false;
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (offset + kPieceHeaderBytes > used) return false;
        s->leafOffsets[i] = static_cast<int16_t>(offset);
        offset += entryLength(data + offset);
    }
    return true;
}

void copyLeaf(SelectionContext* s, const Node& node, const uint8_t* data, int32_t number) {
    copyBytes(s->leafImage + kNodeHeaderSize, data, static_cast<size_t>(node.header.usedBytes));
    s->leafHeader = node.header;
    s->leafNumber = number;
}

// The cursor's place and leaf become the walk's, as the usual step would find them; false when
// the usual step would not step from a place, or its read of the leaf would fail.
bool adoptCursorLeaf(RecordFile* file, SelectionContext* s, EngineContext* context) {
    const int16_t index = s->walkedIndex;
    IndexCursor* cursor = derefCursor(file, index);
    if (!cursor) return false;
    const int32_t number = cursor->node;
    const int16_t slot = cursor->slot;
    const int32_t position = cursor->position;
    s->keyBlockHeld = cursor->key != nullptr ? 1 : 0;
    s->keyBlockSize = cursor->keySize;
    s->spareBlockHeld = cursor->spare != nullptr ? 1 : 0;
    s->spareBlockSize = cursor->spareSize;
    endDerefCursor(file, index);
    if (number == kNoNode || slot < 0) return false;
    Node node{};
    if (readTreeNode(file, index, number, &node, context) != kOk) return false;
    if (node.header.level != 0 || slot >= node.header.entryCount) return false;
    NodeBytes bytes(&node);
    if (!bytes || !tableOf(s, bytes.data(), node.header.entryCount, node.header.usedBytes))
        return false;
    copyLeaf(s, node, bytes.data(), number);
    s->leafSlot = slot;
    s->leafOffset = s->leafOffsets[slot];
    s->leafLogical = position;
    s->leafHeld = 1;
    s->cursorBehind = 0;
    return true;
}

// What the usual step checks of the entry it makes current, and finds in it: true when the
// step would succeed without touching anything but the entry (no piece to check).
bool plainEntry(const uint8_t* e, uint16_t* keyLength, int32_t* dataLength) {
    const int32_t length = entryLength(e);
    if (!isKeyEntry(e) || length < kEntryKeyOffset || (e[0] & kEntryContinued) != 0) return false;
    *keyLength = 0;
    if ((e[0] & kEntryHasKey) != 0) {
        const int32_t room = length - kEntryKeyOffset;
        if (room < 2) return false;
        const uint16_t stored = getUShort(e + kEntryKeyOffset, kStoredOrder);
        if (stored != 0 && (stored < 2 || stored > room)) return false;
        *keyLength = stored;
    }
    *dataLength = entryDataLength(e);
    return *dataLength >= 0;
}

// The blocks of the cursor's key copies, by size, as the copy of a key of this length would
// take them: false when it would need a new block.
bool keyBlockTaken(SelectionContext* s, uint16_t length) {
    if (length != 0 && s->keyBlockHeld != 0 && s->keyBlockSize >= length) return true;
    // The copy's block is given up: it becomes the spare unless the spare is as large.
    if (s->keyBlockHeld != 0) {
        if (s->spareBlockHeld == 0 || s->spareBlockSize < s->keyBlockSize) {
            s->spareBlockHeld = 1;
            s->spareBlockSize = s->keyBlockSize;
        }
        s->keyBlockHeld = 0;
        s->keyBlockSize = 0;
    }
    if (length == 0) return true;
    if (s->spareBlockHeld == 0 || s->spareBlockSize < length) return false;
    s->keyBlockHeld = 1;
    s->keyBlockSize = s->spareBlockSize;
    s->spareBlockHeld = 0;
    s->spareBlockSize = 0;
    return true;
}

// The key that the usual step hands over with the entry.
void handOverKey(RecordFile* file, SelectionContext* s, const uint8_t* e, uint16_t keyLength) {
    s->keyReached = 1;
    s->reachedKeyLength = 0;
    if (keyLength == 0) {
        s->reachedKeyStatus = kNoCurrentRecord;
        return;
    }
    const int32_t body = keyLength > 2 ? keyLength - 2 : 0;
    if (body > kKeyScratchSize) {
        s->reachedKeyStatus = kKeyBufferTooSmall;
        return;
    }
    copyBytes(file->keyScratch, e + kEntryKeyOffset + 2, static_cast<size_t>(body));
    s->reachedKeyLength = body;
    s->reachedKeyStatus = kOk;
}

// The next key entry's slot in the copy, -1 when the leaf holds none in the walk's direction.
int32_t nextHeldSlot(const SelectionContext& s, bool forward) {
    const int32_t count = s.leafHeader.entryCount;
    for (int32_t i = s.leafSlot + (forward ? 1 : -1); i >= 0 && i < count; i += forward ? 1 : -1) {
        if (isKeyEntry(heldEntry(s, s.leafOffsets[i]))) return i;
    }
    return -1;
}

// A failed move along the chain, as the usual step answers it: the cursor reset and no record
// current.
StatusCode failMove(RecordFile* file, SelectionContext* s, StatusCode status) {
    resetCursor(file, s->walkedIndex);
    file->currentRecord = kNoRecord;
    s->reachedKeyStatus = kOk;
    s->reachedKeyLength = 0;
    s->leafHeld = 0;
    s->cursorBehind = 0;
    return status;
}

bool leaveToUsualStep(RecordFile* file, SelectionContext* s, StatusCode* status) {
    *status = settleLeafWalk(file, s);
    s->leafHeld = 0;
    return *status != kOk;
}

}  // namespace

void setLeafWalk(EngineContext* context, bool on) {
    context->leafWalkOff = on ? 0 : 1;
}

void planLeafWalk(RecordFile* file, SelectionContext* selection, const EngineContext* context) {
    selection->leafHeld = 0;
    selection->cursorBehind = 0;
    selection->leafWalkPaused = 0;
    // In shared mode every step goes through the file's semaphore; an index of sequential
    // records keeps no place in a leaf; the data index is the one the record loads move.
    const int16_t index = selection->walkedIndex;
    selection->leafWalk =
        context->leafWalkOff == 0 && !inSharedMode(file) && isOptionOn(file, kOptKeepCursors) &&
                (selection->direction == kStepNext || selection->direction == kStepPrevious) &&
                index != dataIndex(file) &&
                (getIndexAttributes(file, index) & kIndexSequentialLeaves) == 0
            ? 1
            : 0;
}

bool stepAlongLeaves(RecordFile* file, SelectionContext* s, StatusCode* status,
                     EngineContext* context) {
    if (s->leafWalk == 0) return false;
    if (s->leafWalkPaused != 0) {
        s->leafWalkPaused = 0;
        return false;
    }
    if (s->leafHeld == 0 && !adoptCursorLeaf(file, s, context)) return false;
    const bool forward = s->direction == kStepNext;
    int32_t slot = nextHeldSlot(*s, forward);
    Node node{};
    int32_t number = s->leafNumber;
    const uint8_t* e = nullptr;
    int32_t offset = 0;
    const bool crossed = slot < 0;
    if (!crossed) {
        offset = s->leafOffsets[slot];
        e = heldEntry(*s, offset);
    } else {
        // On along the chain from the copy's end, as the usual step goes on from its leaf's.
        node.header = s->leafHeader;
        node.cachedImage = s->leafImage;
        auto at = static_cast<int16_t>(forward ? s->leafHeader.entryCount - 1 : 0);
        const StatusCode moved =
            forward ? nextKeyEntry(file, &node, &number, &at, &offset, context)
                    : previousKeyEntry(file, &node, &number, &at, &offset, context);
        if (moved != kOk) {
            *status = failMove(file, s, moved);
            return true;
        }
        slot = at;
    }
    // The entry's checks are made where it lies, before the copy is replaced.
    NodeBytes bytes(&node);
    if (crossed) {
        if (!bytes) return leaveToUsualStep(file, s, status);
        e = bytes.data() + offset;
    }
    uint16_t keyLength = 0;
    int32_t dataLength = 0;
    if (!plainEntry(e, &keyLength, &dataLength) || checkMemory() != 0) {
        return leaveToUsualStep(file, s, status);
    }
    if (!keyBlockTaken(s, keyLength)) return leaveToUsualStep(file, s, status);
    if (crossed) {
        if (!tableOf(s, bytes.data(), node.header.entryCount, node.header.usedBytes))
            return leaveToUsualStep(file, s, status);
        copyLeaf(s, node, bytes.data(), number);
        e = heldEntry(*s, offset);
    }
    s->leafSlot = static_cast<int16_t>(slot);
    s->leafOffset = offset;
    s->leafLogical += forward ? 1 : -1;
    s->cursorBehind = 1;
    const int32_t record = getLong(e + kEntryRecordOffset, kStoredOrder);
    file->lastRecordFound = record;
    file->lastDataDelivered = 0;
    file->lastDataLength = dataLength;
    file->currentRecord = record;
    if (s->keyWanted != 0) {
        handOverKey(file, s, e, keyLength);
    } else {
        s->reachedKeyStatus = kOk;
        s->reachedKeyLength = 0;
    }
    *status = kOk;
    return true;
}

StatusCode settleLeafWalk(RecordFile* file, SelectionContext* s) {
    if (s->cursorBehind == 0) return kOk;
    s->cursorBehind = 0;
    const uint8_t* e = heldEntry(*s, s->leafOffset);
    // The last record found is the run's own by now (a record load may have followed the step).
    const int32_t found = file->lastRecordFound;
    const StatusCode status = setCursor(file, s->walkedIndex, e, e + entryLength(e), s->leafNumber,
                                        s->leafSlot, s->leafLogical);
    file->lastRecordFound = found;
    return status;
}

StatusCode pauseLeafWalk(RecordFile* file, SelectionContext* selection) {
    if (selection->leafWalk == 0) return kOk;
    selection->leafHeld = 0;
    selection->leafWalkPaused = 1;
    return settleLeafWalk(file, selection);
}

}  // namespace tundril
