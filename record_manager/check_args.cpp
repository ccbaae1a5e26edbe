// Argument checks in their order of precedence.
#include "check_args.h"

namespace tundril {

namespace {

// The bound is inclusive: 101 segment rows fill indexes 0 to 100, so their end row at 101 is still
// found. The scan stops at the first end row and reads nothing behind it.
bool endRowInReach(const SegmentDef* rows) {
    for (int i = 0; i <= kMaxKeySegments; ++i) {
        if (rows[i].keyType == kTypeEnd) return true;
    }
    return false;
}

}  // namespace

// The first failed check decides the result: index 41 with data length -1 gives
// kInvalidIndexNumber.
StatusCode checkArgs(const RecordFile* file, int16_t index, const SegmentDef* rows,
                     int32_t dataLength, DuplicateType duplicates) {
    if (file && checkRecordFile(file) != kFileOpen) return passError(kFileNotOpen);
    if (index < kFirstKeyIndex || index > kLastKeyIndex) return passError(kInvalidIndexNumber);
    if (rows && !endRowInReach(rows)) return passError(kTooManyKeySegments);
    if (dataLength < 0) return passError(kInvalidDataLength);
    if (duplicates != kUniqueKeys && duplicates != kDuplicateKeys) {
        return passError(kInvalidDuplicateType);
    }
    return kOk;
}

}  // namespace tundril
