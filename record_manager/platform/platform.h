// The one seam between the record manager (and the database layer) and the operating system:
// locale text comparison, byte copies, Windows global memory with the engine's error boxes,
// the OS file of a record file, byte-range locks, length-prefixed strings, the win.ini profile
// and, in platform_resources.h, the resources of a loaded module.
// Backends: platform_win32.cpp (the real Windows API), and natively platform_texts_posix.cpp
// with the word sort of platform_collation.cpp and, in standin/, the stand-ins for the kernel's
// global memory, open files, profile and loaded modules (faithful enough for fast native
// tests); what is common lives in the other platform_*.cpp.
// Every function is free and keeps no state of its own, apart from the test hooks and the
// message-box sink at the end (and, natively, the stand-ins for the kernel's own tables).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_resources.h"
#include "status.h"

namespace tundril {

// A Windows global memory handle (HGLOBAL); none is nullptr.
using GlobalHandle = void*;

// A Windows file HANDLE, or a POSIX descriptor widened to the same size.
using OsFileHandle = void*;
inline OsFileHandle const kInvalidFileHandle = reinterpret_cast<OsFileHandle>(intptr_t{-1});

// The only two fields of a record file that the file functions touch; any record that embeds
// them (the open-file block, the text import's reader) can be handed over.
struct FileIdentity {
    OsFileHandle handle = kInvalidFileHandle;
    int32_t fileId = -1;
};

// How a record file is opened: 'E' exclusive read-write, 'R' exclusive read-only,
// 'S' shared read-write.
using FileOpenMode = char;
constexpr FileOpenMode kOpenExclusive = 'E';
constexpr FileOpenMode kOpenReadOnly = 'R';
constexpr FileOpenMode kOpenShared = 'S';

// The offsets the file functions accept lie below 2 GiB on every build.
constexpr int64_t kMaxFileOffset = int64_t{1} << 31;

// --- Error and memory hooks ---------------------------------------------------------------
StatusCode passError(StatusCode code);
int checkMemory();

// --- Texts (8-bit, zero-terminated, ANSI code page) ----------------------------------------
// Comparisons follow the user locale (en-US, code page 1252, word sort) and answer -1 less,
// 0 equal, 1 greater, -2 when the comparison itself failed (a null text). The counted forms
// stop at a terminator that comes before n characters; a negative n counts as 0.
int compareText(const char* a, const char* b);
int compareTextN(const char* a, const char* b, int n);
int compareTextNoCase(const char* a, const char* b);
int compareTextNoCaseN(const char* a, const char* b, int n);
// The primary weights of a text, which those comparisons (with or without case) weigh first:
// letters, digits and symbols without their case or accent, an expanding letter such as the
// ae ligature as two; hyphens, apostrophes, dashes, the soft hyphen and the control
// characters other than tab to carriage return weigh nothing there. The first ones, at most
// capacity, go into weights; the count written, or -1 when the locale gives none (a null
// text).
int textPrimaryWeights(const char* text, bool ignoreCase, uint16_t* weights, int capacity);
const char* findText(const char* text, const char* part);
int textLength(const char* t);  // 0 for a null text
char* copyText(char* dst, const char* src);
// Copies up to n characters and always a terminator: dst holds n + 1 bytes.
char* copyTextN(char* dst, const char* src, int n);
char* copyFileName(char* dst, const char* name);
char* fileNameBuffer(char* field);

// --- Bytes ---------------------------------------------------------------------------------
void copyBytes(void* dst, const void* src, size_t n);
void copyBytesBackward(void* dst, const void* src, size_t n);
void copyBytesForward(void* dst, const void* src, size_t n);
void fillBytes(void* dst, uint8_t value, size_t n);
int compareBytes(const void* a, const void* b, size_t n);
int compareBytesNoCase(const void* a, const void* b, size_t n);

// --- Length-prefixed strings (a length byte, then the body) ---------------------------------
int countedLength(const uint8_t* p);
int compareCounted(const uint8_t* a, const uint8_t* b);
// Compares at most the shorter of the two bodies, whatever n says.
int compareCountedNoCaseN(const uint8_t* a, const uint8_t* b, int n);
void copyCounted(uint8_t* dst, const uint8_t* src);
void copyCountedN(uint8_t* dst, const uint8_t* src, int n);

// --- Windows global memory -----------------------------------------------------------------
// Every block is moveable and zero-filled. Pointer blocks stay locked for their whole life and
// are known by their address; handle blocks are locked only for the moment of use.
void* allocGlobalPtr(size_t size);
void freeGlobalPtr(void* address);
size_t globalPtrSize(void* address);
GlobalHandle allocGlobalHandle(size_t size);
void* lockGlobalHandle(GlobalHandle handle);
void* derefGlobalHandle(GlobalHandle handle);
int endDerefGlobalHandle(GlobalHandle handle);
int unlockGlobalHandle(GlobalHandle handle);
void freeGlobalHandle(GlobalHandle handle);
size_t globalHandleSize(GlobalHandle handle);
// Keeps the old block valid and the variable unchanged on failure (-44, no box).
StatusCode resizeGlobalHandle(GlobalHandle* handle, size_t size);
void showEngineError(const char* text);

// --- Files ---------------------------------------------------------------------------------
// Offsets at or beyond kMaxFileOffset, and negative ones, are refused with -1. The position
// functions move the one file position of the handle (osFileSize leaves it at the end).
StatusCode checkFileName(const char* name);
bool fileExists(const char* name);
// Answer 0, or the system's error code (callers test only for non-zero).
int32_t osOpenFile(FileIdentity* file, const char* name, FileOpenMode mode);
int32_t osCreateFile(FileIdentity* file, const char* name, FileOpenMode mode);
// -1 also when no file is open; the handle becomes kInvalidFileHandle in every case.
int osCloseFile(FileIdentity* file, FileOpenMode mode);
int osDeleteFile(const char* name);
int32_t osRead(OsFileHandle handle, void* buffer, int32_t n, uint8_t hint);
int32_t osWrite(OsFileHandle handle, const void* buffer, int32_t n, uint8_t hint);
int32_t osSeek(OsFileHandle handle, int64_t offset);
int32_t osReadAt(OsFileHandle handle, int64_t offset, void* buffer, int32_t n, uint8_t hint);
int32_t osWriteAt(OsFileHandle handle, int64_t offset, const void* buffer, int32_t n, uint8_t hint);
int osFileSize(OsFileHandle handle, int32_t* size);
int osGrowFile(OsFileHandle handle, int64_t size);
int growRecordFile(FileIdentity* file, int64_t size);
// Byte locks are per handle, not re-entrant, and an unlock must name a locked range exactly.
int osLockByte(OsFileHandle handle, int64_t offset);
int osUnlockByte(OsFileHandle handle, int64_t offset);
int osLockBytes(OsFileHandle handle, int64_t offset, int32_t count);
int osUnlockBytes(OsFileHandle handle, int64_t offset, int32_t count);
// 5: held elsewhere, 6: free.
constexpr int kByteHeld = 5;
constexpr int kByteFree = 6;
int osTestLockByte(OsFileHandle handle, int64_t offset);
int osTestLockBytes(OsFileHandle handle, int64_t offset, int32_t count);
int osCommit(OsFileHandle handle);
int osFileIdHook(int32_t fileId);
int osSupportsSharing();
int32_t osFileId(OsFileHandle handle);

// --- Profile (win.ini) --------------------------------------------------------------------
// GetProfileIntA and GetProfileStringA. Natively the machine is an en-US one: its [intl] section
// holds what such a machine answers, and no other section has keys. The string form copies at
// most size - 1 characters and a terminator and answers the characters copied; a missing key
// gives the default without its trailing blanks.
int getProfileInt(const char* section, const char* key, int defaultValue);
int getProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                     int size);

