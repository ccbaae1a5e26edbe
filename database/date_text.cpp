/*
 * Builds date and time texts in the caller's buffer from a locale's patterns, names and
 * separators. formatDateText fills a std::tm, with the weekday from dayOfWeek, and formatTmDate
 * sends it to the short or the long pattern. The long form makes four pieces (weekday, month, day,
 * year), each a field's text with the literal after it, and joins them in the order
 * dateOrderLetter finds. Pieces and times go through Piece, which cuts at its room and keeps the
 * text terminated. No state is kept between calls.
 */
#include "date_text.h"

#include <cstdio>
#include <cstring>

#include "dates.h"

namespace quordb {

namespace {

bool isPatternLetter(char c) { return c == 'M' || c == 'd' || c == 'y'; }

int runLength(const char* p, char letter) {
    int n = 0;
    while (p[n] == letter) ++n;
    return n;
}

// A text that never passes its room.
class Piece {
public:
    Piece(char* out, int room) : out_(out), room_(room) { out_[0] = '\0'; }
    void append(const char* text, int n) {
        // Stops one character short of the room, which leaves the terminator its place; what does
        // not fit is dropped without a sign.
        for (int i = 0; i < n && text[i] != '\0' && length_ < room_ - 1; ++i) {
            out_[length_++] = text[i];
        }
        out_[length_] = '\0';
    }
    void append(const char* text) { append(text, room_); }
    void number(int value, int digits) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*d", digits, value);
        append(text);
    }

private:
    char* out_;
    int room_;
    int length_ = 0;
};

// The weekday run a pattern begins with (three or more d's), or 0.
int weekdayRun(const char* pattern) {
    // Three or more d's name the weekday, one or two the day of the month, so a pattern starting
    // "dd MMMM" answers 0.
    const int n = runLength(pattern, 'd');
    return n >= 3 ? n : 0;
}

// The first field letter outside quotes, past a leading weekday run; none is null.
const char* findField(const char* pattern, char letter) {
    bool quoted = false;
    // Starting past the weekday run keeps its d's from being taken for the day: in dddd', 'd MMMM
    // the search for d finds the fifth one. Letters inside quotes are passed over, as the d of
    // 'de'.
    for (const char* p = pattern + weekdayRun(pattern); *p != '\0'; ++p) {
        if (*p == '\'') {
            quoted = !quoted;
        } else if (!quoted && *p == letter) {
            return p;
        }
    }
    return nullptr;
}

// The literal that starts at p: a quoted one up to the next quote, else up to a quote or a
// field letter.
void appendLiteral(Piece* piece, const char* p) {
    if (*p == '\'') {
        ++p;
        const char* end = std::strchr(p, '\'');
        piece->append(p, end != nullptr ? static_cast<int>(end - p) : kDatePieceRoom);
        return;
    }
    int n = 0;
    while (p[n] != '\0' && p[n] != '\'' && !isPatternLetter(p[n])) ++n;
    piece->append(p, n);
}

// A name by index, or nothing for a date whose month or weekday is out of range.
template <size_t N, size_t Room>
const char* nameAt(const char (&names)[N][Room], int index) {
    return index >= 0 && index < static_cast<int>(N) ? names[index] : "";
}

}  // namespace

const char* skipPatternLetters(const char* position) {
    while (isPatternLetter(*position)) ++position;
    return position;
}

const char* skipPatternLiteral(const char* position) {
    while (*position != '\0' && !isPatternLetter(*position)) ++position;
    return position;
}

char dateOrderLetter(const char* pattern) {
    // Steps over three or four d's and the literal after them, so ddd', 'MMMM gives M. When no
    // letter follows, the answer is the terminator, which formatLongDate takes as no order.
    if (runLength(pattern, 'd') >= 3) {
        return *skipPatternLiteral(pattern + (pattern[3] == 'd' ? 4 : 3));
    }
    if (pattern[0] == '\'') return *skipPatternLiteral(pattern);
    return pattern[0];
}

void formatWeekdayPiece(const DateLocale& locale, char* out, const char* pattern,
                        const std::tm& date, int) {
    Piece piece(out, kDatePieceRoom);
    const int run = weekdayRun(pattern);
    if (run >= 4) piece.append(nameAt(locale.names.longDays, date.tm_wday));
    if (run == 3) piece.append(nameAt(locale.names.shortDays, date.tm_wday));
    // Without a weekday run the pattern's own start is tried, so an opening literal, as in 'Le 'd,
    // is kept in this piece.
    appendLiteral(&piece, run > 0 ? skipPatternLetters(pattern) : pattern);
}

void formatMonthPiece(const DateLocale& locale, char* out, const char* pattern,
                      const std::tm& date, int flags) {
    Piece piece(out, kDatePieceRoom);
    const char* field = findField(pattern, 'M');
    // The Piece constructor has already made out an empty text, so a pattern without a month gives
    // an empty piece.
    if (field == nullptr) return;
    const int run = runLength(field, 'M');
    // The flag wins over the pattern, even over M or MM. The last branch sees only runs of 1 or 2,
    // which serve as the number of digits.
    if ((flags & kDateShortMonth) != 0 || run == 3) {
        piece.append(nameAt(locale.names.shortMonths, date.tm_mon));
    } else if (run >= 4) {
        piece.append(nameAt(locale.names.longMonths, date.tm_mon));
    } else {
        piece.number(date.tm_mon + 1, run);
    }
    appendLiteral(&piece, skipPatternLetters(field));
}

