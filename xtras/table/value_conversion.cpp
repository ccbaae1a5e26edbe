// Value conversions of the table object (see value_conversion.h).
#include "value_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "table_module.h"

namespace quortable {

int32_t leadingInteger(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

double leadingDouble(const char* text) {
    // A text that holds no number reads as 0.0, never as what an earlier reading left.
    return std::strtod(text, nullptr);
}

int32_t truncateToInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void integerText(int32_t value, char* room) {
    std::snprintf(room, kNumberTextRoom, "%d", static_cast<int>(value));
}

void floatText(double value, char* room) { std::snprintf(room, kNumberTextRoom, "%f", value); }

bool readFloatValue(const binding::MethodCall& call, const host::HostValue& value,
                    double* number) {
    host::HandleServices* handles = call.handles();
    if (handles == nullptr || value.type != host::kValueFloat) return false;
    const auto handle = static_cast<host::HostHandle>(value.payload);
    const void* bytes = handles->operations->lockHandle(handles, handle);
    if (bytes == nullptr) return false;
    const bool whole = handles->operations->getHandleSize(handles, handle) >= sizeof(double);
    if (whole) std::memcpy(number, bytes, sizeof(double));
    handles->operations->unlockHandle(handles, handle);
    return whole;
}

namespace {

template <typename T>
T fromText(const char* text);
template <>
int32_t fromText<int32_t>(const char* text) { return leadingInteger(text); }
template <>
double fromText<double>(const char* text) { return leadingDouble(text); }

template <typename T>
T fromDouble(double value);
template <>
int32_t fromDouble<int32_t>(double value) { return truncateToInteger(value); }
template <>
double fromDouble<double>(double value) { return value; }

}  // namespace

template <typename T>
bool numberFromValue(const binding::MethodCall& call, int i, T* number) {
    const host::HostValue* value = call.argument(i);
    if (value == nullptr) return false;
    if (value->type == host::kValueInteger) {
        *number = static_cast<T>(value->payload);
        return true;
    }
    if (value->type == host::kValueText) {
        binding::TextArgument text(call, i);
        if (text.text() == nullptr) return false;
        *number = fromText<T>(text.text());
        return true;
    }
    double real = 0;
    if (!readFloatValue(call, *value, &real)) return false;
    *number = fromDouble<T>(real);
    return true;
}
template bool numberFromValue<int32_t>(const binding::MethodCall&, int, int32_t*);
template bool numberFromValue<double>(const binding::MethodCall&, int, double*);

ValueText::ValueText(const binding::MethodCall& call, int i) : argument_(call, i) {
    const host::HostValue* value = call.argument(i);
    double real = 0;
    if (value == nullptr) return;
    if (value->type == host::kValueText) {
        text_ = argument_.text();
    } else if (value->type == host::kValueInteger) {
        integerText(value->payload, room_);
        text_ = room_;
    } else if (readFloatValue(call, *value, &real)) {
        floatText(real, room_);
        text_ = room_;
    }
}

void exchangeMediaHeader(uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i + 1 < length && i < 10; i += 2) {
        const uint8_t first = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = first;
    }
}

DateFormat parseDateFormatName(const char* text) {
    static constexpr const char* kNames[] = {"Abbrev", "Long", "RAW", "shortDate", ""};
    switch (quordb::selectKeyword(text, kNames)) {
        case 0: return kDateFormatAbbrev;
        case 1: return kDateFormatLong;
        case 2: return kDateFormatRaw;
        default: return kDateFormatShort;
    }
}

void formatDateValue(char* room, const tundril::DateValue& date, DateFormat format) {
    if (format == kDateFormatRaw) {
        std::snprintf(room, kDateValueTextRoom, "%02d/%02d/%04d", date.month, date.day,
                      static_cast<int>(date.year));
        return;
    }
    constexpr int kFlagsOf[] = {0, 1, 14, 10};
    const int flags = format >= kDateFormatShort && format <= kDateFormatLong ? kFlagsOf[format]
                                                                              : 1;
    quordb::formatDateText(tableDateLocale(), room, flags, date.month, date.day, date.year);
}

namespace {

// The decimal number at the piece's start (characters from `from`, at most `count` of them).
int32_t pieceNumber(const char* text, size_t length, size_t from, size_t count) {
    if (from >= length) return 0;
    char piece[8] = {};
    std::memcpy(piece, text + from, std::min(count, length - from));
    return leadingInteger(piece);
}

}  // namespace

void parseDateText(const char* text, tundril::DateValue* date) {
    const size_t length = std::strlen(text);
    date->month = static_cast<uint8_t>(pieceNumber(text, length, 0, 2));
    date->day = static_cast<uint8_t>(pieceNumber(text, length, 3, 2));
    date->year = static_cast<int16_t>(pieceNumber(text, length, 6, 4));
}

}  // namespace quortable
