// Making records current: steps along an index, finds by key in every mode, logical
// positions, and the current record's number and flag.
#include "btree.h"
#include "check_args.h"
#include "delivery.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "key_codec.h"
#include "key_operations.h"
#include "locked_array.h"
#include "record_bracket.h"
#include "record_file_open.h"
#include "record_image.h"
#include "record_image_store.h"
#include "record_lock.h"
#include "record_operations.h"
#include "shared_mode.h"

namespace tundril {

namespace {

// The null test has to come first because checkArgs can also be called with no file, as
// findRecordByKey does, and then checks the remaining arguments only.
StatusCode checkIndex(const RecordFile* file, int16_t index) {
    if (!file) return passError(kFileNotOpen);
    return checkArgs(file, index, nullptr, 0, kDuplicateKeys);
}

// Does nothing outside shared mode, or when the option is off; the record lock then stays as it is
// while the step goes on.
void releaseCurrentRecordLock(RecordFile* file, EngineContext* context) {
    if (inSharedMode(file) && isOptionOn(file, kOptSharedReleaseBeforeRead))
        releaseRecordLock(file, context);
}

// The record of the entry the last key operation reached becomes current when the answer
// says it was reached; otherwise no record is current.
StatusCode settle(RecordFile* file, StatusCode status, bool reached) {
    // A failed move drops the earlier current record instead of keeping it, so getCurrentRecord
    // answers kNoCurrentRecord afterwards. Argument errors return before settle is reached and
    // leave the current record alone.
    file->currentRecord = reached ? file->lastRecordFound : kNoRecord;
    return status;
}

// The null buffer of length 0 makes this a pure move: the cursor goes to the entry and no key is
// delivered to the caller.
StatusCode stepTo(RecordFile* file, int16_t index, StepDirection direction,
                  EngineContext* context) {
    return stepKey(file, index, nullptr, 0, direction, context);
}

// A step back from where the search stopped, or the last entry when it ran past the end.
StatusCode stepToSmaller(RecordFile* file, int16_t index, bool pastTheEnd, EngineContext* context) {
    // With keys 10, 20 and 30, a search for 25 stops on 30 and the step back gives 20. A search
    // for 40 runs past the end, where there is no entry to step back from, so the last entry, 30,
    // is taken.
    const StatusCode status = stepTo(file, index, pastTheEnd ? kStepLast : kStepPrevious, context);
    // Success is renamed so that the caller can tell a smaller neighbour from an exact match. A
    // failed step, as when nothing smaller exists, keeps its own status.
    return status == kOk ? kPositionedOnSmaller : status;
}

// Rows (at most the key operations' limit) followed by the high sentinel, which sorts after
// every stored key that agrees with the rows. Where a row reaches no value the key ends there,
// so the sentinel takes that row's place.
constexpr int kSentinelRows = kMaxKeySegments + 2;

// Searches for a key just above all those that agree with the rows, so duplicates are passed in
// one search. With keys 20, 20 and 30 and a row for 20, the search stops on 30.
StatusCode findGreater(RecordFile* file, int16_t index, const SegmentDef* rows,
                       EngineContext* context) {
    SegmentDef above[kSentinelRows];
    // The caller's rows are const and may be used again, so the sentinel goes into a local copy.
    copySegmentRows(above, rows, kMaxKeySegments);
    int n = 0;
    // Stops at the end row or at the first pointer row with a null address. For rows A, null, C it
    // leaves n at 1: the sentinel replaces the null row, the end row replaces C, and only A still
    // restricts the search.
    while (above[n].keyType != kTypeEnd &&
           !(above[n].referenceKind == kRefPointer && slotAddress(above[n].value) == nullptr))
        ++n;
    // The row is cleared before its type is set, so that nothing of the row it replaces, such as
    // its reference kind, stays with the sentinel. With kMaxKeySegments rows in front, the end row
    // written next takes the last slot of the array.
    above[n] = SegmentDef{};
    above[n].keyType = kTypeHighSentinel;
    above[n + 1] = SegmentDef{};
    above[n + 1].fieldNumber = kEndFieldNumber;
    above[n + 1].keyType = kTypeEnd;
    const StatusCode status =
        searchKey(file, index, above, 0, nullptr, 0, context->entryScratch1, context);
    // An entry reached with the sentinel lies beyond the keys that agree with the rows, so even a
    // reported match counts as greater. Other statuses pass through, among them the one for
    // running past the end.
    return status == kOk || status == kFoundOtherRecord ? kPositionedOnGreater : status;
}

// The search and the step that may follow it run in one read bracket, so the step starts from the
// place the search has just left. Each way out goes through settle, which keeps currentRecord in
// line with the returned status.
StatusCode findKeyByMode(RecordFile* file, int16_t index, const SegmentDef* rows, FindMode mode,
                         EngineContext* context) {
    return inRecordBracket(file, RecordBracket::kRead, context, [&]() -> StatusCode {
        if (mode == kFindGreater) {
            const StatusCode status = findGreater(file, index, rows, context);
            return settle(file, status, status == kPositionedOnGreater);
        }
        StatusCode status =
            searchKey(file, index, rows, 0, nullptr, 0, context->entryScratch1, context);
        const bool found = status == kOk || status == kFoundOtherRecord;
        // A negative status is a failure, not a place in the index, so it must not reach the modes
        // below, which would step from it.
        if (status < 0) return settle(file, status, false);
        switch (mode) {
            case kFindEqual:
                // The search may have stopped on a greater neighbour. An equal find reports that
                // as kNotFound, and the neighbour does not become current.
                status = found ? kOk : kNotFound;
                break;
            case kFindGreaterOrEqual:
                // The search is made by key with record number 0, so kFoundOtherRecord still means
                // that the key matched and becomes kOk. Otherwise kPositionedOnGreater or
                // kNotFound is passed on unchanged.
                status = found ? kOk : status;
                break;
            case kFindLess:
                // Steps back even after an exact match, since the match itself is not smaller:
                // with keys 10 and 20, a find below 20 gives 10.
                status = stepToSmaller(file, index, status == kNotFound, context);
                break;
            case kFindLessOrEqual:
                // Steps back only without a match: with keys 10 and 20, a find for 20 stays there
                // with kOk, while one for 15 gives 10 with kPositionedOnSmaller.
                status = found ? kOk : stepToSmaller(file, index, status == kNotFound, context);
                break;
            default:
                break;
        }
        // These three statuses are the ones that leave the cursor on an entry the mode accepts. In
        // a mode without a case above, kFoundOtherRecord is not translated and so leaves no
        // current record.
        const bool reached =
            status == kOk || status == kPositionedOnGreater || status == kPositionedOnSmaller;
        return settle(file, status, reached);
    });
}

}  // namespace

int64_t indexStepLimit(const RecordFile* file) { return stepLimit(file); }

StatusCode positionRecord(RecordFile* file, int16_t index, int16_t direction,
                          EngineContext* context) {
    return positionRecordWithKey(file, index, direction, nullptr, context);
}

StatusCode positionRecordWithKey(RecordFile* file, int16_t index, int16_t direction,
                                 ReachedKey* reached, EngineContext* context) {
    const StatusCode status = checkIndex(file, index);
    if (status != kOk) return status;
    return inRecordBracket(file, RecordBracket::kReadAsLocked, context, [&]() -> StatusCode {
        // The lock is given up before the step, while currentRecord still names the old record;
        // settle replaces that number afterwards.
        releaseCurrentRecordLock(file, context);
        StatusCode stepped;
        // Only steps to the next or previous entry can hand over the key. For other directions
        // *reached is not written, even when the caller supplied it.
        if (reached && (direction == kStepNext || direction == kStepPrevious)) {
            // The same delivery as stepKey's into no buffer.
            DataSpec spec;
            spec.address = nullptr;
            spec.length = 0;
            stepped = direction == kStepNext ? stepNext(file, index, &spec, context, reached)
                                             : stepPrevious(file, index, &spec, context, reached);
        } else {
            stepped = stepTo(file, index, direction, context);
        }
        return settle(file, stepped, stepped == kOk);
    });
}

StatusCode findRecordByKey(RecordFile* file, int16_t index, DataDef* def, FindMode mode,
                           EngineContext* context) {
    StatusCode status = checkIndex(file, index);
    if (status != kOk) return status;
    if (!def->keys) return passError(kInvalidIndexNumber);
    LockedArray<FieldDef> fields(def->fields);
    LockedArray<KeyDef> keys(def->keys);
    if (!fields || !keys) return passError(kCouldNotLockHandle);
    int j = 0;
    while (keys[j].indexNumber != kEndIndexNumber && keys[j].indexNumber != index) ++j;
    // The loop ends on the wanted index or on the end marker, and this test tells the two apart
    // before the entry is used.
    if (keys[j].indexNumber != index) return passError(kInvalidIndexNumber);
    // The segments are refreshed from the field definitions before their rows are locked and
    // checked, so the search works with rows that fit the current fields.
    status = refreshIndexSegments(&keys[j], fields.get(), def->fieldCount);
    if (status != kOk) return status;
    LockedArray<SegmentDef> rows(keys[j].segments);
    if (!rows) return passError(kCouldNotLockHandle);
    // The file and the index passed above; only the rows are left to check.
    status = checkArgs(nullptr, index, rows.get(), 0, kDuplicateKeys);
    if (status != kOk) return status;
    return findKeyByMode(file, index, rows.get(), mode, context);
}

StatusCode findRecordByRows(RecordFile* file, int16_t index, const SegmentDef* rows, FindMode mode,
                            EngineContext* context) {
    if (!file) return passError(kFileNotOpen);
    const StatusCode status = checkArgs(file, index, rows, 0, kDuplicateKeys);
    if (status != kOk) return status;
    return findKeyByMode(file, index, rows, mode, context);
}

StatusCode gotoLogicalRecord(RecordFile* file, int16_t index, uint32_t position,
                             EngineContext* context) {
    const StatusCode status = checkIndex(file, index);
    if (status != kOk) return status;
    // A logical position can only be sought in an index that keeps record counts, so other indexes
    // are refused before the cursor or the current record is touched.
    if ((getIndexAttributes(file, index) & kIndexCountsRecords) == 0)
        return passError(kNoLogicalNumberIndex);
    const StatusCode moved =
        gotoLogicalKey(file, index, static_cast<int32_t>(position), nullptr, context);
    return settle(file, moved, moved == kOk);
}

StatusCode getLogicalRecordNumber(RecordFile* file, int16_t index, uint32_t* position) {
    const StatusCode status = checkIndex(file, index);
    if (status != kOk) return status;
    *position = static_cast<uint32_t>(getCursorPosition(file, index));
    return kOk;
}

// Only the number is stored: no cursor moves and the record is not looked up. A number without a
// record shows up later, when a call such as getRecordFlag searches for it.
StatusCode setCurrentRecord(RecordFile* file, uint32_t recordNumber) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    file->currentRecord = static_cast<int32_t>(recordNumber);
    return kOk;
}

