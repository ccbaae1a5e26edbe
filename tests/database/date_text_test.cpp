// Date texts for patterns x flags x dates, with the settings and names loaded as a deliverable
// loads them: from the profile and from the string tables linked into this program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database.h"
#include "intl_profile.h"
#include "linked_resources.h"

namespace quordb {
namespace {

// A key left out of the profile: its default applies.
constexpr const char* kUnset = nullptr;

// One row of settings, flags and date with the text it must give. A null setting is never written
// to the profile, while an empty string is written as an empty value, and the two can give
// different texts.
struct TextCase {
    // A missing key gives two-digit day and month, as in "01/05/-12", but an empty one gives
    // "1/5/95". A pattern with only two parts, such as "dd.MM", keeps its order but falls back to
    // slashes and adds the year.
    const char* shortDate;
    // An empty pattern, or one that starts with unquoted words such as "Le dd MMMM", gives the
    // built-in long text; with the words in quotes the pattern is followed.
    const char* longDate;
    // Decides the language of the day and month names: "fra", "fr" and "FR" all give French, and
    // no key gives English.
    const char* language;
    // Read as bits: 1 picks the short pattern and outweighs the others, 2 drops the weekday or a
    // leading literal, and 4 abbreviates the names. 8 alone changes nothing, so 10 acts like 2 and
    // 14 like 6.
    int flags;
    // Rows give the day before the month, but formatDateText takes the month first; the call below
    // swaps them.
    int day;
    int month;
    // The year is never shortened: 1995 stays whole under "yy". Short years are padded with spaces
    // to the width of the pattern, so 95 under "yyyy" becomes "  95". For the weekday, 95 counts
    // as 1995.
    int year;
    // Accented letters are single bytes written as hex escapes. One text is split after \xE9
    // because the following "ce" would otherwise be read as more hex digits.
    const char* expected;
};

// For the cut at 31, "December" takes 8 characters and leaves 23 for its literal, which ends at w.
// The cut applies to one piece and not to the text: after "Wednesday" and 22 literal characters,
// the day 27 still follows.
const TextCase kTextCases[] = {
    // No [intl] keys at all: the built-in patterns.
    {kUnset, kUnset, kUnset, 1, 25, 12, 1995, "12/25/1995"},
    {kUnset, kUnset, kUnset, 10, 25, 12, 1995, "December 25, 1995"},
    {kUnset, kUnset, kUnset, 14, 25, 12, 1995, "Dec 25, 1995"},
    {kUnset, kUnset, kUnset, 0, 25, 12, 1995, "Mon, December 25, 1995"},
    {kUnset, kUnset, kUnset, 2, 25, 12, 1995, "December 25, 1995"},
    {kUnset, kUnset, kUnset, 4, 25, 12, 1995, "Mon, Dec 25, 1995"},
    {kUnset, kUnset, kUnset, 8, 25, 12, 1995, "Mon, December 25, 1995"},
    {kUnset, kUnset, kUnset, 15, 25, 12, 1995, "12/25/1995"},
    {kUnset, kUnset, kUnset, 0, 1, 1, 2000, "Sat, January 01, 2000"},
    {kUnset, kUnset, kUnset, 0, 25, 12, 95, "Mon, December 25, 95"},
    {kUnset, kUnset, kUnset, 0, 1, 2, 1996, "Thu, Feburary 01, 1996"},
    {kUnset, kUnset, kUnset, 1, 25, 12, 95, "12/25/95"},
    {kUnset, kUnset, kUnset, 1, 0, 0, 0, "00/00/ 0"},
    {kUnset, kUnset, kUnset, 10, 25, 13, 1995, " 25, 1995"},
    {kUnset, kUnset, kUnset, 1, 25, 13, 1995, "13/25/1995"},
    {kUnset, kUnset, kUnset, 1, 5, 1, -12, "01/05/-12"},
    // Short patterns.
    {"d/M/yy", kUnset, kUnset, 1, 5, 1, 1995, "5/1/1995"},
    {"dd.MM.yyyy", kUnset, kUnset, 1, 5, 1, 1995, "05.01.1995"},
    {"yyyy-MM-dd", kUnset, kUnset, 1, 5, 1, 1995, "1995-01-05"},
    {"MM/dd/yyyy", kUnset, kUnset, 1, 25, 12, 95, "12/25/  95"},
    {"MM/dd/yy", kUnset, kUnset, 1, 25, 12, 95, "12/25/95"},
    {"M/d/yyyy", kUnset, kUnset, 1, 5, 1, 1995, "1/5/1995"},
    {"", kUnset, kUnset, 1, 5, 1, 95, "1/5/95"},
    {"", kUnset, kUnset, 1, 5, 1, 1995, "1/5/1995"},
    {"dd.MM", kUnset, kUnset, 1, 25, 12, 1995, "25/12/1995"},
    {"yyyy MMM d", kUnset, kUnset, 1, 5, 1, 1995, "1995 01 5"},
    {"d-y", kUnset, kUnset, 1, 5, 1, 1995, "5/1/1995"},
    {"d/M/yyyy", kUnset, kUnset, 1, 5, 1, 7, "5/1/   7"},
    // Long patterns.
    {kUnset, "dddd, MMMM d, yyyy", kUnset, 0, 5, 1, 1995, "Thursday, January 5, 1995"},
    {kUnset, "dddd d MMMM yyyy", "fra", 0, 25, 12, 1995, "Lundi 25 D\xE9"
                                                          "cembre 1995"},
    {kUnset, "dddd d MMMM yyyy", "fra", 0, 1, 8, 1995, "Mardi 1 Ao\xFBt 1995"},
    {kUnset, "ddd d MMM yyyy", "fr", 0, 1, 2, 1996, "Jeu 1 F\xE9v 1996"},
    {kUnset, "dddd d MMMM yyyy", "FR", 2, 1, 2, 1996, "1 F\xE9vrier 1996"},
    {kUnset, "MMMM dd, yyyy", kUnset, 14, 25, 12, 1995, "Dec 25, 1995"},
    {kUnset, "MMMM dd, yyyy", kUnset, 10, 25, 12, 1995, "December 25, 1995"},
    {kUnset, "MMMM dd, yyyy", kUnset, 0, 25, 12, 1995, "December 25, 1995"},
    {kUnset, "M/d/yyyy", kUnset, 0, 25, 12, 1995, "12/25/1995"},
    {kUnset, "M/d/yyyy", kUnset, 4, 25, 12, 1995, "Dec/25/1995"},
    {kUnset, "d M yyyy", kUnset, 0, 5, 1, 1995, "5 1 1995"},
    {kUnset, "d M yyyy", kUnset, 4, 5, 1, 1995, "5 Jan 1995"},
    {kUnset, "dd MM yy", kUnset, 0, 5, 1, 1995, "05 01 1995"},
    {kUnset, "MM", kUnset, 0, 25, 12, 1995, "12"},
    {kUnset, "", kUnset, 0, 25, 12, 1995, "Mon, December 25, 1995"},
    {kUnset, "Le dd MMMM", kUnset, 0, 25, 12, 1995, "Mon, December 25, 1995"},
    {kUnset, "'Le 'dd MMMM yyyy", kUnset, 0, 25, 12, 1995, "Le 25 December 1995"},
    {kUnset, "'Le 'dd MMMM yyyy", kUnset, 2, 25, 12, 1995, "25 December 1995"},
    {kUnset, "yyyy. MMMM d.", kUnset, 0, 25, 12, 1995, "1995. December 25."},
    {kUnset, "ddd dd MMM yy", kUnset, 0, 25, 12, 1995, "Mon 25 Dec 1995"},
    {kUnset, "dddd', 'MMMM' 'dd", kUnset, 0, 25, 12, 1995, "Monday, December 25"},
    {kUnset, "dddd'd 'MMMM' 'dd", kUnset, 0, 25, 12, 1995, "Mondayd 25December "},
    // Literals too long for their piece are cut at 31 characters.
    {kUnset, "MMMM'abcdefghijklmnopqrstuvwxyz01'", kUnset, 0, 25, 12, 1995,
     "Decemberabcdefghijklmnopqrstuvw"},
    {kUnset, "dddd'abcefghijklmnopqrstuvwx'd", kUnset, 0, 27, 12, 1995,
     "Wednesdayabcefghijklmnopqrstuvw27"},
    {kUnset, "dddd'abcefghijklmnopqrstuvwxz0123'", kUnset, 0, 25, 12, 1995,
     "Mon, December 25, 1995"},
    {kUnset, "d'abcefghijklmnopqrstuvwxz01234567", kUnset, 0, 25, 12, 1995,
     "25abcefghijklmnopqrstuvwxz01234"},
};

class DateTexts : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so the string tables are loaded before
    // loadIntlSettings fills in the names.
    void SetUp() override { quor_resources::loadLinkedResources(nullptr); }
};

TEST_F(DateTexts, PatternsFlagsAndDates) {
    for (const TextCase& c : kTextCases) {
        // An unset key shows as "-", which tells it apart from an empty pattern in a failure
        // message.
        SCOPED_TRACE(::testing::Message()
                     << (c.shortDate ? c.shortDate : "-") << " | " << (c.longDate ? c.longDate : "-")
                     << " | " << (c.language ? c.language : "-") << " | flags " << c.flags << " | "
                     << c.day << "/" << c.month << "/" << c.year);
        quor_test::IntlProfile profile;
        // Clearing comes before the row's own keys are set; otherwise keys left in the profile
        // would stand in for the defaults that the unset rows test.
        profile.clearDateKeys();
        // This compares pointers, so only null counts as unset and "" is still written.
        if (c.shortDate != kUnset) profile.set("sShortDate", c.shortDate);
        if (c.longDate != kUnset) profile.set("sLongDate", c.longDate);
        if (c.language != kUnset) profile.set("sLanguage", c.language);
        DateLocale locale{};
        // Reads the profile as it stands now, so it must follow the last set call.
        loadIntlSettings(&locale);
        char out[kDateTextRoom];
        // Filling the buffer makes a missing terminator visible as trailing # characters, where a
        // zeroed buffer would hide it.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(std::string(formatDateText(locale, out, c.flags, static_cast<int16_t>(c.month),
                                             static_cast<int16_t>(c.day),
                                             static_cast<int16_t>(c.year))),
                  c.expected);
    }
}

