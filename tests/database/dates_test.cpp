// Date reading in each order of the short pattern, and the calendar under it.
#include <gtest/gtest.h>

#include <string>

#include "database.h"
#include "intl_profile.h"

namespace quordb {
namespace {

using tundril::DateValue;

// A text read under one short pattern, with the parts and the verdict it must give. The parts are
// expected for refused texts too, because the reader stores what it found before judging it.
struct ParseCase {
    // Must not be null, since the trace message builds a std::string from it. An empty or unusable
    // pattern such as "xx" reads as month, day, year.
    const char* shortDate;
    const char* text;
    int day;
    int month;
    // Taken as written: 95 stays 95. A missing year gives 0 and the date can still be valid, while
    // a missing day or month makes it invalid.
    int year;
    int16_t result;
};

// Day and month keep only the low byte of a larger number, 281 - 256 = 25 for instance, but the
// date is still refused. Enormous numbers stop at 255, and years at 32767, which remains valid. A
// character that is not a digit ends a number even when none has begun, so "a12/25/95" reads as
// month 0, day 12, year 25. Text after the third number is ignored.
const ParseCase kParseCases[] = {
    {"MM/dd/yy", "12/25/95", 25, 12, 95, kValidDate},
    {"MM/dd/yy", "2/30/95", 30, 2, 95, kInvalidDate},
    {"MM/dd/yy", "2/29/96", 29, 2, 96, kValidDate},
    {"MM/dd/yy", "2/29/95", 29, 2, 95, kInvalidDate},
    {"MM/dd/yy", "2/29/2000", 29, 2, 2000, kValidDate},
    {"MM/dd/yy", "2/29/1900", 29, 2, 1900, kInvalidDate},
    {"MM/dd/yy", "12-25-1995", 25, 12, 1995, kValidDate},
    {"MM/dd/yy", "12 25 1995", 25, 12, 1995, kValidDate},
    {"MM/dd/yy", "12/25/1995", 25, 12, 1995, kValidDate},
    {"MM/dd/yy", "12//1995", 0, 12, 1995, kInvalidDate},
    {"MM/dd/yy", "12/281/95", 25, 12, 95, kInvalidDate},
    {"MM/dd/yy", "12/257/95", 1, 12, 95, kInvalidDate},
    {"MM/dd/yy", "268/1/95", 1, 12, 95, kInvalidDate},
    {"MM/dd/yy", "4/31/95", 31, 4, 95, kInvalidDate},
    {"MM/dd/yy", "4/30/95", 30, 4, 95, kValidDate},
    {"MM/dd/yy", "13/1/95", 1, 13, 95, kInvalidDate},
    {"MM/dd/yy", "0/1/95", 1, 0, 95, kInvalidDate},
    {"MM/dd/yy", "1/32/95", 32, 1, 95, kInvalidDate},
    {"MM/dd/yy", "1/31/95", 31, 1, 95, kValidDate},
    {"MM/dd/yy", "12/25", 25, 12, 0, kValidDate},
    {"MM/dd/yy", "12", 0, 12, 0, kInvalidDate},
    {"MM/dd/yy", "", 0, 0, 0, kInvalidDate},
    {"MM/dd/yy", "12/25/95/7", 25, 12, 95, kValidDate},
    {"MM/dd/yy", "a12/25/95", 12, 0, 25, kInvalidDate},
    {"MM/dd/yy", "12/25/95 10:30", 25, 12, 95, kValidDate},
    {"MM/dd/yy", "00000000000012/0000000025/95", 25, 12, 95, kValidDate},
    {"MM/dd/yy", "99999999999999999999999/1/1", 1, 255, 1, kInvalidDate},
    {"MM/dd/yy", "1/99999999999999999999999/1", 255, 1, 1, kInvalidDate},
    {"MM/dd/yy", "12/25/99999999999999999999", 25, 12, 32767, kValidDate},
    {"MM/dd/yy", "12/25/32767", 25, 12, 32767, kValidDate},
    {"MM/dd/yy", "12/25/32768", 25, 12, 32767, kValidDate},
    {"M/d/yyyy", "7/4/1776", 4, 7, 1776, kValidDate},
    {"", "12/25/95", 25, 12, 95, kValidDate},
    {"xx", "12/25/95", 25, 12, 95, kValidDate},
    {"dd.MM.yyyy", "25.12.1995", 25, 12, 1995, kValidDate},
    {"dd.MM.yyyy", "5.1.95", 5, 1, 95, kValidDate},
    {"dd.MM.yyyy", "31.4.1995", 31, 4, 1995, kInvalidDate},
    {"dd.MM.yyyy", "12/25/1995", 12, 25, 1995, kInvalidDate},
    {"d/M/yy", "29/2/0", 29, 2, 0, kValidDate},
    {"yyyy-MM-dd", "1995-12-25", 25, 12, 1995, kValidDate},
    {"yyyy-MM-dd", "95-2-29", 29, 2, 95, kInvalidDate},
    {"yyyy-MM-dd", "96-2-29", 29, 2, 96, kValidDate},
    {"yyyy-MM-dd", "1995-12", 0, 12, 1995, kInvalidDate},
};

// The settings come from the profile, as a deliverable loads them.
TEST(DateReading, TextsInEachOrderOfTheShortPattern) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(std::string(c.shortDate) + " " + c.text);
        quor_test::IntlProfile profile;
        profile.set("sShortDate", c.shortDate);
        DateLocale locale{};
        loadIntlSettings(&locale);
        // No row expects 77, so a part that the reader left untouched would show, also where the
        // text is refused.
        DateValue date{77, 77, 77};
        EXPECT_EQ(parseLocalDate(locale.settings, c.text, &date), c.result);
        EXPECT_EQ(date.day, c.day);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.year, c.year);
    }
}

