// The shared open mode 'S': several processes hold one record file open at once. Each holds a
// user slot (a one-byte file lock at 512 + slot that says it is alive); the file semaphore (a
// one-byte lock at byte 1) serialises the outermost brackets of all processes. No data is ever
// written at these bytes. Outside mode 'S' every function here answers 0 and does nothing.
// Requires: the record file's OS file is open.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

constexpr int64_t kSemaphoreByte = 1;
constexpr int64_t kFirstUserSlotByte = 512;
constexpr int32_t kUserSlotCount = 128;
constexpr int32_t kNoUserSlot = -1;
constexpr int kSemaphoreTries = 5000;

// RecordFile::shareState.
constexpr uint8_t kSemaphoreHeld = 0;
constexpr uint8_t kSemaphoreNotHeld = 2;

// Locks the first free slot byte of 0 to 127 and records the slot; when none can be had the
// slot becomes -1 and the answer is kCouldNotSetShareMode.
StatusCode takeUserSlot(RecordFile* file);
// kCouldNotClearShareMode when the slot byte cannot be unlocked.
StatusCode releaseUserSlot(RecordFile* file, int32_t slot);
// kByteFree (6) when no process holds the slot byte, else 0 (also outside mode 'S'). The
// slot this file holds itself counts as held.
int isSlotFree(RecordFile* file, int32_t slot);

// Tries byte 1 up to kSemaphoreTries times in a row without waiting; kFileLocked when every
// try fails. Nothing to do while this file already holds it.
StatusCode takeSemaphore(RecordFile* file);
// kFileLocked when the unlock fails. The state says not held either way: an unlock fails only
// for a byte this handle does not hold.
StatusCode releaseSemaphore(RecordFile* file);

// The header read again at the start of a bracket; when another process changed the file, its
// nodes leave the cache and the cursors forget their nodes first.
StatusCode refreshSharedState(RecordFile* file, EngineContext* context);

// Test seam: the one-byte lock that takeSemaphore tries; nullptr restores osLockByte.
using ByteLocker = int (*)(OsFileHandle handle, int64_t offset);
ByteLocker setSemaphoreLocker(ByteLocker locker);

}  // namespace tundril
