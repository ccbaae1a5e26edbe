#include "key_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "key_rows.h"
#include "locked_array.h"
#include "record_image.h"
#include "stored_value.h"

namespace tundril {
namespace {

using quor_test::endRow;
using quor_test::installCountedUserType;
using quor_test::inlineRow;
using quor_test::packKey;
using quor_test::pointerRow;
using Bytes = std::vector<uint8_t>;

class KeyCodec : public ::testing::Test {
protected:
    void SetUp() override { context_ = std::make_unique<EngineContext>(); }
    EngineContext* context() { return context_.get(); }

private:
    std::unique_ptr<EngineContext> context_;
};

// --- Packing ------------------------------------------------------------------------------------

struct PackCase {
    const char* name;
    SegmentDef row;
    Bytes expected;  // the whole key
};

const uint8_t kByte = 200;
const int16_t kShort = -2;
const uint16_t kUShort = 0x1234;
const int32_t kLong = 5;
const uint32_t kULong = 0xDEADBEEFu;
const float kFloat = -2.5f;
const double kDouble = 1.0;
const uint8_t kRaw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const char kAbc[] = "abc";
const uint8_t kCounted[] = {3, 'a', 'b', 'c'};
const uint8_t kBytes[] = {0xA0, 0xB0, 0xC0};
const DateValue kDate{25, 12, 1995};
const uint8_t kUser[] = {2, 0x55, 0x66};

TEST_F(KeyCodec, PacksEveryTypeInItsStoredForm) {
    installCountedUserType(context());
    const PackCase cases[] = {
        {"byte", inlineRow(kTypeByte, &kByte, 1), {0, 5, 1, 200, 127}},
        {"short", inlineRow(kTypeShort, &kShort, 2), {0, 6, 2, 0xFF, 0xFE, 127}},
        {"ushort", inlineRow(kTypeUShort, &kUShort, 2), {0, 6, 3, 0x12, 0x34, 127}},
        {"long", inlineRow(kTypeLong, &kLong, 4), {0, 8, 4, 0, 0, 0, 5, 127}},
        {"long descending", inlineRow(kTypeLong, &kLong, 4, kDescending),
         {0, 8, 132, 0, 0, 0, 5, 127}},
        {"ulong", inlineRow(kTypeULong, &kULong, 4), {0, 8, 5, 0xDE, 0xAD, 0xBE, 0xEF, 127}},
        {"float", inlineRow(kTypeFloat, &kFloat, 4), {0, 8, 6, 0xC0, 0x20, 0, 0, 127}},
        {"double", inlineRow(kTypeDouble, &kDouble, 8),
         {0, 12, 7, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 127}},
        {"raw8 never reordered", inlineRow(kTypeRaw8, kRaw, 8),
         {0, 12, 8, 1, 2, 3, 4, 5, 6, 7, 8, 127}},
        {"text whole", pointerRow(kTypeText, kAbc), {0, 8, 9, 'a', 'b', 'c', 0, 127}},
        {"text cut to 2", pointerRow(kTypeText, kAbc, 2), {0, 7, 9, 'a', 'b', 0, 127}},
        {"text longer limit", pointerRow(kTypeTextNoCase, kAbc, 10),
         {0, 8, 10, 'a', 'b', 'c', 0, 127}},
        {"counted whole", pointerRow(kTypeCountedText, kCounted),
         {0, 8, 11, 3, 'a', 'b', 'c', 127}},
        {"counted cut to 2", pointerRow(kTypeCountedText, kCounted, 2),
         {0, 7, 11, 2, 'a', 'b', 127}},
        {"short bytes, length 0", pointerRow(kTypeShortBytes, kBytes), {0, 5, 12, 0, 127}},
        {"short bytes, length 2", pointerRow(kTypeShortBytes, kBytes, 2),
         {0, 7, 12, 2, 0xA0, 0xB0, 127}},
        {"media, length 0", pointerRow(kTypeMedia, kBytes), {0, 8, 13, 0, 0, 0, 0, 127}},
        {"media, length 3", pointerRow(kTypeMedia, kBytes, 3),
         {0, 11, 13, 0, 0, 0, 3, 0xA0, 0xB0, 0xC0, 127}},
        {"date", inlineRow(kTypeDate, &kDate, 4), {0, 8, 14, 25, 12, 0x07, 0xCB, 127}},
        {"user", pointerRow(kTypeUser, kUser), {0, 7, 15, 2, 0x55, 0x66, 127}},
        {"sentinel", inlineRow(kTypeHighSentinel, &kByte, 0), {0, 4, 126, 127}},
        {"sentinel descending", inlineRow(kTypeHighSentinel, &kByte, 0, kDescending),
         {0, 4, 254, 127}},
    };
    for (const PackCase& c : cases) {
        int16_t answer = 0;
        EXPECT_EQ(packKey({c.row}, 1, kPackedKeyCapacity, context(), &answer), c.expected)
            << c.name;
        EXPECT_EQ(answer, static_cast<int16_t>(c.expected.size())) << c.name;
    }
}

TEST_F(KeyCodec, NumbersReachedByAddressOrHandlePackAlike) {
    GlobalHandle handle = allocGlobalHandle(4);
    ASSERT_NE(handle, nullptr);
    std::memcpy(lockGlobalHandle(handle), &kLong, 4);
    unlockGlobalHandle(handle);
    SegmentDef byHandle = pointerRow(kTypeLong, handle);
    byHandle.referenceKind = kRefHandle;

    const Bytes expected{0, 8, 4, 0, 0, 0, 5, 127};
    EXPECT_EQ(packKey({pointerRow(kTypeLong, &kLong)}), expected);
    EXPECT_EQ(packKey({byHandle}), expected);
    // The handle is unlocked again: it can be freed without a lock left on it.
    EXPECT_NE(lockGlobalHandle(handle), nullptr);
    EXPECT_EQ(unlockGlobalHandle(handle), 0);
    freeGlobalHandle(handle);
}

TEST_F(KeyCodec, ByteOrderZeroCopiesNumbersAndDatesAsTheyStand) {
    // Values already in stored order, as rows that reach a stored image hold them.
    const uint8_t storedLong[4] = {0, 0, 0, 5};
    const uint8_t storedDate[4] = {25, 12, 0x07, 0xCB};
    EXPECT_EQ(packKey({pointerRow(kTypeLong, storedLong), pointerRow(kTypeDate, storedDate)}, 0),
              (Bytes{0, 13, 4, 0, 0, 0, 5, 14, 25, 12, 0x07, 0xCB, 127}));
    EXPECT_EQ(packKey({inlineRow(kTypeRaw8, kRaw, 8)}, 0),
              (Bytes{0, 12, 8, 1, 2, 3, 4, 5, 6, 7, 8, 127}));
}

TEST_F(KeyCodec, KeysWithoutSegments) {
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(buildPackedKey(buffer, nullptr, kPackedKeyCapacity, 1, context()), 0);
    EXPECT_EQ(buffer[0], 0xEE);  // nothing written

    const SegmentDef onlyEnd[] = {endRow()};
    EXPECT_EQ(buildPackedKey(buffer, onlyEnd, kPackedKeyCapacity, 1, context()), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0, 3, 127}));
}

