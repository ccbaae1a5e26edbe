// The host's reading of a method table: selectors, global handlers and comment lines.
#include "method_table.h"

#include <gtest/gtest.h>

namespace {

using hostsim::parseMethodTable;

TEST(MethodTable, CountsDeclarationsAfterTheXtraLineAndSkipsComments) {
    const auto table = parseMethodTable(
        "xtra Tonal\n"
        "new object me\n"
        " -- a comment line\n"
        "\t--another\n"
        "\n"
        "play \tobject me, string file  \n"
        "* stopAll any channel  \n"
        "  -- returns nothing\n"
        "*count\n"
        "--");
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->xtraName, "Tonal");
    ASSERT_EQ(table->methods.size(), 4u);
    EXPECT_EQ(table->find("NEW", false), 0);
    EXPECT_EQ(table->find("play", false), 1);
    EXPECT_EQ(table->find("stopall", true), 2);
    EXPECT_EQ(table->find("count", true), 3);
    EXPECT_EQ(table->find("stopAll", false), std::nullopt);
    EXPECT_EQ(table->find("play", true), std::nullopt);
}

TEST(MethodTable, WithoutAnXtraLineThereIsNoTable) {
    EXPECT_FALSE(parseMethodTable("new object me\n").has_value());
    EXPECT_FALSE(parseMethodTable("-- only a comment\n").has_value());
}

}  // namespace
