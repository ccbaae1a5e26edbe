// Guarded forms of the key operations: check, bracket, shared-mode lock work, inner form,
// out-parameters, and the close of the bracket on every path.
#include "guarded_key_operations.h"

#include "brackets.h"
#include "check_args.h"
#include "engine_context_layout.h"
#include "key_operations.h"
#include "record_bracket.h"
#include "record_lock.h"
#include "shared_mode.h"

namespace tundril {

namespace {

// Key operations answer a read bracket that cannot open as a locked file.
constexpr RecordBracket kKeyRead = RecordBracket::kReadAsLocked;

// The frame every guarded form shares. body runs inside the bracket and gives the answer;
// when the bracket then fails to close, undo gives back what body delivered and the close's
// failure is the answer.
template <typename Body, typename Undo>
StatusCode runGuarded(RecordFile* file, int16_t index, const SegmentDef* rows, int32_t dataLength,
                      DuplicateType duplicates, RecordBracket bracket, EngineContext* context,
                      Body body, Undo undo) {
    // The null test comes first because everything after it, starting with the argument check, is
    // handed the file.
    if (!file) return passError(kFileNotOpen);
    // Failures up to and including the opening of the bracket return at once: body has not run, so
    // there is nothing to close or undo.
    StatusCode status = checkArgs(file, index, rows, dataLength, duplicates);
    if (status != kOk) return status;
    status = openRecordBracket(file, bracket, context);
    if (status != kOk) return status;
    // body's answer is kept, not returned, so that the bracket is closed after a failure as well
    // as after a success. A return inside a body lambda leaves the lambda alone and still comes
    // through here.
    const StatusCode answer = body();
    const StatusCode closed = closeRecordBracket(file, bracket, context);
    // A clean close passes on body's answer, even when that is an error. A failed close replaces
    // the answer, whatever it was.
    if (closed == kOk) return answer;
    undo();
    return closed;
}

template <typename Body>
StatusCode runGuarded(RecordFile* file, int16_t index, const SegmentDef* rows, int32_t dataLength,
                      DuplicateType duplicates, RecordBracket bracket, EngineContext* context,
                      Body body) {
    // For forms that hand out no new block the undo step is empty, so values already stored in
    // their out-parameters stay there when the close fails.
    return runGuarded(file, index, rows, dataLength, duplicates, bracket, context, body, [] {});
}

// Before a key operation in mode 'S' the index's current record gives up its lock; whether it
// held one does not matter.
void releaseBeforeKeyOperation(RecordFile* file, int16_t index, EngineContext* context) {
    if (inSharedMode(file) && isOptionOn(file, kOptReleaseLockBeforeKeyOp)) {
        releaseCurrentLock(file, index, context);
    }
}

bool reachedEntry(StatusCode status) {
    // Two codes besides kOk count as arrivals. A search that lands on another record or on a
    // greater key still has a record number to report.
    return status == kOk || status == kFoundOtherRecord || status == kPositionedOnGreater;
}

// The record file's account of the operation, for an operation that reached an entry.
void reportDelivery(const RecordFile* file, StatusCode status, int32_t* recordNumber,
                    int32_t* delivered, int32_t* dataLength) {
    // For any other status the out-parameters keep the values the caller preset, such as -1 for
    // the record number.
    if (!reachedEntry(status)) return;
    *recordNumber = file->lastRecordFound;
    // The two lengths are optional: deliverChecked passes null for both because its inner form
    // sets the length itself.
    if (delivered) *delivered = file->lastDataDelivered;
    if (dataLength) *dataLength = file->lastDataLength;
}

// The frame of the forms that deliver into a new block: the outputs are none, -1 and 0 until
// the inner form fills them, and a bracket that fails to close frees the block it delivered.
template <typename Inner>
StatusCode deliverChecked(RecordFile* file, int16_t index, const SegmentDef* rows, void** block,
                          int32_t* recordNumber, int32_t* length, void (*release)(void*),
                          EngineContext* context, Inner inner) {
    *block = nullptr;
    *recordNumber = -1;
    *length = 0;
    // The data length given to the argument check is 0, as there is no caller's buffer to measure;
    // the inner form produces the block.
    return runGuarded(
        file, index, rows, 0, kDuplicateKeys, kKeyRead, context,
        [&] {
            // The release names no record, just the index's current one, so it has to run before
            // the inner form can move the position.
            releaseBeforeKeyOperation(file, index, context);
            const StatusCode status = inner();
            reportDelivery(file, status, recordNumber, nullptr, nullptr);
            return status;
        },
        [&] {
            // body may have failed without producing a block, in which case the pointer is still
            // null and nothing is freed. After the release the pointer is cleared, so the caller
            // cannot free the block a second time.
            if (*block) release(*block);
            *block = nullptr;
            *length = 0;
        });
}

}  // namespace

// Steps to a neighbouring key and copies its data into the caller's buffer. The out-parameters are
// preset before any check, so even a null file leaves them at -1, 0 and 0.
StatusCode stepKeyChecked(RecordFile* file, int16_t index, void* buffer, int32_t capacity,
                          StepDirection direction, int32_t* recordNumber, int32_t* delivered,
                          int32_t* dataLength, EngineContext* context) {
    *recordNumber = -1;
    *delivered = 0;
    *dataLength = 0;
    // A step names no key, so the check gets null rows; the buffer's capacity goes in as the data
    // length to be checked.
    return runGuarded(file, index, nullptr, capacity, kDuplicateKeys, kKeyRead, context, [&] {
        releaseBeforeKeyOperation(file, index, context);
        const StatusCode status = stepKey(file, index, buffer, capacity, direction, context);
        // Runs inside the bracket, straight after the step, because it reads the lastRecordFound
        // and length fields that the file holds at that moment.
        reportDelivery(file, status, recordNumber, delivered, dataLength);
        return status;
    });
}

// The step with its data in a new block. When the bracket closes cleanly, the block belongs to the
// caller; otherwise deliverChecked releases it through freeGlobalPtr.
StatusCode stepKeyToPointerChecked(RecordFile* file, int16_t index, StepDirection direction,
                                   void** pointer, int32_t* recordNumber, int32_t* length,
                                   EngineContext* context) {
    return deliverChecked(
        file, index, nullptr, pointer, recordNumber, length, freeGlobalPtr, context,
        [&] { return stepKeyToPointer(file, index, pointer, length, direction, context); });
}

// Differs from the pointer form in the inner call and in the release function. The two must stay
// paired, since a block delivered as a handle is given back with freeGlobalHandle.
StatusCode stepKeyToHandleChecked(RecordFile* file, int16_t index, StepDirection direction,
                                  GlobalHandle* handle, int32_t* recordNumber, int32_t* length,
                                  EngineContext* context) {
    return deliverChecked(
        file, index, nullptr, handle, recordNumber, length, freeGlobalHandle, context,
        [&] { return stepKeyToHandle(file, index, handle, length, direction, context); });
}

// Searches for the key described by rows together with recordNumber. foundRecord can differ from
// the number asked for, as kFoundOtherRecord and kPositionedOnGreater also fill it in.
StatusCode lookupKey(RecordFile* file, int16_t index, const SegmentDef* rows, uint32_t recordNumber,
                     void* buffer, int32_t capacity, int32_t* foundRecord, int32_t* delivered,
                     int32_t* dataLength, EngineContext* context) {
    *foundRecord = -1;
    *delivered = 0;
    *dataLength = 0;
    return runGuarded(file, index, rows, capacity, kDuplicateKeys, kKeyRead, context, [&] {
        releaseBeforeKeyOperation(file, index, context);
        // The search is given a scratch buffer that belongs to the context, so two calls must not
        // use one context at the same time.
        const StatusCode status = searchKey(file, index, rows, recordNumber, buffer, capacity,
                                            context->entryScratch1, context);
        reportDelivery(file, status, foundRecord, delivered, dataLength);
        return status;
    });
}

// Takes rows through the argument check as lookupKey does, but has no capacity to check because
// the data arrives in a new block.
StatusCode searchKeyToPointerChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                                     uint32_t recordNumber, void** pointer, int32_t* foundRecord,
                                     int32_t* length, EngineContext* context) {
    return deliverChecked(
        file, index, rows, pointer, foundRecord, length, freeGlobalPtr, context, [&] {
            return searchKeyToPointer(file, index, rows, recordNumber, pointer, length, context);
        });
}

