/*
 * Builds, fills, reads and frees the field, key and segment tables of a DataDef. Each table is a
 * global block with one end entry behind its counted ones, and each key holds the handle of its
 * own segment table. Accessors go through helpers that check the number, lock the table and run a
 * small function on the entry. Keys must be allocated before their segments. Segment rows carry
 * copies of their field's type, reference kind and value, so refreshSegmentDefs has to run after
 * fields or segment field numbers change.
 */
#include "record_definition.h"

#include "locked_array.h"

namespace tundril {

namespace {

// The arrays are zero-filled global blocks: every entry is written whole before use.
template <typename T>
StatusCode allocArray(GlobalHandle* out, int16_t n, const T& fill, const T& end) {
    // For n = 3 this makes four entries: 0 to 2 get the fill and 3 the end entry. The caller's
    // handle is written only on success, and an array it already named is not freed, so that must
    // be done first.
    GlobalHandle handle = allocGlobalHandle(sizeof(T) * (static_cast<size_t>(n) + 1));
    if (!handle) return passError(kMemoryAllocationError);
    {
        LockedArray<T> items(handle);
        if (!items) {
            // The caller has not been given the handle yet, so nobody else could free the block.
            freeGlobalHandle(handle);
            return passError(kMemoryAllocationError);
        }
        for (int k = 0; k < n; ++k) items[k] = fill;
        items[n] = end;
    }
    *out = handle;
    return kOk;
}

// Numbers are signed and count from zero, so with a count of 3 only 0, 1 and 2 pass.
bool inRange(int16_t i, int16_t count) { return i >= 0 && i < count; }

// The destination needs kFieldNameLength + 1 bytes. A longer name is cut, and a null one becomes
// empty.
void copyName(char* destination, const char* name) {
    int k = 0;
    if (name) {
        for (; k < kFieldNameLength && name[k] != '\0'; ++k) destination[k] = name[k];
    }
    destination[k] = '\0';
}

// Runs op on field i with the array locked; -202 when i is out of range.
template <typename Def, typename Op>
StatusCode withField(Def* def, int16_t i, Op op) {
    // The count and the handle are both checked, so a definition without a field table answers as
    // if the number were out of range.
    if (!inRange(i, def->fieldCount) || !def->fields) return passError(kFieldNumberOutOfRange);
    LockedArray<FieldDef> fields(def->fields);
    if (!fields) return passError(kCouldNotLockHandle);
    op(fields[i]);
    return kOk;
}

// The caller chooses the code for a bad key number, because setKeyDef and getKeyAttr answer a
// different one from the segment calls. Unlike withField, the status of op is passed on, so nested
// checks can fail through it.
template <typename Def, typename Op>
StatusCode withKey(Def* def, int16_t i, StatusCode outOfRange, Op op) {
    if (!inRange(i, def->keyCount) || !def->keys) return passError(outOfRange);
    LockedArray<KeyDef> keys(def->keys);
    if (!keys) return passError(kCouldNotLockHandle);
    return op(keys[i]);
}

template <typename Def, typename Op>
StatusCode withSegment(Def* def, int16_t i, int16_t j, Op op) {
    // The segment handle lives inside the key entry, so the segment work runs within withKey,
    // while the key table is still locked.
    return withKey(def, i, kInvalidKeyNumber, [&](KeyDef& key) -> StatusCode {
        if (!inRange(j, key.segmentCount) || !key.segments)
            return passError(kInvalidSegmentNumber);
        LockedArray<SegmentDef> rows(key.segments);
        if (!rows) return passError(kCouldNotLockHandle);
        op(rows[j]);
        return kOk;
    });
}

}  // namespace

// Overwrites the handles without freeing them: use it on a new definition, and freeDataDef on one
// that holds tables.
void initDataDef(DataDef* def) { *def = DataDef{}; }

StatusCode allocFieldDefs(DataDef* def, int16_t n) {
    if (n < 0) return passError(kFieldNumberOutOfRange);
    FieldDef fresh;
    // Fields that are never given a value keep this first byte; setFieldDef leaves it alone when
    // its value is null.
    fresh.value.bytes[0] = 255;
    FieldDef end;
    end.type = kTypeEnd;
    StatusCode status = allocArray(&def->fields, n, fresh, end);
    // The count changes only with the table, so a failed allocation does not claim entries that do
    // not exist.
    if (status == kOk) def->fieldCount = n;
    return status;
}

StatusCode allocKeyDefs(DataDef* def, int16_t n) {
    if (n < 0) return passError(kInvalidKeyNumber);
    KeyDef end;
    // Loops over the keys stop at this number as well as at the count.
    end.indexNumber = kEndIndexNumber;
    StatusCode status = allocArray(&def->keys, n, KeyDef{}, end);
    if (status == kOk) def->keyCount = n;
    return status;
}

StatusCode allocSegmentDefs(DataDef* def, int16_t i, int16_t n) {
    if (n < 0) return passError(kInvalidSegmentNumber);
    // Key i must already exist, since the new handle and count are stored in its entry.
    return withKey(def, i, kInvalidKeyNumber, [&](KeyDef& key) -> StatusCode {
        SegmentDef end;
        end.fieldNumber = kEndFieldNumber;
        // The end row is marked twice: the field number stops refreshSegmentRows, and the type
        // ends the rows for a reader that goes by type.
        end.keyType = kTypeEnd;
        StatusCode status = allocArray(&key.segments, n, SegmentDef{}, end);
        if (status == kOk) key.segmentCount = n;
        return status;
    });
}

// Segment tables are freed before the key table, because the key entries hold their only handles
// here.
void freeDataDef(DataDef* def) {
    if (def->fields) freeGlobalHandle(def->fields);
    if (def->keys) {
        {
            // The inner braces end the life of this lock object before the key table is freed
            // below.
            LockedArray<KeyDef> keys(def->keys);
            for (int k = 0; keys && k < def->keyCount && keys[k].indexNumber != kEndIndexNumber;
                 ++k) {
                if (keys[k].segments) freeGlobalHandle(keys[k].segments);
                keys[k].segments = nullptr;
                keys[k].segmentCount = 0;
            }
        }
        freeGlobalHandle(def->keys);
    }
    // Clears the handles and counts, so a second call finds nothing to free.
    initDataDef(def);
}

StatusCode setFieldDef(DataDef* def, int16_t i, FieldType type, uint32_t capacity,
                       ReferenceKind kind, const ValueSlot* value, uint8_t allocate,
                       const char* name, uint32_t userWord) {
    return withField(def, i, [&](FieldDef& field) {
        field.type = type;
        // A definition starts with no data, so setFieldLength must come after this call and not
        // before it.
        field.dataLength = 0;
        field.capacity = capacity;
        field.referenceKind = kind;
        // A null value leaves the field's earlier value in place.
        if (value) field.value = *value;
        field.allocate = allocate;
        copyName(field.name, name);
        field.userWord = userWord;
    });
}

// The value points to bytes of the attribute's own size: 4 for a length, capacity or user word, 1
// for a type, reference kind or allocate flag. Copying bytes puts no alignment demand on the
// caller. An unknown selector changes nothing and still answers kOk.
StatusCode setFieldAttr(DataDef* def, int16_t i, FieldAttribute selector, const void* value) {
    return withField(def, i, [&](FieldDef& field) {
        switch (selector) {
            case kFieldAllocate: std::memcpy(&field.allocate, value, 1); break;
            case kFieldLength: std::memcpy(&field.dataLength, value, 4); break;
            case kFieldCapacity: std::memcpy(&field.capacity, value, 4); break;
            case kFieldName: {
                const char* text;
                // For a name, value points to a pointer to the text and not to the text itself.
                std::memcpy(&text, value, sizeof text);
                copyName(field.name, text);
                break;
            }
            case kFieldValue: std::memcpy(field.value.bytes, value, sizeof field.value); break;
            case kFieldUserWord: std::memcpy(&field.userWord, value, 4); break;
            case kFieldReference: std::memcpy(&field.referenceKind, value, 1); break;
            case kFieldType: std::memcpy(&field.type, value, 1); break;
            default: break;
        }
    });
}

// The mirror of setFieldAttr, with the same sizes; result must have room for the chosen attribute.
StatusCode getFieldAttr(const DataDef* def, int16_t i, FieldAttribute selector, void* result) {
    return withField(def, i, [&](const FieldDef& field) {
        switch (selector) {
            case kFieldAllocate: std::memcpy(result, &field.allocate, 1); break;
            case kFieldLength: std::memcpy(result, &field.dataLength, 4); break;
            case kFieldCapacity: std::memcpy(result, &field.capacity, 4); break;
            case kFieldName: {
                char* text;
                // Here result points to a pointer to the caller's buffer, which needs
                // kFieldNameLength + 1 bytes. The pointer is read and the name is copied to where
                // it points.
                std::memcpy(&text, result, sizeof text);
                copyName(text, field.name);
                break;
            }
            case kFieldValue: std::memcpy(result, field.value.bytes, sizeof field.value); break;
            case kFieldUserWord: std::memcpy(result, &field.userWord, 4); break;
            case kFieldReference: std::memcpy(result, &field.referenceKind, 1); break;
            case kFieldType: std::memcpy(result, &field.type, 1); break;
            default: break;
        }
    });
}

StatusCode setFieldLength(DataDef* def, int16_t i, uint32_t length) {
    return setFieldAttr(def, i, kFieldLength, &length);
}
StatusCode setFieldValue(DataDef* def, int16_t i, const ValueSlot& value) {
    return setFieldAttr(def, i, kFieldValue, value.bytes);
}
StatusCode getFieldType(const DataDef* def, int16_t i, FieldType* type) {
    return getFieldAttr(def, i, kFieldType, type);
}
StatusCode getFieldLength(const DataDef* def, int16_t i, uint32_t* length) {
    return getFieldAttr(def, i, kFieldLength, length);
}
StatusCode getFieldCapacity(const DataDef* def, int16_t i, uint32_t* capacity) {
    return getFieldAttr(def, i, kFieldCapacity, capacity);
}
StatusCode getFieldName(const DataDef* def, int16_t i, char* name) {
    // Passes the address of the pointer, as the name selector expects; passing name itself would
    // make the buffer's contents be read as a pointer.
    return getFieldAttr(def, i, kFieldName, &name);
}
StatusCode getFieldUserWord(const DataDef* def, int16_t i, uint32_t* word) {
    return getFieldAttr(def, i, kFieldUserWord, word);
}

StatusCode setKeyDef(DataDef* def, int16_t i, int16_t indexNumber, DuplicateType duplicates) {
    // Only the number and the duplicate type are set; the key's segment handle and count stay as
    // they are.
    return withKey(def, i, kFieldNumberOutOfRange, [&](KeyDef& key) {
        key.indexNumber = indexNumber;
        key.duplicateType = duplicates;
        return kOk;
    });
}

StatusCode getKeyAttr(const DataDef* def, int16_t i, KeyAttribute selector, void* result) {
    return withKey(def, i, kFieldNumberOutOfRange, [&](const KeyDef& key) {
        // Writes 2 bytes for the index number or 1 for the duplicate type; with another selector,
        // result is left unwritten and the answer is still kOk.
        if (selector == kKeyIndexNumber) std::memcpy(result, &key.indexNumber, 2);
        if (selector == kKeyDuplicates) std::memcpy(result, &key.duplicateType, 1);
        return kOk;
    });
}

StatusCode getKeyNumber(const DataDef* def, int16_t i, int16_t* indexNumber) {
    return getKeyAttr(def, i, kKeyIndexNumber, indexNumber);
}

StatusCode setSegmentDef(DataDef* def, int16_t i, int16_t j, int16_t fieldNumber, uint8_t order) {
    return withSegment(def, i, j, [&](SegmentDef& row) {
        row.fieldNumber = fieldNumber;
        row.order = order;
        // Resets the key length, so a length set through setSegmentAttr must come after this call.
        // The type and value copied from the field stay stale until the next refresh.
        row.keyLength = 0;
    });
}

// Setting the field number here does not bring over that field's type or value; only a refresh
// does.
StatusCode setSegmentAttr(DataDef* def, int16_t i, int16_t j, SegmentAttribute selector,
                          const void* value) {
    return withSegment(def, i, j, [&](SegmentDef& row) {
        switch (selector) {
            case kSegmentKeyLength: std::memcpy(&row.keyLength, value, 2); break;
            case kSegmentFieldNumber: std::memcpy(&row.fieldNumber, value, 2); break;
            case kSegmentOrder: std::memcpy(&row.order, value, 1); break;
            case kSegmentKeyType: std::memcpy(&row.keyType, value, 1); break;
            default: break;
        }
    });
}

StatusCode getSegmentAttr(const DataDef* def, int16_t i, int16_t j, SegmentAttribute selector,
                          void* result) {
    return withSegment(def, i, j, [&](const SegmentDef& row) {
        switch (selector) {
            case kSegmentKeyLength: std::memcpy(result, &row.keyLength, 2); break;
            case kSegmentFieldNumber: std::memcpy(result, &row.fieldNumber, 2); break;
            case kSegmentOrder: std::memcpy(result, &row.order, 1); break;
            case kSegmentKeyType: std::memcpy(result, &row.keyType, 1); break;
            default: break;
        }
    });
}

StatusCode getSegmentField(const DataDef* def, int16_t i, int16_t j, int16_t* fieldNumber) {
    return getSegmentAttr(def, i, j, kSegmentFieldNumber, fieldNumber);
}

// Field numbers are positions in the field array: a row with field number 2 copies from fields[2].
// A bad number stops the work with the earlier rows already refreshed.
StatusCode refreshSegmentRows(KeyDef* key, SegmentDef* rows, const FieldDef* fields,
                              int16_t fieldCount) {
    int s = 0;
    for (; s < key->segmentCount && rows[s].fieldNumber != kEndFieldNumber; ++s) {
        SegmentDef& row = rows[s];
        // A number beyond the fields would copy from outside the field array.
        if (row.fieldNumber < 0 || row.fieldNumber >= fieldCount) return passError(kInvalidKeyType);
        const FieldDef& field = fields[row.fieldNumber];
        row.keyType = field.type;
        row.referenceKind = field.referenceKind;
        row.value = field.value;
    }
    // s is now the count or the place of an earlier end row, so rows needs one entry more than
    // segmentCount.
    rows[s].keyType = kTypeEnd;
    return kOk;
}

StatusCode refreshIndexSegments(KeyDef* key, const FieldDef* fields, int16_t fieldCount) {
    LockedArray<SegmentDef> rows(key->segments);
    // A key without a segment table has nothing to refresh and is fine; a table that exists but
    // cannot be locked is an error.
    if (!rows) return key->segments ? passError(kCouldNotLockHandle) : kOk;
    return refreshSegmentRows(key, rows.get(), fields, fieldCount);
}

StatusCode refreshSegmentDefs(DataDef* def) {
    if (!def->keys) return kOk;
    LockedArray<FieldDef> fields(def->fields);
    LockedArray<KeyDef> keys(def->keys);
    // Having no field table is allowed, but failing to lock one that exists is not.
    if (!keys || (def->fields && !fields)) return passError(kCouldNotLockHandle);
    // Without fields the count is 0, so the first segment row that names a field is refused with
    // kInvalidKeyType and the null array is never read.
    const int16_t fieldCount = fields ? def->fieldCount : 0;
    for (int k = 0; k < def->keyCount && keys[k].indexNumber != kEndIndexNumber; ++k) {
        StatusCode status = refreshIndexSegments(&keys[k], fields.get(), fieldCount);
        // The first failing key ends the pass; keys before it stay refreshed and later ones keep
        // their old copies.
        if (status != kOk) return status;
    }
    return kOk;
}

}  // namespace tundril
