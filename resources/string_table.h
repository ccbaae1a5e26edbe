// One entry of a string table as the native build compiles it in: the id and the text in code
// page 1252. The Windows build carries the same entries as a string-table resource instead.
#pragma once

#include <cstdint>

namespace quor_resources {

struct StringTableEntry {
    uint16_t id;
    const char* text;
};

extern const StringTableEntry kDayMonthNames[];
extern const int kDayMonthNamesCount;

}  // namespace quor_resources
