/*
 * Tests the routines that move integers, floating-point numbers, raw eight-byte blocks and dates
 * between variables and byte buffers. The put, get and copy forms for numbers take a swap flag
 * last: zero keeps the byte order of the host, another value reverses it. Fixed values with their
 * bytes spelled out come first, then random values are compared with a plain byte loop. The
 * expected bytes assume a little-endian host, where reversing gives big-endian storage.
 */
#include "byte_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tundril {
namespace {

std::vector<uint8_t> bytes(const uint8_t* p, int n) { return {p, p + n}; }

TEST(ByteOrder, IntegersAreStoredBigEndianAndReadBackUnaligned) {
    uint8_t buf[9] = {};
    uint8_t* odd = buf + 1;  // no alignment anywhere
    EXPECT_EQ(putLong(odd, 1, 1), 4);
    EXPECT_EQ(bytes(odd, 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(getLong(odd, 1), 1);
    // The buffer still holds 0, 0, 0, 1. Read without a swap on a little-endian host, the last
    // byte is the highest, so the result is 1 << 24 = 16777216.
    EXPECT_EQ(getLong(odd, 0), 16777216);

    EXPECT_EQ(putShort(odd, -2, 1), 2);
    EXPECT_EQ(bytes(odd, 2), (std::vector<uint8_t>{0xFF, 0xFE}));
    // The same two bytes serve both readers: 0xFFFE is 65534 unsigned, and 65534 - 65536 = -2
    // signed.
    EXPECT_EQ(getUShort(odd, 1), 65534);
    EXPECT_EQ(getShort(odd, 1), -2);

    putULong(odd, 0xDEADBEEFu, 1);
    EXPECT_EQ(bytes(odd, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(getULong(odd, 1), 0xDEADBEEFu);
    // Flag 0 leaves the low byte first, as the host holds it.
    putUShort(odd, 0x1234, 0);
    EXPECT_EQ(bytes(odd, 2), (std::vector<uint8_t>{0x34, 0x12}));
}

TEST(ByteOrder, FloatsReverseAllBytes) {
    uint8_t buf[9] = {};
    EXPECT_EQ(putDouble(buf + 1, 1.0, 1), 8);
    EXPECT_EQ(bytes(buf + 1, 8), (std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(getDouble(buf + 1, 1), 1.0);
    EXPECT_EQ(putFloat(buf + 1, -2.5f, 1), 4);
    // -2.5 is -1.25 * 2, which gives the bits 0xC0200000, stored highest byte first.
    EXPECT_EQ(bytes(buf + 1, 4), (std::vector<uint8_t>{0xC0, 0x20, 0, 0}));
    EXPECT_EQ(getFloat(buf + 1, 1), -2.5f);
    // A NaN is unequal to itself, so the result needs isnan instead of EXPECT_EQ.
    putDouble(buf, NAN, 1);
    EXPECT_TRUE(std::isnan(getDouble(buf, 1)));
}

TEST(ByteOrder, CopyFormsMatchPutForms) {
    const int32_t value = -123456;
    uint8_t a[4], b[4];
    putLong(a, value, 1);
    EXPECT_EQ(copyLong(b, &value, 1), 4);
    EXPECT_EQ(bytes(a, 4), bytes(b, 4));
    // Reversing twice restores the order, so one copy function serves for storing and for reading
    // back.
    int32_t back = 0;
    copyLong(&back, b, 1);
    EXPECT_EQ(back, value);
    const double d = 3.25;
    uint8_t c[8], e[8];
    putDouble(c, d, 1);
    copyDouble(e, &d, 1);
    EXPECT_EQ(bytes(c, 8), bytes(e, 8));
}

TEST(ByteOrder, RawEightBytesAreNeverSwapped) {
    const uint8_t raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    EXPECT_EQ(copyRaw8(out, raw), 8);
    EXPECT_EQ(bytes(out, 8), bytes(raw, 8));
    uint8_t again[8] = {};
    putRaw8(again, getRaw8(raw));
    EXPECT_EQ(bytes(again, 8), bytes(raw, 8));
}

TEST(ByteOrder, DatesStoreTheYearBigEndian) {
    uint8_t stored[4] = {};
    EXPECT_EQ(putDate(stored, DateValue{25, 12, 1995}), 4);
    // 25 is 0x19 and 12 is 0x0C; 1995 = 7 * 256 + 203, hence 0x07 0xCB. The date calls take no
    // swap flag.
    EXPECT_EQ(bytes(stored, 4), (std::vector<uint8_t>{0x19, 0x0C, 0x07, 0xCB}));
    DateValue back;
    EXPECT_EQ(getDate(&back, stored), 4);
    EXPECT_EQ(back.day, 25);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.year, 1995);
}

// Every reader and writer against the byte reversal spelled out, at every offset, for random
// values, with the swap flag off, on and at other non-zero values.
TEST(ByteOrder, WordsMatchTheBytesMovedOneByOne) {
    // The fixed seed repeats the same values on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    uint8_t buf[16] = {};
    // The expected bytes, built without the tested code: for n = 4 and a swap, out[0] comes from
    // value[3].
    auto stored = [&](const uint8_t* value, int n, int swap) {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            out[static_cast<size_t>(i)] = swap ? value[n - 1 - i] : value[i];
        return out;
    };
    for (int round = 0; round < 2000; ++round) {
        // The rounds take turns: 0, then 1, then a value from 1 to 200.
        const int swap =
            round % 3 == 0 ? 0 : (round % 3 == 1 ? 1 : 1 + static_cast<int>(random() % 200));
        // An offset of at most 7 plus a width of at most 8 ends at byte 15, inside the 16-byte
        // buffer.
        const int at = static_cast<int>(random() % 8);
        SCOPED_TRACE("round " + std::to_string(round) + " swap " + std::to_string(swap));
        uint8_t value[8];
        for (uint8_t& b : value) b = static_cast<uint8_t>(random());
        // Each width and type written, its bytes compared, and read back bit for bit.
        auto roundTrip = [&](auto sample, auto put, auto get) {
            constexpr int n = sizeof sample;
            // The sample takes random bits, so a float may be a NaN. That is why the value read
            // back is compared as bytes and not with ==.
            std::memcpy(&sample, value, n);
            ASSERT_EQ(put(buf + at, sample, swap), n);
            ASSERT_EQ(bytes(buf + at, n), stored(value, n, swap));
            const auto back = get(buf + at, swap);
            ASSERT_EQ(std::memcmp(&back, value, n), 0);
        };
        roundTrip(uint16_t{}, putUShort, getUShort);
        roundTrip(int16_t{}, putShort, getShort);
        roundTrip(uint32_t{}, putULong, getULong);
        roundTrip(int32_t{}, putLong, getLong);
        roundTrip(float{}, putFloat, getFloat);
        roundTrip(double{}, putDouble, getDouble);
        for (int n : {2, 4, 8}) {
            const int copied = n == 2 ? copyUShort(buf + at, value, swap)
                                      : (n == 4 ? copyULong(buf + at, value, swap)
                                                : copyDouble(buf + at, value, swap));
            ASSERT_EQ(copied, n);
            ASSERT_EQ(bytes(buf + at, n), stored(value, n, swap));
        }
        // The raw forms take no flag, so their bytes must equal the unswapped ones whatever this
        // round's swap is.
        ASSERT_EQ(copyRaw8(buf + at, value), 8);
        ASSERT_EQ(bytes(buf + at, 8), stored(value, 8, 0));
        uint64_t raw = 0;
        std::memcpy(&raw, value, 8);
        ASSERT_EQ(putRaw8(buf + at, raw), 8);
        ASSERT_EQ(bytes(buf + at, 8), stored(value, 8, 0));
        ASSERT_EQ(getRaw8(buf + at), raw);
    }
}

}  // namespace
}  // namespace tundril
