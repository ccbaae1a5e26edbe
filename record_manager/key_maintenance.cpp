/*
 * Keeps a record's index keys in step with the record when it is inserted, deleted, updated or put
 * back. New keys come from the definition's segment rows in machine order, while old keys are
 * rebuilt from a stored image whose values are already in stored order. For an image, StoredRecord
 * checks it and finds its field addresses, BuiltImageKey turns one index's rows into pointers at
 * those values, and the key operation runs with entry swapping off. An update rewrites an index
 * only where old and new key differ. When an index fails, deletion and update undo the work on the
 * earlier indexes, and insertion reports how many keys went in.
 */
#include "key_maintenance.h"

#include <cstring>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "key_codec.h"
#include "key_operations.h"
#include "locked_array.h"
#include "referenced_value.h"

namespace tundril {

namespace {

// Keys built from image rows are already in stored order: the entry builder must not turn them
// again. Set back as soon as the one key operation is done.
class StoredOrderKeys {
public:
    // The setting lives in the shared context and reaches buildPackedKey through buildEntry, so it
    // covers whatever entry is built while this object lives.
    explicit StoredOrderKeys(EngineContext* context) : context_(context) {
        context_->swapEntryKeys = 0;
    }
    // The end writes 1 rather than an earlier value, so two of these must not nest: the inner
    // one's end would turn swapping on while the outer one still needs it off.
    ~StoredOrderKeys() { context_->swapEntryKeys = 1; }
    StoredOrderKeys(const StoredOrderKeys&) = delete;
    StoredOrderKeys& operator=(const StoredOrderKeys&) = delete;

private:
    EngineContext* context_;
};

// A stored image checked against its definition, with the address of every field's value.
// Holds the field and key arrays locked and the address table for its own life.
class StoredRecord {
public:
    // The steps depend on each other: the image is checked before its header and values are read,
    // and the fields are counted before the table is sized. A failed step leaves its code in
    // status_, which callers test before they use anything else. The table refers to values inside
    // the image, so the image must stay in place as long as this object.
    StoredRecord(RecordFile* file, const uint8_t* image, int32_t length, const DataDef* def,
                 EngineContext* context)
        : fields_(def->fields), keys_(def->keys), context_(context) {
        // A definition without an index array has no keys to keep.
        if (!fields_ || (def->keys && !keys_)) {
            status_ = passError(kCouldNotLockHandle);
            return;
        }
        status_ = checkRecordImageFields(image, length, fields_.get(), &file->options);
        // The count runs up to the kTypeEnd row, so a definition's field array must be closed by
        // one.
        if (status_ != kOk) return;
        while (fields_[fieldCount_].type != kTypeEnd) ++fieldCount_;
        // One slot more than there are fields, so a definition without fields still asks for a
        // block that is not empty.
        const size_t bytes = sizeof(FieldAddress) * (static_cast<size_t>(fieldCount_) + 1);
        table_ = reinterpret_cast<FieldAddress*>(
            lendContextBlock(&context->fieldTableBlock, &context->fieldTableBytes,
                             &context->fieldTableSize, &context->fieldTableBusy, bytes));
        // Remembers where the table came from, because a lent block is given back and an allocated
        // one is freed. The context has one such block, so a second StoredRecord alive at the same
        // time allocates its own table.
        lent_ = table_ != nullptr;
        if (!table_) table_ = static_cast<FieldAddress*>(allocGlobalPtr(bytes));
        if (!table_) {
            status_ = passError(kMemoryAllocationError);
            return;
        }
        RecordHeader header;
        readRecordHeader(image, image + length, &header);
        status_ = fieldValueOffsets(image + kRecordHeaderSize, image + length, header.fieldCount,
                                    fields_.get(), table_, context);
    }
    ~StoredRecord() {
        if (lent_) {
            giveBackContextBlock(&context_->fieldTableBusy);
        } else if (table_) {
            freeGlobalPtr(table_);
        }
    }
    StoredRecord(const StoredRecord&) = delete;
    StoredRecord& operator=(const StoredRecord&) = delete;

