// Delivery blocks of the key operations.
#include "delivery.h"

#include "platform.h"

namespace tundril {

// The room returned for kind 0 is the whole capacity, not the smaller of capacity and data: a
// 500-byte buffer and an 80-byte entry give 500, so the writer must also stop at the entry's
// length.
uint8_t* openDelivery(DataSpec* spec, int32_t dataLength, int32_t* room) {
    *room = 0;
    const size_t size = dataLength > 0 ? static_cast<size_t>(dataLength) : 1;
    switch (spec->kind) {
        case kDataIntoBuffer:
            *room = spec->length > 0 ? spec->length : 0;
            return static_cast<uint8_t*>(spec->address);
        case kDataIntoPointer: {
            void* block = allocGlobalPtr(size);
            spec->address = block;
            // Stays 0 until closeDelivery sets the bytes delivered, so a failed open reports no
            // data.
            spec->length = 0;
            if (!block) return nullptr;
            *room = dataLength > 0 ? dataLength : 0;
            return static_cast<uint8_t*>(block);
        }
        case kDataIntoHandle: {
            GlobalHandle handle = allocGlobalHandle(size);
            spec->address = handle;
            spec->length = 0;
            if (!handle) return nullptr;
            void* bytes = lockGlobalHandle(handle);
            // The block is freed here because the caller gets nullptr and would not know to
            // release it.
            if (!bytes) {
                freeGlobalHandle(handle);
                spec->address = nullptr;
                return nullptr;
            }
            *room = dataLength > 0 ? dataLength : 0;
            return static_cast<uint8_t*>(bytes);
        }
        case kDataIntoHeldHandle: {
            auto handle = static_cast<GlobalHandle>(spec->address);
            spec->length = 0;
            // A block that is large enough is reused at its full size; a smaller one is freed
            // first, as its old content is not needed.
            if (handle && globalHandleSize(handle) < size) {
                freeGlobalHandle(handle);
                handle = nullptr;
            }
            if (!handle) handle = allocGlobalHandle(size);
            spec->address = handle;
            if (!handle) return nullptr;
            void* bytes = lockGlobalHandle(handle);
            // The unlocked handle stays in the address, since the caller keeps this kind of block
            // even on failure.
            if (!bytes) return nullptr;
            *room = dataLength > 0 ? dataLength : 0;
            return static_cast<uint8_t*>(bytes);
        }
        default:
            return nullptr;
    }
}

void closeDelivery(DataSpec* spec, int32_t delivered) {
    if (spec->kind == kDataIntoBuffer) return;
    const bool handle = spec->kind == kDataIntoHandle || spec->kind == kDataIntoHeldHandle;
    // Balances the lock taken by openDelivery.
    if (handle && spec->address) unlockGlobalHandle(spec->address);
    spec->length = delivered;
}

void freeDelivery(DataSpec* spec) {
    if (spec->kind == kDataIntoPointer && spec->address) freeGlobalPtr(spec->address);
    if (spec->kind == kDataIntoHandle && spec->address) freeGlobalHandle(spec->address);
    // The held block survives with its address; just its length is reset.
    if (spec->kind == kDataIntoHeldHandle) spec->length = 0;
    if (spec->kind != kDataIntoBuffer && spec->kind != kDataIntoHeldHandle) {
        spec->address = nullptr;
        spec->length = 0;
    }
}

}  // namespace tundril