TEST_F(KeyCodec, ANullAddressEndsTheKeyAfterItsLeadingSegments) {
    EXPECT_EQ(packKey({inlineRow(kTypeLong, &kLong, 4), pointerRow(kTypeText, nullptr),
                       inlineRow(kTypeLong, &kLong, 4)}),
              (Bytes{0, 8, 4, 0, 0, 0, 5, 127}));
}

TEST_F(KeyCodec, RowsThatCannotBePackedFailTheKey) {
    const char text[] = "ab";
    SegmentDef textInline = inlineRow(kTypeTextNoCase, text, 3);
    SegmentDef strangeKind = pointerRow(kTypeLong, &kLong);
    strangeKind.referenceKind = 3;
    SegmentDef nullHandle = pointerRow(kTypeLong, nullptr);
    nullHandle.referenceKind = kRefHandle;
    SegmentDef negativeLength = pointerRow(kTypeText, text);
    negativeLength.keyLength = -1;
    const std::vector<std::pair<const char*, SegmentDef>> cases = {
        {"text inline", textInline},
        {"counted inline", inlineRow(kTypeCountedText, kCounted, 4)},
        {"short bytes inline", inlineRow(kTypeShortBytes, kBytes, 3)},
        {"media inline", inlineRow(kTypeMedia, kBytes, 3)},
        {"user without operations", pointerRow(kTypeUser, kUser)},
        {"type 0", inlineRow(0, &kLong, 4)},
        {"type 16", inlineRow(16, &kLong, 4)},
        {"type 125", inlineRow(125, &kLong, 4)},
        {"reference kind 3", strangeKind},
        {"null handle", nullHandle},
        {"negative key length", negativeLength},
    };
    for (const auto& [name, row] : cases) {
        int16_t answer = 0;
        EXPECT_TRUE(packKey({row}, 1, kPackedKeyCapacity, context(), &answer).empty()) << name;
        EXPECT_EQ(answer, kKeyBufferOverflow) << name;
    }
}

TEST_F(KeyCodec, SegmentsMayEndExactlyAtTheCapacity) {
    // 2 length bytes + type byte + 252 characters + terminator end at byte 256.
    const std::string fits(252, 'x');
    int16_t answer = 0;
    Bytes key = packKey({pointerRow(kTypeText, fits.c_str())}, 1, 256, context(), &answer);
    EXPECT_EQ(answer, 257);
    ASSERT_EQ(key.size(), 257u);
    EXPECT_EQ(key[0], 1);
    EXPECT_EQ(key[1], 1);
    EXPECT_EQ(key[255], 0);
    EXPECT_EQ(key[256], 127);

    const std::string tooLong(253, 'x');
    EXPECT_TRUE(packKey({pointerRow(kTypeText, tooLong.c_str())}, 1, 256, context(), &answer)
                    .empty());
    EXPECT_EQ(answer, kKeyBufferOverflow);

    // Two segments: the second one crossing the capacity fails the whole key.
    const std::string half(125, 'y');
    EXPECT_EQ(packKey({pointerRow(kTypeText, half.c_str()), pointerRow(kTypeText, half.c_str())})
                  .size(),
              257u);
    const std::string more(126, 'y');
    EXPECT_TRUE(packKey({pointerRow(kTypeText, half.c_str()), pointerRow(kTypeText, more.c_str())})
                    .empty());
}

