// Moves of a table cursor: along its index by logical record number, or through its selection
// list by list position. The record file keeps one cursor per index for every table object of
// the database, so a move first puts that index cursor back on this cursor's own place.
#include "cursor_work.h"
#include "database_status.h"

namespace quordb {

using namespace tundril;

namespace {

void restoreCurrent(const TableCursor* cursor, const CursorWork& work) {
    if (cursor->currentRecord >= 0) {
        setCurrentRecord(work.file, static_cast<uint32_t>(cursor->currentRecord));
    }
}

// A move drops what the buffer held; an edit in progress ends with it, so that its values are
// never written onto the record moved to.
void leaveRecord(TableCursor* cursor) {
    cursor->recordLoaded = 0;
    if (cursor->editMode == kEditEditing) cursor->editMode = kEditOnRecord;
}

StatusCode moveAlongIndex(TableCursor* cursor, const CursorWork& work, uint8_t direction) {
    const int16_t index = cursor->indexNumber;
    if (direction == kStepNext && cursor->recordCount <= cursor->logicalPosition) {
        return kOnLastRecord;
    }
    if (direction == kStepPrevious && cursor->logicalPosition < 2) return kOnFirstRecord;

    const int32_t saved = cursor->logicalPosition;
    StatusCode status = kOk;
    if ((direction == kStepNext || direction == kStepPrevious) && saved >= 1) {
        status = gotoLogicalRecord(work.file, index, static_cast<uint32_t>(saved), work.context);
    }
    if (status == kOk) status = positionRecord(work.file, index, direction, work.context);
    if (status == kOk) {
        uint32_t position = 0;
        uint32_t reached = 0;
        getLogicalRecordNumber(work.file, index, &position);
        status = getCurrentRecord(work.file, &reached);
        if (status == kOk) {
            cursor->logicalPosition = static_cast<int32_t>(position);
            cursor->currentRecord = static_cast<int32_t>(reached);
            return kOk;
        }
    }
    if (saved >= 1) gotoLogicalRecord(work.file, index, static_cast<uint32_t>(saved), work.context);
    restoreCurrent(cursor, work);
    return status;
}

StatusCode moveInList(TableCursor* cursor, const CursorWork& work, uint8_t direction) {
    if (cursor->recordCount == 0) return kNoCursorRecord;
    int32_t position = cursor->listPosition;
    switch (direction) {
        case kStepNext:
            if (position + 1 >= cursor->recordCount) return kOnLastRecord;
            ++position;
            break;
        case kStepPrevious:
            if (position < 1) return kOnFirstRecord;
            --position;
            break;
        case kStepFirst: position = 0; break;
        case kStepLast: position = cursor->recordCount - 1; break;
        default: break;
    }
    uint32_t listed = 0;
    StatusCode status = getSelectedRecordNumber(&cursor->selection, &listed, position);
    if (status != kOk) return status;
    cursor->listPosition = position;
    cursor->listedRecord = static_cast<int32_t>(listed);
    cursor->currentRecord = cursor->listedRecord;
    return setCurrentRecord(work.file, listed);
}

}  // namespace

StatusCode cursorMove(TableCursor* cursor, const CursorWork& work, uint8_t direction) {
    leaveRecord(cursor);
    const StatusCode status = cursor->selectionState == kIndexOrder
                                  ? moveAlongIndex(cursor, work, direction)
                                  : moveInList(cursor, work, direction);
    cursor->lastError = status;
    return status;
}

StatusCode cursorGoTo(TableCursor* cursor, const CursorWork& work, int32_t position) {
    if (position > cursor->recordCount) return kPositionBeyondCount;
    if (position < 1) return kPositionInvalid;
    leaveRecord(cursor);

    StatusCode status;
    if (cursor->selectionState == kIndexOrder) {
        status = gotoLogicalRecord(work.file, cursor->indexNumber, static_cast<uint32_t>(position),
                                   work.context);
        uint32_t reached = 0;
        if (status == kOk) status = getCurrentRecord(work.file, &reached);
        if (status == kOk) {
            cursor->currentRecord = static_cast<int32_t>(reached);
            cursor->logicalPosition = position;
        } else {
            restoreCurrent(cursor, work);
        }
    } else {
        uint32_t listed = 0;
        status = getSelectedRecordNumber(&cursor->selection, &listed, position - 1);
        if (status == kOk) {
            cursor->listPosition = position - 1;
            cursor->listedRecord = static_cast<int32_t>(listed);
            cursor->currentRecord = cursor->listedRecord;
            status = setCurrentRecord(work.file, listed);
        }
    }
    cursor->lastError = status;
    return status;
}

int32_t TBGetPosition(const TableCursor* cursor) {
    if (cursor->recordCount < 0) return -1;
    const int32_t position = cursor->selectionState == kIndexOrder ? cursor->logicalPosition
                                                                   : cursor->listPosition + 1;
    return position >= 1 && position <= cursor->recordCount ? position : -1;
}

void recountIndex(TableCursor* cursor, const CursorWork& work) {
    uint32_t last = 0;
    if (positionRecord(work.file, cursor->indexNumber, kStepLast, work.context) != kOk ||
        getLogicalRecordNumber(work.file, cursor->indexNumber, &last) != kOk) {
        last = 0;
    }
    cursor->recordCount = static_cast<int32_t>(last);
    if (cursor->logicalPosition >= 1) {
        gotoLogicalRecord(work.file, cursor->indexNumber,
                          static_cast<uint32_t>(cursor->logicalPosition), work.context);
    }
    restoreCurrent(cursor, work);
}

int32_t cursorSelectCount(TableCursor* cursor, const CursorWork& work) {
    // A list holds what its selection found, and a cursor that is not selected holds nothing
    // until its next selection.
    if (cursor->selectionState == kIndexOrder) recountIndex(cursor, work);
    return cursor->recordCount;
}

}  // namespace quordb
