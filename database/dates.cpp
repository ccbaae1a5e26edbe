/*
 * Does calendar arithmetic and reads typed dates, keeping no state. parseLocalDate gets the order
 * from dateOrderOf, has splitDateText pull three numbers from the text and lets checkDate judge
 * them, with isLeapYear deciding 29 February. dayOfWeek stands apart and serves the date texts.
 */
#include "dates.h"

#include <limits>

namespace quordb {

namespace {

constexpr int16_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr int32_t kLargestNumber = std::numeric_limits<int16_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// An empty pattern or one that opens with a quote counts as month first, the same choice
// formatShortDate makes, so the two must change together.
DateOrder dateOrderOf(const IntlSettings& settings) {
    switch (settings.sShortDate[0]) {
        case 'd':
            return kDayMonthYear;
        case 'y':
            return kYearMonthDay;
        default:
            return kMonthDayYear;
    }
}

void splitDateText(const char* text, int16_t* day, int16_t* month, int16_t* year,
                   DateOrder order) {
    int16_t numbers[3] = {0, 0, 0};
    int count = 0;
    if (text != nullptr && *text != '\0') {
        int32_t value = 0;
        // The loop has no condition because the terminator must pass through the code below like a
        // separator, or the last number would be lost. "3, 5, 95" reads as 3, 0, 5: the blank ends
        // an empty run.
        for (const char* p = text;; ++p) {
            if (isDigit(*p)) {
                // Saturating before the next digit keeps any run inside 32 bits.
                value = value * 10 + (*p - '0');
                if (value > kLargestNumber) value = kLargestNumber;
                continue;
            }
            if (count < 3) numbers[count] = static_cast<int16_t>(value);
            ++count;
            value = 0;
            if (*p == '\0' || count == 3) break;
        }
    }
    switch (order) {
        case kDayMonthYear:
            *day = numbers[0], *month = numbers[1], *year = numbers[2];
            break;
        case kYearMonthDay:
            *year = numbers[0], *month = numbers[1], *day = numbers[2];
            break;
        default:
            *month = numbers[0], *day = numbers[1], *year = numbers[2];
            break;
    }
}

int16_t parseLocalDate(const IntlSettings& settings, const char* text, tundril::DateValue* date) {
    int16_t day = 0, month = 0, year = 0;
    splitDateText(text, &day, &month, &year, dateOrderOf(settings));
    date->day = static_cast<uint8_t>(day);
    date->month = static_cast<uint8_t>(month);
    date->year = year;
    // The whole numbers are tested: a day of 281 is no day 25.
    return checkDate(day, month, year);
}

int16_t checkDate(int16_t day, int16_t month, int16_t year) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return kInvalidDate;
    // The month was tested above, so the index stays inside the table.
    if (day <= kMonthDays[month - 1]) return kValidDate;
    if (month == 2 && day == 29 && isLeapYear(year)) return kValidDate;
    return kInvalidDate;
}

int16_t isLeapYear(int16_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0;
}

// Months count from March as 1; January and February are 11 and 12 of the year before, which puts
// the leap day last. For 5 March 95, w is 2 + 4 + 23 + 95 + 5 - 38 + 77 = 168, remainder 0, a
// Sunday.
int16_t dayOfWeek(int16_t day, int16_t month, int16_t year) {
    int32_t y = year < 100 ? year + 1900 : year;
    int32_t m = month - 2;
    if (month == 1 || month == 2) {
        m = month + 10;
        y -= 1;
    }
    const int32_t c = y / 100;
    const int32_t r = y % 100;
    // In 32 bits and with a non-negative remainder, so that every year gives a weekday.
    const int32_t w = (13 * m - 1) / 5 + c / 4 + r / 4 + r + day - 2 * c + 77;
    return static_cast<int16_t>(((w % 7) + 7) % 7);
}

}  // namespace quordb
