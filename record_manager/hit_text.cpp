/*
 * Strings the chosen fields of a matching record into one bounded line of text. buildHitText walks
 * the field list and keeps the running length. For each field, formatFieldText checks the room its
 * type reserves, formats into a local buffer and copies the result only when all of it fits. A
 * field is therefore shown entire or left out, and the first that does not fit ends the line.
 */
#include "hit_text.h"

#include <cstdio>
#include <cstring>

#include "byte_order.h"
#include "locked_array.h"
#include "platform.h"
#include "selection_compare.h"

namespace tundril {

namespace {

// Room a type reserves before its text is known; texts reserve their own length.
int32_t reservedRoom(FieldType type, const uint8_t* v) {
    // The reservation can refuse a text that would have fitted: a short of 7 needs one character
    // but asks for 20. It is only an early test, since %f can print far more than 20, so the real
    // length is tested after formatting.
    switch (type) {
        case kTypeByte:
            return 6;
        case kTypeShort:
        case kTypeUShort:
        case kTypeLong:
        case kTypeULong:
        case kTypeFloat:
        case kTypeDouble:
        case kTypeRaw8:
            return 20;
        case kTypeText:
        case kTypeTextNoCase:
            return textLength(reinterpret_cast<const char*>(v));
        case kTypeCountedText:
            return countedLength(v);
        case kTypeDate:
            return 12;
        default:
            return 2;
    }
}

double raw8AsDouble(const uint8_t* v) {
    double value;
    // Read in machine order, unlike kTypeDouble, and copied because v need not be aligned for a
    // double.
    std::memcpy(&value, v, sizeof value);
    return value;
}

// The value's text in text, at most room - 1 characters; answers the length the whole text
// needs, so a longer one is seen and refused rather than cut.
int formatValue(char* text, size_t room, const FieldDef& field, const uint8_t* v) {
    switch (field.type) {
        case kTypeByte:
            if (field.userWord == kCheckMarkWord)
                return std::snprintf(text, room, "%s", v[0] ? "X" : " ");
            return std::snprintf(text, room, "%d", v[0]);
        case kTypeShort:
            return std::snprintf(text, room, "%d", getShort(v, 1));
        case kTypeUShort:
            return std::snprintf(text, room, "%u", getUShort(v, 1));
        case kTypeLong:
            return std::snprintf(text, room, "%ld", static_cast<long>(getLong(v, 1)));
        case kTypeULong:
            return std::snprintf(text, room, "%lu", static_cast<unsigned long>(getULong(v, 1)));
        case kTypeFloat:
            return std::snprintf(text, room, "%f", static_cast<double>(getFloat(v, 1)));
        case kTypeDouble:
            return std::snprintf(text, room, "%f", getDouble(v, 1));
        case kTypeRaw8:
            return std::snprintf(text, room, "%f", raw8AsDouble(v));
        case kTypeText:
        case kTypeTextNoCase:
            return std::snprintf(text, room, "%s", reinterpret_cast<const char*>(v));
        case kTypeCountedText:
            // The characters of the body, up to a zero byte among them.
            return std::snprintf(text, room, "%.*s", countedLength(v),
                                 reinterpret_cast<const char*>(v + 1));
        case kTypeDate: {
            const DateValue date{v[0], v[1], getShort(v + 2, 1)};
            // Stored bytes 5, 3, 0x07, 0xE8 give 05/03/2024.
            return std::snprintf(text, room, "%02d/%02d/%04d", date.day, date.month, date.year);
        }
        default:
            return std::snprintf(text, room, "?");
    }
}

}  // namespace

int formatFieldText(char* destination, const FieldDef& field, int32_t used) {
    const ReferencedBytes access(field.referenceKind, field.value);
    const uint8_t* v = storedBytesOrEmpty(field, access);
    if (used + reservedRoom(field.type, v) >= kHitTextLimit) return -1;
    char text[kHitTextLimit];
    const int length = formatValue(text, sizeof text, field, v);
    // A double of 1e300 needs 308 characters; snprintf reports that length although it cut the
    // text, and the field is refused here. Passing this test also means that text is whole, with
    // the terminator the copy below takes along.
    if (length < 0 || used + length >= kHitTextLimit) return -1;
    std::memcpy(destination, text, static_cast<size_t>(length) + 1);
    return 0;
}

StatusCode buildHitText(char* destination, const DataDef* def, const CriteriaSpec& spec) {
    destination[0] = '\0';
    if (spec.hitFields == nullptr) return kOk;
    const LockedArray<FieldDef> fields(def->fields);
    int32_t used = 0;
    for (int i = 0; i < kMaxHitFields && spec.hitFields[i] != kEndFieldNumber; ++i) {
        const int16_t number = spec.hitFields[i];
        // Tested inside the loop, so an empty list answers kOk even when no fields can be reached.
        if (!fields || number < 0 || number >= def->fieldCount) return kFieldNumberOutOfRange;
        if (i > 0) {
            if (used + 1 >= kHitTextLimit) break;
            destination[used++] = spec.separator;
            destination[used] = '\0';
        }
        // The added 1 is the terminator's place. A refusal is no error: the fields so far stand,
        // and later ones are not tried even if shorter.
        if (formatFieldText(destination + used, fields[number], used + 1) != 0) break;
        used += textLength(destination + used);
    }
    return kOk;
}

}  // namespace tundril
