#include "record_file_io.h"

namespace tundril {

namespace {
// Set only by tests, in their own module; a module without one pays a test of none per call.
FileIoObserver gObserver = nullptr;

bool rangeFits(int64_t offset, int32_t n) {
    return offset >= 0 && n >= 0 && offset + n <= kMaxFileOffset;
}
}  // namespace

int32_t readFileAt(OsFileHandle handle, int64_t offset, void* buffer, int32_t n, uint8_t hint) {
    if (!rangeFits(offset, n)) return -1;
    if (gObserver) gObserver(handle, FileIoKind::kRead, offset, n);
    return osReadAt(handle, offset, buffer, n, hint);
}

int32_t writeFileAt(OsFileHandle handle, int64_t offset, const void* buffer, int32_t n,
                    uint8_t hint) {
    if (!rangeFits(offset, n)) return -1;
    if (gObserver) gObserver(handle, FileIoKind::kWrite, offset, n);
    return osWriteAt(handle, offset, buffer, n, hint);
}

// Returns the observer it replaces, so that a caller can put it back; null stops the reports.
FileIoObserver setFileIoObserver(FileIoObserver observer) {
    FileIoObserver old = gObserver;
    gObserver = observer;
    return old;
}

}  // namespace tundril
