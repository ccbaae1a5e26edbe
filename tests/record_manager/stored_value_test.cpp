#include "stored_value.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "key_rows.h"

namespace tundril {
namespace {

using Bytes = std::vector<uint8_t>;

// GoogleTest builds a new fixture object for each test, so each one starts with its own
// EngineContext. A user type installed through one test's context therefore has to be installed
// again wherever it is needed.
class StoredValue : public ::testing::Test {
protected:
    void SetUp() override { context_ = std::make_unique<EngineContext>(); }
    EngineContext* context() { return context_.get(); }

    // The size of a stored value given exactly its bytes and nothing behind them.
    int32_t sizeOf(FieldType type, const Bytes& bytes) {
        // The extra byte is zero and lies at the limit, outside the value. Text {'a', 'b'} must
        // still give 0: code that read past the limit would find this zero, take it for the
        // terminator and answer 3.
        auto copy = std::make_unique<uint8_t[]>(bytes.size() + 1);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
        return fieldValueSize(copy.get(), copy.get() + bytes.size(), type, context());
    }

private:
    std::unique_ptr<EngineContext> context_;
};

TEST_F(StoredValue, SizesComeFromTheTypeOrTheValuesOwnBytes) {
    // Has to run before the table is used: the kTypeUser rows expect 2 for {1, 5} and 0 for {2,
    // 5}, whose count reaches one byte too far.
    quor_test::installCountedUserType(context());
    struct SizeCase {
        FieldType type;
        Bytes bytes;
        int32_t size;
    };
    // Sizes include terminators and length fields: text {'a', 'b', 0, ...} is 3, counted text {2,
    // 'a', 'b'} is 1 + 2. Media has a four-byte big-endian length, so {0, 0, 1, 44} announces 300
    // bytes and fails. The two huge lengths guard the addition: 0xFFFFFFFF + 4 wraps to 3 in 32
    // bits, which would seem to fit in six bytes, and 0x7FFFFFFC + 4 is one more than an int32_t
    // can hold.
    const SizeCase cases[] = {
        {kTypeByte, {9}, 1},
        {kTypeShort, {0, 1}, 2},
        {kTypeUShort, {0, 1, 9}, 2},
        {kTypeLong, {0, 0, 0, 1}, 4},
        {kTypeULong, {0, 0, 0, 1}, 4},
        {kTypeFloat, {0, 0, 0, 1}, 4},
        {kTypeDouble, Bytes(8), 8},
        {kTypeRaw8, Bytes(9), 8},
        {kTypeDate, {1, 1, 7, 0xD0}, 4},
        {kTypeText, {'a', 'b', 0, 'c', 0}, 3},
        {kTypeTextNoCase, {0}, 1},
        {kTypeCountedText, {2, 'a', 'b'}, 3},
        {kTypeCountedText, {0}, 1},
        {kTypeShortBytes, {255, 1}, 0},
        {kTypeShortBytes, {1, 7, 9}, 2},
        {kTypeMedia, {0, 0, 1, 44}, 0},
        {kTypeMedia, {0, 0, 0, 0}, 4},
        {kTypeMedia, {0, 0, 0, 2, 7, 7}, 6},
        {kTypeUser, {1, 5}, 2},
        // Values that would end beyond their bytes.
        {kTypeShort, {0}, 0},
        {kTypeLong, {0, 0, 0}, 0},
        {kTypeDouble, Bytes(7), 0},
        {kTypeDate, {1, 1, 7}, 0},
        {kTypeText, {'a', 'b'}, 0},
        {kTypeCountedText, {3, 'a', 'b'}, 0},
        {kTypeMedia, {0, 0, 0}, 0},
        {kTypeMedia, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 0},
        {kTypeMedia, {0x7F, 0xFF, 0xFF, 0xFC, 1, 2}, 0},
        {kTypeUser, {2, 5}, 0},
        // Types without a stored form.
        {0, {1, 2, 3, 4}, 0},
        {16, {1, 2, 3, 4}, 0},
        {kTypeHighSentinel, {1}, 0},
        {kTypeEnd, {1}, 0},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(sizeOf(c.type, c.bytes), c.size)
            << "type " << int{c.type} << ", " << c.bytes.size() << " bytes";
    }
}

TEST_F(StoredValue, NoBytesAtAllHaveNoSize) {
    const uint8_t one = 1;
    EXPECT_EQ(fieldValueSize(&one, &one, kTypeByte, context()), 0);
    EXPECT_EQ(fieldValueSize(nullptr, &one, kTypeByte, context()), 0);
}

TEST_F(StoredValue, AUserValueHasNoSizeWithoutInstalledOperations) {
    EXPECT_EQ(sizeOf(kTypeUser, {1, 5}), 0);
    // With every pointer null, the answer has to come without reading the value or the context.
    EXPECT_EQ(fieldValueSize(nullptr, nullptr, kTypeUser, nullptr), 0);
}

TEST_F(StoredValue, DecodingConvertsNumbersAndDatesFromBigEndian) {
    struct DecodeCase {
        FieldType type;
        Bytes stored;
        Bytes slot;  // the value slot's first bytes afterwards
    };
    // Expected bytes are in little-endian host order. Values shorter than eight bytes list one
    // more byte, 0, which shows that the byte behind the value is cleared. A date swaps just its
    // last two bytes, and raw bytes keep their order.
    const DecodeCase cases[] = {
        {kTypeByte, {0xAB}, {0xAB, 0}},
        {kTypeShort, {0xFF, 0xFE}, {0xFE, 0xFF, 0}},
        {kTypeUShort, {0x12, 0x34}, {0x34, 0x12, 0}},
        {kTypeLong, {0, 0, 0, 5}, {5, 0, 0, 0, 0}},
        {kTypeULong, {0xDE, 0xAD, 0xBE, 0xEF}, {0xEF, 0xBE, 0xAD, 0xDE, 0}},
        {kTypeFloat, {0xC0, 0x20, 0, 0}, {0, 0, 0x20, 0xC0, 0}},
        {kTypeDouble, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {kTypeRaw8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {kTypeDate, {25, 12, 0x07, 0xCB}, {25, 12, 0xCB, 0x07, 0}},
    };
    for (const DecodeCase& c : cases) {
        ValueSlot slot;
        // Without this fill, a zero behind a short value could be there by chance.
        std::memset(slot.bytes, 0x77, sizeof slot.bytes);
        ReferenceKind kind = 9;
        uint32_t length = 1234;
        EXPECT_EQ(decodeStoredValue(c.type, &slot, &kind, 1, &length, c.stored.data(),
                                    c.stored.data() + c.stored.size(), context()),
                  int32_t(c.stored.size()))
            << int{c.type};
        EXPECT_EQ(kind, kRefInline) << int{c.type};
        EXPECT_EQ(Bytes(slot.bytes, slot.bytes + c.slot.size()), c.slot) << int{c.type};
        EXPECT_EQ(length, 1234u) << int{c.type};
    }
}

TEST_F(StoredValue, WithoutDecodingTheSlotReachesTheStoredValue) {
    // By offset: long at 0, text at 4, counted text at 6, short bytes at 9, media at 13, then two
    // bytes that belong to no value.
    const Bytes image{0, 0, 0, 5, 'a', 0, 2, 'h', 'i', 3, 7, 8, 9, 0, 0, 0, 2, 1, 2, 1, 1};
    const uint8_t* limit = image.data() + image.size();
    struct MapCase {
        FieldType type;
        uint8_t decode;
        size_t offset;
        int32_t size;
        size_t reached;   // offset the slot's address reaches
        uint32_t length;  // reported length; 99 when none is reported
    };
    // The slot points past the length field where a length is reported: short bytes at 9 reach 10
    // with length 3, media at 13 reaches 17 with length 2. Text and counted text are mapped from
    // their first byte even when decoding is asked for.
    const MapCase cases[] = {
        {kTypeLong, 0, 0, 4, 0, 99},
        {kTypeText, 0, 4, 2, 4, 99},
        {kTypeText, 1, 4, 2, 4, 99},
        {kTypeCountedText, 1, 6, 3, 6, 99},
        {kTypeShortBytes, 0, 9, 4, 10, 3},
        {kTypeShortBytes, 1, 9, 4, 10, 3},
        {kTypeMedia, 0, 13, 6, 17, 2},
    };
    for (const MapCase& c : cases) {
        ValueSlot slot;
        ReferenceKind kind = 9;
        uint32_t length = 99;
        EXPECT_EQ(decodeStoredValue(c.type, &slot, &kind, c.decode, &length,
                                    image.data() + c.offset, limit, context()),
                  c.size)
            << int{c.type};
        EXPECT_EQ(kind, kRefPointer) << int{c.type};
        EXPECT_EQ(slotAddress(slot), image.data() + c.reached) << int{c.type};
        EXPECT_EQ(length, c.length) << int{c.type};
    }
}

TEST_F(StoredValue, DecodingAValueBeyondItsBytesChangesNothing) {
    // Three bytes are too few for a long and for the length field of media, and type 16 has no
    // stored form. All three calls share the same outputs, so one check at the end covers them.
    const Bytes stored{0, 0, 1};
    ValueSlot slot;
    slot.bytes[0] = 42;
    ReferenceKind kind = 7;
    uint32_t length = 5;
    EXPECT_EQ(decodeStoredValue(kTypeLong, &slot, &kind, 1, &length, stored.data(),
                                stored.data() + stored.size(), context()),
              0);
    EXPECT_EQ(decodeStoredValue(kTypeMedia, &slot, &kind, 0, &length, stored.data(),
                                stored.data() + stored.size(), context()),
              0);
    EXPECT_EQ(decodeStoredValue(16, &slot, &kind, 0, &length, stored.data(),
                                stored.data() + stored.size(), context()),
              0);
    EXPECT_EQ(slot.bytes[0], 42);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(length, 5u);
}

}  // namespace
}  // namespace tundril
