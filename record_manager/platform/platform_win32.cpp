// The Windows backend: the calls themselves, nothing in between.
#include <windows.h>

#include "platform_backend.h"

namespace tundril::backend {

namespace {

HANDLE native(OsFileHandle handle) {
    return static_cast<HANDLE>(handle);
}

}  // namespace

GlobalHandle globalAlloc(size_t size) {
    // A moveable block is answered as a handle, not an address, so it must go through globalLock
    // before use. The bytes start as zeros; a size of zero gives a handle that cannot be locked.
    return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
}

void* globalLock(GlobalHandle handle) {
    return GlobalLock(handle);
}

int globalUnlock(GlobalHandle handle) {
    // Zero means that the lock count reached zero or that the call failed, so it does not by
    // itself signal an error.
    return GlobalUnlock(handle);
}

GlobalHandle globalFree(GlobalHandle handle) {
    // Null is the success answer; a failed free gives the handle back, and the live block count
    // drops only on null.
    return GlobalFree(handle);
}

GlobalHandle globalHandle(const void* address) {
    return ::GlobalHandle(address);  // the Win32 function, not the type of that name
}

size_t globalSize(GlobalHandle handle) {
    return GlobalSize(handle);
}

GlobalHandle globalReAlloc(GlobalHandle handle, size_t size) {
    // The block may move, so the result replaces the old handle. On failure the old block stays
    // valid. Bytes gained by growing are not zeroed, unlike those of globalAlloc.
    return GlobalReAlloc(handle, size, 0);
}

int compareString(bool ignoreCase, const char* a, int na, const char* b, int nb) {
    // The answer is 1, 2 or 3 for less, equal or greater and 0 for failure, not a sign as strcmp
    // gives.
    return CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, a, na, b, nb);
}

// Answers the number of weights written, at most capacity, or -1 when a piece cannot be mapped or
// its key has an unexpected shape. A text of 150 bytes goes through in pieces of 64, 64 and 22; an
// empty text answers 0.
int primaryWeights(bool ignoreCase, const char* text, uint16_t* weights, int capacity) {
    // A text's weights are those of its characters one after another, so a long text is
    // mapped in pieces whose sort keys fit the buffer.
    constexpr int kPiece = 64;
    BYTE key[2048];
    const DWORD flags = LCMAP_SORTKEY | (ignoreCase ? NORM_IGNORECASE : 0);
    int remaining = lstrlenA(text);
    int count = 0;
    while (remaining > 0 && count < capacity) {
        const int n = remaining < kPiece ? remaining : kPiece;
        const int size = LCMapStringA(LOCALE_USER_DEFAULT, flags, text, n,
                                      reinterpret_cast<LPSTR>(key), sizeof key);
        if (size <= 0) return -1;
        // The primary part ends at the first 0x01; each weight is two bytes, high first.
        for (int i = 0; i < size && key[i] != 0x01 && count < capacity; i += 2) {
            // A key that ends, or reaches its 0x01 separator, in the middle of a pair is not made
            // of two-byte weights, and a zero high byte is refused too. Otherwise the bytes 0x0E
            // 0x02 become the weight 0x0E02.
            if (i + 1 >= size || key[i] == 0 || key[i + 1] == 0x01) return -1;
            weights[count++] = static_cast<uint16_t>(key[i] << 8 | key[i + 1]);
        }
        text += n;
        remaining -= n;
    }
    return count;
}

int textLength(const char* t) {
    return lstrlenA(t);
}

char* copyText(char* dst, const char* src) {
    return lstrcpyA(dst, src);
}

void messageBox(const char* title, const char* text) {
    MessageBoxA(nullptr, text, title, MB_OK | MB_ICONEXCLAMATION);
}

int32_t openFile(const char* name, OpenRequest request, OsFileHandle* handle) {
    const DWORD access = request.write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // Without sharing, every other open of the file is refused while this handle lives, and this
    // open fails if another handle already exists.
    const DWORD share = request.shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    const DWORD disposition = request.createNew ? CREATE_NEW : OPEN_EXISTING;
    HANDLE file =
        CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Callers take 0 as success, so a failure that left no error code still has to answer
        // something else.
        return error != 0 ? static_cast<int32_t>(error) : ERROR_GEN_FAILURE;
    }
    *handle = file;
    return 0;
}