TEST_F(DateTexts, PiecesAreCutAndTheLongestNamesAndNumbersFit) {
    DateLocale locale{};
    // Fills the settings directly, without the profile. The quote is left unclosed, and its 29
    // letters are more than the piece can take: "Monday" uses 6 of 31 characters, so 25 remain.
    std::strcpy(locale.settings.sLongDate, ("dddd'" + std::string(29, 'a')).c_str());
    std::strcpy(locale.names.longDays[1], "Monday");
    char piece[kDatePieceRoom];
    std::tm date{};
    // In std::tm the week starts with Sunday as 0, so 1 selects longDays[1].
    date.tm_wday = 1;
    formatWeekdayPiece(locale, piece, locale.settings.sLongDate, date, 0);
    EXPECT_EQ(std::string(piece), "Monday" + std::string(25, 'a'));
    // Pieces at their longest make the longest text.
    std::strcpy(locale.settings.sLongDate, "dddd', 'MMMM' 'd', 'yyyy");
    // Both names are 11 characters long; the added digits number the positions after the real
    // name. With separators, a two-digit day and a six-character year the text comes to 35
    // characters.
    std::strcpy(locale.names.longDays[1], "Monday67890");
    std::strcpy(locale.names.longMonths[11], "December890");
    char out[kDateTextRoom];
    // Months in std::tm count from 0, so 11 is December and matches longMonths[11].
    date.tm_mon = 11;
    date.tm_mday = 25;
    // The formatter takes tm_year as the full year and not as years since 1900. This lowest 16-bit
    // value is also the longest to print.
    date.tm_year = -32768;
    formatLongDate(locale, out, date, 0);
    EXPECT_EQ(std::string(out), "Monday67890, December890 25, -32768");
}

