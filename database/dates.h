// The calendar under the date texts, and the reading of a date text typed in the order of the
// locale's short date pattern. Years are used as stored: 95 stays 95, and only the weekday
// reads a year below 100 as 19xx.
#pragma once

#include <cstdint>

#include "intl_settings.h"
#include "record_manager.h"

namespace quordb {

// The order of the three numbers of a date text, from the first character of sShortDate.
using DateOrder = int16_t;
constexpr DateOrder kMonthDayYear = 0;
constexpr DateOrder kDayMonthYear = 1;
constexpr DateOrder kYearMonthDay = 2;
DateOrder dateOrderOf(const IntlSettings& settings);

constexpr int16_t kValidDate = 0;
constexpr int16_t kInvalidDate = 1;

// Reads the date into *date whatever it finds (day and month as their low 8 bits); answers
// kValidDate, or kInvalidDate when the month, the day of that month, or a day or month too
// large for its byte is no valid date.
int16_t parseLocalDate(const IntlSettings& settings, const char* text, tundril::DateValue* date);

// A number is a run of digits that any other single character ends (an empty run is 0); a run
// whose value passes 32767 reads as 32767. Only the first three numbers count; a number the
// text lacks is 0.
void splitDateText(const char* text, int16_t* day, int16_t* month, int16_t* year,
                   DateOrder order);

int16_t checkDate(int16_t day, int16_t month, int16_t year);
int16_t isLeapYear(int16_t year);
// 0 Sunday to 6 Saturday, for every year.
int16_t dayOfWeek(int16_t day, int16_t month, int16_t year);

}  // namespace quordb
