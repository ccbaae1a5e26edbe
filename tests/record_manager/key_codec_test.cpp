#include "key_codec.h"

#include <gtest/gtest.h>

#include "key_codec_fixture.h"

namespace tundril {
namespace {

// --- Packing ------------------------------------------------------------------------------------

struct PackCase {
    const char* name;
    SegmentDef row;
    // Includes the length field and the closing 127, so its first two bytes must equal its own
    // size.
    Bytes expected;  // the whole key
};

// The values have bytes that differ by position, so a wrong byte order shows in the packed key:
// 0x1234 must come out as 0x12, 0x34. The rows are built from the addresses of these constants.
const uint8_t kByte = 200;
const int16_t kShort = -2;
const uint16_t kUShort = 0x1234;
const int32_t kLong = 5;
const uint32_t kULong = 0xDEADBEEFu;
// Exact in binary: -2.5 is 0xC0200000 as a float, and 1.0 below is 0x3FF0000000000000 as a double,
// which gives the expected bytes without rounding.
const float kFloat = -2.5f;
const double kDouble = 1.0;
const uint8_t kRaw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const char kAbc[] = "abc";
// Counted text: the first byte is the number of characters, and no zero byte follows.
const uint8_t kCounted[] = {3, 'a', 'b', 'c'};
const uint8_t kBytes[] = {0xA0, 0xB0, 0xC0};
// The day and month are single bytes; the year 1995 is 0x07CB, the one part of a date that has a
// byte order.
const DateValue kDate{25, 12, 1995};
// The leading 2 counts the bytes after it, the layout that installCountedUserType makes the codec
// understand. It goes into the key together with those bytes.
const uint8_t kUser[] = {2, 0x55, 0x66};

TEST_F(KeyCodec, PacksEveryTypeInItsStoredForm) {
    installCountedUserType(context());
    const PackCase cases[] = {
        {"byte", inlineRow(kTypeByte, &kByte, 1), {0, 5, 1, 200, 127}},
        {"short", inlineRow(kTypeShort, &kShort, 2), {0, 6, 2, 0xFF, 0xFE, 127}},
        {"ushort", inlineRow(kTypeUShort, &kUShort, 2), {0, 6, 3, 0x12, 0x34, 127}},
        {"long", inlineRow(kTypeLong, &kLong, 4), {0, 8, 4, 0, 0, 0, 5, 127}},
        {"long descending",
         inlineRow(kTypeLong, &kLong, 4, kDescending),
         {0, 8, 132, 0, 0, 0, 5, 127}},
        {"ulong", inlineRow(kTypeULong, &kULong, 4), {0, 8, 5, 0xDE, 0xAD, 0xBE, 0xEF, 127}},
        {"float", inlineRow(kTypeFloat, &kFloat, 4), {0, 8, 6, 0xC0, 0x20, 0, 0, 127}},
        {"double",
         inlineRow(kTypeDouble, &kDouble, 8),
         {0, 12, 7, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 127}},
        {"raw8 never reordered",
         inlineRow(kTypeRaw8, kRaw, 8),
         {0, 12, 8, 1, 2, 3, 4, 5, 6, 7, 8, 127}},
        {"text whole", pointerRow(kTypeText, kAbc), {0, 8, 9, 'a', 'b', 'c', 0, 127}},
        {"text cut to 2", pointerRow(kTypeText, kAbc, 2), {0, 7, 9, 'a', 'b', 0, 127}},
        {"text longer limit",
         pointerRow(kTypeTextNoCase, kAbc, 10),
         {0, 8, 10, 'a', 'b', 'c', 0, 127}},
        {"counted whole",
         pointerRow(kTypeCountedText, kCounted),
         {0, 8, 11, 3, 'a', 'b', 'c', 127}},
        {"counted cut to 2",
         pointerRow(kTypeCountedText, kCounted, 2),
         {0, 7, 11, 2, 'a', 'b', 127}},
        {"short bytes, length 0", pointerRow(kTypeShortBytes, kBytes), {0, 5, 12, 0, 127}},
        {"short bytes, length 2",
         pointerRow(kTypeShortBytes, kBytes, 2),
         {0, 7, 12, 2, 0xA0, 0xB0, 127}},
        {"media, length 0", pointerRow(kTypeMedia, kBytes), {0, 8, 13, 0, 0, 0, 0, 127}},
        {"media, length 3",
         pointerRow(kTypeMedia, kBytes, 3),
         {0, 11, 13, 0, 0, 0, 3, 0xA0, 0xB0, 0xC0, 127}},
        {"date", inlineRow(kTypeDate, &kDate, 4), {0, 8, 14, 25, 12, 0x07, 0xCB, 127}},
        {"user", pointerRow(kTypeUser, kUser), {0, 7, 15, 2, 0x55, 0x66, 127}},
        {"sentinel", inlineRow(kTypeHighSentinel, &kByte, 0), {0, 4, 126, 127}},
        {"sentinel descending",
         inlineRow(kTypeHighSentinel, &kByte, 0, kDescending),
         {0, 4, 254, 127}},
    };
    for (const PackCase& c : cases) {
        int16_t answer = 0;
        EXPECT_EQ(packKey({c.row}, 1, kPackedKeyCapacity, context(), &answer), c.expected)
            << c.name;
        EXPECT_EQ(answer, static_cast<int16_t>(c.expected.size())) << c.name;
    }
}

// A number can be reached through a plain address or through a lockable memory handle, and both
// must give the same key as the inline value 5 in the packing table. The block is filled while
// locked and unlocked before packing, so the packer has to lock it itself to reach the number.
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
    // This lock and unlock cancel each other, so an answer of 0 means that packing left no lock of
    // its own on the block.
    EXPECT_EQ(unlockGlobalHandle(handle), 0);
    freeGlobalHandle(handle);
}

// With byte order 0 nothing is converted, so the stored 0, 0, 0, 5 reaches the key unchanged; a
// swap would turn it into 5, 0, 0, 0. The length is 2 + 5 + 5 + 1 = 13. Raw bytes give the same
// segment under either order, as the packing table shows for order 1.
TEST_F(KeyCodec, ByteOrderZeroCopiesNumbersAndDatesAsTheyStand) {
    // Values already in stored order, as rows that reach a stored image hold them.
    const uint8_t storedLong[4] = {0, 0, 0, 5};
    const uint8_t storedDate[4] = {25, 12, 0x07, 0xCB};
    EXPECT_EQ(packKey({pointerRow(kTypeLong, storedLong), pointerRow(kTypeDate, storedDate)}, 0),
              (Bytes{0, 13, 4, 0, 0, 0, 5, 14, 25, 12, 0x07, 0xCB, 127}));
    EXPECT_EQ(packKey({inlineRow(kTypeRaw8, kRaw, 8)}, 0),
              (Bytes{0, 12, 8, 1, 2, 3, 4, 5, 6, 7, 8, 127}));
}

// No row list at all and a list holding just its end row are different things: the first answers 0
// and leaves the buffer alone, the second builds a real key without segments, made of the length 3
// and the terminator. The 8-byte buffer is enough for both, although a larger capacity is passed.
TEST_F(KeyCodec, KeysWithoutSegments) {
    uint8_t buffer[8];
    // A fill value that a key would not start with here, since the short key below begins with 0.
    // It makes an unwanted write visible.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(buildPackedKey(buffer, nullptr, kPackedKeyCapacity, 1, context()), 0);
    EXPECT_EQ(buffer[0], 0xEE);  // nothing written

    const SegmentDef onlyEnd[] = {endRow()};
    EXPECT_EQ(buildPackedKey(buffer, onlyEnd, kPackedKeyCapacity, 1, context()), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0, 3, 127}));
}

