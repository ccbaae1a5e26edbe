// Names, password texts, stored sizes, open modes and keyword matching, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "database.h"

namespace quordb {
namespace {

using namespace tundril;

struct TextCase {
    std::string text;
    StatusCode expected;
};

// A name has 1 to 32 characters and begins with a plain ASCII letter. After that blanks,
// punctuation and bytes above 127 may follow, but no control characters and not 0x7F. So
// "r\xE9sum\xE9" passes, while "\xC8tude" fails on its first byte.
TEST(SchemaChecks, Names) {
    const TextCase cases[] = {
        {"A", kOk},
        {std::string(32, 'n'), kOk},
        {std::string(33, 'n'), kInvalidName},
        {"", kInvalidName},
        {"1abc", kInvalidName},
        {"_abc", kInvalidName},
        {"\xC8tude", kInvalidName},
        {"a b", kOk},
        {"a-b", kOk},
        {"Z.,;!?", kOk},
        {"a\tb", kInvalidName},
        {"a\x7F", kInvalidName},
        {"a\x1F", kInvalidName},
        {"r\xE9sum\xE9", kOk},
        {" a", kInvalidName},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checkSchemaName(c.text.c_str()), c.expected);
    }
    // Checked apart from the table, because a std::string cannot be made from a null pointer.
    EXPECT_EQ(checkSchemaName(nullptr), kInvalidName);
}

// Unlike a name, a password may be empty, may begin with any printable character or a blank, and
// may have 33 characters. Control characters and 0x7F are refused here too.
TEST(SchemaChecks, PasswordTexts) {
    const TextCase cases[] = {
        {"", kOk},
        {std::string(33, 'p'), kOk},
        {std::string(34, 'p'), kInvalidPasswordText},
        {"pass\tword", kInvalidPasswordText},
        {"pass\x7F", kInvalidPasswordText},
        {"\x01", kInvalidPasswordText},
        {" spaces and \xE9 ", kOk},
        {"1234", kOk},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checkPasswordText(c.text.c_str()), c.expected);
    }
}

TEST(SchemaChecks, StoredSizes) {
    struct SizeCase {
        FieldType type;
        int32_t declared;
        int32_t expected;
    };
    // Types of fixed size ignore the declared one. Types 9 and 10 add one byte for the terminator,
    // so 30 gives 31, and 0 gives 256. Type 13 takes the declared size as it is, or 65536 when
    // that is 0 or less. For type 10 the greatest size is 2147483646; one more would overflow when
    // the terminator is added and answers the error.
    const SizeCase cases[] = {
        {1, 0, 1},           {1, 500, 1},           {4, 0, 4},
        {6, 9, 4},           {14, -7, 4},           {14, 100000, 4},
        {7, 0, 8},           {8, 3, 8},             {9, 0, 256},
        {9, 1, 2},           {10, 30, 31},          {10, 0, 256},
        {10, -5, 256},       {10, 255, 256},        {10, 2147483646, 2147483647},
        {10, 2147483647, -1213},                    {13, 0, 65536},
        {13, -1, 65536},     {13, 1000, 1000},      {13, 2147483647, 2147483647},
        {2, 4, -1213},       {3, 4, -1213},         {5, 4, -1213},
        {11, 10, -1213},     {12, 10, -1213},       {15, 4, -1213},
        {0, 4, -1213},       {127, 4, -1213},       {126, 4, -1213},
    };
    for (const SizeCase& c : cases) {
        // Converted to int so that the message shows a number even if the type is stored in a
        // single character.
        SCOPED_TRACE(::testing::Message() << int{c.type} << " " << c.declared);
        EXPECT_EQ(fieldStorageSize(c.type, c.declared), c.expected);
    }
    // Ties the number written in the table to the constant that callers compare with.
    EXPECT_EQ(kInvalidDataType, -1213);
}

