// Where a key operation delivers an entry's data: into the caller's buffer, or into a new
// global pointer or handle block of the entry's full data length that the caller then frees.
// Filled by the caller on its stack; without one, no data is delivered.
#pragma once

#include <cstdint>

#include "status.h"

namespace tundril {

constexpr uint32_t kDataIntoBuffer = 0;
constexpr uint32_t kDataIntoPointer = 1;
constexpr uint32_t kDataIntoHandle = 2;
// Inside the record manager only: into the handle block at address, which the caller keeps on
// every outcome; a block smaller than the data is replaced by a new one of the data's length.
constexpr uint32_t kDataIntoHeldHandle = 3;

struct DataSpec {
    uint32_t kind = kDataIntoBuffer;
    void* address = nullptr;  // the buffer; on return of kinds 1 and 2 the pointer or handle
    int32_t length = 0;       // capacity for kind 0; bytes delivered for kinds 1 and 2
};

// Where the bytes of an entry of dataLength bytes go, with *room set to how many fit: the
// caller's buffer for kind 0; for kinds 1 and 2 a new block of dataLength bytes, locked while
// it is filled. A block always has at least one byte: a moveable block of size zero cannot be
// locked. nullptr when the block cannot be had (kMemoryAllocationError for the caller), or for
// a kind outside 0 to 3.
uint8_t* openDelivery(DataSpec* spec, int32_t dataLength, int32_t* room);
// Hands a block back in the DataSpec (a handle unlocked) with the bytes delivered; nothing for
// kind 0, whose length stays the capacity.
void closeDelivery(DataSpec* spec, int32_t delivered);
// Frees a closed block (a failure after the delivery, or one the caller cannot use); the
// address becomes none and the length 0. Nothing for kind 0.
void freeDelivery(DataSpec* spec);

}  // namespace tundril
