// The locale order of texts that B-tree keys depend on. The one table below runs in every
// build: under Windows (or Wine) it checks CompareStringA itself, natively it checks the
// stand-in, so both builds put the keys of one file in the same order.
#include "platform_collation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform.h"

namespace {

using namespace tundril;
using tundril::backend::wordSortCompare;

struct OrderCase {
    const char* a;
    const char* b;
    int caseSensitive;  // compareText (a, b)
    int ignoringCase;   // compareTextNoCase (a, b)
};

// Code page 1252 bytes are written as escapes, split off where a hex digit follows.
const OrderCase kOrderCases[] = {
    // Case is the last difference that counts, lower case first.
    {"Name", "NAME", -1, 0},
    {"a", "A", -1, 0},
    {"A", "a", 1, 0},
    {"A", "b", -1, -1},
    {"a", "B", -1, -1},
    {"Zebra", "apple", 1, 1},
    {"abc", "ABD", -1, -1},
    {"ab", "Ab", -1, 0},
    {"aB", "Ab", -1, 0},
    {"abc", "abc", 0, 0},
    // Length.
    {"", "", 0, 0},
    {"", "a", -1, -1},
    {"abc", "abcd", -1, -1},
    {"abcd", "ABC", 1, 1},
    // Digits by their characters, before letters, after punctuation.
    {"1", "2", -1, -1},
    {"10", "9", -1, -1},
    {"9", "a", -1, -1},
    {"Z", "0", 1, 1},
    {"!", "0", -1, -1},
    {"a1", "a10", -1, -1},
    // Blanks weigh like punctuation, below digits and letters.
    {"a b", "ab", -1, -1},
    {" a", "a", -1, -1},
    {"a ", "a", 1, 1},
    {"\xA0", " ", 1, 1},
    // Hyphens and apostrophes are passed over until everything else is equal.
    {"coop", "co-op", -1, -1},
    {"co-op", "coop", 1, 1},
    {"co-op", "co'op", 1, 1},
    {"co-op", "cop", -1, -1},
    {"-b", "a", 1, 1},
    {"a-z", "ab", 1, 1},
    {"it's", "its", 1, 1},
    {"its", "it's", -1, -1},
    {"-a", "a-", 1, 1},
    {"Co-op", "co-op", 1, 0},
    {"a-b-c", "abc", 1, 1},
    {"a\x96"
     "b",
     "ab", 1, 1},
    {"a\x96"
     "b",
     "a-b", 1, 1},
    {"\x97", "\x96", 1, 1},
    {"a\xAD"
     "b",
     "ab", 0, 0},
    {"a\x01", "a", 1, 1},
    // Punctuation and symbols among themselves.
    {".", ",", 1, 1},
    {"a.b", "a,b", 1, 1},
    {"_", "a", -1, -1},
    {"#", "%", -1, -1},
    {"+", "!", 1, 1},
    {"\x80", "$", 1, 1},
    {"(", ")", -1, -1},
    // Accented letters sort with their base letter; the accent is the second difference.
    {"\xE9", "e", 1, 1},
    {"\xE9", "f", -1, -1},
    {"r\xE9sum\xE9", "resume", 1, 1},
    {"r\xE9sum\xE9", "resumes", -1, -1},
    {"resume", "r\xE9sum\xE9", -1, -1},
    {"\xC9", "\xE9", 1, 0},
    {"\xE9", "E", 1, 1},
    {"\xE8", "\xE9", 1, 1},
    {"\xE0", "b", -1, -1},
    {"\xF1", "n", 1, 1},
    {"\xF1", "o", -1, -1},
    {"\xFC", "u", 1, 1},
    {"\xFC", "v", -1, -1},
    {"\xC7"
     "a",
     "Cb", -1, -1},
    {"\x8A", "S", 1, 1},
    {"\x8A", "T", -1, -1},
    {"M\xFC"
     "ller",
     "Mueller", 1, 1},
    {"\xC5", "\xC4", 1, 1},
    // Letters that expand to two.
    {"\xE6", "ae", 0, 0},
    {"\xC6", "AE", 0, 0},
    {"\xC6", "ae", 1, 0},
    {"\xE6", "af", -1, -1},
    {"\xDF", "ss", 0, 0},
    {"stra\xDF"
     "e",
     "strasse", 0, 0},
    {"\x9C", "oe", 0, 0},
    {"\xFE", "th", 0, 0},
    {"\xDE", "Th", 1, 0},
    {"\xF0", "d", 1, 1},
    {"\xF0", "e", -1, -1},
    {"\xD0", "\xF0", 1, 0},
    // Superscripts and ordinals differ from their letter or digit only slightly.
    {"\xB2", "2", 1, 1},
    {"\xB2", "3", -1, -1},
    {"\xAA", "a", 1, 1},
};

TEST(Collation, TableOfPairs) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(std::string("[") + c.a + "] vs [" + c.b + "]");
        EXPECT_EQ(compareText(c.a, c.b), c.caseSensitive);
        EXPECT_EQ(compareText(c.b, c.a), -c.caseSensitive);
        EXPECT_EQ(compareTextNoCase(c.a, c.b), c.ignoringCase);
        EXPECT_EQ(compareTextNoCase(c.b, c.a), -c.ignoringCase);
    }
}

// The counted forms compare the same way over the first n characters.
TEST(Collation, CountedFormsFollowTheSameOrder) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(std::string("[") + c.a + "] vs [" + c.b + "]");
        EXPECT_EQ(compareTextN(c.a, c.b, 300), c.caseSensitive);
        EXPECT_EQ(compareTextNoCaseN(c.a, c.b, 300), c.ignoringCase);
    }
}

std::string hexBytes(const std::string& text) {
    std::string out;
    char byte[4];
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02x ", c);
        out += byte;
    }
    return out;
}

// The stand-in's word sort against the locale's own comparison, which in the Windows build is
// CompareStringA itself: random texts over every byte, and pairs that differ in one place.
TEST(Collation, WordSortMatchesTheLocaleOnRandomTexts) {
    constexpr uint32_t kSeed = 20261226;
    constexpr int kPairsPerKind = 40000;
    std::mt19937 random(kSeed);
    auto anyByte = [&random] { return static_cast<char>(1 + random() % 255); };
    int failures = 0;
    for (int kind = 0; kind < 4; ++kind) {
        const bool ignoreCase = (kind & 1) != 0;
        const bool nearlyEqual = kind >= 2;
        for (int i = 0; i < kPairsPerKind && failures < 10; ++i) {
            std::string a(random() % 7, ' ');
            for (char& c : a) c = anyByte();
            std::string b = a;
            if (!nearlyEqual) {
                b.assign(random() % 7, ' ');
                for (char& c : b) c = anyByte();
            } else if (random() % 2 == 0 && !b.empty()) {
                b[random() % b.size()] = anyByte();
            } else {
                b.insert(b.begin() + static_cast<long>(random() % (b.size() + 1)), anyByte());
            }
            const int expected = ignoreCase ? compareTextNoCase(a.c_str(), b.c_str())
                                            : compareText(a.c_str(), b.c_str());
            const int got = wordSortCompare(ignoreCase, a.c_str(), -1, b.c_str(), -1) - 2;
            if (got != expected) {
                ++failures;
                ADD_FAILURE() << "seed " << kSeed << (ignoreCase ? ", no case" : "") << ": ["
                              << hexBytes(a) << "] vs [" << hexBytes(b) << "]: locale " << expected
                              << ", word sort " << got;
            }
        }
    }
}

}  // namespace