// The handle counterpart of the search; its block is released by freeGlobalHandle if the bracket
// fails to close.
StatusCode searchKeyToHandleChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                                    uint32_t recordNumber, GlobalHandle* handle,
                                    int32_t* foundRecord, int32_t* length, EngineContext* context) {
    return deliverChecked(
        file, index, rows, handle, foundRecord, length, freeGlobalHandle, context, [&] {
            return searchKeyToHandle(file, index, rows, recordNumber, handle, length, context);
        });
}

// Inserts under a write bracket and checks the arguments with kDuplicateKeys fixed, since this
// form takes no duplicate type from its caller.
StatusCode insertKeyDataChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                                uint32_t recordNumber, const void* data, int32_t dataLength,
                                EngineContext* context) {
    return runGuarded(file, index, rows, dataLength, kDuplicateKeys, RecordBracket::kWrite, context,
                      [&] {
                          releaseBeforeKeyOperation(file, index, context);
                          return insertKeyData(file, index, rows, recordNumber, data, dataLength,
                                               context->entryScratch1, context);
                      });
}

StatusCode insertKeyChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                            uint32_t recordNumber, const void* data, int32_t dataLength,
                            DuplicateType duplicates, EngineContext* context) {
    // The caller's duplicate type is used twice: the argument check sees it before the bracket
    // opens, and the insert then acts on it.
    return runGuarded(file, index, rows, dataLength, duplicates, RecordBracket::kWrite, context,
                      [&] {
                          releaseBeforeKeyOperation(file, index, context);
                          return insertKey(file, index, rows, recordNumber, data, dataLength,
                                           duplicates, context);
                      });
}

