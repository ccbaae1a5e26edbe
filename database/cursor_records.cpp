// Adding, editing, writing and deleting records through a table cursor, and the upkeep of the
// cursor's position, count and selection list around each write.
#include "cursor_work.h"
#include "database_status.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

StatusCode makeCurrent(const TableCursor* cursor, const CursorWork& work) {
    if (cursor->currentRecord < 0) return kNoCurrentRecord;
    return setCurrentRecord(work.file, static_cast<uint32_t>(cursor->currentRecord));
}

// The written record's entry sought by its key and its record number at once: the index
// orders entries of equal key by record number, so one descent reaches it however long the run
// of its key. True when the index's cursor stands on that entry.
bool seekWrittenEntry(int16_t index, const CursorWork& work, uint32_t written) {
    HandleLock keys(work.def->keys);
    HandleLock fields(work.def->fields);
    KeyDef* all = keys.as<KeyDef>();
    if (all == nullptr || fields.lockedAddress() == nullptr) return false;
    KeyDef* key = nullptr;
    for (int16_t k = 0;
         key == nullptr && k < work.def->keyCount && all[k].indexNumber != kEndIndexNumber; ++k) {
        if (all[k].indexNumber == index) key = &all[k];
    }
    if (key == nullptr) return false;
    HandleLock rows(key->segments);
    if (rows.lockedAddress() == nullptr) return false;
    if (refreshSegmentRows(key, rows.as<SegmentDef>(), fields.as<FieldDef>(),
                           work.def->fieldCount) != kOk) {
        return false;
    }
    int32_t found = -1;
    int32_t delivered = 0;
    int32_t dataLength = 0;
    const StatusCode status = lookupKey(work.file, index, rows.as<SegmentDef>(), written, nullptr,
                                        0, &found, &delivered, &dataLength, work.context);
    return status == kOk && found == static_cast<int32_t>(written);
}

// The written record's entry reached from the first entry of its key, one step at a time.
StatusCode walkToWritten(int16_t index, const CursorWork& work, uint32_t written) {
    StatusCode status = findRecordByKey(work.file, index, work.def, kFindEqual, work.context);
    const int64_t limit = indexStepLimit(work.file);
    for (int64_t steps = 0; status == kOk; ++steps) {
        uint32_t reached = 0;
        if (getCurrentRecord(work.file, &reached) == kOk && reached == written) break;
        // More steps than the file can hold entries go round a damaged file's cycle of leaves.
        status = steps < limit ? positionRecord(work.file, index, kStepNext, work.context)
                               : kCorruptedNode;
    }
    return status;
}

// After a write the file's current record is the record written; its place along the index is
// where the index's cursor stands only when the write moved it there, so the record's entry is
// sought again. The walk answers what the direct search cannot answer alike: in an index
// without record counts the position counts the walk's steps, and an entry not under the
// key the fields give is found, or not, only by walking on.
StatusCode seatOnWritten(TableCursor* cursor, const CursorWork& work) {
    uint32_t written = 0;
    StatusCode status = getCurrentRecord(work.file, &written);
    if (status != kOk) return status;
    const int16_t index = cursor->indexNumber;
    // The search checked the index number, which the attributes' table does not.
    const bool seated = seekWrittenEntry(index, work, written) &&
                        (getIndexAttributes(work.file, index) &
                         (kIndexCountsRecords | kIndexSequentialLeaves)) == kIndexCountsRecords;
    if (!seated) status = walkToWritten(index, work, written);
    uint32_t position = 0;
    if (status == kOk) status = getLogicalRecordNumber(work.file, index, &position);
    setCurrentRecord(work.file, written);
    if (status != kOk) {
        cursor->logicalPosition = -1;
        return status;
    }
    cursor->logicalPosition = static_cast<int32_t>(position);
    cursor->currentRecord = static_cast<int32_t>(written);
    return kOk;
}

}  // namespace

StatusCode cursorAddRecord(TableCursor* cursor, const CursorWork& work) {
    StatusCode status = kInvalidEditMode;
    if (cursor->editMode != kEditAdding) {
        clearRecordBuffer(cursor, work.buffer, work.def);
        cursor->editMode = kEditAdding;
        status = kOk;
    }
    cursor->lastError = status;
    return status;
}

