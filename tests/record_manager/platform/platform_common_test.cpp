#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace {

using namespace tundril;

// A text in a buffer of exactly its own size, so that the sanitizer build catches any read
// beyond its terminator.
std::vector<char> exactText(const char* text) {
    return {text, text + std::strlen(text) + 1};
}

// A length-prefixed string in a buffer of exactly 1 + length bytes.
std::vector<uint8_t> counted(const std::string& body) {
    std::vector<uint8_t> p(body.size() + 1);
    p[0] = static_cast<uint8_t>(body.size());
    for (size_t i = 0; i < body.size(); ++i) p[i + 1] = static_cast<uint8_t>(body[i]);
    return p;
}

std::string bodyOf(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

TEST(PlatformHooks, PassErrorAndCheckMemoryChangeNothing) {
    const StatusCode codes[] = {kOk, kCorruptedNode, kMemoryAllocationError, kNotFound};
    for (StatusCode code : codes) EXPECT_EQ(passError(code), code);
    EXPECT_EQ(checkMemory(), 0);
}

struct CountedCompareCase {
    const char* a;
    int n;
    const char* b;
    int caseSensitive;
    int ignoringCase;
};

// Only the first n characters count, and no text is read beyond its terminator.
const CountedCompareCase kCountedCompareCases[] = {
    {"abc", 2, "abd", 0, 0},
    {"abc", 3, "abd", -1, -1},
    {"ab", 5, "abc", -1, -1},
    {"abc", 5, "ab", 1, 1},
    {"ab", 1000, "ab", 0, 0},
    {"Name", 4, "NAME", -1, 0},
    {"Names", 4, "NAMEless", -1, 0},
    {"x", 0, "y", 0, 0},
    {"x", -1, "y", 0, 0},
    {"", 3, "", 0, 0},
    {"", 3, "a", -1, -1},
    {"co-op", 4, "coop", -1, -1},
    {"co-op", 5, "coop", 1, 1},
};

TEST(PlatformTexts, CountedComparisonsStopAtNAndAtTerminators) {
    for (const CountedCompareCase& c : kCountedCompareCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " n=" + std::to_string(c.n));
        const std::vector<char> a = exactText(c.a);
        const std::vector<char> b = exactText(c.b);
        EXPECT_EQ(compareTextN(a.data(), b.data(), c.n), c.caseSensitive);
        EXPECT_EQ(compareTextNoCaseN(a.data(), b.data(), c.n), c.ignoringCase);
    }
}

TEST(PlatformTexts, NameAndNAME) {
    EXPECT_EQ(compareTextNoCase("Name", "NAME"), 0);
    const int order = compareText("Name", "NAME");
    EXPECT_TRUE(order == -1 || order == 1) << order;
}

TEST(PlatformTexts, ComparingANullTextFails) {
    EXPECT_EQ(compareText(nullptr, "a"), -2);
    EXPECT_EQ(compareText("a", nullptr), -2);
    EXPECT_EQ(compareTextNoCase(nullptr, nullptr), -2);
    EXPECT_EQ(compareTextN(nullptr, "a", 1), -2);
    EXPECT_EQ(compareTextNoCaseN("a", nullptr, 1), -2);
}

TEST(PlatformTexts, LengthAndCopy) {
    EXPECT_EQ(textLength(nullptr), 0);
    EXPECT_EQ(textLength(""), 0);
    EXPECT_EQ(textLength("abc"), 3);
    EXPECT_EQ(textLength("r\xE9sum\xE9"), 6);
    char buffer[8] = "-------";
    EXPECT_EQ(copyText(buffer, "abc"), buffer);
    EXPECT_EQ(std::string(buffer, 8), std::string("abc\0---\0", 8));
    char name[300];
    EXPECT_EQ(copyFileName(name, "C:\\data\\file.db"), name);
    EXPECT_STREQ(name, "C:\\data\\file.db");
    EXPECT_EQ(fileNameBuffer(name), name);
}