void formatDayPiece(const DateLocale&, char* out, const char* pattern, const std::tm& date,
                    int) {
    Piece piece(out, kDatePieceRoom);
    const char* field = findField(pattern, 'd');
    if (field == nullptr) return;
    piece.number(date.tm_mday, runLength(field, 'd') >= 2 ? 2 : 1);
    appendLiteral(&piece, skipPatternLetters(field));
}

void formatYearPiece(const DateLocale&, char* out, const char* pattern, const std::tm& date,
                     int) {
    Piece piece(out, kDatePieceRoom);
    const char* field = findField(pattern, 'y');
    if (field == nullptr) return;
    // The run length plays no part: 1995 prints in full under yy, and 95 stays 95 under yyyy.
    piece.number(date.tm_year, 1);
    appendLiteral(&piece, skipPatternLetters(field));
}

// The pattern's first letter sets the order, and the character after its last M stands in both
// gaps: d.MM.yy gives 5.03.95 for 5 March 95. The flags have no effect here.
char* formatShortDate(const DateLocale& locale, char* out, const std::tm& date, int) {
    const char* pattern = locale.settings.sShortDate;
    const char* day = std::strchr(pattern, 'd');
    const char* month = std::strchr(pattern, 'M');
    const char* year = std::strchr(pattern, 'y');
    const char* lastMonth = std::strrchr(pattern, 'M');
    // A pattern that ends in its month letter has nothing after it to serve.
    const char separator =
        lastMonth != nullptr && lastMonth[1] != '\0' ? lastMonth[1] : '/';
    const int dayDigits = day != nullptr && day[1] == 'd' ? 2 : 1;
    const int monthDigits = month != nullptr && month[1] == 'M' ? 2 : 1;
    const int yearWidth = year != nullptr && year[1] == 'y' && year[2] == 'y' ? 4 : 2;
    char dayText[12], monthText[12], yearText[12];
    std::snprintf(dayText, sizeof dayText, "%0*d", dayDigits, date.tm_mday);
    std::snprintf(monthText, sizeof monthText, "%0*d", monthDigits, date.tm_mon + 1);
    std::snprintf(yearText, sizeof yearText, "%*d", yearWidth, date.tm_year);
    const char* first = monthText;
    const char* second = dayText;
    const char* third = yearText;
    if (pattern[0] == 'd') {
        first = dayText, second = monthText;
    } else if (pattern[0] == 'y') {
        first = yearText, second = monthText, third = dayText;
    }
    std::snprintf(out, kDateTextRoom, "%s%c%s%c%s", first, separator, second, separator, third);
    return out;
}

char* formatLongDate(const DateLocale& locale, char* out, const std::tm& date, int flags) {
    const char* pattern = locale.settings.sLongDate;
    // Runs at most twice: a pattern without order is replaced by the built-in one, whose order
    // letter is M.
    for (;;) {
        char weekday[kDatePieceRoom], month[kDatePieceRoom], day[kDatePieceRoom],
            year[kDatePieceRoom];
        formatWeekdayPiece(locale, weekday, pattern, date, flags);
        formatMonthPiece(locale, month, pattern, date, flags);
        formatDayPiece(locale, day, pattern, date, flags);
        formatYearPiece(locale, year, pattern, date, flags);
        // An opening literal of the pattern sits in the weekday piece, so this flag drops it too.
        const char* lead = (flags & kDateNoWeekday) != 0 ? "" : weekday;
        switch (dateOrderLetter(pattern)) {
            case 'M':
                std::snprintf(out, kDateTextRoom, "%s%s%s%s", lead, month, day, year);
                return out;
            case 'd':
                std::snprintf(out, kDateTextRoom, "%s%s%s%s", lead, day, month, year);
                return out;
            case 'y':
                std::snprintf(out, kDateTextRoom, "%s%s%s%s", lead, year, month, day);
                return out;
            default:
                pattern = kBuiltInLongDate;
        }
    }
}

char* formatTmDate(const DateLocale& locale, char* out, const std::tm& date, int flags) {
    return (flags & kDateShortPattern) != 0 ? formatShortDate(locale, out, date, flags)
                                            : formatLongDate(locale, out, date, flags);
}

char* formatDateText(const DateLocale& locale, char* out, int flags, int16_t month, int16_t day,
                     int16_t year) {
    // This tm departs from the C convention: tm_year is the year as stored, not less 1900, so
    // strftime or mktime would misread it.
    std::tm date{};
    date.tm_mday = day;
    date.tm_mon = month - 1;
    date.tm_year = year;
    date.tm_wday = dayOfWeek(day, month, year);
    return formatTmDate(locale, out, date, flags);
}

// The time flags share the values 1 and 4 with date flags of other meaning, so a date's flags word
// must not be passed on here.
char* formatTimeText(const DateLocale& locale, char* out, const std::tm& time, int flags) {
    const IntlSettings& s = locale.settings;
    const bool twelveHours = (flags & kTimeTwentyFourHours) == 0 && s.iTime == 0;
    int hour = time.tm_hour;
    // Hours 0 and 12 both show as 12, and 13 as 1. The designator below tests tm_hour itself,
    // because the reduced hour no longer tells morning from afternoon.
    if (twelveHours) hour = hour % 12 == 0 ? 12 : hour % 12;
    Piece text(out, kDateTextRoom);
    text.number(hour, s.iTLzero != 0 ? 2 : 1);
    text.append(s.sTime);
    text.number(time.tm_min, 2);
    if ((flags & kTimeNoSeconds) == 0) {
        text.append(s.sTime);
        text.number(time.tm_sec, 2);
    }
    if (twelveHours) {
        text.append(" ");
        text.append(time.tm_hour < 12 ? s.s1159 : s.s2359);
    }
    return out;
}

}  // namespace quordb
