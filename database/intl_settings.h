// The locale's date and time settings ([intl] of win.ini) and the day and month names of the
// deliverable's own string tables. Each deliverable keeps one module-wide DateLocale of its
// own (the library is linked into each, so each has its own copy), loads it before its first
// date text or date reading, and hands it to the formatters and the date reader.
// Requires: loads and uses run on the one calling thread, never overlapping.
#pragma once

#include <cstdint>

#include "record_manager.h"

namespace quordb {

// Rooms, terminators included; a longer profile value is cut to its room.
constexpr int kTimeSeparatorRoom = 2;
constexpr int kDesignatorRoom = 5;
constexpr int kShortDateRoom = 12;
constexpr int kLongDateRoom = 35;
constexpr int kLanguageRoom = 4;
constexpr int kLongNameRoom = 12;
constexpr int kShortNameRoom = 4;

struct IntlSettings {
    int32_t iTime;    // 0: hours 1 to 12 with a designator
    int32_t iTLzero;  // non-zero: hours with two digits
    char sTime[kTimeSeparatorRoom];
    char s1159[kDesignatorRoom];
    char s2359[kDesignatorRoom];
    char sShortDate[kShortDateRoom];
    char sLongDate[kLongDateRoom];
};

// Sunday and January first.
struct DayMonthNames {
    char longDays[7][kLongNameRoom];
    char shortDays[7][kShortNameRoom];
    char longMonths[12][kLongNameRoom];
    char shortMonths[12][kShortNameRoom];
};

struct DateLocale {
    IntlSettings settings;
    DayMonthNames names;
    // The module whose string tables hold the names; none is the program's own.
    tundril::ModuleHandle nameModule;
};

// The string ids of the names: English from 1024, French from 2024.
constexpr uint32_t kEnglishNames = 1024;
constexpr uint32_t kFrenchNames = 2024;
constexpr uint32_t kLongDayIds = 0;
constexpr uint32_t kShortDayIds = 7;
constexpr uint32_t kLongMonthIds = 16;
constexpr uint32_t kShortMonthIds = 32;

// This deliverable's own copy, all zero until the first load.
DateLocale& moduleDateLocale();

// Reads the settings afresh; loads the names only while the first long day name is empty, in
// French when sLanguage is "fr" (without case, cut to two characters), else in English.
void loadIntlSettings(DateLocale* locale);

}  // namespace quordb
