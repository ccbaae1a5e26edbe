#include "definition_validation.h"

#include "engine_context_layout.h"
#include "locked_array.h"
#include "record_file.h"

namespace tundril {

namespace {

// Key maintenance reaches index slots and cursors by number without checking it again.
constexpr int16_t kHighestIndexNumber = 40;

// A null file leaves just the fixed range to test, so a definition can be checked before any file
// is at hand.
bool reservedIndex(const RecordFile* file, int16_t number) {
    if (number >= kLockIndex && number <= kDataIndex) return true;
    return file && (number == file->dataIndexNo || number == file->recordNumberIndexNo ||
                    number == file->lockIndexNo);
}

// Walks the rows up to fieldCount or the end type, whichever comes first. The check passed in
// decides which references are acceptable, which is the one difference between checking for a
// write and for a read.
template <typename Check>
StatusCode checkFieldRows(const FieldDef* fields, int16_t fieldCount, EngineContext* context,
                          Check referenceCheck) {
    for (int16_t i = 0; i < fieldCount && fields[i].type != kTypeEnd; ++i) {
        StatusCode status = checkFieldType(fields[i].type);
        // The precise reference code is dropped here: a bad pointer, handle or kind is answered as
        // kInvalidFieldReference.
        if (status == kOk && referenceCheck(fields[i]) != kOk) status = kInvalidFieldReference;
        if (status != kOk) {
            context->validationFailure.fieldPosition = i;
            return passError(status);
        }
    }
    return kOk;
}

// A null array behind a null handle means there are no fields, which is valid; behind a real
// handle it means that the lock failed.
template <typename Check>
StatusCode checkFields(const DataDef* def, EngineContext* context, Check referenceCheck) {
    LockedArray<FieldDef> fields(def->fields);
    if (!fields) return def->fields ? passError(kCouldNotLockHandle) : kOk;
    return checkFieldRows(fields.get(), def->fieldCount, context, referenceCheck);
}

StatusCode checkWriteReference(const FieldDef& field) {
    return checkReferenceKind(field.value, field.referenceKind);
}

// With 40 as the highest number and 1 to 3 reserved, a key may use 4 to 40, less the numbers the
// file keeps for itself.
StatusCode checkKeyHead(const RecordFile* file, const KeyDef& key, int16_t k,
                        EngineContext* context) {
    ValidationFailure& failure = context->validationFailure;
    if (key.indexNumber < 1 || key.indexNumber > kHighestIndexNumber ||
        reservedIndex(file, key.indexNumber)) {
        failure.indexPosition = k;
        return passError(kInvalidIndexNumber);
    }
    if (key.duplicateType != kDuplicateKeys && key.duplicateType != kUniqueKeys) {
        failure.indexPosition = k;
        return passError(kInvalidDuplicateType);
    }
    return kOk;
}

// rows: the key's locked segment rows, none when the key has no segment array.
StatusCode checkKeyRows(const KeyDef& key, const SegmentDef* rows, int16_t k, int16_t fieldCount,
                        EngineContext* context) {
    if (!rows) return kOk;
    for (int16_t s = 0; s < key.segmentCount && rows[s].keyType != kTypeEnd; ++s) {
        const StatusCode status = checkSegmentDef(rows[s], fieldCount);
        if (status != kOk) {
            context->validationFailure.indexPosition = k;
            // Both positions are set, as a segment number means nothing without its key.
            context->validationFailure.segmentPosition = s;
            return passError(status);
        }
    }
    return kOk;
}

// The head is checked before the segments are locked, so a key with a bad number is refused
// without touching its rows.
StatusCode checkKeyDef(const RecordFile* file, const KeyDef& key, int16_t k, int16_t fieldCount,
                       EngineContext* context) {
    const StatusCode status = checkKeyHead(file, key, k, context);
    if (status != kOk) return status;
    LockedArray<SegmentDef> rows(key.segments);
    if (!rows) return key.segments ? passError(kCouldNotLockHandle) : kOk;
    return checkKeyRows(key, rows.get(), k, fieldCount, context);
}

// More keys than a definition can usefully have take the two passes with their own locks.
constexpr int kHeldKeys = 48;

// The segment rows of the keys walked, locked once for the refresh and the check.
class HeldRows {
public:
    // Keeps the pointer to the key rows, which must stay locked as long as this object lives
    // because the destructor reads the segment handles through it.
    explicit HeldRows(const KeyDef* keys) : keys_(keys) {}
    ~HeldRows() {
        // Covers just the keys that lockNext reached, and skips those without a locked array, so
        // an early return undoes exactly the locks taken.
        for (int k = 0; k < count_; ++k)
            if (rows_[k]) unlockGlobalHandle(keys_[k].segments);
    }
    HeldRows(const HeldRows&) = delete;
    HeldRows& operator=(const HeldRows&) = delete;