struct CopyNCase {
    const char* source;
    int n;
    const char* expected;  // what dst holds up to its terminator
};

const CopyNCase kCopyNCases[] = {
    {"abcdef", 3, "abc"}, {"ab", 3, "ab"}, {"abc", 3, "abc"},
    {"abc", 0, ""},       {"abc", -2, ""}, {"", 5, ""},
};

TEST(PlatformTexts, CopyTextNAlwaysTerminates) {
    for (const CopyNCase& c : kCopyNCases) {
        SCOPED_TRACE(std::string(c.source) + " n=" + std::to_string(c.n));
        char dst[16];
        std::memset(dst, '#', sizeof dst);
        const std::vector<char> source = exactText(c.source);
        EXPECT_EQ(copyTextN(dst, source.data(), c.n), dst);
        const size_t length = std::strlen(c.expected);
        EXPECT_EQ(std::string(dst, length + 1), std::string(c.expected, length + 1));
        EXPECT_EQ(dst[length + 1], '#');  // nothing written behind the terminator
    }
}

struct FindCase {
    const char* text;
    const char* part;
    int at;  // -1 for not found
};

const FindCase kFindCases[] = {
    {"hello world", "world", 6},
    {"hello", "xyz", -1},
    {"abc", "", 0},
    {"", "", 0},
    {"aaa", "aa", 0},
    {"ab", "abc", -1},
    {"xAbab", "ab", 3},
};

TEST(PlatformTexts, FindTextAnswersTheFirstOccurrence) {
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.part);
        const char* found = findText(c.text, c.part);
        if (c.at < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, c.text + c.at);
        }
    }
}

TEST(PlatformBytes, CopyBytesActsAsIfTheSourceWereCopiedAside) {
    char up[] = "abcdefgh";
    copyBytes(up + 2, up, 5);
    EXPECT_STREQ(up, "ababcdeh");
    char down[] = "abcdefgh";
    copyBytes(down, down + 2, 5);
    EXPECT_STREQ(down, "cdefgfgh");
    copyBytes(down, "zz", 0);
    EXPECT_STREQ(down, "cdefgfgh");
}

TEST(PlatformBytes, DirectedCopiesOpenAndCloseGaps) {
    char gap[] = "abcdef__";
    copyBytesBackward(gap + 2, gap, 6);  // opens a gap of two at the front
    EXPECT_STREQ(gap, "ababcdef");
    char close[] = "__abcdef";
    copyBytesForward(close, close + 2, 6);  // closes the gap again
    EXPECT_STREQ(close, "abcdefef");
    char apart[4] = "xyz";
    copyBytesBackward(apart, "abc", 3);
    EXPECT_STREQ(apart, "abc");
    copyBytesForward(apart, "def", 3);
    EXPECT_STREQ(apart, "def");
}

TEST(PlatformBytes, FillBytes) {
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    fillBytes(bytes + 1, 0xEE, 4);
    const uint8_t expected[6] = {1, 0xEE, 0xEE, 0xEE, 0xEE, 6};
    EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
    fillBytes(bytes, 0, 0);
    EXPECT_EQ(bytes[0], 1);
}