TEST_F(KeyCodec, TheRoomForACutTextIsItsKeyLength) {
    // The room is tested as key length + 2 even when the text turns out shorter.
    const char text[] = "ab";
    EXPECT_EQ(packKey({pointerRow(kTypeText, text, 252)}).size(), 7u);
    EXPECT_TRUE(packKey({pointerRow(kTypeText, text, 253)}).empty());
    const uint8_t counted[] = {2, 'a', 'b'};
    EXPECT_EQ(packKey({pointerRow(kTypeCountedText, counted, 252)}).size(), 7u);
    EXPECT_TRUE(packKey({pointerRow(kTypeCountedText, counted, 253)}).empty());
}

TEST_F(KeyCodec, AShortByteStringLongerThanItsLengthByteIsRefused) {
    std::vector<uint8_t> value(300, 0x42);
    int16_t answer = 0;
    Bytes key = packKey({pointerRow(kTypeShortBytes, value.data(), 255)}, 1, 600, context(),
                        &answer);
    ASSERT_EQ(answer, 2 + 257 + 1);
    EXPECT_EQ(key[3], 255);
    packKey({pointerRow(kTypeShortBytes, value.data(), 256)}, 1, 600, context(), &answer);
    EXPECT_EQ(answer, kKeyBufferOverflow);
    // A media segment carries its length in four bytes.
    key = packKey({pointerRow(kTypeMedia, value.data(), 256)}, 1, 600, context(), &answer);
    ASSERT_EQ(answer, 2 + 261 + 1);
    EXPECT_EQ(Bytes(key.begin() + 3, key.begin() + 7), (Bytes{0, 0, 1, 0}));
}

TEST_F(KeyCodec, ACapacityBelowTheLengthFieldFails) {
    uint8_t buffer[4] = {};
    const SegmentDef onlyEnd[] = {endRow()};
    EXPECT_EQ(buildPackedKey(buffer, onlyEnd, 1, 1, context()), kKeyBufferOverflow);
}

// --- Sizing -------------------------------------------------------------------------------------

TEST_F(KeyCodec, SegmentSizesAreReadFromTheirOwnBytes) {
    installCountedUserType(context());
    struct SizeCase {
        Bytes segment;
        int size;
    };
    const SizeCase cases[] = {
        {{1, 7}, 2},
        {{2, 0, 1}, 3},
        {{131, 0, 1}, 3},
        {{4, 0, 0, 0, 1}, 5},
        {{5, 0, 0, 0, 1}, 5},
        {{6, 0, 0, 0, 1}, 5},
        {{14, 1, 1, 7, 0xD0}, 5},
        {{7, 0, 0, 0, 0, 0, 0, 0, 1}, 9},
        {{8, 0, 0, 0, 0, 0, 0, 0, 1}, 9},
        {{9, 'a', 'b', 0, 0x55}, 4},
        {{138, 0}, 2},
        {{11, 2, 'a', 'b', 0x55}, 4},
        {{12, 0}, 2},
        {{13, 0, 0, 0, 2, 1, 2}, 7},
        {{15, 1, 9}, 3},
        {{126}, 1},
        {{254}, 1},
        // Unknown types and segments that run past their bytes.
        {{0, 1}, 0},
        {{16, 1}, 0},
        {{127}, 0},
        {{4, 0, 0, 0}, 0},
        {{9, 'a', 'b'}, 0},
        {{11}, 0},
        {{11, 3, 'a', 'b'}, 0},
        {{12, 2, 1}, 0},
        {{13, 0, 0, 0}, 0},
        {{13, 0, 0, 0, 3, 1, 2}, 0},
        {{13, 0xFF, 0xFF, 0xFF, 0xFF, 1}, 0},
        {{15, 3, 1}, 0},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(packedSegmentSize(c.segment.data(), c.segment.data() + c.segment.size(),
                                    context()),
                  c.size)
            << "type byte " << int{c.segment[0]} << ", " << c.segment.size() << " bytes";
    }
    const uint8_t empty[1] = {4};
    EXPECT_EQ(packedSegmentSize(empty, empty, context()), 0);
}

TEST_F(KeyCodec, AUserSegmentHasNoSizeWithoutInstalledOperations) {
    const Bytes segment{15, 1, 9};
    EXPECT_EQ(packedSegmentSize(segment.data(), segment.data() + 3, context()), 0);
}

TEST_F(KeyCodec, PackedKeyLengthStaysWithinItsBytes) {
    const Bytes key{0, 8, 4, 0, 0, 0, 5, 127};
    EXPECT_EQ(packedKeyLength(key.data(), key.data() + key.size()), 8);
    EXPECT_EQ(packedKeyLength(key.data(), key.data() + 7), 0);
    EXPECT_EQ(packedKeyLength(key.data(), key.data() + 1), 0);
    const Bytes tooShort{0, 2, 127};
    EXPECT_EQ(packedKeyLength(tooShort.data(), tooShort.data() + 3), 0);
}


// --- Comparing ----------------------------------------------------------------------------------

