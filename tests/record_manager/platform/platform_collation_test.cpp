// The locale order of texts that B-tree keys depend on. The one table below runs in every
// build: under Windows (or Wine) it checks CompareStringA itself, natively it checks the
// stand-in, so both builds put the keys of one file in the same order.
#include "platform_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform.h"
#include "stored_values.h"

namespace {

using namespace tundril;
using quor_test::hexBytes;
using tundril::backend::wordSortCompare;
using tundril::backend::wordSortCompareByLevels;
using tundril::backend::wordSortPrimaryWeights;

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

// Texts for the word sort's shorter ways: common starts of any length, then pieces that agree
// or differ by case, accent, expansion, punctuation or nothing at all.
std::string wordSortText(std::mt19937& random, const std::string& start) {
    static const char* const kPieces[] = {
        "a",    "A",    "b",    "B",    "e",    "E",    "\xE9", "\xC9", "\xE8", "\xE6", "\xC6",
        "ae",   "AE",   "s",    "S",    "\xDF", "ss",   "-",    "'",    "\xAD", "\x01", "\x96",
        "\x97", " ",    "1",    "\xB9", "\xB2", "2",    ".",    ",",    "z",    "Z",    "\x9C",
        "oe",   "\x8A", "\x9A", "th",   "\xFE", "\xDE", "\xAA", "\xBA", "\xA0", "\x7F", "\xF1",
        "n",    "\xD0", "\xF0", "d",    "\x83", "f",    "\x09", "\x0E"};
    constexpr size_t kCount = sizeof kPieces / sizeof kPieces[0];
    std::string text = start;
    const int pieces = static_cast<int>(random() % 7);
    for (int i = 0; i < pieces; ++i) {
        if (random() % 6 == 0) {
            text += static_cast<char>(1 + random() % 255);
        } else {
            text += kPieces[random() % kCount];
        }
    }
    return text;
}

// The word sort's walk in step against its comparison level by level, for terminated and
// counted texts (counts within the text or short of it, and texts with bytes 0 inside counts),
// with and without case.
TEST(Collation, WordSortAgreesWithItsLevels) {
    constexpr uint32_t kSeed = 20261230;
    std::mt19937 random(kSeed);
    int failures = 0;
    int decidedLate = 0;  // pairs that agree in their first bytes
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        std::string start;
        if (random() % 2 == 0) start = wordSortText(random, "");
        std::string a = wordSortText(random, start);
        std::string b = random() % 8 == 0 ? a : wordSortText(random, start);
        if (random() % 4 == 0 && !b.empty()) {
            // Case or one byte turned somewhere.
            const size_t at = random() % b.size();
            b[at] = random() % 2 == 0 ? static_cast<char>(b[at] ^ 0x20)
                                      : static_cast<char>(1 + random() % 255);
            if (b[at] == 0) b[at] = 'q';
        }
        if (!a.empty() && !b.empty() && a[0] == b[0]) ++decidedLate;
        const bool ignoreCase = random() % 2 == 0;
        int na = -1;
        int nb = -1;
        const int mode = static_cast<int>(random() % 4);
        if (mode >= 1) {
            na = static_cast<int>(a.size());
            nb = static_cast<int>(b.size());
            if (mode == 2) {
                na = static_cast<int>(random() % (a.size() + 1));
                nb = random() % 2 == 0 ? na : static_cast<int>(random() % (b.size() + 1));
                if (nb > static_cast<int>(b.size())) nb = static_cast<int>(b.size());
            }
            if (mode == 3) {
                if (random() % 2 == 0 && !a.empty()) a[random() % a.size()] = 0;
                if (random() % 3 == 0) na = -1;
            }
        }
        const int expected = wordSortCompareByLevels(ignoreCase, a.data(), na, b.data(), nb);
        const int got = wordSortCompare(ignoreCase, a.data(), na, b.data(), nb);
        if (got != expected) {
            ++failures;
            ADD_FAILURE() << "seed " << kSeed << ", pair " << i << (ignoreCase ? ", no case" : "")
                          << ", counts " << na << " " << nb << ": [" << hexBytes(a) << "] vs ["
                          << hexBytes(b) << "]: by levels " << expected << ", word sort " << got;
        }
    }
    EXPECT_GT(decidedLate, 50000);
}

