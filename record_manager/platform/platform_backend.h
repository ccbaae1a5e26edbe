// What each backend supplies to the shared half of the platform layer: Windows global memory,
// the locale's comparison, the default message box and the raw file calls. platform_win32.cpp
// makes the real calls; platform_texts_posix.cpp and the files of standin/ stand in for them
// with the same results.
// Only the platform_*.cpp files include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform.h"

namespace tundril::backend {

// One instance of T made at first use and never destroyed, so that memory and files released
// by other objects' destructors at exit still find the stand-ins' tables.
template <typename T>
T& lastingInstance() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const instance = new (storage) T();
    return *instance;
}

// Profile keys and module file names: equal without regard to ASCII case, as Windows has them.
inline bool sameNameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + ('a' - 'A')) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + ('a' - 'A')) : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size), GlobalLock, GlobalUnlock, GlobalFree (none
// on success), GlobalHandle, GlobalSize and GlobalReAlloc with no flags.
GlobalHandle globalAlloc(size_t size);
void* globalLock(GlobalHandle handle);
int globalUnlock(GlobalHandle handle);
GlobalHandle globalFree(GlobalHandle handle);
GlobalHandle globalHandle(const void* address);
size_t globalSize(GlobalHandle handle);
GlobalHandle globalReAlloc(GlobalHandle handle, size_t size);

// CompareStringA(LOCALE_USER_DEFAULT, ignoreCase ? NORM_IGNORECASE : 0, a, na, b, nb) with
// counts that never pass a terminator: 1 less, 2 equal, 3 greater, 0 failure.
int compareString(bool ignoreCase, const char* a, int na, const char* b, int nb);
// The primary part of LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, plus NORM_IGNORECASE
// when asked) of the whole text, as 16-bit weights: at most capacity, the count written, -1
// on failure.
int primaryWeights(bool ignoreCase, const char* text, uint16_t* weights, int capacity);
int textLength(const char* t);
char* copyText(char* dst, const char* src);

// The box itself: modal, no owner, OK button and exclamation icon.
void messageBox(const char* title, const char* text);

struct OpenRequest {
    bool write;      // GENERIC_READ | GENERIC_WRITE, else GENERIC_READ
    bool shared;     // FILE_SHARE_READ | FILE_SHARE_WRITE, else no sharing
    bool createNew;  // CREATE_NEW, else OPEN_EXISTING
};
// 0 and the handle, or the Windows error code (32 for a sharing violation).
int32_t openFile(const char* name, OpenRequest request, OsFileHandle* handle);
bool closeFile(OsFileHandle handle);
bool deleteFile(const char* name);
bool fileExists(const char* name);
bool readFile(OsFileHandle handle, void* buffer, int32_t n, int32_t* done);
bool writeFile(OsFileHandle handle, const void* buffer, int32_t n, int32_t* done);
// At an offset; the file position afterwards is not defined.
bool readFileAt(OsFileHandle handle, int64_t offset, void* buffer, int32_t n, int32_t* done);
bool writeFileAt(OsFileHandle handle, int64_t offset, const void* buffer, int32_t n,
                 int32_t* done);
// Offsets and ranges reaching here lie below kMaxFileOffset.
bool setPosition(OsFileHandle handle, int64_t offset);
int64_t seekToEnd(OsFileHandle handle);  // the new position, or -1
bool setEndOfFile(OsFileHandle handle);
bool lockFile(OsFileHandle handle, int64_t offset, int32_t count);
bool unlockFile(OsFileHandle handle, int64_t offset, int32_t count);

}  // namespace tundril::backend
