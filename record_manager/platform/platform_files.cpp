// The operating-system file of a record file, on every backend: open modes, positioned reads and
// writes, growth, byte locks and the hooks that do nothing here. Offsets stop below 2 GiB on
// every build, so that a file written by one build is readable by the other.
#include "platform.h"
#include "platform_backend.h"

namespace tundril {

namespace {

constexpr int kFileFailure = -1;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int kMaxFileNameLength = 256;

bool offsetAllowed(int64_t offset) {
    return offset >= 0 && offset < kMaxFileOffset;
}

bool rangeAllowed(int64_t offset, int32_t count) {
    return offsetAllowed(offset) && count >= 0 && offset + count <= kMaxFileOffset;
}

int32_t openWith(FileIdentity* file, const char* name, backend::OpenRequest request) {
    OsFileHandle handle = kInvalidFileHandle;
    const int32_t error = backend::openFile(name, request, &handle);
    if (error != 0) return error;
    file->handle = handle;
    file->fileId = osFileId(handle);
    return 0;
}

// The least size each recently used handle's file is known to have: no call here ever shrinks
// a file, so a write that starts at or below it needs no size query and no growth first. A
// handle is forgotten when it is closed, before the system can hand its value out again.
// Each module that links the record manager keeps its own table, while the handles are the
// process's: another module may close a handle this one knows and the system may give its value
// to a smaller file. The end known here is then too high and a write below it skips only the
// growth to its offset, which the positioned write itself does on both systems (the bytes
// between read as zeros either way, and a failure of either is the same -1). An end that is too
// low costs one size query. So a stale entry never changes a byte or an answer.
class KnownEnds {
public:
    int64_t get(OsFileHandle handle) const {
        for (const Entry& e : entries_) {
            if (e.handle == handle) return e.end;
        }
        return -1;
    }

    void raise(OsFileHandle handle, int64_t end) {
        Entry* free = nullptr;
        for (Entry& e : entries_) {
            if (e.handle == handle) {
                if (end > e.end) e.end = end;
                return;
            }
            if (!free && e.handle == kInvalidFileHandle) free = &e;
        }
        Entry& slot = free ? *free : entries_[next_++ % kEntries];
        slot = Entry{handle, end};
    }

