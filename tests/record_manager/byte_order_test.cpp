#include "byte_order.h"

#include <gtest/gtest.h>

#include <cmath>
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
    EXPECT_EQ(getLong(odd, 0), 16777216);

    EXPECT_EQ(putShort(odd, -2, 1), 2);
    EXPECT_EQ(bytes(odd, 2), (std::vector<uint8_t>{0xFF, 0xFE}));
    EXPECT_EQ(getUShort(odd, 1), 65534);
    EXPECT_EQ(getShort(odd, 1), -2);

    putULong(odd, 0xDEADBEEFu, 1);
    EXPECT_EQ(bytes(odd, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(getULong(odd, 1), 0xDEADBEEFu);
    putUShort(odd, 0x1234, 0);
    EXPECT_EQ(bytes(odd, 2), (std::vector<uint8_t>{0x34, 0x12}));
}

TEST(ByteOrder, FloatsReverseAllBytes) {
    uint8_t buf[9] = {};
    EXPECT_EQ(putDouble(buf + 1, 1.0, 1), 8);
    EXPECT_EQ(bytes(buf + 1, 8), (std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(getDouble(buf + 1, 1), 1.0);
    EXPECT_EQ(putFloat(buf + 1, -2.5f, 1), 4);
    EXPECT_EQ(bytes(buf + 1, 4), (std::vector<uint8_t>{0xC0, 0x20, 0, 0}));
    EXPECT_EQ(getFloat(buf + 1, 1), -2.5f);
    putDouble(buf, NAN, 1);
    EXPECT_TRUE(std::isnan(getDouble(buf, 1)));
}

TEST(ByteOrder, CopyFormsMatchPutForms) {
    const int32_t value = -123456;
    uint8_t a[4], b[4];
    putLong(a, value, 1);
    EXPECT_EQ(copyLong(b, &value, 1), 4);
    EXPECT_EQ(bytes(a, 4), bytes(b, 4));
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
    EXPECT_EQ(bytes(stored, 4), (std::vector<uint8_t>{0x19, 0x0C, 0x07, 0xCB}));
    DateValue back;
    EXPECT_EQ(getDate(&back, stored), 4);
    EXPECT_EQ(back.day, 25);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.year, 1995);
}

}  // namespace
}  // namespace tundril
