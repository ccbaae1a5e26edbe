// Unpacking against older and other definitions, damaged images, and maps onto an image.
#include <gtest/gtest.h>

#include "record_image_fixture.h"

namespace tundril {
namespace {

// --- Older and other definitions -----------------------------------------------------------------

class OlderImage : public ::testing::Test {
protected:
    // The members build on each other in this order: old_ points to text_, and image_ is packed
    // from old_ with context_.
    char text_[3] = {'a', 'b', 0};
    std::unique_ptr<EngineContext> context_ = makeContext();
    Def old_{{{kTypeLong, kRefInline, inlineLong(1)},
              {kTypeTextNoCase, kRefPointer, addressSlot(text_), 3}}};
    // Fourteen bytes: the head, the long at offset 7 and the text at offset 11. The offsets used
    // in the tests below count from here.
    Bytes image_ = pack(old_, context_.get(), 1);
};

TEST_F(OlderImage, GivesMissingFieldsEmptyValues) {
    char text[8] = "zzzzzzz";
    char oldText[8] = "qqqqqqq";
    char laterText[8] = "yyyyyyy";
    // All bits set, so the zeros expected in the date field must have been written by unpacking.
    ValueSlot dirty = inlineLong(-1);
    // The first two types match the image, 4 + 10 = 14, and the other five fields have no stored
    // value. They differ in where the empty value must go: the slot, a buffer, a new block, a new
    // handle, or a media buffer whose length of 5 has to drop to 0.
    Def current({{kTypeLong},
                 {kTypeTextNoCase, kRefPointer, addressSlot(oldText), 8},
                 {kTypeDate, kRefInline, dirty},
                 {kTypeText, kRefPointer, addressSlot(text), 8},
                 {kTypeLong, kRefPointer, addressSlot(nullptr), 0, 1},
                 {kTypeCountedText, kRefHandle, addressSlot(nullptr)},
                 {kTypeMedia, kRefPointer, addressSlot(laterText), 8, 0, 5}});
    uint8_t flag = 0;
    ASSERT_EQ(unpackExact(image_, current, context_.get(), nullptr, &flag), kOk);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(getLong(current.field(0).value.bytes, 0), 1);
    EXPECT_STREQ(oldText, "ab");
    const FieldDef date = current.field(2);
    EXPECT_EQ(Bytes(date.value.bytes, date.value.bytes + 4), Bytes(4, 0));
    EXPECT_STREQ(text, "");
    void* fresh = slotAddress(current.field(4).value);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(getLong(fresh, 0), 0);
    freeGlobalPtr(fresh);
    // The handle field did not ask for allocation, yet a null handle is replaced by a new one,
    // which the test must free.
    GlobalHandle counted = slotAddress(current.field(5).value);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(lockGlobalHandle(counted))[0], 0);
    unlockGlobalHandle(counted);
    freeGlobalHandle(counted);
    EXPECT_EQ(current.field(6).dataLength, 0u);
}

TEST_F(OlderImage, MissingFieldWithoutABufferFails) {
    // A missing text needs room for its terminator; a missing value needs somewhere to go.
    Def noRoom({{kTypeLong},
                {kTypeTextNoCase, kRefPointer, addressSlot(nullptr), 0, 1},
                {kTypeText, kRefPointer, addressSlot(image_.data()), 0}});
    EXPECT_EQ(unpackExact(image_, noRoom, context_.get()), kBufferOverflow);
    EXPECT_EQ(slotAddress(noRoom.field(1).value), nullptr);
    // A null address without the request to allocate leaves the empty long nowhere to go.
    Def noBuffer({{kTypeLong},
                  {kTypeTextNoCase, kRefPointer, addressSlot(nullptr), 0, 1},
                  {kTypeLong, kRefPointer, addressSlot(nullptr), 0, 0}});
    EXPECT_EQ(unpackExact(image_, noBuffer, context_.get()), kBufferOverflow);
}

TEST_F(OlderImage, FieldOrderIsNotSeenByTheChecksum) {
    char text[8] = "zzzzzzz";
    // 10 + 4 gives the same 14 as 4 + 10, so the image is accepted. The text ends at the first 0
    // byte, and the long takes the next four, 0, 0, 1, 97, which is 256 + 97 = 353. The two bytes
    // left over are not an error.
    Def swapped({{kTypeTextNoCase, kRefPointer, addressSlot(text), 8}, {kTypeLong}});
    ASSERT_EQ(unpackExact(image_, swapped, context_.get()), kOk);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(getLong(swapped.field(1).value.bytes, 0),
              353);  // 0, 0, 1, 97 read back
}

struct DefinitionCase {
    const char* name;
    // Types the image is made with; reading, below, holds the types it is unpacked with.
    std::vector<FieldType> packed;
    std::vector<FieldType> reading;
    StatusCode expected;
};

class DefinitionTest : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(DefinitionTest, AcceptsOnlyImagesItCanRead) {
    const DefinitionCase& c = GetParam();
    auto context = makeContext();
    std::string texts[4] = {"one", "two", "three", "four"};
    std::vector<FieldSpec> specs;
    Bytes media = {1, 2, 3};
    for (size_t i = 0; i < c.packed.size(); ++i) {
        FieldType t = c.packed[i];
        FieldSpec s{t, kRefPointer};
        if (hasInlineForm(t)) {
            s.kind = kRefInline;
            // Any inline type can take these bytes, since only sizes and sums matter here and the
            // values are not compared.
            s.value = inlineLong(static_cast<int32_t>(i + 5));
        } else if (t == kTypeMedia || t == kTypeShortBytes) {
            s.value = addressSlot(media.data());
            s.dataLength = 3;
        } else {
            s.value = addressSlot(texts[i % 4].data());
        }
        specs.push_back(s);
    }
    Def packedDef(specs);
    const Bytes image = pack(packedDef, context.get());
    ASSERT_FALSE(image.empty());
    // Each reading field gets its memory from unpacking, so no case can fail for want of a buffer,
    // and a successful one must be freed at the end.
    Def reading(allocatingFields(c.reading));
    EXPECT_EQ(unpackExact(image, reading, context.get()), c.expected);
    // Definition test on, data test off, so the answer of checkRecordImage depends on the types
    // alone.
    auto defOnly = optionsWith(1, 0);
    EXPECT_EQ(
        checkRecordImage(image.data(), static_cast<int32_t>(image.size()), reading.get(), &defOnly),
        c.expected == kBufferOverflow ? kOk : c.expected);
    if (c.expected == kOk) freeAllocated(reading, c.reading.size());
}

// An image with fewer fields is measured against the sum of as many leading types: 4 + 10 is 14 in
// both shorter cases, but 10 + 5 is 15 and is refused. The same rule refuses {14} against a first
// type of 4, and 42 against 13 + 13 + 2 = 28, although the full sums agree. An image with more
// fields than the definition is refused even when both sums are 28.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefinitionTest,
    ::testing::Values(
        DefinitionCase{"same", {4, 10}, {4, 10}, kOk},
        DefinitionCase{"older and shorter", {4, 10}, {4, 10, 14}, kOk},
        DefinitionCase{"older by two", {4, 10}, {4, 10, 14, 9}, kOk},
        DefinitionCase{"longer stored, other sum", {4, 10, 14}, {4, 10}, kDataDefChecksumFailed},
        // Equal sums, but the image holds more values than the definition reads.
        DefinitionCase{"longer stored, same sum", {4, 10, 14}, {14, 14}, kDataDefChecksumFailed},
        // Equal sums, but the image holds fewer values and its own types disagree.
        DefinitionCase{"shorter stored, same sum", {14}, {4, 10}, kDataDefChecksumFailed},
        DefinitionCase{"older but retyped", {4, 10}, {10, 5, 14}, kDataDefChecksumFailed},
        DefinitionCase{"same sum, other types", {7, 7}, {4, 10}, kOk},
        DefinitionCase{
            "same sum, values too short", {14, 14, 14}, {13, 13, 2, 14}, kDataDefChecksumFailed}),
    [](const auto& info) {
        // Spaces and commas are not allowed in test names, so each becomes an underscore.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(OlderImage, DefinitionTestCanBeSwitchedOff) {
    // The values take 7 bytes: the first long uses 4 and the second finds only 3. With the test
    // on, 4 + 4 = 8 for the two stored fields does not match 14, and the image is refused before
    // any value is read.
    Def other({{kTypeLong}, {kTypeLong}, {kTypeLong}});
    auto off = optionsWith(0, 1);
    // Without the definition test three longs read from two values run out of bytes.
    EXPECT_EQ(unpackExact(image_, other, context_.get(), &off), kBufferOverflow);
    auto on = optionsWith(1, 1);
    EXPECT_EQ(unpackExact(image_, other, context_.get(), &on), kDataDefChecksumFailed);
}

// --- Damaged images ------------------------------------------------------------------------------

TEST_F(OlderImage, FlippedValueByteFailsTheDataTest) {
    Bytes damaged = image_;
    // Offset 12 is 7 for the head, 4 for the long and 1 for the 'a'. The byte falls from 98 to 66,
    // so the data sum would be 164 while the head still says 196.
    damaged[12] ^= 0x20;  // 'b' becomes 'B'
    char text[8] = {};
    Def def({{kTypeLong}, {kTypeTextNoCase, kRefPointer, addressSlot(text), 8}});
    uint8_t flag = 0;
    // The record flag is handed out even though the data test fails.
    EXPECT_EQ(unpackExact(damaged, def, context_.get(), nullptr, &flag), kDataChecksumFailed);
    EXPECT_EQ(flag, 1);
    auto off = optionsWith(1, 0);
    // Null options leave the data test on; it takes explicit options to switch it off.
    EXPECT_EQ(
        checkRecordImage(damaged.data(), static_cast<int32_t>(damaged.size()), def.get(), nullptr),
        kDataChecksumFailed);
    EXPECT_EQ(unpackExact(damaged, def, context_.get(), &off), kOk);
    EXPECT_STREQ(text, "aB");
}

TEST_F(OlderImage, ImageShorterThanItsHeadAnswersOverflow) {
    Def def({{kTypeLong}, {kTypeTextNoCase, kRefPointer, addressSlot(nullptr), 0, 1}});
    // Both tests are off, so the overflow comes from the length alone and not from a sum that
    // fails to match.
    auto off = optionsWith(0, 0);
    for (size_t n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        const Bytes head(image_.begin(), image_.begin() + n);
        EXPECT_EQ(unpackExact(head, def, context_.get(), &off), kBufferOverflow);
        EXPECT_EQ(checkRecordImage(head.data(), static_cast<int32_t>(n), def.get(), &off),
                  kBufferOverflow);
        auto exact = std::make_unique<uint8_t[]>(n + 1);
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (n > 0) std::memcpy(exact.get(), head.data(), n);
        EXPECT_EQ(
            mapRecordImage(def.get(), exact.get(), static_cast<int32_t>(n), 0, context_.get()),
            kBufferOverflow);
    }
    // The same definition and options accept the full image, which shows that the refusals above
    // were due to the length.
    EXPECT_EQ(unpackExact(image_, def, context_.get(), &off, nullptr), kOk);
    freeAllocated(def, 2);
}

// A length that promises a header does not make a null image readable.
TEST_F(OlderImage, NullImageAnswersOverflowWhateverItsLength) {
    Def def({{kTypeLong}, {kTypeTextNoCase, kRefPointer, addressSlot(nullptr), 0, 1}});
    auto off = optionsWith(0, 0);
    // A head fits in each of these lengths, so a check of the length alone would let the null
    // address through.
    for (const int32_t length : {7, 8, 100}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(checkRecordImage(nullptr, length, def.get(), nullptr), kBufferOverflow);
        EXPECT_EQ(checkRecordImage(nullptr, length, def.get(), &off), kBufferOverflow);
        uint8_t flag = 0;
        EXPECT_EQ(unpackRecord(nullptr, def.get(), length, &flag, nullptr, context_.get()),
                  kBufferOverflow);
    }
}

// Every cut of an image whose checksums were made to match still stops at its end.
TEST(RecordImage, TruncatedImagesNeverReadPastTheirEnd) {
    auto context = makeContext();
    Bytes media(40, 0x5A);
    char text[] = "hello";
    uint8_t counted[] = {3, 'a', 'b', 'c'};
    // The values take 4 + 6 + 4 + 44 + 10 + 8 = 76 bytes, 83 with the head, so the cuts below run
    // from 7 to 82 and fall inside every kind of value, length prefixes included.
    Def def({{kTypeLong, kRefInline, inlineLong(77)},
             {kTypeText, kRefPointer, addressSlot(text)},
             {kTypeCountedText, kRefPointer, addressSlot(counted)},
             {kTypeMedia, kRefPointer, addressSlot(media.data()), 0, 0, 40},
             {kTypeShortBytes, kRefPointer, addressSlot(media.data()), 0, 0, 9},
             {kTypeDouble, kRefInline, inlineLong(3)}});
    const Bytes image = pack(def, context.get());
    ASSERT_FALSE(image.empty());
    for (size_t n = 7; n < image.size(); ++n) {
        SCOPED_TRACE(n);
        Bytes cut(image.begin(), image.begin() + n);
        fixDataChecksum(&cut);
        // The same types by number. The definition sum therefore matches and only the missing
        // bytes can cause the failure.
        Def into(allocatingFields({4, 9, 11, 13, 12, 7}));
        EXPECT_EQ(unpackExact(cut, into, context.get()), kBufferOverflow);
        // Whatever was allocated before the cut was reached must be gone and its slot null again.
        for (int i = 0; i < 6; ++i) {
            const FieldDef f = into.field(i);
            if (f.referenceKind == kRefPointer) {
                EXPECT_EQ(slotAddress(f.value), nullptr) << i;
            }
        }
        // A block of exactly n bytes, so that a sanitizer can report a read of even one byte past
        // the cut.
        auto exact = std::make_unique<uint8_t[]>(n);
        std::memcpy(exact.get(), cut.data(), n);
        Def mapped({{4}, {9}, {11}, {13}, {12}, {7}});
        EXPECT_EQ(
            mapRecordImage(mapped.get(), exact.get(), static_cast<int32_t>(n), 0, context.get()),
            kBufferOverflow);
        // One entry more than the six fields, because the entry behind the last value is set as
        // well; OffsetsOfEveryField below checks it.
        FieldAddress table[7] = {};
        Def walked({{4}, {9}, {11}, {13}, {12}, {7}});
        // The field array sits in a global handle and must stay locked while its address is in
        // use.
        const FieldDef* fields =
            static_cast<const FieldDef*>(lockGlobalHandle(walked.get()->fields));
        EXPECT_EQ(
            fieldValueOffsets(exact.get() + 7, exact.get() + n, 6, fields, table, context.get()),
            kBufferOverflow);
        unlockGlobalHandle(walked.get()->fields);
    }
}

TEST(RecordImage, TextLongerThanTheBufferOverflows) {
    auto context = makeContext();
    char ten[] = "0123456789";
    Def def({{kTypeText, kRefPointer, addressSlot(ten)}});
    const Bytes image = pack(def, context.get());
    char buffer[16];
    // The capacity counts the terminator: ten digits need 11 bytes, so 10 is one too few.
    Def small({{kTypeText, kRefPointer, addressSlot(buffer), 10}});
    EXPECT_EQ(unpackExact(image, small, context.get()), kBufferOverflow);
    Def fits({{kTypeText, kRefPointer, addressSlot(buffer), 11}});
    EXPECT_EQ(unpackExact(image, fits, context.get()), kOk);
    EXPECT_STREQ(buffer, ten);
}

TEST(RecordImage, BytesLongerThanTheBufferOverflow) {
    auto context = makeContext();
    Bytes bytes(20, 3);
    Def def({{kTypeShortBytes, kRefPointer, addressSlot(bytes.data()), 0, 0, 20},
             {kTypeMedia, kRefPointer, addressSlot(bytes.data()), 0, 0, 20}});
    const Bytes image = pack(def, context.get());
    Bytes a(20), b(20);
    // Here the capacity counts data bytes only, without the stored length prefix. The first field
    // fits exactly with 20, and the second fails with 19.
    Def small({{kTypeShortBytes, kRefPointer, addressSlot(a.data()), 20},
               {kTypeMedia, kRefPointer, addressSlot(b.data()), 19}});
    EXPECT_EQ(unpackExact(image, small, context.get()), kBufferOverflow);
    Def fits({{kTypeShortBytes, kRefPointer, addressSlot(a.data()), 20},
              {kTypeMedia, kRefPointer, addressSlot(b.data()), 20}});
    EXPECT_EQ(unpackExact(image, fits, context.get()), kOk);
    EXPECT_EQ(a, bytes);
    EXPECT_EQ(b, bytes);
}

TEST(RecordImage, FailureFreesOnlyWhatThisUnpackingAllocated) {
    auto context = makeContext();
    char text[] = "0123456789";
    Def def({{kTypeText, kRefPointer, addressSlot(text)},
             {kTypeLong, kRefInline, inlineLong(4)},
             {kTypeText, kRefPointer, addressSlot(text)}});
    const Bytes image = pack(def, context.get());

    char small[4];
    // The text needs 11 bytes and has 4, so the very first field fails and the long is not
    // allocated. The caller's buffer must stay in its slot, since unpacking did not allocate it.
    Def first({{kTypeText, kRefPointer, addressSlot(small), 4},
               {kTypeLong, kRefPointer, addressSlot(nullptr), 0, 1},
               {kTypeText, kRefPointer, addressSlot(nullptr), 0, 1}});
    EXPECT_EQ(unpackExact(image, first, context.get()), kBufferOverflow);
    EXPECT_EQ(slotAddress(first.field(0).value), small);
    EXPECT_EQ(slotAddress(first.field(1).value), nullptr);

    GlobalHandle own = allocGlobalHandle(2);
    // Fields 0 and 1 are allocated before field 2 fails, and both must be released. Field 3
    // already had a handle from the caller, so that one stays in its slot and the test frees it.
    Def third({{kTypeText, kRefPointer, addressSlot(nullptr), 0, 1},
               {kTypeLong, kRefHandle, addressSlot(nullptr), 0, 1},
               {kTypeText, kRefPointer, addressSlot(small), 4},
               {kTypeText, kRefHandle, addressSlot(own)}});
    EXPECT_EQ(unpackExact(image, third, context.get()), kBufferOverflow);
    // The two fresh buffers are gone (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(slotAddress(third.field(0).value), nullptr);
    EXPECT_EQ(slotAddress(third.field(1).value), nullptr);
    EXPECT_EQ(slotAddress(third.field(3).value), own);
    freeGlobalHandle(own);
}

TEST(RecordImage, HandleFieldsAreResizedOrCreated) {
    auto context = makeContext();
    char text[] = "a longer text";
    Def def({{kTypeText, kRefPointer, addressSlot(text)}, {kTypeLong, kRefInline, inlineLong(9)}});
    const Bytes image = pack(def, context.get());
    GlobalHandle own = allocGlobalHandle(2);
    Def into(
        {{kTypeText, kRefHandle, addressSlot(own)}, {kTypeLong, kRefHandle, addressSlot(nullptr)}});
    ASSERT_EQ(unpackExact(image, into, context.get()), kOk);
    // Taken from the slot and not from own, as resizing may give back another handle. Two bytes
    // had to grow to the 14 of the text with its terminator.
    GlobalHandle resized = slotAddress(into.field(0).value);
    EXPECT_GE(globalHandleSize(resized), sizeof text);
    EXPECT_STREQ(static_cast<char*>(lockGlobalHandle(resized)), text);
    unlockGlobalHandle(resized);
    freeGlobalHandle(resized);
    // A null handle is created even though the field does not ask for allocation.
    GlobalHandle created = slotAddress(into.field(1).value);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(getLong(lockGlobalHandle(created), 0), 9);
    unlockGlobalHandle(created);
    freeGlobalHandle(created);
}

// --- Mapping onto an image -----------------------------------------------------------------------

TEST_F(OlderImage, MapPointsIntoTheImage) {
    // Field 0 starts inline with -1 and must end as an address into the image; date and media have
    // no value there at all.
    Def def(
        {{kTypeLong, kRefInline, inlineLong(-1)}, {kTypeTextNoCase}, {kTypeDate}, {kTypeMedia}});
    // Mapping copies no values, so the image has to live as long as the definition is used, and
    // the addresses lead to stored bytes, here the long with its highest byte first.
    ASSERT_EQ(mapRecordImage(def.get(), image_.data(), static_cast<int32_t>(image_.size()), 0,
                             context_.get()),
              kOk);
    EXPECT_EQ(def.field(0).referenceKind, kRefPointer);
    EXPECT_EQ(slotAddress(def.field(0).value), image_.data() + 7);
    EXPECT_EQ(slotAddress(def.field(1).value), image_.data() + 11);
    // Fields the image lacks reach an empty value, never a null address.
    for (int i : {2, 3}) {
        const FieldDef f = def.field(i);
        EXPECT_EQ(f.referenceKind, kRefPointer);
        ASSERT_NE(slotAddress(f.value), nullptr);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(slotAddress(f.value)),
                        static_cast<uint8_t*>(slotAddress(f.value)) + 4),
                  Bytes(4, 0));
    }
    EXPECT_EQ(def.field(3).dataLength, 0u);

    // The same definition is mapped again, now with 1: types with an inline form get their value
    // in the slot, in machine order, and the missing date becomes 0.
    ASSERT_EQ(mapRecordImage(def.get(), image_.data(), static_cast<int32_t>(image_.size()), 1,
                             context_.get()),
              kOk);
    EXPECT_EQ(def.field(0).referenceKind, kRefInline);
    EXPECT_EQ(getLong(def.field(0).value.bytes, 0), 1);
    EXPECT_EQ(def.field(2).referenceKind, kRefInline);
    EXPECT_EQ(getLong(def.field(2).value.bytes, 0), 0);
}

