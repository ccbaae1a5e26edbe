// Values in the forms the selection engine meets them: stored (big-endian, as in a record
// image or a packed key) for the field side, the machine's order in a value slot for the
// criterion side, and FieldDefs that point at stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "criteria.h"
#include "record_definition.h"

namespace quor_test {

using Bytes = std::vector<uint8_t>;

Bytes storedShort(int16_t v);
Bytes storedLong(int32_t v);
Bytes storedFloat(float v);
Bytes storedDouble(double v);
Bytes storedRaw8(double v);  // the eight bytes as the machine holds them, never reordered
Bytes storedDate(uint8_t day, uint8_t month, int16_t year);
Bytes storedText(const std::string& text);     // the characters and the terminator
Bytes storedCounted(const std::string& text);  // a length byte and the characters

tundril::ValueSlot slotLong(int32_t v);
tundril::ValueSlot slotShort(int16_t v);
tundril::ValueSlot slotFloat(float v);
tundril::ValueSlot slotDouble(double v);
tundril::ValueSlot slotDate(uint8_t day, uint8_t month, int16_t year);

// The bytes of a text in hex ("61 2d 62 "), for failure messages about code page 1252 texts.
std::string hexBytes(const std::string& text);

// A kind-1 field reaching bytes (which must outlive it); dataLength for byte strings.
tundril::FieldDef storedField(tundril::FieldType type, const Bytes& bytes, uint32_t dataLength = 0);

}  // namespace quor_test
