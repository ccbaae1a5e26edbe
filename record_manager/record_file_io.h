// Positioned reads and writes of a record file's bytes, with the file's I/O hints: the one place
// where node numbers become byte offsets. Offsets are computed in 64 bits and nothing at or past
// 2 GiB is touched, so a bad node number from a damaged file can never reach the header area.
#pragma once

#include <cstdint>

#include "record_file.h"

namespace tundril {

// Byte offset of node n, or -1 when the node does not lie wholly below 2^31 (n negative
// included).
int64_t nodeOffset(int32_t nodeNumber);
// Whether a block of byteCount bytes at node n lies wholly below 2^31.
bool blockFits(int32_t nodeNumber, int64_t byteCount);

// The count transferred, or -1 (the transfer was refused or failed).
int32_t readFileAt(RecordFile* file, int64_t offset, void* buffer, int32_t n);
int32_t writeFileAt(RecordFile* file, int64_t offset, const void* buffer, int32_t n);

// Test seam: sees every transfer that the two functions above attempt.
enum class FileIoKind { kRead, kWrite };
using FileIoObserver = void (*)(const RecordFile* file, FileIoKind kind, int64_t offset,
                                int32_t n);
FileIoObserver setFileIoObserver(FileIoObserver observer);

}  // namespace tundril