// --- Primary weights ---------------------------------------------------------------------------

using Weights = std::vector<uint16_t>;

constexpr int kAllWeights = 1024;

// The locale's weights: LCMapStringA's sort key in the Windows build.
Weights localeWeights(const std::string& text, bool ignoreCase) {
    Weights w(kAllWeights);
    const int n = textPrimaryWeights(text.c_str(), ignoreCase, w.data(), kAllWeights);
    w.resize(n < 0 ? 0 : static_cast<size_t>(n));
    if (n < 0) w.push_back(0xFFFF);  // no weight is that: the failure shows as a difference
    return w;
}

Weights tableWeights(const std::string& text) {
    Weights w(kAllWeights);
    const int n = wordSortPrimaryWeights(text.c_str(), w.data(), kAllWeights);
    w.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return w;
}

std::string hexWeights(const Weights& w) {
    std::string out;
    char weight[8];
    for (uint16_t v : w) {
        std::snprintf(weight, sizeof weight, "%04x ", v);
        out += weight;
    }
    return out;
}

struct WeightCase {
    const char* text;
    Weights weights;
};

const WeightCase kWeightCases[] = {
    {"", {}},
    {"a", {0x0e02}},
    {"A", {0x0e02}},
    {"aB", {0x0e02, 0x0e09}},
    {"\xE9", {0x0e21}},
    {"\xC9", {0x0e21}},
    {"\xE6", {0x0e02, 0x0e21}},
    {"\xDF", {0x0e91, 0x0e91}},
    {"a-b", {0x0e02, 0x0e09}},
    {"it's", {0x0e32, 0x0e99, 0x0e91}},
    {"a\xAD"
     "b",
     {0x0e02, 0x0e09}},
    {"-'\x01\x96\x97\xAD", {}},
    {"a b", {0x0e02, 0x0702, 0x0e09}},
    {"09", {0x0d03, 0x0d2a}},
    {"\xB2", {0x0d1c}},
};

TEST(PrimaryWeights, TableOfTexts) {
    for (const WeightCase& c : kWeightCases) {
        SCOPED_TRACE(std::string("[") + c.text + "]");
        EXPECT_EQ(hexWeights(localeWeights(c.text, false)), hexWeights(c.weights));
        EXPECT_EQ(hexWeights(localeWeights(c.text, true)), hexWeights(c.weights));
    }
}

TEST(PrimaryWeights, CapacityKeepsTheFirstOnes) {
    uint16_t w[3] = {0, 0, 0};
    EXPECT_EQ(textPrimaryWeights("\xE6z", false, w, 1), 1);
    EXPECT_EQ(w[0], 0x0e02);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(textPrimaryWeights("x-\xDF", true, w, 2), 2);
    EXPECT_EQ(w[0], 0x0ea6);
    EXPECT_EQ(w[1], 0x0e91);
    EXPECT_EQ(textPrimaryWeights("abc", false, w, 0), 0);
    EXPECT_EQ(textPrimaryWeights(nullptr, false, w, 3), -1);
}