TEST_F(OlderImage, MapRefusesAnUnknownType) {
    // Type 0 has no stored form. The answer names the type, although 4 + 0 does not match the
    // image's sum of 14 either.
    Def def({{kTypeLong}, {0}});
    EXPECT_EQ(mapRecordImage(def.get(), image_.data(), static_cast<int32_t>(image_.size()), 0,
                             context_.get()),
              kInvalidFieldType);
    // A failed mapping is not undone: the field handled before the error already points into the
    // image.
    EXPECT_EQ(slotAddress(def.field(0).value), image_.data() + 7);
}

TEST_F(OlderImage, OffsetsOfEveryField) {
    Def def({{kTypeLong}, {kTypeTextNoCase}, {kTypeDate}});
    // Needs at least one entry more than the number of stored values passed, which is 2 here.
    FieldAddress table[4] = {};
    const FieldDef* fields = static_cast<const FieldDef*>(lockGlobalHandle(def.get()->fields));
    // Starts behind the head, at the first value; the end address is one past the last byte.
    ASSERT_EQ(fieldValueOffsets(image_.data() + 7, image_.data() + image_.size(), 2, fields, table,
                                context_.get()),
              kOk);
    unlockGlobalHandle(def.get()->fields);
    EXPECT_EQ(slotAddress(table[0]), image_.data() + 7);
    EXPECT_EQ(slotAddress(table[1]), image_.data() + 11);
    // The entry behind the two stored values leads to the shared empty value, so the date the
    // image lacks has an address too.
    EXPECT_EQ(slotAddress(table[2]), emptyStoredValue());
    // Where an address is shorter than the 8-byte entry, the rest must be zero. With 8-byte
    // addresses both sides are empty and compare equal.
    EXPECT_EQ(Bytes(table[0].bytes + sizeof(void*), table[0].bytes + 8),
              Bytes(8 - sizeof(void*), 0));
}

}  // namespace
}  // namespace tundril
