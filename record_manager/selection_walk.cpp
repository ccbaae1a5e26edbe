#include "btree.h"
#include "index_cursor.h"
#include "key_codec.h"
#include "guarded_key_operations.h"
#include "key_operations.h"
#include "locked_array.h"
#include "platform.h"
#include "record_image.h"
#include "record_operations.h"
#include "selection_compare.h"
#include "selection_internal.h"

namespace tundril {

namespace {

// Lands the seek after every entry of an equal key.
constexpr uint32_t kAfterEveryRecord = 2147483647u;

int parsedKeyRows(const SelectionContext& selection) {
    int count = 0;
    while (count < kSelectionKeyRows && selection.keyRows[count].keyType != kTypeEnd) ++count;
    return count;
}

// A row is tested on the current key when its field is a whole segment of the walked index
// and the key holds that segment.
bool usesKey(const CriterionRow& row, int parsed) {
    return row.segmentPosition >= 0 && row.segmentPosition < parsed;
}

FieldDef keyField(const SegmentDef& segment) {
    FieldDef field;
    field.type = segment.keyType;
    field.referenceKind = segment.referenceKind;
    field.value = segment.value;
    return field;
}

// Whether no later entry of the walk can satisfy a key row that failed: every bound segment
// before its segment k is held to one value, so along the walk segment k only moves away from
// the criterion on the side the failure reported. An unequal failure alone tells nothing,
// since matching values need not be contiguous in the key order (texts starting alike are
// not: word sort passes over hyphens), but a text that has sorted past every start the
// criterion allows tells it on an ascending walk. Such a row may also sit on the segment
// after the bound ones, as it never binds behind '='.
bool canEndScan(const SelectionContext& selection, const CriterionRow& row,
                const RangeFlags& flags) {
    const int k = row.segmentPosition;
    const int reach = selection.boundSegments + (row.op == kOpStartsWith ? 1 : 0);
    if (k < 0 || k >= reach) return false;
    for (int j = 0; j < k; ++j) {
        if (selection.boundOperator[j] != kOpEqual) return false;
    }
    const bool descending = selection.segmentOrder[k] == kDescending;
    if (row.op == kOpStartsWith) {
        return !descending && selection.direction == kStepNext &&
               startsWithPassedBy(keyField(selection.keyRows[k]), row);
    }
    const bool keyAbove = descending ? flags.below != 0 : flags.above != 0;
    const bool keyBelow = descending ? flags.above != 0 : flags.below != 0;
    return selection.direction == kStepNext ? keyAbove : keyBelow;
}

StatusCode compareRow(RecordFile* file, SelectionContext* selection, const DataDef* view,
                      const CriterionRow* rows, int p, uint32_t recordNumber, int parsed,
                      RangeFlags* flags, bool* satisfied, EngineContext* context) {
    const CriterionRow& row = rows[p];
    if (usesKey(row, parsed)) {
        *satisfied =
            compareFieldValue(keyField(selection->keyRows[row.segmentPosition]), row, flags) != 0;
        return kOk;
    }
    const StatusCode status = loadSelectionRecord(file, selection, view, recordNumber, context);
    if (status != kOk) return status;
    const int16_t named = selection->rowNamed[p];
    if (named < 0) return kFieldNumberOutOfRange;
    *satisfied = compareFieldValue(selection->located[named], row, flags) != 0;
    return kOk;
}

// Every row must hold: the key's rows first, so that a record is read only for a candidate
// that its key does not already refuse.
StatusCode matchAllCriteria(RecordFile* file, SelectionContext* selection, const DataDef* view,
                            const CriterionRow* rows, uint32_t recordNumber, int parsed,
                            bool* matched, bool* endScan, EngineContext* context) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int p = 0; p < selection->rowCount; ++p) {
            const CriterionRow& row = rows[p];
            if (usesKey(row, parsed) != (pass == 0)) continue;
            RangeFlags flags;
            bool satisfied = false;
            const StatusCode status = compareRow(file, selection, view, rows, p, recordNumber,
                                                 parsed, &flags, &satisfied, context);
            if (status != kOk) return status;
            if (satisfied) continue;
            if (pass == 0) *endScan = canEndScan(*selection, row, flags);
            return kOk;
        }
    }
    *matched = true;
    return kOk;
}

// Left to right without precedence. A row whose result cannot change the outcome so far is
// not compared, so its record is not read for it.
StatusCode matchCriteriaInOrder(RecordFile* file, SelectionContext* selection, const DataDef* view,
                                const CriterionRow* rows, uint32_t recordNumber, int parsed,
                                bool* matched, bool* endScan, EngineContext* context) {
    bool result = false;
    CriterionConnector join = kConnectOr;
    for (int p = 0; p < selection->rowCount; ++p) {
        const CriterionRow& row = rows[p];
        const bool decided = join == kConnectAnd ? !result : result;
        RangeFlags flags;
        if (!decided) {
            bool satisfied = false;
            const StatusCode status = compareRow(file, selection, view, rows, p, recordNumber,
                                                 parsed, &flags, &satisfied, context);
            if (status != kOk) return status;
            result = join == kConnectAnd ? (result && satisfied) : (result || satisfied);
        }
        if (!result && p >= selection->lastOrRow) {
            // Only '&' follows: nothing later can make the result true.
            if (!decided && p > selection->lastOrRow && usesKey(row, parsed)) {
                *endScan = canEndScan(*selection, row, flags);
            }
            return kOk;
        }
        join = row.connector;
    }
    *matched = result;
    return kOk;
}

}  // namespace