// Owns the value a row reaches, so that a table of cases can hold its own values.
struct Value {
    FieldType type;
    Bytes bytes;  // in-memory form
    int16_t keyLength = 0;
    uint8_t order = kAscending;

    SegmentDef row() const {
        if (hasInlineForm(type)) {
            return inlineRow(type, bytes.data(), static_cast<int>(bytes.size()), order);
        }
        // An empty value still has an address: a null one would end the key.
        static const uint8_t kNoBytes = 0;
        return pointerRow(type, bytes.empty() ? &kNoBytes : bytes.data(), keyLength, order);
    }
};

template <typename T>
Value number(FieldType type, T v, uint8_t order = kAscending) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return {type, b, 0, order};
}
Value text(FieldType type, const std::string& t) {
    Bytes b(t.begin(), t.end());
    b.push_back(0);
    return {type, b};
}
Value counted(const std::string& t) {
    Bytes b{static_cast<uint8_t>(t.size())};
    b.insert(b.end(), t.begin(), t.end());
    return {kTypeCountedText, b};
}
Value byteString(FieldType type, Bytes b) {
    const auto n = static_cast<int16_t>(b.size());
    return {type, std::move(b), n};
}
Value date(int day, int month, int year) {
    DateValue d{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year)};
    return number(kTypeDate, d);
}
Value sentinel() { return {kTypeHighSentinel, Bytes(1)}; }
Value descending(Value v) {
    v.order = kDescending;
    return v;
}

// Compares the first segments of the keys built from a and b, each bounded by its key's end.
KeyComparison compareKeys(const Value& a, const Value& b, const EngineContext* context) {
    const Bytes keyA = packKey({a.row()}, 1, kPackedKeyCapacity, context);
    const Bytes keyB = packKey({b.row()}, 1, kPackedKeyCapacity, context);
    EXPECT_FALSE(keyA.empty() || keyB.empty());
    if (keyA.empty() || keyB.empty()) return -1;
    const uint8_t* segA = keyA.data() + kPackedKeyHeader;
    const uint8_t* segB = keyB.data() + kPackedKeyHeader;
    // Without the terminator: each segment ends exactly at its bound.
    return compareSegment(segA, keyA.data() + keyA.size() - 1, segA[0] & kKeyTypeMask, segB,
                          keyB.data() + keyB.size() - 1, segB[0] & kKeyTypeMask, 1, 1, context);
}

struct CompareCase {
    const char* name;
    Value a;
    Value b;
    KeyComparison expected;
};

TEST_F(KeyCodec, ComparesSegmentsByTypeOrderAndValue) {
    installCountedUserType(context());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double rawOne = 1.0;
    double rawTwo = 2.0;
    Bytes rawA(8), rawB(8);
    std::memcpy(rawA.data(), &rawOne, 8);
    std::memcpy(rawB.data(), &rawTwo, 8);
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
        {"sentinel after a long", number<int32_t>(kTypeLong, 2147483647), sentinel(),
         kSortsBefore},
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
        {"short bytes without bytes are equal", {kTypeShortBytes, {1, 2}},
         {kTypeShortBytes, {3, 4}}, kKeysEqual},
        {"media shorter first", byteString(kTypeMedia, {1, 2}), byteString(kTypeMedia, {1, 2, 0}),
         kSortsBefore},
        {"media equal", byteString(kTypeMedia, {1, 2}), byteString(kTypeMedia, {1, 2}),
         kKeysEqual},
        {"date 31.12.1999 before 1.1.2000", date(31, 12, 1999), date(1, 1, 2000), kSortsBefore},
        {"date by month", date(1, 2, 2000), date(31, 1, 2000), kSortsAfter},
        {"date by day", date(2, 1, 2000), date(3, 1, 2000), kSortsBefore},
        {"date year 255 before 256", date(1, 1, 255), date(1, 1, 256), kSortsBefore},
        {"date negative year first", date(1, 1, -1), date(1, 1, 1), kSortsBefore},
        {"user values", {kTypeUser, {1, 5}}, {kTypeUser, {2, 5, 0}}, kSortsBefore},
        {"user values equal", {kTypeUser, {1, 5}}, {kTypeUser, {1, 5}}, kKeysEqual},
        {"user values descending", descending({kTypeUser, {1, 6}}),
         descending({kTypeUser, {1, 5}}), kSortsBefore},
        {"two sentinels", sentinel(), sentinel(), kSortsBefore},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(compareKeys(c.a, c.b, context()), c.expected) << c.name;
    }
}

TEST_F(KeyCodec, TextWithCaseTellsCaseApart) {
    EXPECT_NE(compareKeys(text(kTypeText, "Name"), text(kTypeText, "NAME"), context()),
              kKeysEqual);
}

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
    ASSERT_EQ(b[6], 0);
    const uint8_t* sa = a.data() + 2;
    const uint8_t* sb = b.data() + 2;
    const uint8_t* ea = a.data() + a.size();
    const uint8_t* eb = b.data() + b.size();
    EXPECT_EQ(compareSegment(sa, ea, kTypeLong, sb, eb, kTypeLong, 1, 0, context()), kKeysEqual);
    EXPECT_EQ(compareSegment(sa, ea, kTypeLong, sb, eb, kTypeLong, 1, 1, context()),
              kSortsBefore);
}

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
        EXPECT_EQ(compareSegment(c.b.data(), c.b.data() + c.b.size(), type, c.a.data(),
                                 c.a.data() + c.a.size(), type, 1, 1, context()),
                  kKeyBufferOverflow)
            << c.name << " (swapped)";
    }
    const Bytes one{4, 0, 0, 0, 1};
    EXPECT_EQ(compareSegment(one.data(), one.data(), kTypeLong, one.data(), one.data() + 5,
                             kTypeLong, 1, 1, context()),
              kKeyBufferOverflow);
}

