// Reading, adding, rewriting and deleting whole records.
#include "record_operations.h"

#include "check_args.h"
#include "definition_validation.h"
#include "engine_context_layout.h"
#include "key_maintenance.h"
#include "key_operations.h"
#include "locked_array.h"
#include "record_bracket.h"
#include "record_file_open.h"
#include "record_image.h"
#include "record_image_store.h"
#include "record_lock.h"
#include "shared_mode.h"

namespace tundril {

namespace {

StatusCode refreshAndValidate(RecordFile* file, DataDef* def, bool refresh,
                              EngineContext* context) {
    if (refresh && isOptionOn(file, kOptTestFieldDefs))
        return refreshAndValidateDataDef(file, def, context);
    if (refresh) {
        const StatusCode status = refreshSegmentDefs(def);
        if (status != kOk) return status;
    }
    if (isOptionOn(file, kOptTestFieldDefs)) return validateDataDef(file, def, context);
    return kOk;
}

// Mode 'S': a record locked before, and no longer current, gives its lock up first.
void releaseStaleLock(RecordFile* file, EngineContext* context) {
    if (inSharedMode(file) && isOptionOn(file, kOptSharedReleaseBeforeRead) &&
        file->lockedRecord != file->currentRecord)
        releaseRecordLock(file, context);
}

// Mode 'S': whether the current record may be changed by this process. A rewrite follows the
// options; a delete always refuses a record that another process holds.
enum class ChangeKind { kRewrite, kDelete };

StatusCode checkChangeLock(RecordFile* file, ChangeKind kind, EngineContext* context) {
    if (!inSharedMode(file)) return kOk;
    const bool rewrite = kind == ChangeKind::kRewrite;
    const bool requireOwn = rewrite && isOptionOn(file, kOptSharedRequireOwnLock);
    if (rewrite && !requireOwn && !isOptionOn(file, kOptSharedRefuseLockedByOther)) return kOk;
    LockState state = kNotLocked;
    const StatusCode status =
        getRecordLockState(file, dataIndex(file), nullptr,
                           static_cast<uint32_t>(file->currentRecord), &state, context);
    if (status != kOk) return status;
    if (requireOwn) return state == kLockedBySelf ? kOk : passError(kRecordShouldBeLocked);
    return state == kLockedByOther ? passError(kRecordLockedByOther) : kOk;
}

StatusCode packInto(ImageBuffer* image, RecordFile* file, const DataDef* def,
                    EngineContext* context) {
    // The fields locked once for both the size and the pack; without them nothing is packed.
    LockedArray<FieldDef> fields(def->fields);
    // When the fields cannot be locked the buffer is still opened, at header size; the pack is
    // then skipped, and its length of 0 leads to kBufferOverflow below.
    const uint32_t size = fields ? recordImageSizeFields(fields.get(), context) : kRecordHeaderSize;
    const StatusCode status = image->open(file, true, size, context);
    if (status != kOk) return status;
    const uint32_t length = fields ? packRecordFields(file->recordFlag, fields.get(),
                                                      image->bytes(), image->capacity(), context)
                                   : 0;
    if (length == 0) return passError(kBufferOverflow);
    image->setLength(static_cast<int32_t>(length));
    return kOk;
}

// Works in the order pack, number, keys, image. The keys go in before the image, so a
// kDuplicateKey answer comes while no image is stored yet, and the undo concerns only the keys
// inserted so far and the number.
StatusCode addInBracket(RecordFile* file, DataDef* def, EngineContext* context) {
    // The image is packed before a record number is taken: an image that cannot be made then
    // costs nothing.
    ImageBuffer image;
    StatusCode status = packInto(&image, file, def, context);
    if (status != kOk) return status;
    uint32_t recordNumber = 0;
    status = takeRecordNumber(file, &recordNumber, context);
    if (status != kOk) return status;
    LockedArray<KeyDef> keys(def->keys);
    // A definition without keys stores the image alone. Keys that exist but cannot be locked are
    // an error, and since a number is already taken, it runs through the undo below rather than
    // returning at once.
    if (def->keys && !keys) status = passError(kCouldNotLockHandle);
    int inserted = 0;
    if (status == kOk && keys)
        status = insertRecordKeys(file, keys.get(), recordNumber, context, &inserted);
    if (status == kOk)
        status = addRecordImage(file, recordNumber, image.bytes(), image.length(), context);
    if (status != kOk) {
        // inserted tells the undo how far insertRecordKeys came. The answers of both undo calls
        // are dropped, so the caller sees the failure that started it.
        if (keys) removeRecordKeys(file, keys.get(), inserted, recordNumber, context);
        giveBackRecordNumber(file, recordNumber, context);
    }
    return status;
}

// The old image is removed and the new one stored (in place where the data index allows);
// when that fails the old image and the old keys are put back, so that the record stays as it
// was.
StatusCode replaceImage(RecordFile* file, uint32_t recordNumber, const ImageBuffer& old,
                        const ImageBuffer& fresh, const DataDef* def, EngineContext* context) {
    LeafReplaceStage stage = LeafReplaceStage::kNotTried;
    StatusCode status =
        replaceRecordImage(file, recordNumber, fresh.bytes(), fresh.length(), &stage, context);
    if (stage == LeafReplaceStage::kNotTried) {
        status = removeRecordImage(file, recordNumber, context);
        if (status == kOk) {
            status = addRecordImage(file, recordNumber, fresh.bytes(), fresh.length(), context);
            if (status != kOk) stage = LeafReplaceStage::kInsertionFailed;
        }
    }
    if (stage == LeafReplaceStage::kInsertionFailed)
        addRecordImage(file, recordNumber, old.bytes(), old.length(), context);
    if (status != kOk)
        restoreRecordKeys(file, fresh.bytes(), fresh.length(), old.bytes(), old.length(), def,
                          recordNumber, context);
    return status;
}

StatusCode rewriteInBracket(RecordFile* file, DataDef* def, EngineContext* context) {
    StatusCode status = checkChangeLock(file, ChangeKind::kRewrite, context);
    if (status != kOk) return status;
    const auto recordNumber = static_cast<uint32_t>(file->currentRecord);
    // The old image stays in a block of its own while the new one is packed, so that nothing
    // has changed when the new one cannot be made, and the old one can be put back.
    ImageBuffer old;
    status = old.read(file, false, recordNumber, context);
    if (status != kOk) return status;
    ImageBuffer fresh;
    status = packInto(&fresh, file, def, context);
    if (status != kOk) return status;
    // Keys before image: a unique index may refuse a new key, and at this point the stored image
    // is still the old one.
    status = updateRecordKeys(file, old.bytes(), old.length(), def, recordNumber, context);
    if (status != kOk) return status;
    return replaceImage(file, recordNumber, old, fresh, def, context);
}

// Removes keys, then image, then number. The image is read first because the keys to delete belong
// to the stored values, and the definition's fields may hold others by now.
StatusCode deleteInBracket(RecordFile* file, DataDef* def, EngineContext* context) {
    if (file->currentRecord == kNoRecord) return passError(kNoCurrentRecord);
    StatusCode status = checkChangeLock(file, ChangeKind::kDelete, context);
    if (status != kOk) return status;
    status = refreshSegmentDefs(def);
    if (status != kOk) return status;
    const auto recordNumber = static_cast<uint32_t>(file->currentRecord);
    ImageBuffer image;
    status = image.read(file, true, recordNumber, context);
    if (status != kOk) return status;
    // From here on the lock is gone whatever follows; the returns above leave both the lock and
    // the current record in place.
    releaseRecordLock(file, context);
    status = deleteRecordKeys(file, image.bytes(), image.length(), def, recordNumber, context);
    if (status == kOk) {
        status = removeRecordImage(file, recordNumber, context);
        // Keys without their record would lead nowhere: they go back.
        if (status != kOk)
            reinsertRecordKeys(file, image.bytes(), image.length(), def, recordNumber, context);
    }
    // The number is given back last, and only when keys and image are gone; otherwise a later
    // record could receive a number that old entries still carry.
    if (status == kOk) status = giveBackRecordNumber(file, recordNumber, context);
    // Cleared after a failed removal as well, so the caller has to position again before another
    // try.
    file->currentRecord = kNoRecord;
    file->lockedRecord = kNoRecord;
    return status;
}

}  // namespace

StatusCode readCurrentRecord(RecordFile* file, DataDef* def, EngineContext* context) {
    StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    if (isOptionOn(file, kOptTestFieldDefs)) {
        status = validateFieldDefs(def, context);
        if (status != kOk) return status;
    }
    return inRecordBracket(file, RecordBracket::kRead, context, [&]() -> StatusCode {
        releaseStaleLock(file, context);
        if (file->currentRecord == kNoRecord) return passError(kNoCurrentRecord);
        ImageBuffer image;
        const StatusCode read =
            image.read(file, true, static_cast<uint32_t>(file->currentRecord), context);
        if (read != kOk) return read;
        uint8_t flag = 0;
        const StatusCode unpacked =
            unpackRecord(image.bytes(), def, image.length(), &flag, &file->options, context);
        if (image.length() >= kRecordHeaderSize) file->recordFlag = flag;
        return unpacked;
    });
}

StatusCode addRecord(RecordFile* file, DataDef* def, EngineContext* context) {
    StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    status = refreshAndValidate(file, def, isOptionOn(file, kOptRefreshSegmentDefs), context);
    if (status != kOk) return status;
    return inRecordBracket(file, RecordBracket::kWrite, context,
                           [&] { return addInBracket(file, def, context); });
}

StatusCode rewriteRecord(RecordFile* file, DataDef* def, EngineContext* context) {
    StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    status = refreshAndValidate(file, def, true, context);
    if (status != kOk) return status;
    // Checked after the definition, so when both are at fault the definition's error is the one
    // reported.
    if (file->currentRecord == kNoRecord) return passError(kNoCurrentRecord);
    return inRecordBracket(file, RecordBracket::kWriteAsLocked, context,
                           [&] { return rewriteInBracket(file, def, context); });
}

StatusCode deleteRecord(RecordFile* file, DataDef* def, EngineContext* context) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    return inRecordBracket(file, RecordBracket::kWrite, context,
                           [&] { return deleteInBracket(file, def, context); });
}