// Pins down how a long pattern is scanned: dateOrderLetter passes a leading weekday and finds
// which part comes next, and the two skip functions move a pointer over letters or over the
// literal between them.
TEST_F(DateTexts, PatternScanning) {
    EXPECT_EQ(dateOrderLetter("ddd', 'MMMM"), 'M');
    // The weekday run is passed, and the single d after it is the day number.
    EXPECT_EQ(dateOrderLetter("dddd d MMMM"), 'd');
    EXPECT_EQ(dateOrderLetter("dddddd MMMM"), 'd');
    EXPECT_EQ(dateOrderLetter("dd MMMM"), 'd');
    EXPECT_EQ(dateOrderLetter("'Le 'yyyy"), 'y');
    // A d inside quotes also ends the search, while the literal 'Le ' in the line before is passed
    // over.
    EXPECT_EQ(dateOrderLetter("'day 'MMMM"), 'd');
    // With nothing after the weekday, the answer is the null character, the same as for an empty
    // pattern.
    EXPECT_EQ(dateOrderLetter("ddd"), '\0');
    EXPECT_EQ(dateOrderLetter(""), '\0');
    // The result is not limited to d, M and y, so a caller has to expect other letters.
    EXPECT_EQ(dateOrderLetter("x MMMM"), 'x');
    const char pattern[] = "MMddyy, d";
    // One call passes the whole run of different letters, six characters, and stops at the comma.
    // The pattern is a named array because the results are compared as pointers into it.
    EXPECT_EQ(skipPatternLetters(pattern), pattern + 6);
    EXPECT_EQ(skipPatternLiteral(pattern + 6), pattern + 8);
    // Standing on a pattern letter, the literal skip does not move; at the end of the text it
    // stops on the terminator.
    EXPECT_EQ(skipPatternLiteral(pattern + 8), pattern + 8);
    const char tail[] = ", ";
    EXPECT_EQ(skipPatternLiteral(tail), tail + 2);
}