    void forget(OsFileHandle handle) {
        for (Entry& e : entries_) {
            if (e.handle == handle) e = Entry{};
        }
    }

private:
    static constexpr int kEntries = 8;
    struct Entry {
        OsFileHandle handle = kInvalidFileHandle;
        int64_t end = -1;
    };
    Entry entries_[kEntries];
    unsigned next_ = 0;
};

KnownEnds& knownEnds() {
    return backend::lastingInstance<KnownEnds>();
}

}  // namespace

StatusCode checkFileName(const char* name) {
    return textLength(name) <= kMaxFileNameLength ? kOk : passError(kInvalidFileSpec);
}

bool fileExists(const char* name) {
    return backend::fileExists(name);
}

int32_t osOpenFile(FileIdentity* file, const char* name, FileOpenMode mode) {
    switch (mode) {
        case kOpenExclusive:
            return openWith(file, name, {true, false, false});
        case kOpenReadOnly:
            return openWith(file, name, {false, false, false});
        case kOpenShared:
            return openWith(file, name, {true, true, false});
        default:
            return kErrorInvalidParameter;
    }
}

int32_t osCreateFile(FileIdentity* file, const char* name, FileOpenMode mode) {
    switch (mode) {
        case kOpenExclusive:
            return openWith(file, name, {true, false, true});
        case kOpenShared:
            return openWith(file, name, {true, true, true});
        default:
            return kErrorInvalidParameter;
    }
}

int osCloseFile(FileIdentity* file, FileOpenMode /*mode*/) {
    const OsFileHandle handle = file->handle;
    file->handle = kInvalidFileHandle;
    if (handle != kInvalidFileHandle) knownEnds().forget(handle);
    // Closing nothing is a failure here too, though Windows would accept the invalid handle.
    if (handle == kInvalidFileHandle || !backend::closeFile(handle)) return kFileFailure;
    return osFileIdHook(file->fileId);
}

int osDeleteFile(const char* name) {
    return backend::deleteFile(name) ? 0 : kFileFailure;
}

int32_t osRead(OsFileHandle handle, void* buffer, int32_t n, uint8_t /*hint*/) {
    int32_t done = 0;
    if (n < 0 || !backend::readFile(handle, buffer, n, &done)) return kFileFailure;
    return done;
}

int32_t osWrite(OsFileHandle handle, const void* buffer, int32_t n, uint8_t /*hint*/) {
    int32_t done = 0;
    if (n < 0 || !backend::writeFile(handle, buffer, n, &done) || done != n) return kFileFailure;
    return n;
}

int32_t osSeek(OsFileHandle handle, int64_t offset) {
    if (!offsetAllowed(offset) || !backend::setPosition(handle, offset)) return kFileFailure;
    return static_cast<int32_t>(offset);
}

int32_t osReadAt(OsFileHandle handle, int64_t offset, void* buffer, int32_t n, uint8_t /*hint*/) {
    int32_t done = 0;
    if (!offsetAllowed(offset) || n < 0) return kFileFailure;
    if (!backend::readFileAt(handle, offset, buffer, n, &done)) return kFileFailure;
    return done;
}

int32_t osWriteAt(OsFileHandle handle, int64_t offset, const void* buffer, int32_t n,
                  uint8_t /*hint*/) {
    if (!offsetAllowed(offset)) return kFileFailure;
    if (offset > knownEnds().get(handle)) {
        int32_t size = 0;
        if (osFileSize(handle, &size) != 0) return kFileFailure;
        if (size < offset && osGrowFile(handle, offset) != 0) return kFileFailure;
    }
    int32_t done = 0;
    if (n < 0 || !backend::writeFileAt(handle, offset, buffer, n, &done) || done != n) {
        return kFileFailure;
    }
    knownEnds().raise(handle, offset + n);
    return n;
}

int osFileSize(OsFileHandle handle, int32_t* size) {
    const int64_t end = backend::seekToEnd(handle);
    if (!offsetAllowed(end)) return kFileFailure;
    *size = static_cast<int32_t>(end);
    knownEnds().raise(handle, end);
    return 0;
}

int osGrowFile(OsFileHandle handle, int64_t size) {
    int32_t current = 0;
    if (!offsetAllowed(size) || osFileSize(handle, &current) != 0) return kFileFailure;
    if (current >= size) return 0;
    if (!backend::setPosition(handle, size) || !backend::setEndOfFile(handle)) return kFileFailure;
    knownEnds().raise(handle, size);
    return 0;
}

int growRecordFile(FileIdentity* file, int64_t size) {
    return osGrowFile(file->handle, size);
}

int osLockBytes(OsFileHandle handle, int64_t offset, int32_t count) {
    if (!rangeAllowed(offset, count) || osSeek(handle, offset) < 0) return kFileFailure;
    return backend::lockFile(handle, offset, count) ? 0 : kFileFailure;
}

int osUnlockBytes(OsFileHandle handle, int64_t offset, int32_t count) {
    if (!rangeAllowed(offset, count) || osSeek(handle, offset) < 0) return kFileFailure;
    return backend::unlockFile(handle, offset, count) ? 0 : kFileFailure;
}

int osLockByte(OsFileHandle handle, int64_t offset) {
    return osLockBytes(handle, offset, 1);
}

int osUnlockByte(OsFileHandle handle, int64_t offset) {
    return osUnlockBytes(handle, offset, 1);
}

int osTestLockBytes(OsFileHandle handle, int64_t offset, int32_t count) {
    if (osLockBytes(handle, offset, count) != 0) return kByteHeld;
    return osUnlockBytes(handle, offset, count) == 0 ? kByteFree : kByteHeld;
}

int osTestLockByte(OsFileHandle handle, int64_t offset) {
    return osTestLockBytes(handle, offset, 1);
}

int osCommit(OsFileHandle /*handle*/) {
    return 0;
}

int osFileIdHook(int32_t /*fileId*/) {
    return 0;
}

int osSupportsSharing() {
    return 1;
}

int32_t osFileId(OsFileHandle /*handle*/) {
    return -1;
}

}  // namespace tundril