// With the date keys removed the order falls back to month first. The text proves it, since 25
// could not be a month.
TEST(DateReading, NoShortPatternInTheProfileReadsMonthDayYear) {
    quor_test::IntlProfile profile;
    profile.clearDateKeys();
    DateLocale locale{};
    loadIntlSettings(&locale);
    DateValue date;
    EXPECT_EQ(parseLocalDate(locale.settings, "12/25/95", &date), kValidDate);
    EXPECT_EQ(date.day, 25);
    EXPECT_EQ(date.month, 12);
}

// Splitting only hands out the numbers by order and checks no calendar.
TEST(DateReading, SplitAssignsByOrder) {
    int16_t day = -1, month = -1, year = -1;
    splitDateText("1.2.3", &day, &month, &year, kMonthDayYear);
    EXPECT_EQ((std::tuple{day, month, year}), (std::tuple<int16_t, int16_t, int16_t>{2, 1, 3}));
    splitDateText("1.2.3", &day, &month, &year, kDayMonthYear);
    EXPECT_EQ((std::tuple{day, month, year}), (std::tuple<int16_t, int16_t, int16_t>{1, 2, 3}));
    splitDateText("1.2.3", &day, &month, &year, kYearMonthDay);
    EXPECT_EQ((std::tuple{day, month, year}), (std::tuple<int16_t, int16_t, int16_t>{3, 2, 1}));
    // A null text is allowed and sets the three parts to 0, replacing the 3, 2 and 1 of the call
    // before.
    splitDateText(nullptr, &day, &month, &year, kYearMonthDay);
    EXPECT_EQ((std::tuple{day, month, year}), (std::tuple<int16_t, int16_t, int16_t>{0, 0, 0}));
}

