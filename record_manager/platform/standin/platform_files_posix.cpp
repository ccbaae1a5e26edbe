// The POSIX stand-in for the kernel's open files and their locks, behaving as Windows does for
// the record manager: an open without sharing refuses, and is refused by, every other open of the
// same file (flock on the open file description, which conflicts inside one process too), and
// byte locks are open-file-description locks kept per handle as LockFile keeps them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform_backend.h"

namespace tundril::backend {

namespace {

// The Windows error codes that an open answers.
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorTooManyOpenFiles = 4;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorGenFailure = 31;
constexpr int32_t kErrorSharingViolation = 32;
constexpr int32_t kErrorFileExists = 80;
constexpr int32_t kErrorFilenameTooLong = 206;

int descriptor(OsFileHandle handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

OsFileHandle handleOf(int fd) {
    return reinterpret_cast<OsFileHandle>(static_cast<intptr_t>(fd));
}

int32_t windowsError(int error) {
    switch (error) {
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return kErrorAccessDenied;
        case EEXIST:
            return kErrorFileExists;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        default:
            return kErrorGenFailure;
    }
}

// The ranges each handle holds, because the kernel lets one description lock a range twice
// and unlock what it never locked, and LockFile allows neither.
struct HeldRange {
    int fd;
    int64_t offset;
    int32_t count;
};
// Like the kernel's, one per process: a range one module locked is held for every other.
struct HeldRanges {
    std::mutex mutex;
    std::vector<HeldRange> ranges;
};

HeldRanges& held() {
    return lastingInstance<HeldRanges>();
}

bool setRangeLock(int fd, short type, int64_t offset, int32_t count) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = count;
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

}  // namespace

int32_t openFile(const char* name, OpenRequest request, OsFileHandle* handle) {
    int flags = (request.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (request.createNew) flags |= O_CREAT | O_EXCL;
    const int fd = open(name, flags, 0666);
    if (fd < 0) return windowsError(errno);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return kErrorAccessDenied;
    }
    if (flock(fd, (request.shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        close(fd);
        return kErrorSharingViolation;
    }
    *handle = handleOf(fd);
    return 0;
}

bool closeFile(OsFileHandle handle) {
    const int fd = descriptor(handle);
    {
        std::lock_guard<std::mutex> guard(held().mutex);
        std::erase_if(held().ranges, [fd](const HeldRange& r) { return r.fd == fd; });
    }
    return close(fd) == 0;
}

bool deleteFile(const char* name) {
    // Windows refuses to delete a file that is open; every open here holds a flock.
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    const bool deleted = unlink(name) == 0;
    if (fd >= 0) close(fd);
    return deleted;
}

bool fileExists(const char* name) {
    // OpenFile with OF_EXIST opens the file, so a file that another open holds without
    // sharing does not exist for it.
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool exists =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_SH | LOCK_NB) == 0;
    close(fd);
    return exists;
}

namespace {

// Repeats a read or write call until n bytes moved, the end of the file or an error
// (*failed); answers the bytes moved.
template <typename Call>
int32_t moveAll(int32_t n, bool* failed, Call call) {
    int32_t total = 0;
    *failed = false;
    while (total < n) {
        const ssize_t moved = call(total);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) *failed = true;
        if (moved <= 0) break;
        total += static_cast<int32_t>(moved);
    }
    return total;
}

size_t rest(int32_t n, int32_t total) {
    return static_cast<size_t>(n - total);
}

}  // namespace

bool readFile(OsFileHandle handle, void* buffer, int32_t n, int32_t* done) {
    auto* at = static_cast<char*>(buffer);
    bool failed = false;
    *done = moveAll(n, &failed,
                    [&](int32_t t) { return read(descriptor(handle), at + t, rest(n, t)); });
    return !failed;
}

bool writeFile(OsFileHandle handle, const void* buffer, int32_t n, int32_t* done) {
    const auto* at = static_cast<const char*>(buffer);
    bool failed = false;
    *done = moveAll(n, &failed,
                    [&](int32_t t) { return write(descriptor(handle), at + t, rest(n, t)); });
    return *done == n;
}

// One call each instead of a seek and a read or write: every node read and write passes here.
bool readFileAt(OsFileHandle handle, int64_t offset, void* buffer, int32_t n, int32_t* done) {
    auto* at = static_cast<char*>(buffer);
    bool failed = false;
    *done = moveAll(n, &failed, [&](int32_t t) {
        return pread(descriptor(handle), at + t, rest(n, t), static_cast<off_t>(offset + t));
    });
    return !failed;
}

bool writeFileAt(OsFileHandle handle, int64_t offset, const void* buffer, int32_t n,
                 int32_t* done) {
    const auto* at = static_cast<const char*>(buffer);
    bool failed = false;
    *done = moveAll(n, &failed, [&](int32_t t) {
        return pwrite(descriptor(handle), at + t, rest(n, t), static_cast<off_t>(offset + t));
    });
    return *done == n;
}

bool setPosition(OsFileHandle handle, int64_t offset) {
    return lseek(descriptor(handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t seekToEnd(OsFileHandle handle) {
    return lseek(descriptor(handle), 0, SEEK_END);
}

bool setEndOfFile(OsFileHandle handle) {
    const off_t position = lseek(descriptor(handle), 0, SEEK_CUR);
    return position >= 0 && ftruncate(descriptor(handle), position) == 0;
}

bool lockFile(OsFileHandle handle, int64_t offset, int32_t count) {
    if (count == 0) return true;  // LockFile accepts an empty range and holds nothing
    const int fd = descriptor(handle);
    std::lock_guard<std::mutex> guard(held().mutex);
    for (const HeldRange& r : held().ranges) {
        if (r.fd == fd && offset < r.offset + r.count && r.offset < offset + count) return false;
    }
    // A write lock needs a descriptor open for writing; a read-only open is exclusive, so no
    // other description can hold the file and a read lock excludes as much.
    const int access = fcntl(fd, F_GETFL);
    if (access < 0) return false;
    const short type = (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    if (!setRangeLock(fd, type, offset, count)) return false;
    held().ranges.push_back({fd, offset, count});
    return true;
}

bool unlockFile(OsFileHandle handle, int64_t offset, int32_t count) {
    if (count == 0) return true;
    const int fd = descriptor(handle);
    std::lock_guard<std::mutex> guard(held().mutex);
    for (auto r = held().ranges.begin(); r != held().ranges.end(); ++r) {
        if (r->fd == fd && r->offset == offset && r->count == count) {
            if (!setRangeLock(fd, F_UNLCK, offset, count)) return false;
            held().ranges.erase(r);
            return true;
        }
    }
    return false;
}

}  // namespace tundril::backend