TEST_F(KeyCodec, SegmentTypesOrderByTheirCodes) {
    EXPECT_EQ(compareSegmentTypes(4, 4), kKeysEqual);
    EXPECT_EQ(compareSegmentTypes(4, 126), kSortsBefore);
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
    auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
    auto expected = [](int s, uint8_t order) -> KeyComparison {
        if (s == 0) return kKeysEqual;
        return (s < 0) != (order == kDescending) ? kSortsBefore : kSortsAfter;
    };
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
                const double dx = x % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : x / 3.0;
                const double dy = y % 5 == 0 ? std::numeric_limits<double>::quiet_NaN() : y / 3.0;
                a = number(kTypeDouble, dx, order), b = number(kTypeDouble, dy, order);
                s = std::isnan(dx) || std::isnan(dy)
                        ? (std::isnan(dx) && std::isnan(dy) ? 0 : (std::isnan(dx) ? -1 : 1))
                        : sign(dx, dy);
                break;
            }
            case 5: {
                const int yx = static_cast<int16_t>(x), yy = static_cast<int16_t>(y);
                const int mx = int(next() % 2) + 1, my = int(next() % 2) + 1;
                a = date(1, mx, yx), b = date(1, my, yy);
                a.order = b.order = order;
                s = yx != yy ? sign(yx, yy) : sign(mx, my);
                break;
            }
            default: {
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


// --- Parsing ------------------------------------------------------------------------------------

// The key's bytes behind its length field, as parsePackedKey takes them.
Bytes segmentsOf(const Bytes& key) { return Bytes(key.begin() + kPackedKeyHeader, key.end()); }

TEST_F(KeyCodec, ParsesAKeyIntoRowsThatReachItsBytes) {
    const int32_t n = -7;
    const Bytes key = packKey({inlineRow(kTypeLong, &n, 4, kDescending), pointerRow(kTypeText, kAbc),
                               pointerRow(kTypeMedia, kBytes, 3), inlineRow(kTypeDate, &kDate, 4)});
    const Bytes segments = segmentsOf(key);
    SegmentDef rows[6];
    for (SegmentDef& row : rows) row.fieldNumber = 42;
    ASSERT_EQ(parsePackedKey(rows, 5, segments.data(), int(segments.size()), 0, context()), kOk);

    EXPECT_EQ(rows[0].keyType, kTypeLong);
    EXPECT_EQ(rows[0].order, kDescending);
    EXPECT_EQ(rows[0].referenceKind, kRefPointer);
    EXPECT_EQ(slotAddress(rows[0].value), segments.data() + 1);
    EXPECT_EQ(rows[1].keyType, kTypeText);
    EXPECT_EQ(rows[1].order, kAscending);
    EXPECT_STREQ(static_cast<const char*>(slotAddress(rows[1].value)), "abc");
    EXPECT_EQ(rows[2].keyType, kTypeMedia);
    // A byte string's row reaches the bytes behind its length.
    EXPECT_EQ(slotAddress(rows[2].value), segments.data() + 1 + 4 + 1 + 5 + 4);
    EXPECT_EQ(rows[3].keyType, kTypeDate);
    EXPECT_EQ(rows[4].keyType, kTypeEnd);
    for (const SegmentDef& row : rows) EXPECT_EQ(row.fieldNumber, 42);

    // Rows over stored bytes rebuild the same key when packed as they stand.
    rows[2].keyLength = 3;
    SegmentDef again[6];
    copySegmentRows(again, rows, 5);
    Bytes rebuilt(kPackedKeyCapacity + 1);
    ASSERT_EQ(buildPackedKey(rebuilt.data(), again, kPackedKeyCapacity, 0, context()),
              int16_t(key.size()));
    rebuilt.resize(key.size());
    EXPECT_EQ(rebuilt, key);
}

TEST_F(KeyCodec, ParsingWithDecodingConvertsNumbersAndDates) {
    const int32_t n = -7;
    const double d = 2.25;
    const Bytes key = packKey({inlineRow(kTypeLong, &n, 4), inlineRow(kTypeDouble, &d, 8),
                               inlineRow(kTypeDate, &kDate, 4), inlineRow(kTypeRaw8, kRaw, 8),
                               pointerRow(kTypeCountedText, kCounted)});
    const Bytes segments = segmentsOf(key);
    SegmentDef rows[6];
    ASSERT_EQ(parsePackedKey(rows, 5, segments.data(), int(segments.size()), 1, context()), kOk);
    EXPECT_EQ(rows[0].referenceKind, kRefInline);
    EXPECT_EQ(getLong(rows[0].value.bytes, 0), -7);
    EXPECT_EQ(getDouble(rows[1].value.bytes, 0), 2.25);
    EXPECT_EQ(rows[2].value.bytes[0], 25);
    EXPECT_EQ(rows[2].value.bytes[1], 12);
    EXPECT_EQ(getShort(rows[2].value.bytes + 2, 0), 1995);
    EXPECT_EQ(Bytes(rows[3].value.bytes, rows[3].value.bytes + 8), Bytes(kRaw, kRaw + 8));
    EXPECT_EQ(rows[4].referenceKind, kRefPointer);  // texts still reach the key's bytes
    EXPECT_EQ(slotAddress(rows[4].value), segments.data() + 5 + 9 + 5 + 9 + 1);

    // Decoded rows hold machine order: packing them converts again to the same key.
    EXPECT_EQ(packKey({rows[0], rows[1], rows[2], rows[3], rows[4]}, 1), key);
}

TEST_F(KeyCodec, ParsingStopsAtTheMaximumOfRows) {
    const Bytes key = packKey({inlineRow(kTypeByte, &kByte, 1), inlineRow(kTypeByte, &kByte, 1),
                               inlineRow(kTypeByte, &kByte, 1)});
    const Bytes segments = segmentsOf(key);
    SegmentDef rows[2];
    ASSERT_EQ(parsePackedKey(rows, 1, segments.data(), int(segments.size()), 1, context()), kOk);
    EXPECT_EQ(rows[0].keyType, kTypeByte);
    EXPECT_EQ(rows[0].value.bytes[0], 200);
    EXPECT_EQ(rows[1].keyType, kTypeEnd);
}

TEST_F(KeyCodec, ParsingRefusesKeysThatEndEarlyOrHoldUnknownTypes) {
    struct ParseCase {
        const char* name;
        Bytes segments;
        StatusCode expected;
    };
    const ParseCase cases[] = {
        {"empty key", {127}, kOk},
        {"no bytes at all", {}, kBufferOverflow},
        {"ends before its terminator", {4, 0, 0, 0, 5}, kBufferOverflow},
        {"value cut", {4, 0, 0}, kBufferOverflow},
        {"text without terminator", {9, 'a', 'b'}, kBufferOverflow},
        {"counted length beyond", {11, 200, 'a', 127}, kBufferOverflow},
        {"short bytes length beyond", {12, 3, 1, 127}, kBufferOverflow},
        {"media length beyond", {13, 0xFF, 0xFF, 0xFF, 0xFF, 127}, kBufferOverflow},
        {"type 0", {0, 1, 127}, kInvalidKeyType},
        {"type 16", {16, 1, 127}, kInvalidKeyType},
        {"sentinel", {126, 127}, kInvalidKeyType},
        {"user without operations", {15, 0, 127}, kInvalidKeyType},
        {"second segment type 16", {1, 1, 16, 127}, kInvalidKeyType},
    };
    for (const ParseCase& c : cases) {
        SegmentDef rows[4];
        // The parser gets exactly the bytes of the case and nothing behind them.
        auto bytes = std::make_unique<uint8_t[]>(c.segments.size() + 1);
        if (!c.segments.empty()) std::memcpy(bytes.get(), c.segments.data(), c.segments.size());
        EXPECT_EQ(parsePackedKey(rows, 3, bytes.get(), int(c.segments.size()), 1, context()),
                  c.expected)
            << c.name;
    }
}

TEST_F(KeyCodec, CopiedRowsEndWhereTheSourceEndsOrAtTheMaximum) {
    const SegmentDef source[] = {inlineRow(kTypeByte, &kByte, 1), inlineRow(kTypeLong, &kLong, 4),
                                 endRow()};
    SegmentDef destination[4];
    copySegmentRows(destination, source, 3);
    EXPECT_EQ(destination[1].keyType, kTypeLong);
    EXPECT_EQ(destination[2].keyType, kTypeEnd);
    copySegmentRows(destination, source, 1);
    EXPECT_EQ(destination[0].keyType, kTypeByte);
    EXPECT_EQ(destination[1].keyType, kTypeEnd);
}

// --- Keys from field values and keys from stored images ----------------------------------------

// The stored form of a value, as a record image holds it: numbers big-endian, the date's year
// big-endian, byte strings behind their length.
Bytes storedForm(const Value& v) {
    Bytes out(16);
    switch (v.type) {
        case kTypeShort:
        case kTypeUShort: out.resize(copyShort(out.data(), v.bytes.data(), 1)); return out;
        case kTypeLong:
        case kTypeULong:
        case kTypeFloat: out.resize(copyLong(out.data(), v.bytes.data(), 1)); return out;
        case kTypeDouble: out.resize(copyDouble(out.data(), v.bytes.data(), 1)); return out;
        case kTypeDate: {
            DateValue d;
            std::memcpy(&d, v.bytes.data(), 4);
            out.resize(putDate(out.data(), d));
            return out;
        }
        case kTypeShortBytes: {
            Bytes b{static_cast<uint8_t>(v.bytes.size())};
            b.insert(b.end(), v.bytes.begin(), v.bytes.end());
            return b;
        }
        case kTypeMedia: {
            Bytes b(4);
            putULong(b.data(), static_cast<uint32_t>(v.bytes.size()), 1);
            b.insert(b.end(), v.bytes.begin(), v.bytes.end());
            return b;
        }
        default: return v.bytes;  // bytes, raw bytes, texts, user values
    }
}

// For the fields of a record: the key built from their values under byte order 1, and the key
// built from rows that reach their stored image under byte order 0.
void expectSameKeys(const std::vector<Value>& fields, const std::vector<int>& segmentFields,
                    const EngineContext* context, const std::string& what) {
    Bytes image(7);  // the header is not looked at
    std::vector<size_t> offsets;
    for (const Value& field : fields) {
        offsets.push_back(image.size());
        const Bytes stored = storedForm(field);
        image.insert(image.end(), stored.begin(), stored.end());
    }
    // Each stored value found by walking the image, as key maintenance finds it.
    const uint8_t* at = image.data() + 7;
    for (size_t k = 0; k < fields.size(); ++k) {
        ASSERT_EQ(at, image.data() + offsets[k]) << what;
        at += fieldValueSize(at, image.data() + image.size(), fields[k].type, context);
    }
    std::vector<SegmentDef> definitionRows, imageRows;
    for (int f : segmentFields) {
        const Value& field = fields[size_t(f)];
        definitionRows.push_back(field.row());
        SegmentDef imageRow = pointerRow(field.type, image.data() + offsets[size_t(f)],
                                         field.keyLength, field.order);
        imageRows.push_back(imageRow);
    }
    int16_t fromValues = 0, fromImage = 0;
    const Bytes a = packKey(definitionRows, 1, kPackedKeyCapacity, context, &fromValues);
    const Bytes b = packKey(imageRows, 0, kPackedKeyCapacity, context, &fromImage);
    ASSERT_GT(fromValues, 0) << what;
    EXPECT_EQ(fromValues, fromImage) << what;
    EXPECT_EQ(a, b) << what;
}

TEST_F(KeyCodec, AKeyFromFieldValuesEqualsTheKeyFromTheStoredImage) {
    installCountedUserType(context());
    Value cutText = text(kTypeText, "abcdef");
    cutText.keyLength = 3;
    Value cutCounted = counted("Hello");
    cutCounted.keyLength = 2;
    const std::vector<Value> fields = {
        number<uint8_t>(kTypeByte, 0xAB),
        number<int16_t>(kTypeShort, -300),
        number<uint16_t>(kTypeUShort, 0xBEEF, kDescending),
        number<int32_t>(kTypeLong, -123456789),
        number<uint32_t>(kTypeULong, 0x01020304u),
        number<float>(kTypeFloat, 3.75f),
        number<double>(kTypeDouble, -1e-300, kDescending),
        {kTypeRaw8, {8, 7, 6, 5, 4, 3, 2, 1}},
        text(kTypeText, "Zebra"),
        cutText,
        text(kTypeTextNoCase, ""),
        counted("abc"),
        cutCounted,
        {kTypeShortBytes, {1, 2, 3}},
        {kTypeMedia, Bytes(300, 0x5A)},
        date(25, 12, 1995),
        descending(date(1, 2, -3)),
        {kTypeUser, {3, 9, 8, 7}},
    };
    for (size_t f = 0; f < fields.size(); ++f) {
        expectSameKeys(fields, {int(f)}, context(), "field " + std::to_string(f));
    }
    expectSameKeys(fields, {15, 3, 8, 13, 1}, context(), "five segments");
}

TEST_F(KeyCodec, RandomRecordsGiveTheSameKeysFromValuesAndImages) {
    installCountedUserType(context());
    const uint32_t seed = 4242;
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<Value> fields;
        const int fieldCount = 1 + int(next() % 6);
        for (int f = 0; f < fieldCount; ++f) {
            const auto type = static_cast<FieldType>(1 + next() % 15);
            const uint8_t order = next() % 2 ? kDescending : kAscending;
            Value v{type, {}, 0, order};
            switch (type) {
                case kTypeText:
                case kTypeTextNoCase: {
                    v = text(type, std::string(next() % 20, char('a' + next() % 26)));
                    v.keyLength = int16_t(next() % 4 == 0 ? next() % 10 : 0);
                    break;
                }
                case kTypeCountedText:
                    v = counted(std::string(next() % 20, char('A' + next() % 26)));
                    v.keyLength = int16_t(next() % 4 == 0 ? next() % 10 : 0);
                    break;
                case kTypeShortBytes:
                case kTypeMedia: v.bytes.assign(next() % 40, uint8_t(next())); break;
                case kTypeDate:
                    v = date(int(next() % 32), int(next() % 13), int(next() % 65536) - 32768);
                    break;
                case kTypeUser: v.bytes = {2, uint8_t(next()), uint8_t(next())}; break;
                default:
                    v.bytes.resize(fixedValueSize(type));
                    for (uint8_t& b : v.bytes) b = uint8_t(next());
                    break;
            }
            v.order = order;
            fields.push_back(v);
        }
        std::vector<int> segments;
        const int segmentCount = 1 + int(next() % 4);
        for (int s = 0; s < segmentCount; ++s) segments.push_back(int(next() % fieldCount));
        expectSameKeys(fields, segments, context(),
                       "seed " + std::to_string(seed) + ", round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}


// The whole road: a definition's current values, its segments refreshed from its fields, the
// image the record packer writes and the addresses that key maintenance finds in it.
TEST_F(KeyCodec, KeysOfEveryTypeAgreeWithThoseOfThePackedRecord) {
    installCountedUserType(context());
    context()->swapRecordPack = 1;
    const FieldType types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const int16_t count = 15;
    const char text[] = "Quor";
    const char noCase[] = "tundril";
    const uint8_t countedText[] = {5, 'H', 'e', 'l', 'l', 'o'};
    const uint8_t shortBytes[] = {9, 8, 7};
    const uint8_t user[] = {2, 0xAA, 0xBB};
    GlobalHandle media = allocGlobalHandle(300);
    ASSERT_NE(media, nullptr);
    std::memset(lockGlobalHandle(media), 0x3C, 300);
    unlockGlobalHandle(media);

    DataDef def;
    initDataDef(&def);
    ASSERT_EQ(allocFieldDefs(&def, count), kOk);
    for (int16_t i = 0; i < count; ++i) {
        const FieldType type = types[i];
        ValueSlot value;
        ReferenceKind kind = kRefInline;
        switch (type) {
            case kTypeText: value = addressSlot(text), kind = kRefPointer; break;
            case kTypeTextNoCase: value = addressSlot(noCase), kind = kRefPointer; break;
            case kTypeCountedText: value = addressSlot(countedText), kind = kRefPointer; break;
            case kTypeShortBytes: value = addressSlot(shortBytes), kind = kRefPointer; break;
            case kTypeMedia: value = addressSlot(media), kind = kRefHandle; break;
            case kTypeUser: value = addressSlot(user), kind = kRefPointer; break;
            case kTypeDate:
                // In memory the year is in machine order.
                value.bytes[0] = 29;
                value.bytes[1] = 2;
                putShort(value.bytes + 2, 2024, 0);
                break;
            default:
                // Distinct bytes in every position, so that any reordering shows.
                for (int k = 0; k < 8; ++k) value.bytes[k] = uint8_t(0x11 * (k + 1) + i);
                break;
        }
        ASSERT_EQ(setFieldDef(&def, i, type, 0, kind, &value, 0, "f", 0), kOk);
    }
    ASSERT_EQ(setFieldLength(&def, 11, 3), kOk);
    ASSERT_EQ(setFieldLength(&def, 12, 300), kOk);
    ASSERT_EQ(setFieldLength(&def, 14, 3), kOk);
    // One index per field, alternating orders, and one over five fields.
    ASSERT_EQ(allocKeyDefs(&def, count + 1), kOk);
    for (int16_t i = 0; i < count; ++i) {
        ASSERT_EQ(setKeyDef(&def, i, int16_t(9 + i), kDuplicateKeys), kOk);
        ASSERT_EQ(allocSegmentDefs(&def, i, 1), kOk);
        ASSERT_EQ(setSegmentDef(&def, i, 0, i, uint8_t(i % 2)), kOk);
    }
    const int16_t wide[] = {13, 3, 8, 12, 1};
    ASSERT_EQ(setKeyDef(&def, count, 30, kUniqueKeys), kOk);
    ASSERT_EQ(allocSegmentDefs(&def, count, 5), kOk);
    for (int16_t j = 0; j < 5; ++j) ASSERT_EQ(setSegmentDef(&def, count, j, wide[j], 1), kOk);
    ASSERT_EQ(refreshSegmentDefs(&def), kOk);

    std::vector<uint8_t> image(2048);
    const uint32_t length = packRecord(1, &def, image.data(), uint32_t(image.size()), context());
    ASSERT_GT(length, 7u);
    std::vector<FieldAddress> addresses(count + 1);
    {
        LockedArray<FieldDef> fields(def.fields);
        ASSERT_EQ(fieldValueOffsets(image.data() + kRecordHeaderSize, image.data() + length, 0,
                                    fields.get(), addresses.data(), context()),
                  kOk);
    }

    LockedArray<KeyDef> keys(def.keys);
    for (int16_t k = 0; k <= count; ++k) {
        LockedArray<SegmentDef> rows(keys[k].segments);
        std::vector<SegmentDef> imageRows(rows.get(), rows.get() + keys[k].segmentCount + 1);
        for (int j = 0; j < keys[k].segmentCount; ++j) {
            imageRows[size_t(j)].value = addresses[size_t(rows[j].fieldNumber)];
            imageRows[size_t(j)].referenceKind = kRefPointer;
        }
        uint8_t fromValues[kPackedKeyCapacity + 1];
        uint8_t fromImage[kPackedKeyCapacity + 1];
        const int16_t a = buildPackedKey(fromValues, rows.get(), kPackedKeyCapacity, 1, context());
        const int16_t b =
            buildPackedKey(fromImage, imageRows.data(), kPackedKeyCapacity, 0, context());
        ASSERT_GT(a, 3) << "index entry " << k;
        ASSERT_EQ(a, b) << "index entry " << k;
        EXPECT_EQ(Bytes(fromValues, fromValues + a), Bytes(fromImage, fromImage + b))
            << "index entry " << k << ", type " << int{rows[0].keyType};
    }
    freeDataDef(&def);
    freeGlobalHandle(media);
}

}  // namespace
}  // namespace tundril
