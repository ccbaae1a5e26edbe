// The bytes that a value slot reaches by its reference kind: the slot itself (kind 0), the address
// in it (kind 1) or its handle (kind 2), locked for as long as the reader lives and unlocked once
// when it ends. None for a null address or handle, a failed lock, another kind.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_definition.h"

namespace tundril {

class ReferencedBytes {
public:
    ReferencedBytes(ReferenceKind kind, const ValueSlot& slot) {
        switch (kind) {
            case kRefInline:
                bytes_ = slot.bytes;
                break;
            case kRefPointer:
                bytes_ = static_cast<const uint8_t*>(slotAddress(slot));
                break;
            case kRefHandle:
                handle_ = slotAddress(slot);
                if (handle_) bytes_ = static_cast<const uint8_t*>(lockGlobalHandle(handle_));
                if (!bytes_) handle_ = nullptr;
                break;
            default:
                break;
        }
    }
    ~ReferencedBytes() {
        if (handle_) unlockGlobalHandle(handle_);
    }
    ReferencedBytes(const ReferencedBytes&) = delete;
    ReferencedBytes& operator=(const ReferencedBytes&) = delete;

    const uint8_t* bytes() const { return bytes_; }

private:
    GlobalHandle handle_ = nullptr;
    const uint8_t* bytes_ = nullptr;
};

}  // namespace tundril
