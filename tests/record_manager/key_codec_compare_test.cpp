/*
 * Pins down the order in which key segments sort: by type, then by direction, then by value. Most
 * value tests pack two one-segment keys, strip header and terminator and compare what is left;
 * others hand raw bytes to the comparison to test byte order, missing user operations and segments
 * cut short. A table fixes the special cases, and a random test compares numbers, dates and byte
 * strings with a small model that works on the values before they are packed.
 */
#include <gtest/gtest.h>

#include "key_codec_fixture.h"

namespace tundril {
namespace {

// --- Comparing ----------------------------------------------------------------------------------

// Compares the first segments of the keys built from a and b, each bounded by its key's end.
KeyComparison compareKeys(const Value& a, const Value& b, const EngineContext* context) {
    const Bytes keyA = packKey({a.row()}, 1, kPackedKeyCapacity, context);
    const Bytes keyB = packKey({b.row()}, 1, kPackedKeyCapacity, context);
    EXPECT_FALSE(keyA.empty() || keyB.empty());
    // EXPECT_FALSE does not leave the function, so an empty key must be turned away here, before
    // its bytes are read.
    if (keyA.empty() || keyB.empty()) return -1;
    // A segment's first byte holds its type together with the order flag. The mask leaves the bare
    // type for the type arguments; the direction is still found in the segment itself.
    const uint8_t* segA = keyA.data() + kPackedKeyHeader;
    const uint8_t* segB = keyB.data() + kPackedKeyHeader;
    // Without the terminator: each segment ends exactly at its bound.
    return compareSegment(segA, keyA.data() + keyA.size() - 1, segA[0] & kKeyTypeMask, segB,
                          keyB.data() + keyB.size() - 1, segB[0] & kKeyTypeMask, 1, 1, context);
}

// The expected result says where a sorts relative to b.
struct CompareCase {
    const char* name;
    Value a;
    Value b;
    KeyComparison expected;
};

// Type decides first, so short 9 precedes long 1. Within one type a descending segment sorts after
// an ascending one, even long 1 after long 9. Values count only when type and direction agree, and
// two descending segments reverse the result, which puts 1 after 2.
TEST_F(KeyCodec, ComparesSegmentsByTypeOrderAndValue) {
    // Supplies the operations for user values; without them even identical user segments do not
    // compare as equal.
    installCountedUserType(context());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // On a little-endian machine 1.0 ends in the bytes F0 3F and 2.0 in 00 40. A bytewise
    // comparison would therefore put 1.0 after 2.0, so the raw8 row shows that the values are
    // compared as doubles.
    double rawOne = 1.0;
    double rawTwo = 2.0;
    Bytes rawA(8), rawB(8);
    std::memcpy(rawA.data(), &rawOne, 8);
    std::memcpy(rawB.data(), &rawTwo, 8);
    // Several rows catch a particular mistake. With their bytes swapped, 1 and 256 would read as
    // 16777216 and 65536 and change places. NaN has a fixed place below -inf and equals itself,
    // since plain comparisons give it no order. Short bytes {2} sort after {1, 9}: length counts
    // only when one string is a prefix of the other. Two sentinels do not compare as equal; the
    // first sorts before the second.
    const CompareCase cases[] = {
        {"long max after -1", number<int32_t>(kTypeLong, 2147483647),
         number<int32_t>(kTypeLong, -1), kSortsAfter},
        {"long -1 before 0", number<int32_t>(kTypeLong, -1), number<int32_t>(kTypeLong, 0),
         kSortsBefore},
        {"long equal", number<int32_t>(kTypeLong, 77), number<int32_t>(kTypeLong, 77), kKeysEqual},
        {"long 1 before 256", number<int32_t>(kTypeLong, 1), number<int32_t>(kTypeLong, 256),
         kSortsBefore},
        {"ulong max after 1", number<uint32_t>(kTypeULong, 0xFFFFFFFFu),
         number<uint32_t>(kTypeULong, 1), kSortsAfter},
        {"byte 255 after 1", number<uint8_t>(kTypeByte, 255), number<uint8_t>(kTypeByte, 1),
         kSortsAfter},
        {"short -2 before 1", number<int16_t>(kTypeShort, -2), number<int16_t>(kTypeShort, 1),
         kSortsBefore},
        {"ushort 65534 after 1", number<uint16_t>(kTypeUShort, 65534),
         number<uint16_t>(kTypeUShort, 1), kSortsAfter},
        {"descending 1 after 2", number<int32_t>(kTypeLong, 1, kDescending),
         number<int32_t>(kTypeLong, 2, kDescending), kSortsAfter},
        {"descending equal", number<int32_t>(kTypeLong, 2, kDescending),
         number<int32_t>(kTypeLong, 2, kDescending), kKeysEqual},
        {"descending A after ascending B", number<int32_t>(kTypeLong, 1, kDescending),
         number<int32_t>(kTypeLong, 9), kSortsAfter},
        {"ascending A before descending B", number<int32_t>(kTypeLong, 9),
         number<int32_t>(kTypeLong, 1, kDescending), kSortsBefore},
        {"smaller type first", number<int16_t>(kTypeShort, 9), number<int32_t>(kTypeLong, 1),
         kSortsBefore},
        {"greater type after", text(kTypeText, "a"), number<int32_t>(kTypeLong, 1), kSortsAfter},
        {"sentinel after a long", number<int32_t>(kTypeLong, 2147483647), sentinel(), kSortsBefore},
        {"long before the sentinel", sentinel(), number<int32_t>(kTypeLong, 1), kSortsAfter},
        {"sentinel after user values", sentinel(), {kTypeUser, {1, 0xFF}}, kSortsAfter},
        {"float 1.5 before 2.5", number<float>(kTypeFloat, 1.5f), number<float>(kTypeFloat, 2.5f),
         kSortsBefore},
        {"float -0 equals 0", number<float>(kTypeFloat, -0.0f), number<float>(kTypeFloat, 0.0f),
         kKeysEqual},
        {"float NaN before 1", number<float>(kTypeFloat, nanf), number<float>(kTypeFloat, 1.0f),
         kSortsBefore},
        {"float 1 after NaN", number<float>(kTypeFloat, 1.0f), number<float>(kTypeFloat, nanf),
         kSortsAfter},
        {"float NaN equals NaN", number<float>(kTypeFloat, nanf), number<float>(kTypeFloat, nanf),
         kKeysEqual},
        {"double NaN before -inf", number<double>(kTypeDouble, nan),
         number<double>(kTypeDouble, -inf), kSortsBefore},
        {"double NaN equals NaN", number<double>(kTypeDouble, nan),
         number<double>(kTypeDouble, nan), kKeysEqual},
        {"double max after lowest", number<double>(kTypeDouble, 1.7e308),
         number<double>(kTypeDouble, -1.7e308), kSortsAfter},
        {"double descending NaN after 1", number<double>(kTypeDouble, nan, kDescending),
         number<double>(kTypeDouble, 1.0, kDescending), kSortsAfter},
        {"raw8 as machine doubles", {kTypeRaw8, rawA}, {kTypeRaw8, rawB}, kSortsBefore},
        {"text abc before abd", text(kTypeText, "abc"), text(kTypeText, "abd"), kSortsBefore},
        {"text equal", text(kTypeText, "abc"), text(kTypeText, "abc"), kKeysEqual},
        {"text without case", text(kTypeTextNoCase, "Name"), text(kTypeTextNoCase, "NAME"),
         kKeysEqual},
        {"text ab before abc", text(kTypeTextNoCase, "ab"), text(kTypeTextNoCase, "abc"),
         kSortsBefore},
        {"counted without case", counted("abc"), counted("ABC"), kKeysEqual},
        {"counted shorter first", counted("ab"), counted("abc"), kSortsBefore},
        {"counted longer after", counted("ABC"), counted("ab"), kSortsAfter},
        {"short bytes by bytes", byteString(kTypeShortBytes, {2}),
         byteString(kTypeShortBytes, {1, 9}), kSortsAfter},
        {"short bytes shorter first", byteString(kTypeShortBytes, {1, 2}),
         byteString(kTypeShortBytes, {1, 2, 3}), kSortsBefore},
        {"short bytes unsigned", byteString(kTypeShortBytes, {0x80}),
         byteString(kTypeShortBytes, {0x7F}), kSortsAfter},
        {"short bytes without bytes are equal",
         {kTypeShortBytes, {1, 2}},
         {kTypeShortBytes, {3, 4}},
         kKeysEqual},
        {"media shorter first", byteString(kTypeMedia, {1, 2}), byteString(kTypeMedia, {1, 2, 0}),
         kSortsBefore},
        {"media equal", byteString(kTypeMedia, {1, 2}), byteString(kTypeMedia, {1, 2}), kKeysEqual},
        {"date 31.12.1999 before 1.1.2000", date(31, 12, 1999), date(1, 1, 2000), kSortsBefore},
        {"date by month", date(1, 2, 2000), date(31, 1, 2000), kSortsAfter},
        {"date by day", date(2, 1, 2000), date(3, 1, 2000), kSortsBefore},
        {"date year 255 before 256", date(1, 1, 255), date(1, 1, 256), kSortsBefore},
        {"date negative year first", date(1, 1, -1), date(1, 1, 1), kSortsBefore},
        {"user values", {kTypeUser, {1, 5}}, {kTypeUser, {2, 5, 0}}, kSortsBefore},
        {"user values equal", {kTypeUser, {1, 5}}, {kTypeUser, {1, 5}}, kKeysEqual},
        {"user values descending", descending({kTypeUser, {1, 6}}), descending({kTypeUser, {1, 5}}),
         kSortsBefore},
        {"two sentinels", sentinel(), sentinel(), kSortsBefore},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(compareKeys(c.a, c.b, context()), c.expected) << c.name;
    }
}

// Only the difference is required, not which spelling comes first.
TEST_F(KeyCodec, TextWithCaseTellsCaseApart) {
    EXPECT_NE(compareKeys(text(kTypeText, "Name"), text(kTypeText, "NAME"), context()), kKeysEqual);
}

// No operations are installed in this test. The two segments hold the same bytes, yet the answer
// is kSortsBefore, so a caller cannot find a user value by equality without its operations.
TEST_F(KeyCodec, UserSegmentsWithoutOperationsSortBefore) {
    const Bytes a{15, 1, 5};
    const Bytes b{15, 1, 5};
    EXPECT_EQ(compareSegment(a.data(), a.data() + 3, kTypeUser, b.data(), b.data() + 3, kTypeUser,
                             1, 1, context()),
              kSortsBefore);
}

TEST_F(KeyCodec, EachSideIsReadWithItsOwnByteOrder) {
    // A holds 5 big-endian, B holds 5 in machine order: equal when each side is read its way.
    const int32_t five = 5;
    const Bytes a = packKey({inlineRow(kTypeLong, &five, 4)}, 1);
    const Bytes b = packKey({inlineRow(kTypeLong, &five, 4)}, 0);
    // Byte 6 is the last value byte, after two header bytes, the type and three more. Machine
    // order 05 00 00 00 leaves 0 there, big-endian would leave 5, so this makes sure the two keys
    // really differ.
    ASSERT_EQ(b[6], 0);
    const uint8_t* sa = a.data() + 2;
    const uint8_t* sb = b.data() + 2;
    const uint8_t* ea = a.data() + a.size();
    const uint8_t* eb = b.data() + b.size();
    EXPECT_EQ(compareSegment(sa, ea, kTypeLong, sb, eb, kTypeLong, 1, 0, context()), kKeysEqual);
    // Read as big-endian, B's 05 00 00 00 is 83886080, so 5 sorts before it.
    EXPECT_EQ(compareSegment(sa, ea, kTypeLong, sb, eb, kTypeLong, 1, 1, context()), kSortsBefore);
}

// In each pair one segment needs more bytes than its bound allows: a text has no zero byte, a
// length of 9 has one byte behind it, a date has half its year. The overflow must be reported even
// where an earlier difference, such as 'b' against the terminator, could already settle the order.
TEST_F(KeyCodec, SegmentsRunningPastTheirBytesAreNotRead) {
    struct BoundCase {
        const char* name;
        Bytes a;
        Bytes b;
    };
    const BoundCase cases[] = {
        {"text without terminator", {9, 'a', 'b'}, {9, 'a', 0}},
        {"counted length beyond", {11, 9, 'a'}, {11, 1, 'a'}},
        {"short bytes length beyond", {12, 1, 'a'}, {12, 5, 'a'}},
        {"media length beyond", {13, 0, 0, 0, 1, 'a'}, {13, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}},
        {"media length field cut", {13, 0, 0, 0, 1, 'a'}, {13, 0, 0}},
        {"number cut", {4, 0, 0, 0, 1}, {4, 0, 0}},
        {"date cut", {14, 1, 1, 7}, {14, 1, 1, 7, 0xD0}},
    };
    for (const BoundCase& c : cases) {
        const FieldType type = c.a[0];
        EXPECT_EQ(compareSegment(c.a.data(), c.a.data() + c.a.size(), type, c.b.data(),
                                 c.b.data() + c.b.size(), type, 1, 1, context()),
                  kKeyBufferOverflow)
            << c.name;
        // Run again with the sides exchanged, since the bound of either segment may be the one
        // exceeded.
        EXPECT_EQ(compareSegment(c.b.data(), c.b.data() + c.b.size(), type, c.a.data(),
                                 c.a.data() + c.a.size(), type, 1, 1, context()),
                  kKeyBufferOverflow)
            << c.name << " (swapped)";
    }
    // A bound equal to the start leaves A without even its type byte, although its type is passed
    // as an argument.
    const Bytes one{4, 0, 0, 0, 1};
    EXPECT_EQ(compareSegment(one.data(), one.data(), kTypeLong, one.data(), one.data() + 5,
                             kTypeLong, 1, 1, context()),
              kKeyBufferOverflow);
}

TEST_F(KeyCodec, SegmentTypesOrderByTheirCodes) {
    EXPECT_EQ(compareSegmentTypes(4, 4), kKeysEqual);
    EXPECT_EQ(compareSegmentTypes(4, 126), kSortsBefore);
    // Code 126 sorts behind 15, the user type, whatever the values are.
    EXPECT_EQ(compareSegmentTypes(126, 15), kSortsAfter);
    EXPECT_EQ(compareSegmentTypes(1, 2), kSortsBefore);
}

// A model of the order of numbers, dates and byte strings, against which random keys compare.
TEST_F(KeyCodec, RandomNumbersCompareAsTheirValues) {
    const uint32_t seed = 20261226;
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    // Generic, so that each case compares in its own type: as uint32_t, -1 is 4294967295 and comes
    // after 2.
    auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    // Descending turns the result round: with s = -1 the condition is true != true, which gives
    // kSortsAfter. Equal values stay equal in either direction.
    auto expected = [](int s, uint8_t order) -> KeyComparison {
        if (s == 0) return kKeysEqual;
        return (s < 0) != (order == kDescending) ? kSortsBefore : kSortsAfter;
    };
    // The seven kinds of value take turns. As 7 shares no factor with 3 or 5, each kind meets
    // small and large operands in every combination.
    for (int round = 0; round < 2000; ++round) {
        const uint8_t order = next() % 2 ? kDescending : kAscending;
        // Small ranges make equal values common.
        const int32_t x = static_cast<int32_t>(next() % 7) - 3 + (round % 3 ? 0 : int32_t(next()));
        const int32_t y = static_cast<int32_t>(next() % 7) - 3 + (round % 5 ? 0 : int32_t(next()));
        Value a, b;
        int s = 0;
        switch (round % 7) {
            case 0:
                a = number(kTypeLong, x, order), b = number(kTypeLong, y, order), s = sign(x, y);
                break;
            case 1: {
                const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
                a = number(kTypeULong, ux, order), b = number(kTypeULong, uy, order);
                s = sign(ux, uy);
                break;
            }
            case 2: {
                const auto sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
                a = number(kTypeShort, sx, order), b = number(kTypeShort, sy, order);
                s = sign(sx, sy);
                break;
            }
            case 3: {
                const auto ux = static_cast<uint16_t>(x), uy = static_cast<uint16_t>(y);
                a = number(kTypeUShort, ux, order), b = number(kTypeUShort, uy, order);
                s = sign(ux, uy);
                break;
            }
            case 4: {
                // Among the small values -3 to 3 only 0 becomes NaN. The model must treat NaN
                // itself: sign() would return 0 for NaN against any number, because both of its
                // comparisons are false.
                const double dx = x % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : x / 3.0;
                const double dy = y % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : y / 3.0;
                a = number(kTypeDouble, dx, order), b = number(kTypeDouble, dy, order);
                s = std::isnan(dx) || std::isnan(dy)
                        ? (std::isnan(dx) && std::isnan(dy) ? 0 : (std::isnan(dx) ? -1 : 1))
                        : sign(dx, dy);
                break;
            }
            case 5: {
                // The day stays 1, so the year decides and then the month. Years take the int16_t
                // range and can be negative.
                const int yx = static_cast<int16_t>(x), yy = static_cast<int16_t>(y);
                const int mx = int(next() % 2) + 1, my = int(next() % 2) + 1;
                a = date(1, mx, yx), b = date(1, my, yy);
                a.order = b.order = order;
                s = yx != yy ? sign(yx, yy) : sign(mx, my);
                break;
            }
            default: {
                // The low byte comes first, so the order is not that of the numbers: 1 gives {1,
                // 0} and sorts after 256, which gives {0, 1}.
                Bytes bx{static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8)};
                Bytes by{static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8)};
                s = std::memcmp(bx.data(), by.data(), 2);
                s = sign(s, 0);
                a = byteString(kTypeMedia, bx), b = byteString(kTypeMedia, by);
                a.order = b.order = order;
                break;
            }
        }
        ASSERT_EQ(compareKeys(a, b, context()), expected(s, order))
            << "seed " << seed << ", round " << round << ", x " << x << ", y " << y;
    }
}

}  // namespace
}  // namespace tundril
