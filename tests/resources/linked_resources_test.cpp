// The day and month names as the program's own string tables: every entry with its code page
// 1252 bytes, read back through the platform layer's loader in both builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linked_resources.h"

namespace quor_resources {
namespace {

using namespace tundril;

// Both the text and the returned length are compared for each id, so the length has to count the
// characters without the terminating zero.
TEST(LinkedResources, EveryNameLoadsAsListed) {
    loadLinkedResources(nullptr);
    // The sum is 76; a table of another size ends the test here, before the loop runs.
    ASSERT_EQ(kDayMonthNamesCount, 2 * (7 + 7 + 12 + 12));
    for (int i = 0; i < kDayMonthNamesCount; ++i) {
        SCOPED_TRACE(kDayMonthNames[i].id);
        char text[64];
        const int n = loadString(nullptr, kDayMonthNames[i].id, text, sizeof text);
        EXPECT_EQ(std::string(text), kDayMonthNames[i].text);
        EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
    }
}

TEST(LinkedResources, AccentedLettersAreCodePage1252Bytes) {
    loadLinkedResources(nullptr);
    char text[16];
    EXPECT_EQ(loadString(nullptr, 2041, text, sizeof text), 7);
    EXPECT_EQ(std::string(text), "F\xE9vrier");
    EXPECT_EQ(loadString(getModuleHandle(nullptr), 2047, text, sizeof text), 4);
    EXPECT_EQ(std::string(text), "Ao\xFBt");
    EXPECT_EQ(loadString(nullptr, 2067, text, sizeof text), 3);
    // The literal is split because c is a hexadecimal digit: in one piece, \xE9c would be read as
    // a single escape.
    EXPECT_EQ(std::string(text), "D\xE9"
                                 "c");
    EXPECT_EQ(loadString(nullptr, 1041, text, sizeof text), 8);
    EXPECT_EQ(std::string(text), "Feburary");
}

TEST(LinkedResources, ShortRoomsCutAndMissingIdsAnswerNothing) {
    loadLinkedResources(nullptr);
    // The filler exposes a missing terminator: Wed stored without its zero would read back with
    // ten # signs after it.
    char text[16] = "#############";
    EXPECT_EQ(loadString(nullptr, 1027, text, 4), 3);
    EXPECT_EQ(std::string(text), "Wed");
    // Old text goes in first, so the empty string expected below shows that loadString itself
    // cleared the buffer for an id it does not find.
    std::strcpy(text, "stale");
    EXPECT_EQ(loadString(nullptr, 1038, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "");
    std::strcpy(text, "stale");
    EXPECT_EQ(loadString(nullptr, 3000, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), "");
    EXPECT_NE(getModuleHandle(nullptr), nullptr);
    EXPECT_EQ(findDataResource(nullptr, "NOSUCHTABLE"), nullptr);
}

}  // namespace
}  // namespace quor_resources
