// Key rows for tests: segment rows that reach a value inline or by address, the end row, and
// a packed key built from them as a byte vector. The values a row reaches must outlive it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_context_layout.h"
#include "key_codec.h"
#include "record_definition.h"

namespace quor_test {

using tundril::FieldType;
using tundril::SegmentDef;

// A kind-0 row holding the first size bytes of value.
SegmentDef inlineRow(FieldType type, const void* value, int size,
                     uint8_t order = tundril::kAscending);
// A kind-1 row reaching address.
SegmentDef pointerRow(FieldType type, const void* address, int16_t keyLength = 0,
                      uint8_t order = tundril::kAscending);
SegmentDef endRow();

// The bytes of the key built from rows (an end row is appended), empty when the build does
// not answer a length; the builder's answer goes to *answer when given.
std::vector<uint8_t> packKey(std::vector<SegmentDef> rows, uint8_t byteOrder = 1,
                             int capacity = tundril::kPackedKeyCapacity,
                             const tundril::EngineContext* context = nullptr,
                             int16_t* answer = nullptr);

// Installs a user key type whose values are a length byte and that many bytes, ordered as
// unsigned bytes with the shorter value first.
void installCountedUserType(tundril::EngineContext* context);

}  // namespace quor_test
