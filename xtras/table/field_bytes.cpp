// A field's bytes read for one call (see field_bytes.h).
#include "field_bytes.h"

namespace quortable {

ScratchBytes::ScratchBytes(uint32_t size)
    : bytes_(static_cast<uint8_t*>(tundril::allocGlobalPtr(size > 0 ? size : 1))) {}

ScratchBytes::~ScratchBytes() {
    if (bytes_ != nullptr) tundril::freeGlobalPtr(bytes_);
}

FieldBytes::FieldBytes(DescriptorLock& lock, const char* name)
    : capacity_(quordb::TBGetFieldSize(lock.cursor, lock.descriptor, name)),
      // One byte beyond the capacity stays 0, so a text is terminated whatever was read.
      block_(static_cast<uint32_t>(capacity_ > 0 ? capacity_ : 0) + 1) {
    if (block_.bytes() == nullptr) return;
    tundril::ValueSlot value = tundril::addressSlot(block_.bytes());
    code_ = quordb::TBGetField(lock.cursor, lock.descriptor, name, &value);
    if (code_ != 0) return;
    const int32_t length = quordb::TBGetFieldLength(lock.cursor, lock.descriptor, name);
    length_ = length > 0 && length <= capacity_ ? length : 0;
}

}  // namespace quortable
