// The frame of a record operation: its argument check, its bracket opened, the body run inside
// it, the bracket closed on every path; a failure to close is the answer in place of the body's.
// Requires: the engine context is locked.
#pragma once

#include "brackets.h"
#include "check_args.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

enum class RecordBracket {
    kRead,           // an entry failure answered unchanged
    kReadAsLocked,   // a read bracket whose entry failure is answered as kFileLocked
    kWrite,          // an entry failure answered unchanged
    kWriteAsLocked,  // a write bracket whose entry failure is answered as kFileLocked
};

// The argument check of an operation that names no index: the file must be open.
inline StatusCode checkFileArgs(const RecordFile* file) {
    if (!file) return passError(kFileNotOpen);
    return checkArgs(file, kFirstKeyIndex, nullptr, 0, kDuplicateKeys);
}

inline bool isReadBracket(RecordBracket bracket) {
    return bracket == RecordBracket::kRead || bracket == RecordBracket::kReadAsLocked;
}

inline StatusCode openRecordBracket(RecordFile* file, RecordBracket bracket,
                                    EngineContext* context) {
    const StatusCode status =
        isReadBracket(bracket) ? enterRead(file, context) : enterWrite(file, context);
    if (status == kOk) return status;
    const bool asLocked =
        bracket == RecordBracket::kReadAsLocked || bracket == RecordBracket::kWriteAsLocked;
    return asLocked ? passError(kFileLocked) : status;
}

inline StatusCode closeRecordBracket(RecordFile* file, RecordBracket bracket,
                                     EngineContext* context) {
    return isReadBracket(bracket) ? leaveRead(file) : leaveWrite(file, context);
}

template <typename Body>
StatusCode inRecordBracket(RecordFile* file, RecordBracket bracket, EngineContext* context,
                           Body body) {
    StatusCode status = openRecordBracket(file, bracket, context);
    if (status != kOk) return status;
    const StatusCode answer = body();
    status = closeRecordBracket(file, bracket, context);
    return status != kOk ? status : answer;
}

}  // namespace tundril
