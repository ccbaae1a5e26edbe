// The [intl] settings of an en-US machine, as the date texts read them; under Wine this checks
// the real profile, natively the stand-in.
#include <gtest/gtest.h>

#include <string>

#include "platform.h"

namespace {

using namespace tundril;

struct IntlCase {
    const char* key;
    const char* text;
    int number;  // GetProfileIntA with default -99
};

// The number column follows from the text: leading decimal digits count and the rest is dropped,
// so "3;0" gives 3 and "00000409" gives 409. Text that starts with no digit, such as "ENU", gives
// 0, while a missing key gives the default. Some keys appear in two spellings because case is
// ignored.
const IntlCase kIntlCases[] = {
    {"sLanguage", "ENU", 0},
    {"sTime", ":", 0},
    {"s1159", "AM", 0},
    {"s2359", "PM", 0},
    {"sShortDate", "M/d/yyyy", 0},
    {"sLongDate", "dddd, MMMM d, yyyy", 0},
    {"iTime", "0", 0},
    {"iTLZero", "0", 0},
    {"iTLzero", "0", 0},
    {"SSHORTDATE", "M/d/yyyy", 0},
    {"sDate", "/", 0},
    {"iDate", "0", 0},
    {"iCountry", "1", 1},
    {"iDigits", "2", 2},
    {"iFirstDayOfWeek", "6", 6},
    {"Locale", "00000409", 409},
    {"sGrouping", "3;0", 3},
    {"sPositiveSign", "", -99},
    {"noSuchKey", "<default>", -99},
};

TEST(PlatformProfile, IntlOfAnEnUsMachine) {
    for (const IntlCase& c : kIntlCases) {
        SCOPED_TRACE(c.key);
        char buffer[64];
        const int length = getProfileString("intl", c.key, "<default>", buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text);
        // The answer is the number of characters copied, without the terminator.
        EXPECT_EQ(length, static_cast<int>(std::string(c.text).size()));
        EXPECT_EQ(getProfileInt("intl", c.key, -99), c.number);
    }
}

TEST(PlatformProfile, SectionNamesIgnoreCaseAndOtherSectionsAreEmpty) {
    char buffer[16];
    EXPECT_EQ(getProfileString("INTL", "sShortDate", "", buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "M/d/yyyy");
    EXPECT_EQ(getProfileString("noSuchSection", "sShortDate", "dflt", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(getProfileInt("noSuchSection", "iCountry", 7), 7);
    EXPECT_EQ(getProfileInt("intl", "noSuchKey", -5), -5);
}

TEST(PlatformProfile, ShortBuffersAndDefaults) {
    // Filled with marks beforehand, so a missing terminator would show up in the comparisons.
    char buffer[8] = "#######";
    // A size of 5 leaves room for four characters and the terminator, so the long date is cut to
    // "dddd".
    EXPECT_EQ(getProfileString("intl", "sLongDate", "", buffer, 5), 4);
    EXPECT_STREQ(buffer, "dddd");
    // A size of 1 has room for the terminator alone.
    EXPECT_EQ(getProfileString("intl", "sShortDate", "", buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    // The default is copied under the same limit: two blanks and five letters make the 7
    // characters that fit in 8 bytes.
    EXPECT_EQ(getProfileString("intl", "noSuchKey", "  spaced  ", buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "  space");
    char roomy[16];
    // With enough room, the trailing blanks of the default are still dropped but the leading ones
    // stay: 2 + 6 = 8.
    EXPECT_EQ(getProfileString("intl", "noSuchKey", "  spaced  ", roomy, sizeof roomy), 8);
    EXPECT_STREQ(roomy, "  spaced");
}

}  // namespace

namespace {

using namespace tundril;

// What tests write stands before the machine's own keys until it is written back.
TEST(PlatformProfile, WrittenKeysAreReadUntilRestored) {
    char buffer[32];
    ASSERT_TRUE(writeProfileString("intl", "sShortDate", "dd.MM.yyyy"));
    // Read in another spelling, to show that written keys are also matched without regard to case.
    EXPECT_EQ(getProfileString("intl", "SSHORTDATE", "", buffer, sizeof buffer), 10);
    EXPECT_STREQ(buffer, "dd.MM.yyyy");
    ASSERT_TRUE(writeProfileString("intl", "iTime", "1"));
    EXPECT_EQ(getProfileInt("intl", "itime", 7), 1);
    // Null removes the key, so the read below answers its default and not the value written
    // before.
    ASSERT_TRUE(writeProfileString("intl", "sShortDate", nullptr));
    EXPECT_EQ(getProfileString("intl", "sShortDate", "MM/dd/yy", buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "MM/dd/yy");
    ASSERT_TRUE(writeProfileString("intl", "sShortDate", ""));
    EXPECT_EQ(getProfileString("intl", "sShortDate", "MM/dd/yy", buffer, sizeof buffer), 0);
    EXPECT_EQ(getProfileInt("intl", "sShortDate", 7), 7);
    // Puts back the values that the table above expects, since what is written here outlasts this
    // test.
    ASSERT_TRUE(writeProfileString("intl", "sShortDate", "M/d/yyyy"));
    ASSERT_TRUE(writeProfileString("intl", "iTime", "0"));
    EXPECT_EQ(getProfileString("intl", "sShortDate", "", buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "M/d/yyyy");
    EXPECT_EQ(getProfileInt("intl", "iTime", 7), 0);
}

}  // namespace