StatusCode getCurrentRecord(RecordFile* file, uint32_t* recordNumber) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    if (file->currentRecord == kNoRecord) return passError(kNoCurrentRecord);
    *recordNumber = static_cast<uint32_t>(file->currentRecord);
    return kOk;
}

StatusCode getRecordFlag(RecordFile* file, uint8_t* flag, EngineContext* context) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    return inRecordBracket(file, RecordBracket::kRead, context, [&]() -> StatusCode {
        if (file->currentRecord == kNoRecord) return passError(kNoCurrentRecord);
        uint8_t head[kRecordHeaderSize] = {};
        // The flag is read from the stored record, found by number in the data index. The buffer
        // holds just the record head, so the delivery is limited to kRecordHeaderSize bytes.
        const StatusCode found =
            searchKey(file, dataIndex(file), nullptr, static_cast<uint32_t>(file->currentRecord),
                      head, kRecordHeaderSize, context->entryScratch1, context);
        // Only an exact hit is accepted, so the flag of a neighbouring record is not returned for
        // a missing one.
        if (found != kOk) return found;
        // A damaged entry too short for its head holds no flag.
        if (file->lastDataDelivered < kRecordHeaderSize) return passError(kBufferOverflow);
        *flag = head[4];
        return kOk;
    });
}

