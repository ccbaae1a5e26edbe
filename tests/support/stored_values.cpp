/*
 * Builds test values in both byte orders. The stored functions pass 1 as the order flag and give
 * big-endian bytes; the slot functions pass 0 and keep the machine's order. storedField then ties
 * such bytes to a FieldDef by address.
 */
#include "stored_values.h"

#include <cstdio>
#include <cstring>

namespace quor_test {

using namespace tundril;

namespace {
// The type of the argument fixes the length, so storedShort(0x0102) gives the two bytes 01 02.
template <typename T>
Bytes stored(T v) {
    Bytes b(sizeof(T));
    byte_order_detail::put(b.data(), v, 1);
    return b;
}
template <typename T>
ValueSlot inSlot(T v) {
    ValueSlot s;
    byte_order_detail::put(s.bytes, v, 0);
    return s;
}
}  // namespace

Bytes storedShort(int16_t v) {
    return stored(v);
}
Bytes storedLong(int32_t v) {
    return stored(v);
}
Bytes storedFloat(float v) {
    return stored(v);
}
Bytes storedDouble(double v) {
    return stored(v);
}
Bytes storedRaw8(double v) {
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}
Bytes storedDate(uint8_t day, uint8_t month, int16_t year) {
    Bytes b(4);
    putDate(b.data(), DateValue{day, month, year});
    return b;
}
Bytes storedText(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}
// The text may have at most 255 characters, the most one length byte can hold; "ab" becomes 02 61
// 62.
Bytes storedCounted(const std::string& text) {
    Bytes b(text.size() + 1);
    b[0] = static_cast<uint8_t>(text.size());
    std::memcpy(b.data() + 1, text.data(), text.size());
    return b;
}

ValueSlot slotLong(int32_t v) {
    return inSlot(v);
}
ValueSlot slotShort(int16_t v) {
    return inSlot(v);
}
ValueSlot slotFloat(float v) {
    return inSlot(v);
}
ValueSlot slotDouble(double v) {
    return inSlot(v);
}
ValueSlot slotDate(uint8_t day, uint8_t month, int16_t year) {
    ValueSlot s;
    s.bytes[0] = day;
    s.bytes[1] = month;
    putShort(s.bytes + 2, year, 0);
    return s;
}

FieldDef storedField(FieldType type, const Bytes& bytes, uint32_t dataLength) {
    FieldDef field;
    field.type = type;
    field.referenceKind = kRefPointer;
    // Only the address is kept, so growing the vector afterwards could leave the field pointing at
    // freed memory.
    field.value = addressSlot(bytes.data());
    field.dataLength = dataLength;
    return field;
}

std::string hexBytes(const std::string& text) {
    std::string out;
    // Room for two digits, the space and the terminator. The unsigned loop variable keeps a byte
    // such as e4 from being sign-extended to ffffffe4.
    char byte[4];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x ", c);
        out += byte;
    }
    return out;
}

}  // namespace quor_test
