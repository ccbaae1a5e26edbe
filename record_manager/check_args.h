// The argument check that every key and record operation makes before it opens a bracket.
#pragma once

#include <cstdint>

#include "record_definition.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

constexpr int16_t kFirstKeyIndex = 1;
constexpr int16_t kLastKeyIndex = 40;
// Key rows hold at most this many segment rows before their end row.
constexpr int kMaxKeySegments = 101;

// In this order: a file that is given must be open (kFileNotOpen); the index must be 1 to 40
// (kInvalidIndexNumber); rows that are given must have their end row among the first 102
// (kTooManyKeySegments); the data length must not be negative (kInvalidDataLength); the
// duplicate type must be 'U' or 'D' (kInvalidDuplicateType). Callers to whom a length or a
// duplicate type does not apply pass 0 and 'D'.
StatusCode checkArgs(const RecordFile* file, int16_t index, const SegmentDef* rows,
                     int32_t dataLength, DuplicateType duplicates);

}  // namespace tundril