TEST_F(DateTexts, TimeTexts) {
    struct TimeCase {
        // "1" asks for the 24-hour clock and drops AM and PM, as bit 1 of flags does.
        const char* iTime;
        // "0" removes the leading zero of the hour only: 13:05:09 becomes "1:05:09 PM".
        const char* iTLzero;
        // Only the first character serves as separator, so "h." gives "07h05h09 AM".
        const char* sTime;
        // Bit 1 forces the 24-hour clock and bit 4 leaves out the seconds; 5 does both.
        int flags;
        int hour, minute, second;
        const char* expected;
    };
    // On the 12-hour clock, hour 0 becomes 12 AM, hour 12 stays 12 PM, and 13 becomes 1 PM.
    const TimeCase cases[] = {
        {kUnset, kUnset, kUnset, 0, 13, 5, 9, "01:05:09 PM"},
        {kUnset, kUnset, kUnset, 4, 13, 5, 9, "01:05 PM"},
        {kUnset, kUnset, kUnset, 1, 13, 5, 9, "13:05:09"},
        {kUnset, kUnset, kUnset, 5, 13, 5, 9, "13:05"},
        {kUnset, kUnset, kUnset, 0, 0, 0, 0, "12:00:00 AM"},
        {kUnset, kUnset, kUnset, 0, 12, 30, 0, "12:30:00 PM"},
        {kUnset, kUnset, kUnset, 0, 11, 59, 59, "11:59:59 AM"},
        {kUnset, "0", kUnset, 0, 13, 5, 9, "1:05:09 PM"},
        {"1", kUnset, kUnset, 0, 13, 5, 9, "13:05:09"},
        {"1", "0", ".", 0, 7, 5, 9, "7.05.09"},
        {kUnset, kUnset, "h.", 0, 7, 5, 9, "07h05h09 AM"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.expected);
        quor_test::IntlProfile profile;
        profile.clearDateKeys();
        if (c.iTime != kUnset) profile.set("iTime", c.iTime);
        if (c.iTLzero != kUnset) profile.set("iTLzero", c.iTLzero);
        if (c.sTime != kUnset) profile.set("sTime", c.sTime);
        DateLocale locale{};
        loadIntlSettings(&locale);
        std::tm time{};
        time.tm_hour = c.hour;
        time.tm_min = c.minute;
        time.tm_sec = c.second;
        char out[kDateTextRoom];
        EXPECT_EQ(std::string(formatTimeText(locale, out, time, c.flags)), c.expected);
    }
}

}  // namespace
}  // namespace quordb
