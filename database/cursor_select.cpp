// The order a table cursor runs in: index order along its index, or the list of records that a
// selection by its criteria found, optionally ordered by one field.
#include "cursor_work.h"
#include "database_status.h"

namespace quordb {

using namespace tundril;

namespace {

constexpr int32_t kProgressPeriod = 10;

StatusCode selectAlongIndex(TableCursor* cursor, const CursorWork& work) {
    clearRecordBuffer(cursor, work.buffer, work.def);
    bindCursor(cursor, work, false);
    if (cursor->indexNumber == 0) cursor->indexNumber = work.firstIndex;
    const int16_t index = cursor->indexNumber;

    StatusCode status = findRecordByKey(work.file, index, work.def, kFindGreaterOrEqual,
                                        work.context);
    if (status != kOk && status != kPositionedOnGreater && status != kNotFound) return status;

    cursor->editMode = kEditOnRecord;
    cursor->selectionState = kIndexOrder;
    cursor->logicalPosition = -1;
    if (gotoLogicalRecord(work.file, index, 1, work.context) == kOk) {
        uint32_t reached = 0;
        if (getCurrentRecord(work.file, &reached) == kOk) {
            cursor->logicalPosition = 1;
            cursor->currentRecord = static_cast<int32_t>(reached);
        }
    }
    recountIndex(cursor, work);
    if (cursor->logicalPosition < 1) return kNotFound;
    return gotoLogicalRecord(work.file, index, static_cast<uint32_t>(cursor->logicalPosition),
                             work.context);
}

StatusCode selectByCriteria(TableCursor* cursor, const CursorWork& work) {
    cursor->selectionState = kSelectionList;
    clearRecordBuffer(cursor, work.buffer, work.def);
    bindCursor(cursor, work, false);
    cursor->criteriaSpec.rows = cursor->criteria;
    freeSelection(&cursor->selection);
    initSelection(&cursor->selection, cursor->selectionType, work.def);

    const StatusCode status =
        runSelection(work.file, work.def, kSelectRecords, &cursor->criteriaSpec,
                     &cursor->selection, 0, 0, kProgressPeriod, selectionProgress, work.context);
    if (status != kOk) {
        freeSelection(&cursor->selection);
        cursor->selectionType = kSelectRecords;
        initSelection(&cursor->selection, cursor->selectionType, work.def);
        resetFirstCriterion(cursor);
        return status;
    }

    cursor->recordCount = getSelectionStoredCount(&cursor->selection);
    if (cursor->recordCount == 0) {
        cursor->listPosition = -1;
        cursor->currentRecord = -1;
        cursor->editMode = kEditNone;
        return kOk;
    }
    if (cursor->orderingRequested == 1) {
        orderSelection(cursor, work, cursor->orderField, cursor->orderDirection);
    }
    uint32_t first = 0;
    getSelectedRecordNumber(&cursor->selection, &first, 0);
    cursor->listPosition = 0;
    cursor->listedRecord = static_cast<int32_t>(first);
    cursor->currentRecord = cursor->listedRecord;
    setCurrentRecord(work.file, first);
    cursor->editMode = kEditOnRecord;
    return kOk;
}

bool criterionType(FieldType type) {
    switch (type) {
        case kTypeByte:
        case kTypeLong:
        case kTypeFloat:
        case kTypeDouble:
        case kTypeRaw8:
        case kTypeText:
        case kTypeTextNoCase:
        case kTypeDate: return true;
        default: return false;
    }
}

uint32_t criterionValueSize(FieldType type) {
    switch (type) {
        case kTypeByte: return 1;
        case kTypeDouble:
        case kTypeRaw8: return 8;
        default: return 4;
    }
}

}  // namespace

void resetFirstCriterion(TableCursor* cursor) {
    CriterionRow& row = cursor->criteria[0];
    row = CriterionRow{};
    row.fieldNumber = 0;
    row.op = kOpGreaterOrEqual;
    row.referenceKind = kRefInline;
    row.connector = kConnectLast;
    cursor->criteriaSpec.rows = cursor->criteria;
}

void resetCursorState(TableCursor* cursor) {
    resetFirstCriterion(cursor);
    cursor->indexNumber = 0;
    cursor->recordCount = 0;
    cursor->editMode = kEditNone;
    cursor->listPosition = -1;
    cursor->listedRecord = -1;
    cursor->recordLoaded = 0;
    cursor->lastError = 0;
    cursor->criteriaCount = 0;
    cursor->currentRecord = -1;
    cursor->logicalPosition = -1;
    cursor->selectionState = kNotSelected;
    cursor->orderDirection = kOrderUnset;
    cursor->orderField = -1;
    cursor->orderingRequested = 0;
}

uint8_t selectionProgress(SelectionSet*, SelectionHit*, uint32_t, uint8_t*) { return 1; }

StatusCode cursorSelect(TableCursor* cursor, const CursorWork& work) {
    cursor->recordLoaded = 0;
    cursor->editMode = kEditNone;
    cursor->recordCount = 0;
    cursor->currentRecord = -1;
    cursor->selectionState = kNotSelected;

    StatusCode status = cursor->criteriaCount == 0 ? selectAlongIndex(cursor, work)
                                                   : selectByCriteria(cursor, work);
    if (cursor->recordCount > 0) {
        if (readCursorRecord(cursor, work, true) != kOk) return kGetFieldFailed;
        status = kOk;
    }
    cursor->lastError = status;
    return status;
}

StatusCode cursorOrderBy(TableCursor* cursor, const CursorWork& work, int16_t field,
                         uint8_t direction) {
    StatusCode status = kOk;
    FieldPlace place;
    if (cursor->editMode == kEditAdding) {
        status = kInvalidEditMode;
    } else if (!fieldPlace(work, field, &place)) {
        status = kFieldDoesNotExist;
    } else if (place.type == kTypeMedia || !criterionType(place.type)) {
        status = kFieldTypeInvalid;  // no order is defined on media
    } else {
        cursor->orderDirection = direction;
        cursor->orderField = field;
        cursor->orderingRequested = 1;
    }
    cursor->lastError = status;
    return status;
}

StatusCode cursorAddCriterion(TableCursor* cursor, const CursorWork& work, uint8_t connector,
                              int16_t field, uint8_t op, const ValueSlot& value) {
    FieldPlace place;
    if (!fieldPlace(work, field, &place)) {
        cursor->lastError = kFieldDoesNotExist;
        return kFieldDoesNotExist;
    }
    // A row the selection cannot hold is refused before anything changes.
    if (!criterionType(place.type)) {
        cursor->lastError = kFieldTypeInvalid;
        return kFieldTypeInvalid;
    }
    const bool text = place.type == kTypeText || place.type == kTypeTextNoCase;
    const char* textValue = text ? static_cast<const char*>(slotAddress(value)) : nullptr;
    if (text && (textValue == nullptr || textLength(textValue) > kCriterionTextLength)) {
        cursor->lastError = kInvalidCriteria;
        return kInvalidCriteria;
    }

    if (cursor->criteriaCount > 0 && connector == kConnectLast) {
        cursor->criteriaCount = 0;
        cursor->orderingRequested = 0;
    }
    if (cursor->criteriaCount >= kMaxCriteria) return kInvalidCriteria;
    if (cursor->criteriaCount > 0) cursor->criteria[cursor->criteriaCount - 1].connector = connector;

    const int16_t n = cursor->criteriaCount;
    CriterionRow& row = cursor->criteria[n];
    row = CriterionRow{};
    row.fieldNumber = field;
    row.op = op;
    row.connector = kConnectLast;
    if (text) {
        copyTextN(cursor->criterionTexts[n], textValue, kCriterionTextLength);
        setSlotAddress(&row.value, cursor->criterionTexts[n]);
        row.referenceKind = kRefPointer;
    } else {
        copyBytes(row.value.bytes, value.bytes, criterionValueSize(place.type));
        row.referenceKind = kRefInline;
    }
    cursor->criteriaCount = static_cast<int16_t>(n + 1);

    cursor->recordCount = 0;
    cursor->editMode = kEditNone;
    cursor->recordLoaded = 0;
    cursor->currentRecord = -1;
    cursor->selectionState = kNotSelected;
    cursor->lastError = kOk;
    return kOk;
}

}  // namespace quordb
