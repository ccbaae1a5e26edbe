// Date and time texts in the locale's formats: the short pattern (sShortDate) or the long
// pattern (sLongDate) of a DateLocale, under a few flags.
// Requires: out holds kDateTextRoom bytes.
#pragma once

#include <cstdint>
#include <ctime>

#include "intl_settings.h"

namespace quordb {

// Bits of the flags word; others have no effect.
constexpr int kDateShortPattern = 1;  // sShortDate; without it sLongDate
constexpr int kDateNoWeekday = 2;     // long pattern: no weekday piece
constexpr int kDateShortMonth = 4;    // long pattern: the month's short name

// A long date is at most four pieces of at most 31 characters, and a terminator.
constexpr int kDatePieceLength = 31;
constexpr int kDatePieceRoom = kDatePieceLength + 1;
constexpr int kDateTextRoom = 4 * kDatePieceLength + 1;

// The pattern when sLongDate gives no order.
inline constexpr char kBuiltInLongDate[] = "ddd', 'MMMM' 'dd', 'yyyy";

// Month 1 to 12; the year as stored, not counted from 1900.
char* formatDateText(const DateLocale& locale, char* out, int flags, int16_t month, int16_t day,
                     int16_t year);
// Reads the day of the month, the month (0 to 11), the year as stored and the weekday.
char* formatTmDate(const DateLocale& locale, char* out, const std::tm& date, int flags);
char* formatShortDate(const DateLocale& locale, char* out, const std::tm& date, int flags);
char* formatLongDate(const DateLocale& locale, char* out, const std::tm& date, int flags);

// The pieces of a long date: the field's text and the literal after its run of letters, cut
// to kDatePieceLength; piece holds kDatePieceRoom bytes.
void formatWeekdayPiece(const DateLocale& locale, char* piece, const char* pattern,
                        const std::tm& date, int flags);
void formatMonthPiece(const DateLocale& locale, char* piece, const char* pattern,
                      const std::tm& date, int flags);
void formatDayPiece(const DateLocale& locale, char* piece, const char* pattern,
                    const std::tm& date, int flags);
void formatYearPiece(const DateLocale& locale, char* piece, const char* pattern,
                     const std::tm& date, int flags);

// The letter that orders the pieces: 'M', 'd', 'y', or another for a pattern without order.
char dateOrderLetter(const char* pattern);
// The first position after a run of the letters M, d and y.
const char* skipPatternLetters(const char* position);
// The first position that holds M, d, y or the end; quotes are not honoured.
const char* skipPatternLiteral(const char* position);

// Hours, minutes and seconds; from 1 to 12 with a designator unless 24 hours are asked for or
// iTime is non-zero.
constexpr int kTimeTwentyFourHours = 1;
constexpr int kTimeNoSeconds = 4;
char* formatTimeText(const DateLocale& locale, char* out, const std::tm& time, int flags);

}  // namespace quordb
