// Positioned reads and writes of a record file's bytes: the one place where node numbers become
// byte offsets. Offsets are computed in 64 bits and nothing at or past 2 GiB is touched, so a
// bad node number from a damaged file can never reach the header area or wrap around.
#pragma once

#include <cstdint>

#include "node.h"
#include "platform.h"

namespace tundril {

// Whether byteCount bytes from the start of node n lie wholly below 2^31. Both are inline:
// every access to the node cache asks them.
inline bool blockFits(int32_t nodeNumber, int64_t byteCount) {
    if (nodeNumber < 0 || byteCount < 0) return false;
    const int64_t start = int64_t{kHeaderAreaSize} + int64_t{kNodeSize} * nodeNumber;
    return start + byteCount <= kMaxFileOffset;
}
// Byte offset of node n, or -1 when the node does not lie wholly below 2^31 (n negative
// included).
inline int64_t nodeOffset(int32_t nodeNumber) {
    return blockFits(nodeNumber, kNodeSize)
               ? int64_t{kHeaderAreaSize} + int64_t{kNodeSize} * nodeNumber
               : -1;
}

// The count transferred, or -1 (refused because the range passes 2^31, or failed).
int32_t readFileAt(OsFileHandle handle, int64_t offset, void* buffer, int32_t n, uint8_t hint);
int32_t writeFileAt(OsFileHandle handle, int64_t offset, const void* buffer, int32_t n,
                    uint8_t hint);

// Test seam: sees every transfer that the two functions above attempt.
enum class FileIoKind { kRead, kWrite };
using FileIoObserver = void (*)(OsFileHandle handle, FileIoKind kind, int64_t offset, int32_t n);
FileIoObserver setFileIoObserver(FileIoObserver observer);

}  // namespace tundril
