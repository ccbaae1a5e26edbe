#include "definition_validation.h"

#include "engine_context.h"
#include "locked_array.h"
#include "record_file.h"

namespace tundril {

namespace {

// Key maintenance reaches index slots and cursors by number without checking it again.
constexpr int16_t kHighestIndexNumber = 40;

bool reservedIndex(const RecordFile* file, int16_t number) {
    if (number >= kLockIndex && number <= kDataIndex) return true;
    return file && (number == file->dataIndexNo || number == file->recordNumberIndexNo ||
                    number == file->lockIndexNo);
}

template <typename Check>
StatusCode checkFields(const DataDef* def, EngineContext* context, Check referenceCheck) {
    LockedArray<FieldDef> fields(def->fields);
    if (!fields) return def->fields ? passError(kCouldNotLockHandle) : kOk;
    for (int16_t i = 0; i < def->fieldCount && fields[i].type != kTypeEnd; ++i) {
        StatusCode status = checkFieldType(fields[i].type);
        if (status == kOk && referenceCheck(fields[i]) != kOk) status = kInvalidFieldReference;
        if (status != kOk) {
            context->validationFailure.fieldPosition = i;
            return passError(status);
        }
    }
    return kOk;
}

StatusCode checkKeyDef(const RecordFile* file, const KeyDef& key, int16_t k, int16_t fieldCount,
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
    LockedArray<SegmentDef> rows(key.segments);
    if (!rows) return key.segments ? passError(kCouldNotLockHandle) : kOk;
    for (int16_t s = 0; s < key.segmentCount && rows[s].keyType != kTypeEnd; ++s) {
        const StatusCode status = checkSegmentDef(rows[s], fieldCount);
        if (status != kOk) {
            failure.indexPosition = k;
            failure.segmentPosition = s;
            return passError(status);
        }
    }
    return kOk;
}

}  // namespace

StatusCode checkFieldType(FieldType type) {
    if (type == kTypeEnd || (type >= kTypeByte && type <= kTypeUser)) return kOk;
    return kInvalidFieldType;
}

StatusCode checkKeyType(FieldType type) {
    return type >= kTypeByte && type <= kTypeUser ? kOk : kInvalidKeyType;
}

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
        case kRefPointer: return slotAddress(value) || allocate == 1 ? kOk : kInvalidFieldPointer;
        default: return kInvalidReferenceType;
    }
}

StatusCode checkSegmentDef(const SegmentDef& row, int16_t fieldCount) {
    if (row.fieldNumber < 0 || row.fieldNumber >= fieldCount) return kInvalidKeyType;
    if (row.order != kAscending && row.order != kDescending) return kInvalidSequentialType;
    if (row.keyLength < 0 || row.keyLength > kMaxKeyLength) return kInvalidKeyLength;
    if (checkKeyType(row.keyType) != kOk) return kInvalidKeyType;
    if (checkReferenceKind(row.value, row.referenceKind) != kOk) return kInvalidFieldPointer;
    return kOk;
}

StatusCode validateDataDef(const RecordFile* file, const DataDef* def, EngineContext* context) {
    StatusCode status = checkFields(def, context, [](const FieldDef& field) {
        return checkReferenceKind(field.value, field.referenceKind);
    });
    if (status != kOk) return status;
    LockedArray<KeyDef> keys(def->keys);
    if (!keys) return def->keys ? passError(kCouldNotLockHandle) : kOk;
    for (int16_t k = 0; k < def->keyCount && keys[k].indexNumber != kEndIndexNumber; ++k) {
        status = checkKeyDef(file, keys[k], k, def->fieldCount, context);
        if (status != kOk) return status;
    }
    return kOk;
}

StatusCode validateFieldDefs(const DataDef* def, EngineContext* context) {
    return checkFields(def, context, [](const FieldDef& field) {
        return checkReadReference(field.value, field.referenceKind, field.allocate);
    });
}

}  // namespace tundril