// A null address is not an error: it acts like the end row. The long before it is packed, the text
// and the long after it are dropped, and the result is the same 8-byte key that the first row
// would give alone. Contrast this with a null handle, which fails the key in the next test.
TEST_F(KeyCodec, ANullAddressEndsTheKeyAfterItsLeadingSegments) {
    EXPECT_EQ(packKey({inlineRow(kTypeLong, &kLong, 4), pointerRow(kTypeText, nullptr),
                       inlineRow(kTypeLong, &kLong, 4)}),
              (Bytes{0, 8, 4, 0, 0, 0, 5, 127}));
}

// One bad row fails the whole key with kKeyBufferOverflow, whatever the reason, and packKey then
// hands back no bytes. Texts and byte strings have no inline form, the type codes 0, 16 and 125
// lie outside 1 to 15 and 126, and a reference kind must be a known one. The user row is refused
// because this context has no operations installed.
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
    EXPECT_TRUE(
        packKey({pointerRow(kTypeText, tooLong.c_str())}, 1, 256, context(), &answer).empty());
    EXPECT_EQ(answer, kKeyBufferOverflow);

    // Two segments: the second one crossing the capacity fails the whole key.
    const std::string half(125, 'y');
    EXPECT_EQ(
        packKey({pointerRow(kTypeText, half.c_str()), pointerRow(kTypeText, half.c_str())}).size(),
        257u);
    const std::string more(126, 'y');
    EXPECT_TRUE(packKey({pointerRow(kTypeText, half.c_str()), pointerRow(kTypeText, more.c_str())})
                    .empty());
}