StatusCode deleteKeyChecked(RecordFile* file, int16_t index, const SegmentDef* rows,
                            uint32_t recordNumber, EngineContext* context) {
    return runGuarded(
        file, index, rows, 0, kDuplicateKeys, RecordBracket::kWriteAsLocked, context, [&] {
            if (inSharedMode(file)) {
                if (isOptionOn(file, kOptSharedRefuseLockedByOther)) {
                    LockState state = kNotLocked;
                    const StatusCode status =
                        getRecordLockState(file, index, rows, recordNumber, &state, context);
                    if (status != kOk) return status;
                    if (state == kLockedByOther) {
                        return passError(kRecordLockedByOther);
                    }
                }
                releaseCurrentLock(file, index, context);
            }
            return deleteKey(file, index, rows, recordNumber, context);
        });
}

StatusCode deleteCurrentKeyChecked(RecordFile* file, int16_t index, EngineContext* context) {
    return runGuarded(
        file, index, nullptr, 0, kDuplicateKeys, RecordBracket::kWriteAsLocked, context, [&] {
            if (inSharedMode(file)) {
                LockState state = kNotLocked;
                if (isOptionOn(file, kOptSharedRequireOwnLock)) {
                    const StatusCode status = getCurrentLockState(file, index, &state, context);
                    if (status != kOk) return status;
                    if (state != kLockedBySelf) {
                        return passError(kRecordShouldBeLocked);
                    }
                } else if (isOptionOn(file, kOptSharedRefuseLockedByOther)) {
                    const StatusCode status = getCurrentLockState(file, index, &state, context);
                    if (status != kOk || state == kLockedByOther) {
                        return passError(kRecordLockedByOther);
                    }
                }
                releaseCurrentLock(file, index, context);
            }
            return deleteCurrentKey(file, index, context);
        });
}

StatusCode unlockCurrentRecordChecked(RecordFile* file, int16_t index, EngineContext* context) {
    if (!file) return passError(kFileNotOpen);
    const StatusCode status = checkArgs(file, index, nullptr, 0, kDuplicateKeys);
    // Outside shared mode there are no locks to give up, so valid arguments yield kOk without
    // opening a write bracket. That is why the checks stand here as well as in runGuarded.
    if (status != kOk || !inSharedMode(file)) return status;
    // The result of the release is the answer here, whereas the key operations above ignore it.
    return runGuarded(file, index, nullptr, 0, kDuplicateKeys, RecordBracket::kWrite, context,
                      [&] { return releaseCurrentLock(file, index, context); });
}

}  // namespace tundril
