// Adding, editing, writing and deleting records through a table cursor, and the upkeep of the
// cursor's position, count and selection list around each write.
#include "cursor_work.h"
#include "database_status.h"

namespace quordb {

using namespace tundril;

namespace {

StatusCode makeCurrent(const TableCursor* cursor, const CursorWork& work) {
    if (cursor->currentRecord < 0) return kNoCurrentRecord;
    return setCurrentRecord(work.file, static_cast<uint32_t>(cursor->currentRecord));
}

// After a write the file's current record is the record written; its place along the index is
// where the index's cursor stands only when the write moved it there, so the record is sought
// by its key and then by its number among the entries of equal key.
StatusCode seatOnWritten(TableCursor* cursor, const CursorWork& work) {
    uint32_t written = 0;
    StatusCode status = getCurrentRecord(work.file, &written);
    if (status != kOk) return status;
    status = findRecordByKey(work.file, cursor->indexNumber, work.def, kFindEqual, work.context);
    const int64_t limit = indexStepLimit(work.file);
    for (int64_t steps = 0; status == kOk; ++steps) {
        uint32_t reached = 0;
        if (getCurrentRecord(work.file, &reached) == kOk && reached == written) break;
        // More steps than the file can hold entries go round a damaged file's cycle of leaves.
        status = steps < limit
                     ? positionRecord(work.file, cursor->indexNumber, kStepNext, work.context)
                     : kCorruptedNode;
    }
    uint32_t position = 0;
    if (status == kOk) status = getLogicalRecordNumber(work.file, cursor->indexNumber, &position);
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