    StatusCode status() const { return status_; }
    const KeyDef& key(int j) const { return keys_[j]; }
    // A definition without keys is at its end for index 0 already, so the loops over the indexes
    // do nothing.
    bool isEnd(int j) const { return !keys_ || keys_[j].indexNumber == kEndIndexNumber; }
    StatusCode build(int j, ImageKey* out) const {
        return buildImageKey(keys_[j], out, table_, fields_.get(), fieldCount_);
    }
    // The same rows into the context's lent block when it is free: nullptr when it is not, or
    // when the rows cannot be made (*status says which).
    SegmentDef* buildLent(int j, ImageKey* out, StatusCode* status) const {
        *status = kOk;
        // The rows come back even when filling them failed, with the error in *status. The block
        // is marked busy by then, and the caller needs the pointer to know that it must be given
        // back.
        const KeyDef& key = keys_[j];
        const size_t bytes = sizeof(SegmentDef) * (static_cast<size_t>(imageKeyRowCount(key)));
        auto* rows = reinterpret_cast<SegmentDef*>(
            lendContextBlock(&context_->imageKeyBlock, &context_->imageKeyBytes,
                             &context_->imageKeySize, &context_->imageKeyBusy, bytes));
        if (!rows) return nullptr;
        *status = fillImageKeyRows(key, rows, table_, fields_.get(), fieldCount_);
        out->indexNumber = key.indexNumber;
        out->duplicateType = key.duplicateType;
        return rows;
    }
    void giveBackLent() const { giveBackContextBlock(&context_->imageKeyBusy); }

private:
    LockedArray<FieldDef> fields_;
    LockedArray<KeyDef> keys_;
    EngineContext* context_;
    // These defaults let the destructor run after an early return from the constructor: nothing
    // lent and no table means nothing to release.
    bool lent_ = false;
    FieldAddress* table_ = nullptr;
    int32_t fieldCount_ = 0;
    StatusCode status_ = kOk;
};

// An ImageKey built for one index, with its rows locked, freed when it ends.
class BuiltImageKey {
public:
    // Tries the context's block first and allocates only when that gives no rows. Two keys alive
    // together therefore work: the first takes the block and the second gets a handle of its own.
    // The record must outlive the key, which keeps a reference to it.
    BuiltImageKey(const StoredRecord& record, int j) : record_(record) {
        rows_ = record.buildLent(j, &key_, &status_);
        if (rows_) {
            // Set even if status_ holds an error from filling the rows, so that the destructor
            // frees the block for the next key.
            lent_ = true;
            return;
        }
        status_ = record.build(j, &key_);
        if (status_ != kOk) return;
        rows_ = static_cast<SegmentDef*>(lockGlobalHandle(key_.rows));
        if (!rows_) status_ = passError(kMemoryAllocationError);
    }
    ~BuiltImageKey() {
        if (lent_) {
            record_.giveBackLent();
            return;
        }
        // The handle is unlocked before it is freed. If locking failed, rows_ is null and only the
        // freeing remains.
        if (rows_) unlockGlobalHandle(key_.rows);
        freeImageKey(&key_);
    }
    BuiltImageKey(const BuiltImageKey&) = delete;
    BuiltImageKey& operator=(const BuiltImageKey&) = delete;

