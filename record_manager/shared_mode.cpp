// User slots and the file semaphore over one-byte file locks.
#include "shared_mode.h"

#include "engine_context_layout.h"
#include "file_header.h"
#include "index_cursor.h"
#include "node_cache.h"

namespace tundril {

namespace {

// Set only by tests, in their own module; every other module locks through the system.
ByteLocker semaphoreLocker = nullptr;

int64_t slotByte(int32_t slot) {
    // Slot 0 maps to byte 512 and slot 127 to byte 639, so no slot shares the semaphore's byte 1.
    return kFirstUserSlotByte + slot;
}

}  // namespace

ByteLocker setSemaphoreLocker(ByteLocker locker) {
    const ByteLocker previous = semaphoreLocker;
    semaphoreLocker = locker;
    return previous;
}

StatusCode takeUserSlot(RecordFile* file) {
    if (!inSharedMode(file)) return kOk;
    for (int32_t slot = 0; slot < kUserSlotCount; ++slot) {
        // Taking the lock is itself the test for a free slot; a separate check first would let two
        // processes pick the same one.
        if (osLockByte(file->identity.handle, slotByte(slot)) == 0) {
            file->userSlot = slot;
            return kOk;
        }
    }
    file->userSlot = kNoUserSlot;
    return passError(kCouldNotSetShareMode);
}

StatusCode releaseUserSlot(RecordFile* file, int32_t slot) {
    if (!inSharedMode(file)) return kOk;
    // The range test comes first: kNoUserSlot (-1), left by a failed take, would otherwise map to
    // byte 511.
    if (slot < 0 || slot >= kUserSlotCount ||
        osUnlockByte(file->identity.handle, slotByte(slot)) != 0) {
        return passError(kCouldNotClearShareMode);
    }
    return kOk;
}

int isSlotFree(RecordFile* file, int32_t slot) {
    // The file's own slot is answered from the field, without probing the byte.
    if (!inSharedMode(file) || slot == file->userSlot) return 0;
    return osTestLockByte(file->identity.handle, slotByte(slot)) == kByteFree ? kByteFree : 0;
}

StatusCode takeSemaphore(RecordFile* file) {
    // Takes are not counted: a second take returns here, and a single release then gives up the
    // lock for both.
    if (!inSharedMode(file) || file->shareState == kSemaphoreHeld) return kOk;
    const ByteLocker lock = semaphoreLocker ? semaphoreLocker : osLockByte;
    for (int attempt = 0; attempt < kSemaphoreTries; ++attempt) {
        if (lock(file->identity.handle, kSemaphoreByte) == 0) {
            file->shareState = kSemaphoreHeld;
            return kOk;
        }
    }
    return passError(kFileLocked);
}

StatusCode releaseSemaphore(RecordFile* file) {
    if (!inSharedMode(file) || file->shareState != kSemaphoreHeld) return kOk;
    file->shareState = kSemaphoreNotHeld;
    if (osUnlockByte(file->identity.handle, kSemaphoreByte) != 0) return passError(kFileLocked);
    return kOk;
}

StatusCode refreshSharedState(RecordFile* file, EngineContext* context) {
    HeaderImage image;
    const StatusCode status = readHeader(file, &image);
    if (status != kOk) return status;
    // Tested for inequality rather than for a larger value, so a counter that has wrapped round
    // still counts as a change.
    if (image.changeCounter != file->changeCounter) {
        file->changeCounter = image.changeCounter;
        dropFileNodes(file, &context->nodeCache);
        forgetCursorNodes(file);
    }
    // Copied even when the counters agree; a failed read has returned earlier, before the cache or
    // cursors are dropped.
    headerToRecordFile(image, file);
    return kOk;
}

}  // namespace tundril
