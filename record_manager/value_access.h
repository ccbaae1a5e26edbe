// Reaches a value by its reference kind: the slot itself (kind 0), the address in it (kind 1)
// or the handle in it (kind 2), which stays locked while the access lives.
// Requires: the slot outlives the access.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_definition.h"

namespace tundril {

class ValueAccess {
public:
    // bytes() is null for a null address or handle, a failed lock or an unknown kind.
    ValueAccess(const ValueSlot& slot, ReferenceKind kind) {
        switch (kind) {
            case kRefInline: bytes_ = slot.bytes; break;
            case kRefPointer: bytes_ = static_cast<const uint8_t*>(slotAddress(slot)); break;
            case kRefHandle:
                handle_ = slotAddress(slot);
                if (handle_ != nullptr) {
                    bytes_ = static_cast<const uint8_t*>(lockGlobalHandle(handle_));
                }
                break;
            default: break;
        }
    }
    ~ValueAccess() {
        if (handle_ != nullptr && bytes_ != nullptr) unlockGlobalHandle(handle_);
    }
    ValueAccess(const ValueAccess&) = delete;
    ValueAccess& operator=(const ValueAccess&) = delete;

    const uint8_t* bytes() const { return bytes_; }
    const char* text() const { return reinterpret_cast<const char*>(bytes_); }

private:
    GlobalHandle handle_ = nullptr;
    const uint8_t* bytes_ = nullptr;
};

// Every empty stored value (numbers, texts, counted texts, dates) is a run of zero bytes.
inline constexpr uint8_t kEmptyStoredBytes[8] = {};

// The stored bytes that a field reaches, or the empty value when it reaches none (a field
// that a mapped image lacks, or a text type left in the slot itself).
inline const uint8_t* fieldBytesOrEmpty(const FieldDef& field, const ValueAccess& access) {
    if (access.bytes() == nullptr) return kEmptyStoredBytes;
    if (field.referenceKind == kRefInline && !hasInlineForm(field.type)) return kEmptyStoredBytes;
    return access.bytes();
}

}  // namespace tundril
