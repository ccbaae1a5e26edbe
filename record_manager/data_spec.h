// Where a key operation delivers an entry's data: into the caller's buffer, into a new global
// pointer block or into a new global handle block (both freed by the caller), and the step
// directions of the sequential moves. The caller fills a DataSpec on its stack.
#pragma once

#include <cstdint>

#include "status.h"

namespace tundril {

using DataSpecKind = uint32_t;
constexpr DataSpecKind kDeliverToBuffer = 0;
constexpr DataSpecKind kDeliverToPointer = 1;
constexpr DataSpecKind kDeliverToHandle = 2;

struct DataSpec {
    DataSpecKind kind;
    // Kind 0: the caller's buffer. Kinds 1 and 2, on return: the pointer or the handle.
    void* address;
    // Kind 0: the buffer's capacity. Kinds 1 and 2, on return: the bytes delivered.
    int32_t length;
};

using StepDirection = int16_t;
constexpr StepDirection kStepNext = 1;
constexpr StepDirection kStepPrevious = 2;
constexpr StepDirection kStepFirst = 3;
constexpr StepDirection kStepLast = 4;

// Where the bytes of an entry of dataLength bytes go, with *room set to how many fit: the
// caller's buffer for kind 0; for kinds 1 and 2 a new block of dataLength bytes, locked while
// it is filled. A block always has at least one byte: a moveable block of size zero cannot be
// locked. nullptr when the block cannot be had (kMemoryAllocationError for the caller), or for
// a kind outside 0 to 2.
uint8_t* openDelivery(DataSpec* spec, int32_t dataLength, int32_t* room);
// Hands a block back in the DataSpec (a handle unlocked) with the bytes delivered; nothing for
// kind 0, whose length stays the capacity.
void closeDelivery(DataSpec* spec, int32_t delivered);
// Frees a closed block (a failure after the delivery, or one the caller cannot use); the
// address becomes none and the length 0. Nothing for kind 0.
void freeDelivery(DataSpec* spec);

}  // namespace tundril