StatusCode setRecordFlag(RecordFile* file, uint8_t flag) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    // This sets the flag held in the open file. The stored head that getRecordFlag reads is not
    // changed by this call.
    file->recordFlag = flag;
    return kOk;
}

StatusCode unlockCurrentRecord(RecordFile* file, EngineContext* context) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    // Outside shared mode there is no record lock to give up, so the call succeeds without
    // entering a write bracket.
    if (!inSharedMode(file)) return kOk;
    return inRecordBracket(file, RecordBracket::kWrite, context, [&]() -> StatusCode {
        releaseRecordLock(file, context);
        return kOk;
    });
}

StatusCode getCurrentRecordLockState(RecordFile* file, int16_t* state, EngineContext* context) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    return inRecordBracket(file, RecordBracket::kRead, context, [&]() -> StatusCode {
        if (file->currentRecord == kNoRecord) return passError(kNoCurrentRecord);
        LockState lock = kNotLocked;
        const StatusCode found =
            getRecordLockState(file, dataIndex(file), nullptr,
                               static_cast<uint32_t>(file->currentRecord), &lock, context);
        // The caller's state is written only after a successful lookup; on an error it keeps its
        // former value.
        if (found == kOk) *state = lock;
        return found;
    });
}

StatusCode takeNextRecordNumber(RecordFile* file, uint32_t* recordNumber, EngineContext* context) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    return inRecordBracket(file, RecordBracket::kWrite, context,
                           [&] { return nextRecordNumber(file, recordNumber); });
}

StatusCode setNextRecordNumber(RecordFile* file, uint32_t recordNumber, EngineContext* context) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    // The counter and the header that stores it change within one write bracket, and the caller
    // receives the status of saving the header.
    return inRecordBracket(file, RecordBracket::kWrite, context, [&] {
        file->nextRecordNumber = static_cast<int32_t>(recordNumber);
        return saveHeader(file, 0);
    });
}

StatusCode getRecordCount(RecordFile* file, uint32_t* count) {
    const StatusCode status = checkFileArgs(file);
    if (status != kOk) return status;
    *count = static_cast<uint32_t>(file->recordCount);
    return kOk;
}

}  // namespace tundril