// --- Cryptography --------------------------------------------------------------------------
// PBKDF2 with HMAC-SHA-256 (BCryptDeriveKeyPBKDF2 on Windows, libcrypto natively): 0, or -1
// when the derivation failed.
int derivePbkdf2Sha256(const void* password, size_t passwordLength, const void* salt,
                       size_t saltLength, uint32_t iterations, void* key, size_t keyLength);
// Bytes from the system's strong random source (BCryptGenRandom, RAND_bytes): 0 or -1.
int strongRandomBytes(void* buffer, size_t n);
// Zeroes n bytes with a store the compiler may not drop, for secrets leaving memory.
void wipeBytes(void* dst, size_t n);

// --- Test seams ----------------------------------------------------------------------------
// WriteProfileStringA, for tests that set the [intl] section they run under: a null value
// deletes the key. Natively only [intl] has keys, and a write changes the process's section.
bool writeProfileString(const char* section, const char* key, const char* value);

// Where message boxes go; the default shows the real box on Windows and writes to stderr
// elsewhere. Tests install a sink that records instead.
using MessageBoxSink = void (*)(const char* title, const char* text);
MessageBoxSink setMessageBoxSink(MessageBoxSink sink);

// Makes the n-th global allocation (or lock) from now fail once, counting from 1; 0 disarms.
// Allocations are GlobalAlloc and GlobalReAlloc; locks are every GlobalLock, including the one
// inside allocGlobalPtr.
void failNthGlobalAlloc(int n);
void failNthGlobalLock(int n);

// Global blocks allocated and not yet freed, so that a run can tell it left nothing behind.
int64_t liveGlobalBlocks();

}  // namespace tundril