int signOf(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

struct BytesCase {
    std::string a;
    std::string b;
    int exact;
    int noCase;
};

// Unsigned bytes; only A to Z fold; a zero byte does not stop the comparison.
const BytesCase kBytesCases[] = {
    {"abc", "abc", 0, 0},
    {"abc", "abd", -1, -1},
    {"ABC", "abc", -1, 0},
    {"abC", "abd", -1, -1},
    {"\x80", "\x7F", 1, 1},
    {"\xC9", "\xE9", -1, -1},
    {"[", "{", -1, -1},
    {"@", "`", -1, -1},
    {std::string("a\0b", 3), std::string("a\0c", 3), -1, -1},
    {std::string("A\0Z", 3), std::string("a\0z", 3), -1, 0},
};

TEST(PlatformBytes, CompareBytesAndWithoutCase) {
    for (const BytesCase& c : kBytesCases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(signOf(compareBytes(c.a.data(), c.b.data(), c.a.size())), c.exact);
        EXPECT_EQ(signOf(compareBytes(c.b.data(), c.a.data(), c.a.size())), -c.exact);
        EXPECT_EQ(signOf(compareBytesNoCase(c.a.data(), c.b.data(), c.a.size())), c.noCase);
        EXPECT_EQ(signOf(compareBytesNoCase(c.b.data(), c.a.data(), c.a.size())), -c.noCase);
    }
    EXPECT_EQ(compareBytes("a", "b", 0), 0);
}

struct CountedCase {
    std::string a;
    std::string b;
    int order;
};

const CountedCase kCountedCases[] = {
    {"abc", "abc", 0},     {"ab", "abc", -1},   {"abc", "AB", 1}, {"ABC", "abc", 0},
    {"abd", "abc", 1},     {"", "", 0},         {"", "a", -1},    {"b", "abc", 1},
    {"co-op", "coop", -1}, {"coop", "co-o", 1},
};

TEST(PlatformCounted, CompareCountedByBodyThenLength) {
    for (const CountedCase& c : kCountedCases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        const std::vector<uint8_t> a = counted(c.a);
        const std::vector<uint8_t> b = counted(c.b);
        EXPECT_EQ(compareCounted(a.data(), b.data()), c.order);
        EXPECT_EQ(compareCounted(b.data(), a.data()), -c.order);
    }
}

TEST(PlatformCounted, BodiesWithoutTerminatorAreNotOverread) {
    // Exact-size buffers: a body is followed by nothing at all.
    const std::vector<uint8_t> ab = counted("ab");
    const std::vector<uint8_t> abc = counted("ABC");
    EXPECT_EQ(compareCounted(ab.data(), abc.data()), -1);
    EXPECT_EQ(compareCountedNoCaseN(ab.data(), abc.data(), 10), 0);
    EXPECT_EQ(compareCountedNoCaseN(abc.data(), ab.data(), 255), 0);
}

struct CountedNoCaseCase {
    std::string a;
    std::string b;
    int n;
    int order;
};

const CountedNoCaseCase kCountedNoCaseCases[] = {
    {"abz", "abc", 3, 1},
    {"abz", "abc", 2, 0},
    {"ABZ", "abc", 3, 1},
    {"Hello", "hELLO", 5, 0},
    {"ab", "abcde", 10, 0},
    {"abc", "abd", 0, 0},
    {"abc", "abd", -3, 0},
    {"", "abc", 4, 0},
    {std::string("a\0b", 3), std::string("a\0c", 3), 3, -1},
};

TEST(PlatformCounted, CompareCountedNoCaseNOverTheFirstBytes) {
    for (const CountedNoCaseCase& c : kCountedNoCaseCases) {
        SCOPED_TRACE(c.a + " / " + c.b + " n=" + std::to_string(c.n));
        const std::vector<uint8_t> a = counted(c.a);
        const std::vector<uint8_t> b = counted(c.b);
        EXPECT_EQ(signOf(compareCountedNoCaseN(a.data(), b.data(), c.n)), c.order);
    }
}

TEST(PlatformCounted, LengthAndCopies) {
    const std::vector<uint8_t> ten = counted("0123456789");
    EXPECT_EQ(countedLength(ten.data()), 10);
    uint8_t dst[16];
    std::memset(dst, '#', sizeof dst);
    copyCounted(dst, ten.data());
    EXPECT_EQ(bodyOf(dst), "0123456789");
    EXPECT_EQ(dst[11], '#');

    struct {
        int n;
        const char* body;
    } const cases[] = {{4, "0123"}, {10, "0123456789"}, {200, "0123456789"}, {0, ""}, {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::memset(dst, '#', sizeof dst);
        copyCountedN(dst, ten.data(), c.n);
        EXPECT_EQ(bodyOf(dst), c.body);
        EXPECT_EQ(dst[1 + std::strlen(c.body)], '#');
    }
}

}  // namespace