namespace {

// The checks and the bracket of a read of the current record's image; read fetches it by its
// number and answers as the key search did.
template <typename Read>
StatusCode readCurrentImage(RecordFile* file, EngineContext* context, Read read) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    return inRecordBracket(file, RecordBracket::kRead, context, [&]() -> StatusCode {
        releaseStaleLock(file, context);
        if (file->currentRecord == kNoRecord) return passError(kNoCurrentRecord);
        return read(static_cast<uint32_t>(file->currentRecord));
    });
}

}  // namespace

StatusCode readCurrentRecordImage(RecordFile* file, void** image, uint32_t* length,
                                  EngineContext* context) {
    *image = nullptr;
    *length = 0;
    return readCurrentImage(file, context, [&](uint32_t recordNumber) -> StatusCode {
        int32_t delivered = 0;
        const StatusCode found = searchKeyToPointer(file, dataIndex(file), nullptr, recordNumber,
                                                    image, &delivered, context);
        if (found == kOk) {
            *length = static_cast<uint32_t>(delivered);
            return kOk;
        }
        // The search may have filled *image although it did not answer kOk. Freeing it here gives
        // the caller a simple rule: there is a block to free only after kOk.
        if (*image) freeGlobalPtr(*image);
        *image = nullptr;
        // Positive answers say where the search stopped instead, such as 2 for a greater entry;
        // for a single record number they mean that it is not stored. Negative ones are errors and
        // pass unchanged.
        return found > 0 ? kNotFound : found;
    });
}

StatusCode readCurrentRecordImageToHeldHandle(RecordFile* file, GlobalHandle* block,
                                              uint32_t* length, EngineContext* context) {
    *length = 0;
    return readCurrentImage(file, context, [&](uint32_t recordNumber) -> StatusCode {
        int32_t delivered = 0;
        const StatusCode found =
            readRecordImageToHeldHandle(file, recordNumber, block, &delivered, context);
        // Unlike the pointer variant, nothing is freed on failure: the handle stays the caller's,
        // and *length stays 0.
        if (found == kOk) *length = static_cast<uint32_t>(delivered);
        return found;
    });
}

}  // namespace tundril
