// Conversions between Lingo values and field values that the field and criteria methods share:
// numbers read from texts, texts made from numbers, the double behind a float value, the media
// header exchange and the table object's date texts.
#pragma once

#include <cstdint>
#include <cstring>

#include "database.h"
#include "method_call.h"

namespace quortable {

// Room for the text of any 32-bit integer or any double in fixed-point notation with six
// decimals (DBL_MAX has 309 integer digits), a sign and the terminator.
constexpr int kNumberTextRoom = 330;

// A value held in the 8-byte slot itself, and read back from it.
template <typename T>
tundril::ValueSlot inlineSlot(const T& value) {
    static_assert(sizeof(T) <= sizeof(tundril::ValueSlot));
    tundril::ValueSlot slot;
    std::memcpy(slot.bytes, &value, sizeof value);
    return slot;
}
template <typename T>
T slotValue(const tundril::ValueSlot& slot) {
    T value;
    std::memcpy(&value, slot.bytes, sizeof value);
    return value;
}

// The text's leading decimal integer (leading blanks and a sign allowed); 0 when there is
// none; a value beyond 32 bits is clamped to the nearest limit.
int32_t leadingInteger(const char* text);
// The text's leading decimal floating-point number, as "%lf" reads it; 0.0 when there is none.
double leadingDouble(const char* text);
// Truncated toward zero and clamped to 32 bits; NaN gives 0.
int32_t truncateToInteger(double value);
// "%d" and "%f" (six decimals) into room of kNumberTextRoom bytes.
void integerText(int32_t value, char* room);
void floatText(double value, char* room);

// The double of a float value, read from its handle; false when the handle holds none.
bool readFloatValue(const binding::MethodCall& call, const host::HostValue& value,
                    double* number);

// The number that argument i gives a field of type T (int32_t or double): an integer
// converted, a text's leading number, a float (truncated for an integer); false for any
// other value.
template <typename T>
bool numberFromValue(const binding::MethodCall& call, int i, T* number);

// The text that argument i gives a text field: a text itself, an integer by "%d", a float by
// "%f"; none (null) for any other value. Lives as long as the object.
class ValueText {
public:
    ValueText(const binding::MethodCall& call, int i);
    const char* text() const { return text_; }

private:
    binding::TextArgument argument_;
    char room_[kNumberTextRoom] = {};
    const char* text_ = nullptr;
};

// Exchanges the two bytes of each of the first five 16-bit words, as far as the bytes go.
void exchangeMediaHeader(uint8_t* bytes, uint32_t length);

// --- Dates -----------------------------------------------------------------------------------
using DateFormat = int16_t;
constexpr DateFormat kDateFormatShort = 1;
constexpr DateFormat kDateFormatAbbrev = 2;
constexpr DateFormat kDateFormatLong = 3;
constexpr DateFormat kDateFormatRaw = 4;

// Keyword matching against "Abbrev", "Long", "RAW", "shortDate"; shortDate for no single match.
DateFormat parseDateFormatName(const char* text);
// The date's text in the format; room holds kDateValueTextRoom bytes.
constexpr int kDateValueTextRoom = 4 * 31 + 1;
void formatDateValue(char* room, const tundril::DateValue& date, DateFormat format);
// Month in characters 1 and 2, day in 4 and 5, year in 7 to 10, each a decimal number (0 when
// the piece holds none or lies beyond the text's end); nothing is validated.
void parseDateText(const char* text, tundril::DateValue* date);

}  // namespace quortable