StatusCode nextCandidate(RecordFile* file, SelectionContext* selection, uint32_t* recordNumber,
                         EngineContext* context) {
    StatusCode status;
    selection->keyReached = 0;
    if (selection->sought == 0) {
        selection->sought = 1;
        int32_t found = -1;
        int32_t delivered = 0;
        int32_t length = 0;
        const uint32_t after = selection->seekMode == kFindGreater ? kAfterEveryRecord : 0;
        status = lookupKey(file, selection->walkedIndex, selection->seekRows, after, nullptr, 0,
                           &found, &delivered, &length, context);
        if (status == kNotFound && selection->direction == kStepPrevious) {
            status = positionRecord(file, selection->walkedIndex, kStepLast, context);
        } else {
            if (status == kFoundOtherRecord || status == kPositionedOnGreater ||
                status == kPositionedOnSmaller) {
                status = kOk;
            }
            if (status != kOk) return status;
            *recordNumber = static_cast<uint32_t>(found);
            return kOk;
        }
    } else {
        if (stepAlongLeaves(file, selection, &status, context)) {
            if (status != kOk) return status;
            *recordNumber = static_cast<uint32_t>(file->currentRecord);
            return kOk;
        }
        ReachedKey reached;
        reached.buffer = file->keyScratch;
        reached.capacity = kKeyScratchSize;
        status = positionRecordWithKey(file, selection->walkedIndex, selection->direction,
                                       selection->keyWanted != 0 ? &reached : nullptr, context);
        selection->keyReached = status == kOk && reached.taken ? 1 : 0;
        selection->reachedKeyStatus = reached.status;
        selection->reachedKeyLength = reached.length;
    }
    if (status != kOk) return status;
    *recordNumber = static_cast<uint32_t>(file->currentRecord);
    return kOk;
}

StatusCode matchCriteria(RecordFile* file, SelectionContext* selection, const DataDef* view,
                         const CriterionRow* rows, uint32_t recordNumber, bool* matched,
                         bool* endScan, EngineContext* context) {
    *matched = false;
    *endScan = false;
    int parsed = 0;
    if (selection->keyWanted != 0) {
        StatusCode status;
        if (selection->keyReached != 0) {
            selection->keyReached = 0;
            status = selection->reachedKeyStatus;
            if (status == kOk) {
                status = parsePackedKey(selection->keyRows, kSelectionKeyRows, file->keyScratch,
                                        selection->reachedKeyLength, 0, context);
            }
        } else {
            status = currentKeyRows(file, selection->walkedIndex, selection->keyRows,
                                    kSelectionKeyRows, 0, context);
        }
        if (status != kOk) return status;
        parsed = parsedKeyRows(*selection);
    }
    if (selection->lastOrRow < 0) {
        return matchAllCriteria(file, selection, view, rows, recordNumber, parsed, matched, endScan,
                                context);
    }
    return matchCriteriaInOrder(file, selection, view, rows, recordNumber, parsed, matched, endScan,
                                context);
}

StatusCode loadSelectionRecord(RecordFile* file, SelectionContext* selection, const DataDef* view,
                               uint32_t recordNumber, EngineContext* context) {
    if (selection->imageLoaded != kImageNone) return kOk;
    setCurrentRecord(file, recordNumber);
    uint32_t length = 0;
    StatusCode status =
        readCurrentRecordImageToHeldHandle(file, &selection->imageBlock, &length, context);
    if (status != kOk) return status;
    auto* image = static_cast<uint8_t*>(lockGlobalHandle(selection->imageBlock));
    if (!image) return passError(kMemoryAllocationError);
    {
        const LockedArray<FieldDef> fields(view->fields);
        status = fields ? locateNamedFields(selection, fields.get(), image,
                                            static_cast<int32_t>(length), context)
                        : passError(kCouldNotLockHandle);
    }
    if (status != kOk) {
        unlockGlobalHandle(selection->imageBlock);
        return status;
    }
    selection->image = image;
    selection->imageLength = length;
    selection->imageLoaded = kImageInBlock;
    return kOk;
}

StatusCode mapSelectionRecord(RecordFile* file, SelectionContext* selection, const DataDef* view,
                              uint32_t recordNumber, EngineContext* context) {
    const StatusCode status = loadSelectionRecord(file, selection, view, recordNumber, context);
    if (status != kOk) return status;
    return mapRecordImage(const_cast<DataDef*>(view), selection->image,
                          static_cast<int32_t>(selection->imageLength), 0, context);
}

void releaseSelectionRecord(SelectionContext* selection) {
    if (selection->imageLoaded == kImageInBlock) unlockGlobalHandle(selection->imageBlock);
    selection->image = nullptr;
    selection->imageLength = 0;
    selection->imageLoaded = kImageNone;
}

}  // namespace tundril
