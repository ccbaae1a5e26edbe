// The bytes of one text or media field of the current record, read for one call into a block
// of the field's capacity that is freed on every way out.
#pragma once

#include <cstdint>

#include "table_script.h"

namespace quortable {

// A zero-filled block of global memory for one call (at least one byte); no block when none
// is left.
class ScratchBytes {
public:
    explicit ScratchBytes(uint32_t size);
    ~ScratchBytes();
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    uint8_t* bytes() const { return bytes_; }

private:
    uint8_t* bytes_;
};

class FieldBytes {
public:
    // Reads the field (the current record first when it is not loaded).
    FieldBytes(DescriptorLock& lock, const char* name);
    // 0, -44 without a block, or the code of the read.
    int32_t code() const { return code_; }
    const uint8_t* bytes() const { return block_.bytes(); }
    // A text field's value, always terminated.
    const char* text() const { return reinterpret_cast<const char*>(block_.bytes()); }
    // A media field's byte count after the read, 0 for an empty one (valid when code() is 0).
    int32_t mediaLength() const { return length_; }

private:
    int32_t capacity_;
    ScratchBytes block_;
    int32_t code_ = tundril::kMemoryAllocationError;
    int32_t length_ = 0;
};

}  // namespace quortable