// The stand-in's table against the locale, byte by byte and on random texts, some long enough
// to take the Windows backend past the pieces it maps one at a time.
TEST(PrimaryWeights, TableMatchesTheLocale) {
    for (int byte = 1; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        SCOPED_TRACE("byte " + hexBytes(text));
        EXPECT_EQ(hexWeights(localeWeights(text, false)), hexWeights(tableWeights(text)));
        EXPECT_EQ(hexWeights(localeWeights(text, true)), hexWeights(tableWeights(text)));
    }
    constexpr uint32_t kSeed = 20261227;
    std::mt19937 random(kSeed);
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        const size_t length = i % 50 == 0 ? random() % 400 : random() % 12;
        std::string text(length, ' ');
        for (char& c : text) c = static_cast<char>(1 + random() % 255);
        const bool ignoreCase = i % 2 != 0;
        const Weights expected = tableWeights(text);
        const Weights got = localeWeights(text, ignoreCase);
        if (got != expected) {
            ++failures;
            ADD_FAILURE() << "seed " << kSeed << (ignoreCase ? ", no case" : "") << ": ["
                          << hexBytes(text) << "]: locale " << hexWeights(got) << ", table "
                          << hexWeights(expected);
        }
    }
}

// Texts biased towards what word sort treats specially.
std::string randomText(std::mt19937& random) {
    static const char* const kPieces[] = {"a",    "A",    "b",    "B",    "e",    "\xE9", "\xC9",
                                          "\xE6", "\xC6", "ae",   "s",    "\xDF", "ss",   "-",
                                          "'",    "\xAD", "\x01", "\x96", " ",    "1",    "\xB9",
                                          ".",    "z",    "\x9C", "o"};
    constexpr size_t kCount = sizeof kPieces / sizeof kPieces[0];
    std::string text;
    const int pieces = static_cast<int>(random() % 6);
    for (int i = 0; i < pieces; ++i) {
        if (random() % 8 == 0) {
            text += static_cast<char>(1 + random() % 255);
        } else {
            text += kPieces[random() % kCount];
        }
    }
    return text;
}

// The leading weights of a, cut to as many as b has, sort above b's.
bool passesOnPrimaries(const Weights& a, const Weights& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

bool beginsWith(const Weights& a, const Weights& b) {
    return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

bool sameFoldedStart(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           compareBytesNoCase(text.data(), prefix.data(), prefix.size()) == 0;
}

// What ending a starts-with walk rests on, for both text key types: a text that starts with a
// prefix begins with its primary weights, and a text whose leading weights pass the prefix's
// sorts above the prefix and above every text that starts with it.
TEST(PrimaryWeights, PassingThePrefixOrdersAboveEveryMatch) {
    constexpr uint32_t kSeed = 20261228;
    std::mt19937 random(kSeed);
    int failures = 0;
    int passing = 0;
    for (int i = 0; i < 60000 && failures < 10; ++i) {
        const std::string a = randomText(random);
        const std::string p = randomText(random);
        const std::string s = p + randomText(random);
        const int m = static_cast<int>(p.size());
        const Weights wa = localeWeights(a, false);
        const Weights wp = localeWeights(p, false);
        const Weights ws = localeWeights(s, false);
        std::string fault;
        if (compareTextN(s.c_str(), p.c_str(), m) == 0 && !beginsWith(ws, wp))
            fault = "type 9 match without the prefix's weights";
        if (sameFoldedStart(a, p) && !beginsWith(wa, wp))
            fault = "type 10 match without the prefix's weights";
        if (compareTextN(a.c_str(), p.c_str(), m) == 0 && !beginsWith(wa, wp))
            fault = "type 9 match without the prefix's weights";
        if (passesOnPrimaries(wa, wp)) {
            ++passing;
            if (compareText(a.c_str(), p.c_str()) <= 0 ||
                compareTextNoCase(a.c_str(), p.c_str()) <= 0 ||
                compareText(a.c_str(), s.c_str()) <= 0 ||
                compareTextNoCase(a.c_str(), s.c_str()) <= 0) {
                fault = "passing text does not sort above the prefix and its match";
            }
        }
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << kSeed << ": " << fault << ": a [" << hexBytes(a)
                          << "] prefix [" << hexBytes(p) << "] match [" << hexBytes(s) << "]";
        }
    }
    EXPECT_GT(passing, 10000);
}

}  // namespace