TEST(SchemaChecks, OpenModes) {
    struct ModeCase {
        const char* text;
        DatabaseOpenMode expected;
    };
    // A text matches when it shortens just one mode name or begins with a whole one, in either
    // case. "cr" is enough for 2 and "Createxyz" still gives 2, but "CreatX" does neither. "read"
    // and "c" fit two names each, so they answer 5, as does any unknown text.
    const ModeCase cases[] = {
        {"ReadOnly", 0},    {"readw", 1},     {"READWRITE", 1}, {"cr", 2},
        {"cl", 4},          {"r", 5},         {"c", 5},         {"", 5},
        {"Createxyz", 2},   {"CreatX", 5},    {"Creat", 2},     {"Clone", 4},
        {"CLONEs", 4},      {"readonly!", 0}, {"read", 5},      {"ReadO", 0},
        {"Write", 5},       {"x", 5},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseOpenMode(c.text), c.expected);
    }
}

TEST(SchemaChecks, CompareKeywordN) {
    struct CompareCase {
        const char* a;
        const char* b;
        int n;
        int expected;
    };
    // At most n characters count, and an n of 0 or less makes any two texts equal. A text that
    // ends first is the smaller. "[" comes after "a" because letters are compared as capitals: "["
    // is 0x5B and "A" is 0x41. Only ASCII letters are folded, so 0xE9 and 0xC9 differ.
    const CompareCase cases[] = {
        {"abc", "ABD", 2, 0},  {"abc", "ABD", 3, -1}, {"ab", "abc", 3, -1}, {"abc", "ab", 3, 1},
        {"abc", "ab", 2, 0},   {"x", "y", 0, 0},      {"x", "y", -4, 0},    {"", "", 5, 0},
        {"", "a", 1, -1},      {"b", "A", 1, 1},      {"[", "a", 1, 1},     {"\xE9", "\xC9", 1, 1},
        {"ab", "ab", 9, 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.n);
        EXPECT_EQ(compareKeywordN(c.a, c.b, c.n), c.expected);
    }
}

TEST(SchemaChecks, KeywordMatchingByAbbreviationAndPrefix) {
    // The empty text ends the list, so no count is passed.
    const char* const types[] = {"Integer", "Float", "Text", "Date", "Media", "TextCase", ""};
    struct MatchCase {
        const char* text;
        int16_t abbreviation;
        int16_t prefix;
        int16_t selected;
    };
    // An abbreviation must fit one keyword only: "textc" gives 5, but "Text" fits both Text and
    // TextCase and gives -1. The prefix match asks for a text that begins with a whole keyword,
    // again just one: "DATE2000" gives 3, while "TextCase" begins with two of them. selectKeyword
    // takes the abbreviation first and then the prefix, so "textc" is 5 and not 2.
    const MatchCase cases[] = {
        {"integer", 0, 0, 0},   {"i", 0, -1, 0},        {"F", 1, -1, 1},
        {"t", -1, -1, -1},      {"te", -1, -1, -1},     {"Text", -1, 2, 2},
        {"textc", 5, 2, 5},     {"TextCase", 5, -1, 5}, {"TextCases", -1, -1, -1},
        {"DATE2000", -1, 3, 3}, {"", -1, -1, -1},       {"Mediums", -1, -1, -1},
        {"x", -1, -1, -1},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(matchKeyword(c.text, types, kMatchAbbreviation), c.abbreviation);
        EXPECT_EQ(matchKeyword(c.text, types, kMatchPrefix), c.prefix);
        EXPECT_EQ(selectKeyword(c.text, types), c.selected);
    }
    const char* const single[] = {"Only", ""};
    // The empty text shortens any keyword. In a list of one that is a clear match, while in the
    // longer list above it fits several and gives -1.
    EXPECT_EQ(matchKeyword("", single, kMatchAbbreviation), 0);
    const char* const none[] = {""};
    EXPECT_EQ(selectKeyword("a", none), -1);
}

}  // namespace
}  // namespace quordb