    StatusCode status() const { return status_; }
    const SegmentDef* rows() const { return rows_; }
    const ImageKey& key() const { return key_; }

private:
    const StoredRecord& record_;
    ImageKey key_;
    SegmentDef* rows_ = nullptr;
    bool lent_ = false;
    StatusCode status_ = kOk;
};

StatusCode deleteImageKey(RecordFile* file, const BuiltImageKey& key, uint32_t recordNumber,
                          EngineContext* context) {
    StoredOrderKeys stored(context);
    return deleteKey(file, key.key().indexNumber, key.rows(), recordNumber, context);
}

StatusCode insertImageKey(RecordFile* file, const BuiltImageKey& key, uint32_t recordNumber,
                          EngineContext* context) {
    StoredOrderKeys stored(context);
    // The entry carries no data, only the key and the record number. The duplicate rule is the one
    // copied from the index's definition.
    return insertKey(file, key.key().indexNumber, key.rows(), recordNumber, nullptr, 0,
                     key.key().duplicateType, context);
}

// Whether the index holds exactly this key for the record.
bool holdsImageKey(RecordFile* file, const BuiltImageKey& key, uint32_t recordNumber,
                   EngineContext* context) {
    StoredOrderKeys stored(context);
    // A search that fails for another reason also counts as not held, so callers then try the
    // insertion and meet the error there.
    return searchKey(file, key.key().indexNumber, key.rows(), recordNumber, nullptr, 0,
                     context->entryScratch1, context) == kOk;
}

// Puts the old key of every index up to and including the failed one back. An index whose
// new key is absent has nothing to delete; the old key goes in only where it is missing.
void rollBackKeyUpdate(RecordFile* file, const StoredRecord& record, uint32_t recordNumber,
                       int failed, EngineContext* context) {
    // With failed = 2, indexes 0, 1 and 2 are treated. The failed one is included because its old
    // key may already be gone when the new one was refused. In an index the update had skipped,
    // the deletion takes out the unchanged key and the insertion below puts it back.
    for (int i = 0; i <= failed; ++i) {
        BuiltImageKey old(record, i);
        if (old.status() != kOk) return;
        const KeyDef& key = record.key(i);
        LockedArray<SegmentDef> rows(key.segments);
        if (!rows) return;
        // These rows hold the new values in machine order, so this deletion runs with swapping on,
        // unlike the image key operations below.
        const StatusCode removed =
            deleteKey(file, key.indexNumber, rows.get(), recordNumber, context);
        // Only a negative answer stops the rollback; a positive one lets it go on to the old key.
        if (removed < 0) return;
        if (holdsImageKey(file, old, recordNumber, context)) continue;
        if (insertImageKey(file, old, recordNumber, context) != kOk) return;
    }
}

int16_t ordered(int comparison, uint8_t order) {
    if (comparison == 0) return kKeysEqual;
    const bool after = comparison > 0;
    // A descending segment turns the result round: a comparison of 5 gives kSortsAfter in
    // ascending order and kSortsBefore in descending order, and -5 the reverse.
    return (after != (order == kDescending)) ? kSortsAfter : kSortsBefore;
}

template <typename T>
int threeWay(T a, T b) {
    // A NaN is neither below nor above anything, so it comes out as 0, equal. sameBytes settles
    // that case for updates.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The image value against the definition value of one key type: negative, 0 or positive; a
// comparison that cannot be made counts as below. Byte strings compare over their key length.
int compareValues(FieldType type, const uint8_t* image, const uint8_t* def, int16_t keyLength,
                  const EngineContext* context) {
    constexpr int kStored = 1;  // image numbers are big-endian
    constexpr int kMachine = 0;
    switch (type) {
        case kTypeByte:
            return threeWay(image[0], def[0]);
        case kTypeShort:
            return threeWay(getShort(image, kStored), getShort(def, kMachine));
        case kTypeUShort:
            return threeWay(getUShort(image, kStored), getUShort(def, kMachine));
        case kTypeLong:
            return threeWay(getLong(image, kStored), getLong(def, kMachine));
        case kTypeULong:
            return threeWay(getULong(image, kStored), getULong(def, kMachine));
        case kTypeFloat:
            return threeWay(getFloat(image, kStored), getFloat(def, kMachine));
        case kTypeDouble:
            return threeWay(getDouble(image, kStored), getDouble(def, kMachine));
        case kTypeRaw8:
            // Both sides are read in machine order, since this type is not turned round in the
            // image.
            return threeWay(getDouble(image, kMachine), getDouble(def, kMachine));
        case kTypeText:
        case kTypeTextNoCase: {
            const char* a = reinterpret_cast<const char*>(image);
            const char* b = reinterpret_cast<const char*>(def);
            const int c = type == kTypeText ? compareText(a, b) : compareTextNoCase(a, b);
            // The answer -2 is folded into -1, below, like the other comparisons that cannot be
            // made.
            return c == -2 ? -1 : c;
        }
        case kTypeCountedText:
            return compareCounted(image, def);
        case kTypeShortBytes:
        case kTypeMedia:
            // A key length of 0 or less leaves no bytes to compare, so the values count as equal.
            return keyLength > 0 ? compareBytes(image, def, static_cast<size_t>(keyLength)) : 0;
        case kTypeDate: {
            DateValue a;
            getDate(&a, image);
            const DateValue b{def[0], def[1], getShort(def + 2, kMachine)};
            // The year decides first, then the month, then the day: 31 December 1999 against 1
            // January 2000 gives -1 from the year alone.
            if (a.year != b.year) return threeWay(a.year, b.year);
            if (a.month != b.month) return threeWay(a.month, b.month);
            return threeWay(a.day, b.day);
        }
        case kTypeUser:
            if (!context || !context->userKeyType.installed) return -1;
            return threeWay(context->userKeyType.compareValues(image, def), 0);
        default:
            return -1;
    }
}

// Whether the texts and floating-point numbers of the two keys hold the same bytes. The
// comparison calls values equal that are not: texts differing in what the locale ignores (a soft
// hyphen, the case of a letter beyond a to z), and a NaN against anything. The index must still
// take the new value, since finds reach it and criteria are tested on the key.
bool sameBytes(const SegmentDef* imageRows, const SegmentDef* definitionRows) {
    // Called only after compareKeySegments found the keys equal, so row k has the same type on
    // both sides and the definition's rows do not end earlier. Integers, dates and byte strings
    // are passed over because an equal comparison already means equal values; a user type rests on
    // its own comparison.
    for (int k = 0; imageRows[k].keyType != kTypeEnd; ++k) {
        const FieldType type = imageRows[k].keyType;
        const bool text = type == kTypeText || type == kTypeTextNoCase;
        const bool real = type == kTypeFloat || type == kTypeDouble || type == kTypeRaw8;
        if (!text && !real && type != kTypeCountedText) continue;
        ReferencedBytes a(imageRows[k].referenceKind, imageRows[k].value);
        ReferencedBytes b(definitionRows[k].referenceKind, definitionRows[k].value);
        // A value that cannot be reached counts as different, so the key is rewritten rather than
        // left as it is.
        if (!a.bytes() || !b.bytes()) return false;
        bool same;
        if (text) {
            same = std::strcmp(reinterpret_cast<const char*>(a.bytes()),
                               reinterpret_cast<const char*>(b.bytes())) == 0;
        } else if (type == kTypeCountedText) {
            // The first byte is the length. It is compared first, so memcmp runs over a length
            // that both values share.
            same = a.bytes()[0] == b.bytes()[0] &&
                   std::memcmp(a.bytes() + 1, b.bytes() + 1, a.bytes()[0]) == 0;
        } else if (type == kTypeFloat) {
            // Both numbers are brought to machine order before their bytes are compared. This also
            // tells 0.0 from -0.0, which compare as equal but differ in the sign bit.
            const float x = getFloat(a.bytes(), 1);  // image numbers are big-endian
            const float y = getFloat(b.bytes(), 0);
            same = std::memcmp(&x, &y, sizeof x) == 0;
        } else if (type == kTypeDouble) {
            const double x = getDouble(a.bytes(), 1);
            const double y = getDouble(b.bytes(), 0);
            same = std::memcmp(&x, &y, sizeof x) == 0;
        } else {
            same = std::memcmp(a.bytes(), b.bytes(), 8) == 0;
        }
        if (!same) return false;
    }
    return true;
}

}  // namespace

int imageKeyRowCount(const KeyDef& key) {
    // One row is added for the end row at which walks over the rows stop: 3 segments need 4 rows,
    // and a count of 0 or below needs 1.
    return (key.segmentCount > 0 ? key.segmentCount : 0) + 1;
}

// Works on a copy, so the definition's own rows keep their values. The caller provides room for
// imageKeyRowCount(key) rows.
StatusCode fillImageKeyRows(const KeyDef& key, SegmentDef* rows, const FieldAddress* table,
                            const FieldDef* fields, int32_t fieldCount) {
    LockedArray<SegmentDef> source(key.segments);
    if (!source) return passError(kMemoryAllocationError);
    const int count = imageKeyRowCount(key) - 1;
    copySegmentRows(rows, source.get(), count);
    for (int k = 0; k < count && rows[k].keyType != kTypeEnd; ++k) {
        SegmentDef& row = rows[k];
        // The field number indexes both table and fields, so it is checked first: with 4 fields, 0
        // to 3 pass and 4 is refused with kInvalidKeyType.
        if (row.fieldNumber < 0 || row.fieldNumber >= fieldCount) return passError(kInvalidKeyType);
        const auto* value = static_cast<const uint8_t*>(slotAddress(table[row.fieldNumber]));
        // Byte strings are reached at their bytes, as in memory, behind their length.
        const FieldType type = fields[row.fieldNumber].type;
        if (type == kTypeShortBytes) value += 1;
        if (type == kTypeMedia) value += 4;
        // The copied row referred to the definition's value; now it points straight into the
        // image. The rows are therefore usable only while the image stays where it is.
        setSlotAddress(&row.value, value);
        row.referenceKind = kRefPointer;
    }
    return kOk;
}

// On success the caller owns the handle in out->rows and releases it with freeImageKey. On failure
// the handle is freed here and *out stays empty.
StatusCode buildImageKey(const KeyDef& key, ImageKey* out, const FieldAddress* table,
                         const FieldDef* fields, int32_t fieldCount) {
    *out = ImageKey{};
    GlobalHandle handle =
        allocGlobalHandle(sizeof(SegmentDef) * static_cast<size_t>(imageKeyRowCount(key)));
    if (!handle) return passError(kMemoryAllocationError);
    StatusCode status = kOk;
    {
        // The inner block ends the lock before the handle is freed or handed over.
        LockedArray<SegmentDef> rows(handle);
        status = rows ? fillImageKeyRows(key, rows.get(), table, fields, fieldCount)
                      : passError(kMemoryAllocationError);
    }
    if (status != kOk) {
        freeGlobalHandle(handle);
        return status;
    }
    out->indexNumber = key.indexNumber;
    out->duplicateType = key.duplicateType;
    out->rows = handle;
    return kOk;
}

void freeImageKey(ImageKey* key) {
    if (key->rows) freeGlobalHandle(key->rows);
    // Cleared so that a second call on the same key does nothing.
    key->rows = nullptr;
}

// Compares segment by segment and stops at the first difference. *position counts the equal
// segments before it: if the second of three differs it is 1, and for equal keys it is the number
// of segments.
int16_t compareKeySegments(const SegmentDef* imageRows, const SegmentDef* definitionRows,
                           uint16_t* position, const EngineContext* context) {
    *position = 0;
    // A key without segments is never reported as equal, so an update treats it as changed.
    if (imageRows[0].keyType == kTypeEnd) return kSortsBefore;
    for (int k = 0; imageRows[k].keyType != kTypeEnd; ++k) {
        const SegmentDef& a = imageRows[k];
        const SegmentDef& b = definitionRows[k];
        // This also catches a definition key that is shorter than the image key, because its end
        // row's type differs from the segment's type.
        if (a.keyType != b.keyType) return compareSegmentTypes(a.keyType, b.keyType);
        if (a.order != b.order) return a.order == kDescending ? kSortsAfter : kSortsBefore;
        // Different key lengths decide without a look at the bytes, the shorter sorting first
        // whatever the segment's order. Past this test one length holds for both values, so the
        // image row's length can serve for the comparison.
        const bool byteString = a.keyType == kTypeShortBytes || a.keyType == kTypeMedia;
        if (byteString && a.keyLength != b.keyLength)
            return b.keyLength > a.keyLength ? kSortsBefore : kSortsAfter;
        ReferencedBytes imageValue(a.referenceKind, a.value);
        ReferencedBytes defValue(b.referenceKind, b.value);
        if (!imageValue.bytes() || !defValue.bytes()) return kSortsBefore;
        const int c =
            compareValues(a.keyType, imageValue.bytes(), defValue.bytes(), a.keyLength, context);
        const int16_t result = ordered(c, a.order);
        if (result != kKeysEqual) return result;
        ++*position;
    }
    return kKeysEqual;
}

// The key array must not be null and must close with kEndIndexNumber. The first failure stops the
// loop and leaves the earlier keys in place.
StatusCode insertRecordKeys(RecordFile* file, const KeyDef* keys, uint32_t recordNumber,
                            EngineContext* context, int* inserted) {
    int j = 0;
    StatusCode status = kOk;
    for (; keys[j].indexNumber != kEndIndexNumber; ++j) {
        LockedArray<SegmentDef> rows(keys[j].segments);
        status = rows ? insertKey(file, keys[j].indexNumber, rows.get(), recordNumber, nullptr, 0,
                                  keys[j].duplicateType, context)
                      : passError(kCouldNotLockHandle);
        if (status != kOk) break;
    }
    // Here j is the number of keys that went in: if the third index fails it is 2, the count with
    // which removeRecordKeys takes out indexes 0 and 1.
    if (inserted) *inserted = j;
    return status;
}

void removeRecordKeys(RecordFile* file, const KeyDef* keys, int count, uint32_t recordNumber,
                      EngineContext* context) {
    for (int j = 0; j < count; ++j) {
        LockedArray<SegmentDef> rows(keys[j].segments);
        // The deletion's answer is dropped and a row array that cannot be locked is skipped, so
        // one failure does not keep the remaining keys in their indexes.
        if (rows) deleteKey(file, keys[j].indexNumber, rows.get(), recordNumber, context);
    }
}

// Swaps the new image's keys for the old image's in each index. Both sides come from images, so
// the values in the definition's rows play no part. Nothing is reported: the first failure ends
// the work with the later indexes untouched.
void restoreRecordKeys(RecordFile* file, const uint8_t* newImage, int32_t newImageLength,
                       const uint8_t* oldImage, int32_t oldImageLength, const DataDef* def,
                       uint32_t recordNumber, EngineContext* context) {
    StoredRecord fresh(file, newImage, newImageLength, def, context);
    StoredRecord old(file, oldImage, oldImageLength, def, context);
    if (fresh.status() != kOk || old.status() != kOk) return;
    for (int j = 0; !old.isEnd(j); ++j) {
        BuiltImageKey freshKey(fresh, j);
        BuiltImageKey oldKey(old, j);
        // Both keys must be ready before the index is changed; otherwise the new key could be
        // deleted with no old key to put in its place.
        if (freshKey.status() != kOk || oldKey.status() != kOk) return;
        // A positive answer goes on, so an index that never received the new key still gets its
        // old one back. If both keys are the same, this removes it and the insertion below
        // restores it.
        if (deleteImageKey(file, freshKey, recordNumber, context) < 0) return;
        if (holdsImageKey(file, oldKey, recordNumber, context)) continue;
        if (insertImageKey(file, oldKey, recordNumber, context) != kOk) return;
    }
}

// Adds only keys that are missing, so it can be repeated over indexes that are already complete. A
// refused insertion does not stop the loop, but a key that cannot be built does.
void reinsertRecordKeys(RecordFile* file, const uint8_t* image, int32_t imageLength,
                        const DataDef* def, uint32_t recordNumber, EngineContext* context) {
    StoredRecord record(file, image, imageLength, def, context);
    if (record.status() != kOk) return;
    for (int j = 0; !record.isEnd(j); ++j) {
        BuiltImageKey key(record, j);
        if (key.status() != kOk) return;
        if (!holdsImageKey(file, key, recordNumber, context))
            insertImageKey(file, key, recordNumber, context);
    }
}

StatusCode deleteRecordKeys(RecordFile* file, const uint8_t* image, int32_t imageLength,
                            const DataDef* def, uint32_t recordNumber, EngineContext* context) {
    StoredRecord record(file, image, imageLength, def, context);
    if (record.status() != kOk) return record.status();
    int j = 0;
    StatusCode failure = kOk;
    for (; !record.isEnd(j); ++j) {
        BuiltImageKey key(record, j);
        failure = key.status();
        if (failure == kOk) failure = deleteImageKey(file, key, recordNumber, context);
        // Any answer but kOk counts as failure here, a positive one included, unlike in
        // restoreRecordKeys.
        if (failure != kOk) break;
    }
    if (failure == kOk) return kOk;
    // Index j failed, so only the keys before it were deleted: with j = 2, those of indexes 0 and
    // 1 go back in. Their results are not looked at, and the caller gets the first error.
    for (int i = 0; i < j; ++i) {
        BuiltImageKey key(record, i);
        if (key.status() == kOk) insertImageKey(file, key, recordNumber, context);
    }
    return failure;
}

// The image supplies the old values and the definition's rows the new ones, so the rows must
// already hold the new record when this is called.
StatusCode updateRecordKeys(RecordFile* file, const uint8_t* oldImage, int32_t oldImageLength,
                            const DataDef* def, uint32_t recordNumber, EngineContext* context) {
    StoredRecord record(file, oldImage, oldImageLength, def, context);
    if (record.status() != kOk) return record.status();
    for (int j = 0; !record.isEnd(j); ++j) {
        StatusCode status;
        {
            BuiltImageKey old(record, j);
            status = old.status();
            if (status == kOk) {
                const KeyDef& key = record.key(j);
                LockedArray<SegmentDef> rows(key.segments);
                uint16_t position = 0;
                // The order of the tests matters: sameBytes pairs the rows by position and may run
                // only once the comparison has found the keys equal.
                if (!rows) {
                    status = passError(kCouldNotLockHandle);
                } else if (compareKeySegments(old.rows(), rows.get(), &position, context) !=
                               kKeysEqual ||
                           !sameBytes(old.rows(), rows.get())) {
                    status = deleteImageKey(file, old, recordNumber, context);
                    // The new key goes in only after the old one was really removed, so the index
                    // does not end up with both for this record.
                    if (status == kOk)
                        status = insertKey(file, key.indexNumber, rows.get(), recordNumber, nullptr,
                                           0, key.duplicateType, context);
                }
            }
        }
        if (status != kOk) {
            // The old key's object has ended with the block above, so the rollback can borrow the
            // context's row block again. The update's own error is returned, whatever the rollback
            // achieves.
            rollBackKeyUpdate(file, record, recordNumber, j, context);
            return status;
        }
    }
    return kOk;
}

}  // namespace tundril