StatusCode cursorEditRecord(TableCursor* cursor, const CursorWork& work) {
    if (work.readOnly) return kBadOpenMode;
    cursor->lastError = kInvalidEditBuffer;
    if (cursor->recordCount == 0) return kInvalidEditBuffer;
    if (cursor->editMode == kEditAdding || cursor->editMode == kEditEditing) {
        return kInvalidEditMode;
    }
    if (cursor->recordLoaded == 0) {
        if (makeCurrent(cursor, work) != kOk) return kInvalidEditBuffer;
        // An edit of values that were never read would write the buffer's leftovers.
        const StatusCode status = readCursorRecord(cursor, work, false);
        if (status != kOk) {
            cursor->lastError = status;
            return status;
        }
    }
    cursor->editMode = kEditEditing;
    cursor->lastError = kOk;
    return kOk;
}

StatusCode cursorUpdateRecord(TableCursor* cursor, const CursorWork& work) {
    if (work.readOnly) return kBadOpenMode;
    const bool adding = cursor->editMode == kEditAdding;
    if (!adding && cursor->editMode != kEditEditing) return kInvalidEditMode;
    bindCursor(cursor, work, false);

    StatusCode status;
    if (adding) {
        status = addRecord(work.file, work.def, work.context);
    } else {
        status = makeCurrent(cursor, work);
        if (status == kOk) status = rewriteRecord(work.file, work.def, work.context);
    }
    if (status != kOk) {
        cursor->editMode = kEditNone;
        cursor->recordLoaded = 0;
        cursor->lastError = status;
        return status;
    }

    const bool wasNotSelected = cursor->selectionState == kNotSelected;
    if (wasNotSelected) cursor->selectionState = kIndexOrder;
    if (cursor->selectionState == kIndexOrder) {
        status = seatOnWritten(cursor, work);
        if (wasNotSelected) {
            // The count of a cursor that was not selected says nothing about the index.
            recountIndex(cursor, work);
        } else if (adding && status == kOk) {
            ++cursor->recordCount;
        }
    } else {
        uint32_t written = 0;
        status = getCurrentRecord(work.file, &written);
        if (status == kOk) cursor->currentRecord = static_cast<int32_t>(written);
        if (adding && status == kOk) {
            status = appendSelectionEntry(&cursor->selection, work.def, written, "");
            if (status == kOk) {
                cursor->listPosition = cursor->recordCount;
                ++cursor->recordCount;
                cursor->listedRecord = cursor->currentRecord;
            }
        }
    }
    cursor->editMode = cursor->recordCount > 0 ? kEditOnRecord : kEditNone;
    cursor->lastError = status;
    return status;
}

StatusCode cursorDeleteRecord(TableCursor* cursor, const CursorWork& work) {
    if (cursor->recordCount < 1) return kNoCursorRecord;
    if (work.readOnly) return kBadOpenMode;
    if (cursor->editMode != kEditEditing && cursor->editMode != kEditOnRecord) {
        return kInvalidEditMode;
    }
    bindCursor(cursor, work, false);

    const int32_t saved = cursor->logicalPosition;
    StatusCode status = makeCurrent(cursor, work);
    if (status == kOk) status = deleteRecord(work.file, work.def, work.context);
    if (status == kOk) {
        --cursor->recordCount;
        cursor->recordLoaded = 0;
        if (cursor->selectionState == kIndexOrder) {
            // The record that followed now holds the deleted one's place; after the last, the
            // one before it.
            cursor->currentRecord = -1;
            cursor->logicalPosition = -1;
            for (int32_t position = saved; position >= 1; --position) {
                if (gotoLogicalRecord(work.file, cursor->indexNumber,
                                      static_cast<uint32_t>(position), work.context) != kOk) {
                    continue;
                }
                uint32_t reached = 0;
                if (getCurrentRecord(work.file, &reached) == kOk) {
                    cursor->currentRecord = static_cast<int32_t>(reached);
                    cursor->logicalPosition = position;
                }
                break;
            }
            if (cursor->currentRecord < 0) cursor->recordCount = 0;
        } else if (cursor->selectionState == kSelectionList) {
            removeSelectionEntry(&cursor->selection, work.def, cursor->listPosition);
            if (cursor->listPosition >= cursor->recordCount) {
                cursor->listPosition = cursor->recordCount - 1;
            }
            if (cursor->recordCount < 1) {
                cursor->listPosition = -1;
                cursor->listedRecord = -1;
                cursor->currentRecord = -1;
            } else {
                uint32_t listed = 0;
                if (getSelectedRecordNumber(&cursor->selection, &listed, cursor->listPosition) ==
                    kOk) {
                    cursor->listedRecord = static_cast<int32_t>(listed);
                    cursor->currentRecord = cursor->listedRecord;
                    setCurrentRecord(work.file, listed);
                }
            }
        }
    }
    cursor->editMode = cursor->recordCount > 0 ? kEditOnRecord : kEditNone;
    cursor->lastError = status;
    return status;
}

}  // namespace quordb