bool closeFile(OsFileHandle handle) {
    return CloseHandle(native(handle)) != 0;
}

bool deleteFile(const char* name) {
    return DeleteFileA(name) != 0;
}

bool fileExists(const char* name) {
    OFSTRUCT info{};
    // OF_EXIST really opens the file and closes it again, so a file held without sharing counts as
    // missing.
    return OpenFile(name, &info, OF_EXIST) != HFILE_ERROR;
}

bool readFile(OsFileHandle handle, void* buffer, int32_t n, int32_t* done) {
    DWORD count = 0;
    // Reading at the end of the file succeeds with a count of 0, so a short read shows only in
    // done.
    const BOOL ok = ReadFile(native(handle), buffer, static_cast<DWORD>(n), &count, nullptr);
    *done = static_cast<int32_t>(count);
    return ok != 0;
}

bool writeFile(OsFileHandle handle, const void* buffer, int32_t n, int32_t* done) {
    DWORD count = 0;
    const BOOL ok = WriteFile(native(handle), buffer, static_cast<DWORD>(n), &count, nullptr);
    *done = static_cast<int32_t>(count);
    return ok != 0;
}

bool readFileAt(OsFileHandle handle, int64_t offset, void* buffer, int32_t n, int32_t* done) {
    // The read starts at the handle's single file position and leaves it after the bytes read, so
    // calls on one handle must not interleave.
    return setPosition(handle, offset) && readFile(handle, buffer, n, done);
}

bool writeFileAt(OsFileHandle handle, int64_t offset, const void* buffer, int32_t n,
                 int32_t* done) {
    return setPosition(handle, offset) && writeFile(handle, buffer, n, done);
}

bool setPosition(OsFileHandle handle, int64_t offset) {
    // With no high part the offset is a signed 32-bit distance, which holds because callers keep
    // offsets below 2 GiB.
    return SetFilePointer(native(handle), static_cast<LONG>(offset), nullptr, FILE_BEGIN) !=
           INVALID_SET_FILE_POINTER;
}

int64_t seekToEnd(OsFileHandle handle) {
    LONG high = 0;
    // 0xFFFFFFFF is also a valid low half of a size, so only the last error tells it from failure,
    // and a stale error must be cleared first.
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(native(handle), 0, &high, FILE_END);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    // A high part of 1 with a low part of 0 gives 4294967296, which osFileSize then refuses as too
    // large.
    return (static_cast<int64_t>(high) << 32) | low;
}

bool setEndOfFile(OsFileHandle handle) {
    // The end is set at the current position, so osGrowFile calls setPosition first.
    return SetEndOfFile(native(handle)) != 0;
}

bool lockFile(OsFileHandle handle, int64_t offset, int32_t count) {
    // LockFile answers at once instead of waiting when the range is held, which osTestLockBytes
    // relies on.
    return LockFile(native(handle), static_cast<DWORD>(offset), 0, static_cast<DWORD>(count), 0) !=
           0;
}

bool unlockFile(OsFileHandle handle, int64_t offset, int32_t count) {
    // The range must match one locked earlier exactly; part of a locked range cannot be released.
    return UnlockFile(native(handle), static_cast<DWORD>(offset), 0, static_cast<DWORD>(count),
                      0) != 0;
}

}  // namespace tundril::backend

namespace tundril {

int getProfileInt(const char* section, const char* key, int defaultValue) {
    // The call returns an unsigned value; the cast brings a negative default such as -1 back
    // unchanged.
    return static_cast<int>(GetProfileIntA(section, key, defaultValue));
}

int getProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size) {
    return static_cast<int>(
        GetProfileStringA(section, key, defaultValue, buffer, static_cast<DWORD>(size)));
}

bool writeProfileString(const char* section, const char* key, const char* value) {
    return WriteProfileStringA(section, key, value) != 0;
}

}  // namespace tundril