// With key length 252 the room needed is 2 + 252 + 2 = 256, and with 253 it is 257. So 253 is
// refused although the packed key itself would take 7 bytes: length 2, type 1, "ab" with its zero
// or count byte 3, terminator 1.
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
    Bytes key =
        packKey({pointerRow(kTypeShortBytes, value.data(), 255)}, 1, 600, context(), &answer);
    ASSERT_EQ(answer, 2 + 257 + 1);
    EXPECT_EQ(key[3], 255);
    packKey({pointerRow(kTypeShortBytes, value.data(), 256)}, 1, 600, context(), &answer);
    EXPECT_EQ(answer, kKeyBufferOverflow);
    // A media segment carries its length in four bytes.
    key = packKey({pointerRow(kTypeMedia, value.data(), 256)}, 1, 600, context(), &answer);
    ASSERT_EQ(answer, 2 + 261 + 1);
    EXPECT_EQ(Bytes(key.begin() + 3, key.begin() + 7), (Bytes{0, 0, 1, 0}));
}

// The length field alone needs two bytes, so capacity 1 must be refused even when there is no
// segment to pack.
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
        EXPECT_EQ(
            packedSegmentSize(c.segment.data(), c.segment.data() + c.segment.size(), context()),
            c.size)
            << "type byte " << int{c.segment[0]} << ", " << c.segment.size() << " bytes";
    }
    const uint8_t empty[1] = {4};
    EXPECT_EQ(packedSegmentSize(empty, empty, context()), 0);
}

// The same bytes have size 3 in the table above. Without installed operations the codec cannot
// tell where a user value ends, so it gives no size instead of guessing one.
TEST_F(KeyCodec, AUserSegmentHasNoSizeWithoutInstalledOperations) {
    const Bytes segment{15, 1, 9};
    EXPECT_EQ(packedSegmentSize(segment.data(), segment.data() + 3, context()), 0);
}

// The length field is believed only when the whole key lies within the bytes given: 8 is returned
// for 8 bytes and 0 for 7. With one byte the field itself cannot be read. A stored length of 2 is
// refused too, since the shortest key, the length field and a terminator, takes 3.
TEST_F(KeyCodec, PackedKeyLengthStaysWithinItsBytes) {
    const Bytes key{0, 8, 4, 0, 0, 0, 5, 127};
    EXPECT_EQ(packedKeyLength(key.data(), key.data() + key.size()), 8);
    EXPECT_EQ(packedKeyLength(key.data(), key.data() + 7), 0);
    EXPECT_EQ(packedKeyLength(key.data(), key.data() + 1), 0);
    const Bytes tooShort{0, 2, 127};
    EXPECT_EQ(packedKeyLength(tooShort.data(), tooShort.data() + 3), 0);
}

// --- Parsing ------------------------------------------------------------------------------------

// The key's bytes behind its length field, as parsePackedKey takes them.
Bytes segmentsOf(const Bytes& key) {
    return Bytes(key.begin() + kPackedKeyHeader, key.end());
}

TEST_F(KeyCodec, ParsesAKeyIntoRowsThatReachItsBytes) {
    const int32_t n = -7;
    const Bytes key =
        packKey({inlineRow(kTypeLong, &n, 4, kDescending), pointerRow(kTypeText, kAbc),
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

// With byte order 1 fixed-size values are decoded into the row's own slot, so those rows no longer
// depend on the key bytes. Raw bytes move into the slot too, but unchanged.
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
    // The four segments before it take 5 + 9 + 5 + 9 bytes, and 1 more skips the type byte. The
    // row of a counted text points at its count byte, unlike that of a byte string, which points
    // behind the length.
    EXPECT_EQ(slotAddress(rows[4].value), segments.data() + 5 + 9 + 5 + 9 + 1);

    // Decoded rows hold machine order: packing them converts again to the same key.
    EXPECT_EQ(packKey({rows[0], rows[1], rows[2], rows[3], rows[4]}, 1), key);
}

// A key with more segments than allowed is not an error: the parser answers kOk after the first
// row and puts the end row behind it, which is why the array needs maximum + 1 entries.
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

// Two kinds of failure are told apart: kBufferOverflow when the bytes run out before a value or
// the terminator, kInvalidKeyType when a type byte cannot be parsed. The sentinel falls into the
// second group even though it can be packed and sized, and so does a user value without
// operations. An early good segment does not rescue the key.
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
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (!c.segments.empty()) std::memcpy(bytes.get(), c.segments.data(), c.segments.size());
        EXPECT_EQ(parsePackedKey(rows, 3, bytes.get(), int(c.segments.size()), 1, context()),
                  c.expected)
            << c.name;
    }
}

// Whichever comes first stops the copy. With maximum 3 the source's end row ends it after two
// rows; with maximum 1 the end row is written at index 1, over the long left there by the first
// copy. The destination needs room for maximum + 1 rows.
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

}  // namespace
}  // namespace tundril