    // False when the key's rows exist and cannot be locked.
    bool lockNext() {
        const GlobalHandle segments = keys_[count_].segments;
        rows_[count_] = segments ? static_cast<SegmentDef*>(lockGlobalHandle(segments)) : nullptr;
        // The count advances even when the lock fails; the null row then tells the destructor to
        // skip it. The caller must not go past kHeldKeys calls, as no bound is tested here.
        return rows_[count_++] != nullptr || !segments;
    }
    SegmentDef* operator[](int k) const { return rows_[k]; }

private:
    const KeyDef* keys_;
    SegmentDef* rows_[kHeldKeys] = {};
    int count_ = 0;
};

}  // namespace

// Accepts the end type too, unlike checkKeyType.
StatusCode checkFieldType(FieldType type) {
    if (type == kTypeEnd || (type >= kTypeByte && type <= kTypeUser)) return kOk;
    return kInvalidFieldType;
}

StatusCode checkKeyType(FieldType type) {
    return type >= kTypeByte && type <= kTypeUser ? kOk : kInvalidKeyType;
}

// An inline value needs no address; the other two kinds must carry one, and each has its own error
// code.
StatusCode checkReferenceKind(const ValueSlot& value, ReferenceKind kind) {
    switch (kind) {
        case kRefInline: return kOk;
        case kRefPointer: return slotAddress(value) ? kOk : kInvalidFieldPointer;
        case kRefHandle: return slotAddress(value) ? kOk : kInvalidFieldHandle;
        default: return kInvalidReferenceType;
    }
}

StatusCode checkReadReference(const ValueSlot& value, ReferenceKind kind, uint8_t allocate) {
    switch (kind) {
        case kRefInline:
        case kRefHandle: return kOk;  // the read allocates or resizes the handle
        // A null pointer passes only with allocate equal to exactly 1.
        case kRefPointer: return slotAddress(value) || allocate == 1 ? kOk : kInvalidFieldPointer;
        default: return kInvalidReferenceType;
    }
}

// The order of the tests decides which code a row with several faults gets. An unknown field
// number shares kInvalidKeyType with a bad type, and a bad reference of either kind is answered as
// kInvalidFieldPointer.
StatusCode checkSegmentDef(const SegmentDef& row, int16_t fieldCount) {
    // Field numbers count from 0: with 4 fields, 0 to 3 pass and 4 is refused.
    if (row.fieldNumber < 0 || row.fieldNumber >= fieldCount) return kInvalidKeyType;
    if (row.order != kAscending && row.order != kDescending) return kInvalidSequentialType;
    if (row.keyLength < 0 || row.keyLength > kMaxKeyLength) return kInvalidKeyLength;
    if (checkKeyType(row.keyType) != kOk) return kInvalidKeyType;
    if (checkReferenceKind(row.value, row.referenceKind) != kOk) return kInvalidFieldPointer;
    return kOk;
}

StatusCode validateDataDef(const RecordFile* file, const DataDef* def, EngineContext* context) {
    StatusCode status = checkFields(def, context, checkWriteReference);
    if (status != kOk) return status;
    LockedArray<KeyDef> keys(def->keys);
    if (!keys) return def->keys ? passError(kCouldNotLockHandle) : kOk;
    // The end marker can stop the walk early: with keyCount 5 and the marker at position 2, keys 0
    // and 1 are checked.
    for (int16_t k = 0; k < def->keyCount && keys[k].indexNumber != kEndIndexNumber; ++k) {
        status = checkKeyDef(file, keys[k], k, def->fieldCount, context);
        if (status != kOk) return status;
    }
    return kOk;
}

StatusCode refreshAndValidateDataDef(const RecordFile* file, DataDef* def,
                                     EngineContext* context) {
    if (!def->keys) return validateDataDef(file, def, context);
    LockedArray<FieldDef> fields(def->fields);
    LockedArray<KeyDef> keys(def->keys);
    // The keys handle is known to be present here, so a null array can only be a failed lock; for
    // the fields both cases must be told apart.
    if (!keys || (def->fields && !fields)) return passError(kCouldNotLockHandle);
    int16_t walked = 0;
    while (walked < def->keyCount && keys[walked].indexNumber != kEndIndexNumber) ++walked;
    // 48 keys still fit in HeldRows; 49 take the slower way, which locks the arrays separately for
    // each pass.
    if (walked > kHeldKeys) {
        const StatusCode status = refreshSegmentDefs(def);
        return status != kOk ? status : validateDataDef(file, def, context);
    }
    // Declared after the key array so that it is destroyed first, while the key rows it reads are
    // still locked.
    HeldRows rows(keys.get());
    const int16_t refreshCount = fields ? def->fieldCount : 0;
    // All keys are refreshed before anything is checked, as in the two-pass way. A refresh failure
    // in a late key therefore wins over a bad field, and refreshed rows stay changed when the
    // check then fails.
    for (int16_t k = 0; k < walked; ++k) {
        if (!rows.lockNext()) return passError(kCouldNotLockHandle);
        if (!rows[k]) continue;
        const StatusCode status = refreshSegmentRows(&keys[k], rows[k], fields.get(), refreshCount);
        if (status != kOk) return status;
    }
    if (fields) {
        const StatusCode status =
            checkFieldRows(fields.get(), def->fieldCount, context, checkWriteReference);
        if (status != kOk) return status;
    }
    for (int16_t k = 0; k < walked; ++k) {
        StatusCode status = checkKeyHead(file, keys[k], k, context);
        if (status == kOk) status = checkKeyRows(keys[k], rows[k], k, def->fieldCount, context);
        if (status != kOk) return status;
    }
    return kOk;
}

// Keys are not looked at, since a read needs just the places where field values go.
StatusCode validateFieldDefs(const DataDef* def, EngineContext* context) {
    return checkFields(def, context, [](const FieldDef& field) {
        return checkReadReference(field.value, field.referenceKind, field.allocate);
    });
}

}  // namespace tundril