TEST(Calendar, CheckDateAndLeapYears) {
    struct CheckCase {
        // The result is 0 for a date that exists and 1 for one that does not.
        int16_t day, month, year, result;
    };
    // Years are judged as given, without adding a century: 29 February is good in years 0, 400 and
    // -4 but not in 100. Days and months of zero or below are refused, as are those above the
    // range.
    const CheckCase cases[] = {
        {1, 1, 0, 0},     {31, 12, -5, 0},  {29, 2, 0, 0},   {29, 2, 96, 0},  {29, 2, 95, 1},
        {29, 2, 100, 1},  {29, 2, 400, 0},  {29, 2, -4, 0},  {28, 2, 95, 0},  {30, 2, 96, 1},
        {31, 6, 95, 1},   {30, 6, 95, 0},   {0, 6, 95, 1},   {32, 1, 95, 1},  {1, 0, 95, 1},
        {1, 13, 95, 1},   {-1, 1, 95, 1},   {1, -1, 95, 1},  {31, 8, 95, 0},  {31, 9, 95, 1},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.day << "/" << c.month << "/" << c.year);
        EXPECT_EQ(checkDate(c.day, c.month, c.year), c.result);
    }
    // Negative years follow the same rule: -4 and -400 are leap years, and -100 is not.
    for (int16_t year : {0, 4, 96, 400, 1996, 2000, 2400, -4, -400}) EXPECT_EQ(isLeapYear(year), 1);
    for (int16_t year : {1, 95, 100, 1900, 2100, 1995, -100, 32767}) EXPECT_EQ(isLeapYear(year), 0);
}

// Days since 1 January 1970 in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it from shifting other months.
    y -= m <= 2;
    // Division in C++ rounds towards zero, so negative years are moved down by 399 first: year -1
    // belongs to era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March, counted from 0. The fraction 153/5 follows the pattern of 31- and 30-day
    // months: 1 March gives 0 and 1 January gives 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1 January 1970, era 4 gives 584388 and the days
    // within it 135080; together they are 719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

int referenceWeekday(int64_t y, int m, int d) {
    // The second modulo is needed for dates before 1970, where % gives a negative rest: day -5
    // gives -1, which becomes 6, a Saturday.
    return static_cast<int>((((daysFromCivil(y, m, d) + 4) % 7) + 7) % 7);  // 1970-01-01: Thu
}

// Sunday is 0. After a few known dates, dayOfWeek is compared with the independent day count above
// for years 0 to 32767.
TEST(Calendar, WeekdaysOfTheGregorianCalendar) {
    EXPECT_EQ(dayOfWeek(25, 12, 95), 1);
    EXPECT_EQ(dayOfWeek(25, 12, 1995), 1);
    EXPECT_EQ(dayOfWeek(1, 1, 2000), 6);
    EXPECT_EQ(dayOfWeek(29, 2, 2000), 2);
    EXPECT_EQ(dayOfWeek(4, 7, 1776), 4);
    int wrong = 0;
    // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
    for (int year = 0; year <= 32767; ++year) {
        // dayOfWeek takes years below 100 as 19xx, so the reference has to be asked for the same
        // year.
        const int64_t gregorian = year < 100 ? year + 1900 : year;
        for (int month = 1; month <= 12; ++month) {
            // These days exist in every month, so no row needs a calendar check.
            for (int day : {1, 13, 28}) {
                const int16_t w = dayOfWeek(static_cast<int16_t>(day),
                                            static_cast<int16_t>(month),
                                            static_cast<int16_t>(year));
                // The order of the conditions matters: wrong grows only on a mismatch, and after
                // five reports further ones are counted silently.
                if (w != referenceWeekday(gregorian, month, day) && ++wrong <= 5) {
                    ADD_FAILURE() << day << "/" << month << "/" << year << " gives " << w;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Months 0 and 13 and negative years have no reference value here, so only the range is checked; a
// caller may then use the result as an index into seven names.
TEST(Calendar, EveryYearGivesAWeekdayFromZeroToSix) {
    // The step of 7 shares no factor with 400, so the years still reach every position in the leap
    // cycle.
    for (int year = -32768; year <= 32767; year += 7) {
        for (int month = 0; month <= 13; ++month) {
            const int16_t w = dayOfWeek(1, static_cast<int16_t>(month), static_cast<int16_t>(year));
            ASSERT_GE(w, 0) << month << "/" << year;
            ASSERT_LE(w, 6) << month << "/" << year;
        }
    }
    // Days far outside a month, together with the lowest year, push the sums to their extremes,
    // where a negative rest would be most likely to show.
    for (int16_t day : {int16_t{-32768}, int16_t{0}, int16_t{255}, int16_t{32767}}) {
        const int16_t w = dayOfWeek(day, 12, -32768);
        EXPECT_GE(w, 0);
        EXPECT_LE(w, 6);
    }
}

}  // namespace
}  // namespace quordb
