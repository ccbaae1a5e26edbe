#include "record_image.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "record_definition.h"
#include "stored_value.h"

namespace tundril {
namespace {

using Bytes = std::vector<uint8_t>;

// A context with only what the codec reads: the byte-order flags and the user type hooks.
std::unique_ptr<EngineContext> makeContext(uint8_t swap = 1) {
    auto context = std::make_unique<EngineContext>();
    std::memset(context.get(), 0, sizeof(EngineContext));
    context->swapRecordPack = swap;
    context->swapRecordUnpack = swap;
    return context;
}

struct FieldSpec {
    FieldSpec(FieldType t, ReferenceKind k = kRefInline, ValueSlot v = {}, uint32_t cap = 0,
              uint8_t alloc = 0, uint32_t length = 0)
        : type(t), kind(k), value(v), capacity(cap), allocate(alloc), dataLength(length) {}
    FieldType type;
    ReferenceKind kind;
    ValueSlot value;
    uint32_t capacity;
    uint8_t allocate;
    uint32_t dataLength;
};

// A definition that frees its arrays; fields are set through the definition's own API.
class Def {
public:
    explicit Def(const std::vector<FieldSpec>& specs) {
        initDataDef(&def_);
        EXPECT_EQ(allocFieldDefs(&def_, static_cast<int16_t>(specs.size())), kOk);
        for (size_t i = 0; i < specs.size(); ++i) {
            const FieldSpec& s = specs[i];
            const auto n = static_cast<int16_t>(i);
            EXPECT_EQ(
                setFieldDef(&def_, n, s.type, s.capacity, s.kind, &s.value, s.allocate, "f", 0),
                kOk);
            EXPECT_EQ(setFieldLength(&def_, n, s.dataLength), kOk);
        }
    }
    ~Def() { freeDataDef(&def_); }
    Def(const Def&) = delete;
    Def& operator=(const Def&) = delete;

    DataDef* get() { return &def_; }
    FieldDef field(int i) {
        FieldDef* fields = static_cast<FieldDef*>(lockGlobalHandle(def_.fields));
        FieldDef copy = fields[i];
        unlockGlobalHandle(def_.fields);
        return copy;
    }
    void setField(int i, const FieldDef& value) {
        FieldDef* fields = static_cast<FieldDef*>(lockGlobalHandle(def_.fields));
        fields[i] = value;
        unlockGlobalHandle(def_.fields);
    }

private:
    DataDef def_;
};

ValueSlot inlineLong(int32_t v) {
    ValueSlot slot;
    std::memcpy(slot.bytes, &v, sizeof v);
    return slot;
}

Bytes pack(Def& def, const EngineContext* context, uint8_t flag = 0, uint32_t capacity = 4096) {
    Bytes out(capacity);
    const uint32_t n = packRecord(flag, def.get(), out.data(), capacity, context);
    out.resize(n);
    return out;
}

FileOptions optionsWith(int defTest, int dataTest) {
    FileOptions options{};
    options.option[kOptTestDefChecksum] = static_cast<uint8_t>(defTest);
    options.option[kOptTestDataChecksum] = static_cast<uint8_t>(dataTest);
    return options;
}

// The image in a block of exactly its own size, so that a read past its end is caught.
StatusCode unpackExact(const Bytes& image, Def& def, const EngineContext* context,
                       const FileOptions* options = nullptr, uint8_t* flag = nullptr) {
    auto copy = std::make_unique<uint8_t[]>(image.size() + (image.empty() ? 1 : 0));
    if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
    uint8_t ignored = 0;
    return unpackRecord(copy.get(), def.get(), static_cast<int32_t>(image.size()),
                        flag ? flag : &ignored, options, context);
}

void fixDataChecksum(Bytes* image) {
    putUShort(image->data() + 2, dataChecksum(image->data(), static_cast<int32_t>(image->size())),
              1);
}

// --- Golden image and capacity -------------------------------------------------------------------

class GoldenRecord : public ::testing::Test {
protected:
    char text_[3] = {'a', 'b', 0};
    std::unique_ptr<EngineContext> context_ = makeContext();
    Def def_{{{kTypeLong, kRefInline, inlineLong(1)},
              {kTypeTextNoCase, kRefPointer, addressSlot(text_), 3}}};
};

TEST_F(GoldenRecord, PacksTheKnownBytes) {
    const Bytes expected = {0, 14, 0, 196, 1, 0, 2, 0, 0, 0, 1, 97, 98, 0};
    EXPECT_EQ(pack(def_, context_.get(), 1), expected);
}

TEST_F(GoldenRecord, NeedsRoomForTheWholeImage) {
    uint8_t out[32] = {};
    EXPECT_EQ(packRecord(1, def_.get(), out, 6, context_.get()), 0u);
    EXPECT_EQ(packRecord(1, def_.get(), out, 7, context_.get()), 0u);
    EXPECT_EQ(packRecord(1, def_.get(), out, 13, context_.get()), 0u);
    EXPECT_EQ(packRecord(1, def_.get(), out, 14, context_.get()), 14u);
}

TEST_F(GoldenRecord, HeadAndChecksumHelpersAgree) {
    const Bytes image = pack(def_, context_.get(), 1);
    RecordHeader header{};
    EXPECT_EQ(readRecordHeader(image.data(), image.data() + image.size(), &header), 7);
    EXPECT_EQ(header.definitionChecksum, 14);
    EXPECT_EQ(header.dataChecksum, 196);
    EXPECT_EQ(header.recordFlag, 1);
    EXPECT_EQ(header.fieldCount, 2);
    EXPECT_EQ(readRecordHeader(image.data(), image.data() + 6, &header), 0);
    EXPECT_EQ(definitionChecksum(def_.get()), 14);
    EXPECT_EQ(partialDefinitionChecksum(def_.get(), 1), 4);
    EXPECT_EQ(partialDefinitionChecksum(def_.get(), 9), 14);
    EXPECT_EQ(fieldCount(def_.get()), 2);
    EXPECT_EQ(dataChecksum(image.data(), 14), 196);
    Bytes written(7);
    EXPECT_EQ(writeRecordHeader(written.data(), header), 7);
    EXPECT_EQ(written, Bytes(image.begin(), image.begin() + 7));
}

// The checksum is the 16-bit sum of the bytes behind the head, one at a time.
uint16_t byteByByteChecksum(const uint8_t* image, int32_t length) {
    uint32_t sum = 0;
    for (int32_t i = kRecordHeaderSize; i < length; ++i) sum += image[i];
    return static_cast<uint16_t>(sum);
}

TEST(RecordImage, DataChecksumIsTheSumOfTheBytesBehindTheHead) {
    // Lengths around the word and the round of words, at every alignment, with random bytes
    // and with bytes of 255, which fill the sum's lanes fastest.
    for (const uint32_t seed : {1u, 2u, 3u, 20261226u}) {
        std::mt19937 random(seed);
        for (int trial = 0; trial < 400; ++trial) {
            // Short ones, ones around the head and a first round (7 + 128 x 8), long ones.
            const uint32_t spread = trial < 200 ? 40 : trial < 300 ? 16 : 70000;
            const int32_t length =
                static_cast<int32_t>((trial >= 200 && trial < 300 ? 1023 : 0) + random() % spread);
            const int32_t shift = static_cast<int32_t>(random() % 8);
            const bool full = random() % 4 == 0;
            Bytes block(static_cast<size_t>(length + shift) + 1);
            for (auto& b : block) b = full ? 255 : static_cast<uint8_t>(random());
            const uint8_t* image = block.data() + shift;
            ASSERT_EQ(dataChecksum(image, length), byteByByteChecksum(image, length))
                << "seed " << seed << " trial " << trial << " length " << length;
        }
    }
}

TEST(RecordImage, DefinitionWithoutFieldsPacksNothing) {
    auto context = makeContext();
    Def empty({});
    uint8_t out[16];
    EXPECT_EQ(packRecord(0, empty.get(), out, sizeof out, context.get()), 0u);
}

// --- Stored forms --------------------------------------------------------------------------------

struct StoredFormCase {
    const char* name;
    FieldType type;
    Bytes memory;  // the in-memory value (machine order, little-endian here)
    uint32_t dataLength;
    Bytes stored;  // the stored form with byte-order flag 1
};

class StoredForm : public ::testing::TestWithParam<StoredFormCase> {};

TEST_P(StoredForm, PacksAndUnpacksEveryKind) {
    const StoredFormCase& c = GetParam();
    auto context = makeContext();
    for (ReferenceKind kind : {kRefInline, kRefPointer, kRefHandle}) {
        if (kind == kRefInline && !hasInlineForm(c.type)) continue;
        SCOPED_TRACE(::testing::Message() << c.name << " kind " << int(kind));
        Bytes memory = c.memory;
        memory.reserve(8);  // an empty value still has an address
        GlobalHandle handle = nullptr;
        FieldSpec spec{c.type, kind};
        spec.dataLength = c.dataLength;
        if (kind == kRefInline) {
            std::memcpy(spec.value.bytes, memory.data(), memory.size());
        } else if (kind == kRefPointer) {
            spec.value = addressSlot(memory.data());
        } else {
            handle = allocGlobalHandle(memory.size() + 1);
            std::memcpy(lockGlobalHandle(handle), memory.data(), memory.size());
            unlockGlobalHandle(handle);
            spec.value = addressSlot(handle);
        }
        Def source({spec});
        const Bytes image = pack(source, context.get());
        ASSERT_EQ(image.size(), 7 + c.stored.size());
        EXPECT_EQ(Bytes(image.begin() + 7, image.end()), c.stored);

        FieldSpec into{c.type, kind};
        Bytes buffer(c.memory.size() + 8, 0xEE);
        if (kind == kRefPointer) {
            into.value = addressSlot(buffer.data());
            into.capacity = static_cast<uint32_t>(buffer.size());
        }
        if (kind == kRefHandle) into.allocate = 1;
        Def target({into});
        ASSERT_EQ(unpackExact(image, target, context.get()), kOk);
        const FieldDef field = target.field(0);
        const uint8_t* got = field.value.bytes;
        if (kind == kRefPointer) got = buffer.data();
        GlobalHandle fresh = kind == kRefHandle ? slotAddress(field.value) : nullptr;
        if (fresh) got = static_cast<const uint8_t*>(lockGlobalHandle(fresh));
        EXPECT_EQ(Bytes(got, got + c.memory.size()), c.memory);
        if (c.type == kTypeShortBytes || c.type == kTypeMedia) {
            EXPECT_EQ(field.dataLength, c.dataLength);
        }
        if (fresh) {
            EXPECT_GE(globalHandleSize(fresh), c.memory.size());
            unlockGlobalHandle(fresh);
            freeGlobalHandle(fresh);
        }
        if (handle) freeGlobalHandle(handle);
    }
}

Bytes mediaOf300() {
    Bytes b(300);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}
Bytes withPrefix(Bytes prefix, const Bytes& body) {
    prefix.insert(prefix.end(), body.begin(), body.end());
    return prefix;
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, StoredForm,
    ::testing::Values(
        StoredFormCase{"byte", kTypeByte, {0xAB}, 0, {0xAB}},
        StoredFormCase{"short", kTypeShort, {0x34, 0x12}, 0, {0x12, 0x34}},
        StoredFormCase{"ushort", kTypeUShort, {0xFF, 0xFE}, 0, {0xFE, 0xFF}},
        StoredFormCase{"long", kTypeLong, {1, 2, 3, 4}, 0, {4, 3, 2, 1}},
        StoredFormCase{"ulong", kTypeULong, {0xFF, 0, 0, 0x80}, 0, {0x80, 0, 0, 0xFF}},
        StoredFormCase{"float 1.5", kTypeFloat, {0, 0, 0xC0, 0x3F}, 0, {0x3F, 0xC0, 0, 0}},
        StoredFormCase{"double 1.5",
                       kTypeDouble,
                       {0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
                       0,
                       {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        StoredFormCase{"raw8", kTypeRaw8, {1, 2, 3, 4, 5, 6, 7, 8}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        StoredFormCase{"text", kTypeText, {'A', 'b', 0}, 0, {'A', 'b', 0}},
        StoredFormCase{"empty text", kTypeTextNoCase, {0}, 0, {0}},
        StoredFormCase{"counted text", kTypeCountedText, {3, 'x', 'y', 'z'}, 0, {3, 'x', 'y', 'z'}},
        StoredFormCase{"short bytes", kTypeShortBytes, {9, 8, 7}, 3, {3, 9, 8, 7}},
        StoredFormCase{"no short bytes", kTypeShortBytes, {}, 0, {0}},
        StoredFormCase{"media", kTypeMedia, mediaOf300(), 300,
                       withPrefix({0, 0, 1, 44}, mediaOf300())},
        StoredFormCase{
            "date 31.12.1999", kTypeDate, {31, 12, 0xCF, 0x07}, 0, {31, 12, 0x07, 0xCF}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(RecordImage, ByteOrderFlagZeroKeepsMachineOrder) {
    auto context = makeContext(0);
    int16_t s = 0x1234;
    ValueSlot slot;
    std::memcpy(slot.bytes, &s, 2);
    DateValue date{1, 2, 0x07D0};
    ValueSlot dateSlot;
    dateSlot.bytes[0] = date.day;
    dateSlot.bytes[1] = date.month;
    putShort(dateSlot.bytes + 2, date.year, 0);
    Def def({{kTypeShort, kRefInline, slot}, {kTypeDate, kRefInline, dateSlot}});
    const Bytes image = pack(def, context.get());
    // The date's year is big-endian whatever the flag says.
    EXPECT_EQ(Bytes(image.begin() + 7, image.end()), (Bytes{0x34, 0x12, 1, 2, 0x07, 0xD0}));
    Def back({{kTypeShort}, {kTypeDate}});
    ASSERT_EQ(unpackExact(image, back, context.get()), kOk);
    EXPECT_EQ(getShort(back.field(0).value.bytes, 0), 0x1234);
    const FieldDef dateField = back.field(1);
    EXPECT_EQ(Bytes(dateField.value.bytes, dateField.value.bytes + 4),
              Bytes(dateSlot.bytes, dateSlot.bytes + 4));
}

// --- What cannot be packed -----------------------------------------------------------------------

TEST(RecordImage, RefusesValuesWithoutAStoredForm) {
    auto context = makeContext();
    Bytes long256(256, 1);
    struct Case {
        const char* name;
        FieldSpec spec;
    } cases[] = {
        {"text inline", {kTypeText, kRefInline}},
        {"media inline", {kTypeMedia, kRefInline}},
        {"short bytes of 256",
         {kTypeShortBytes, kRefPointer, addressSlot(long256.data()), 0, 0, 256}},
        {"user type without hooks", {kTypeUser, kRefPointer, addressSlot(long256.data())}},
        {"type 0", {0, kRefInline}},
        {"type 16", {16, kRefInline}},
        {"null address", {kTypeLong, kRefPointer, addressSlot(nullptr)}},
        {"null handle", {kTypeLong, kRefHandle, addressSlot(nullptr)}},
        {"reference kind 3", {kTypeLong, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Def def({{kTypeByte}, c.spec});
        uint8_t out[512];
        EXPECT_EQ(packRecord(0, def.get(), out, sizeof out, context.get()), 0u);
    }
    Bytes bytes255(255, 2);
    Def fits({{kTypeShortBytes, kRefPointer, addressSlot(bytes255.data()), 0, 0, 255}});
    EXPECT_EQ(pack(fits, context.get()).size(), 7u + 256u);
}

// --- Older and other definitions -----------------------------------------------------------------

class OlderImage : public ::testing::Test {
protected:
    char text_[3] = {'a', 'b', 0};
    std::unique_ptr<EngineContext> context_ = makeContext();
    Def old_{{{kTypeLong, kRefInline, inlineLong(1)},
              {kTypeTextNoCase, kRefPointer, addressSlot(text_), 3}}};
    Bytes image_ = pack(old_, context_.get(), 1);
};

TEST_F(OlderImage, GivesMissingFieldsEmptyValues) {
    char text[8] = "zzzzzzz";
    char oldText[8] = "qqqqqqq";
    char laterText[8] = "yyyyyyy";
    ValueSlot dirty = inlineLong(-1);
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
    Def noBuffer({{kTypeLong},
                  {kTypeTextNoCase, kRefPointer, addressSlot(nullptr), 0, 1},
                  {kTypeLong, kRefPointer, addressSlot(nullptr), 0, 0}});
    EXPECT_EQ(unpackExact(image_, noBuffer, context_.get()), kBufferOverflow);
}

TEST_F(OlderImage, FieldOrderIsNotSeenByTheChecksum) {
    char text[8] = "zzzzzzz";
    Def swapped({{kTypeTextNoCase, kRefPointer, addressSlot(text), 8}, {kTypeLong}});
    ASSERT_EQ(unpackExact(image_, swapped, context_.get()), kOk);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(getLong(swapped.field(1).value.bytes, 0),
              353);  // 0, 0, 1, 97 read back
}

struct DefinitionCase {
    const char* name;
    std::vector<FieldType> packed;
    std::vector<FieldType> reading;
    StatusCode expected;
};

class DefinitionTest : public ::testing::TestWithParam<DefinitionCase> {};

std::vector<FieldSpec> allocatingFields(const std::vector<FieldType>& types) {
    std::vector<FieldSpec> specs;
    for (FieldType t : types) {
        FieldSpec s{t, hasInlineForm(t) ? kRefInline : kRefPointer};
        if (!hasInlineForm(t)) s.allocate = 1;
        specs.push_back(s);
    }
    return specs;
}

void freeAllocated(Def& def, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        FieldDef f = def.field(static_cast<int>(i));
        if (f.referenceKind == kRefPointer && f.allocate == 1 && slotAddress(f.value))
            freeGlobalPtr(slotAddress(f.value));
    }
}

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
    Def reading(allocatingFields(c.reading));
    EXPECT_EQ(unpackExact(image, reading, context.get()), c.expected);
    auto defOnly = optionsWith(1, 0);
    EXPECT_EQ(
        checkRecordImage(image.data(), static_cast<int32_t>(image.size()), reading.get(), &defOnly),
        c.expected == kBufferOverflow ? kOk : c.expected);
    if (c.expected == kOk) freeAllocated(reading, c.reading.size());
}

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
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(OlderImage, DefinitionTestCanBeSwitchedOff) {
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
    damaged[12] ^= 0x20;  // 'b' becomes 'B'
    char text[8] = {};
    Def def({{kTypeLong}, {kTypeTextNoCase, kRefPointer, addressSlot(text), 8}});
    uint8_t flag = 0;
    EXPECT_EQ(unpackExact(damaged, def, context_.get(), nullptr, &flag), kDataChecksumFailed);
    EXPECT_EQ(flag, 1);
    auto off = optionsWith(1, 0);
    EXPECT_EQ(
        checkRecordImage(damaged.data(), static_cast<int32_t>(damaged.size()), def.get(), nullptr),
        kDataChecksumFailed);
    EXPECT_EQ(unpackExact(damaged, def, context_.get(), &off), kOk);
    EXPECT_STREQ(text, "aB");
}

TEST_F(OlderImage, ImageShorterThanItsHeadAnswersOverflow) {
    Def def({{kTypeLong}, {kTypeTextNoCase, kRefPointer, addressSlot(nullptr), 0, 1}});
    auto off = optionsWith(0, 0);
    for (size_t n = 0; n < 7; ++n) {
        SCOPED_TRACE(n);
        const Bytes head(image_.begin(), image_.begin() + n);
        EXPECT_EQ(unpackExact(head, def, context_.get(), &off), kBufferOverflow);
        EXPECT_EQ(checkRecordImage(head.data(), static_cast<int32_t>(n), def.get(), &off),
                  kBufferOverflow);
        auto exact = std::make_unique<uint8_t[]>(n + 1);
        if (n > 0) std::memcpy(exact.get(), head.data(), n);
        EXPECT_EQ(
            mapRecordImage(def.get(), exact.get(), static_cast<int32_t>(n), 0, context_.get()),
            kBufferOverflow);
    }
    EXPECT_EQ(unpackExact(image_, def, context_.get(), &off, nullptr), kOk);
    freeAllocated(def, 2);
}

// A length that promises a header does not make a null image readable.
TEST_F(OlderImage, NullImageAnswersOverflowWhateverItsLength) {
    Def def({{kTypeLong}, {kTypeTextNoCase, kRefPointer, addressSlot(nullptr), 0, 1}});
    auto off = optionsWith(0, 0);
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
        Def into(allocatingFields({4, 9, 11, 13, 12, 7}));
        EXPECT_EQ(unpackExact(cut, into, context.get()), kBufferOverflow);
        for (int i = 0; i < 6; ++i) {
            const FieldDef f = into.field(i);
            if (f.referenceKind == kRefPointer) {
                EXPECT_EQ(slotAddress(f.value), nullptr) << i;
            }
        }
        auto exact = std::make_unique<uint8_t[]>(n);
        std::memcpy(exact.get(), cut.data(), n);
        Def mapped({{4}, {9}, {11}, {13}, {12}, {7}});
        EXPECT_EQ(
            mapRecordImage(mapped.get(), exact.get(), static_cast<int32_t>(n), 0, context.get()),
            kBufferOverflow);
        FieldAddress table[7] = {};
        Def walked({{4}, {9}, {11}, {13}, {12}, {7}});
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
    Def first({{kTypeText, kRefPointer, addressSlot(small), 4},
               {kTypeLong, kRefPointer, addressSlot(nullptr), 0, 1},
               {kTypeText, kRefPointer, addressSlot(nullptr), 0, 1}});
    EXPECT_EQ(unpackExact(image, first, context.get()), kBufferOverflow);
    EXPECT_EQ(slotAddress(first.field(0).value), small);
    EXPECT_EQ(slotAddress(first.field(1).value), nullptr);

    GlobalHandle own = allocGlobalHandle(2);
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
    GlobalHandle resized = slotAddress(into.field(0).value);
    EXPECT_GE(globalHandleSize(resized), sizeof text);
    EXPECT_STREQ(static_cast<char*>(lockGlobalHandle(resized)), text);
    unlockGlobalHandle(resized);
    freeGlobalHandle(resized);
    GlobalHandle created = slotAddress(into.field(1).value);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(getLong(lockGlobalHandle(created), 0), 9);
    unlockGlobalHandle(created);
    freeGlobalHandle(created);
}

// --- Mapping onto an image -----------------------------------------------------------------------

TEST_F(OlderImage, MapPointsIntoTheImage) {
    Def def(
        {{kTypeLong, kRefInline, inlineLong(-1)}, {kTypeTextNoCase}, {kTypeDate}, {kTypeMedia}});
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

    ASSERT_EQ(mapRecordImage(def.get(), image_.data(), static_cast<int32_t>(image_.size()), 1,
                             context_.get()),
              kOk);
    EXPECT_EQ(def.field(0).referenceKind, kRefInline);
    EXPECT_EQ(getLong(def.field(0).value.bytes, 0), 1);
    EXPECT_EQ(def.field(2).referenceKind, kRefInline);
    EXPECT_EQ(getLong(def.field(2).value.bytes, 0), 0);
}

TEST_F(OlderImage, MapRefusesAnUnknownType) {
    Def def({{kTypeLong}, {0}});
    EXPECT_EQ(mapRecordImage(def.get(), image_.data(), static_cast<int32_t>(image_.size()), 0,
                             context_.get()),
              kInvalidFieldType);
    EXPECT_EQ(slotAddress(def.field(0).value), image_.data() + 7);
}

TEST_F(OlderImage, OffsetsOfEveryField) {
    Def def({{kTypeLong}, {kTypeTextNoCase}, {kTypeDate}});
    FieldAddress table[4] = {};
    const FieldDef* fields = static_cast<const FieldDef*>(lockGlobalHandle(def.get()->fields));
    ASSERT_EQ(fieldValueOffsets(image_.data() + 7, image_.data() + image_.size(), 2, fields, table,
                                context_.get()),
              kOk);
    unlockGlobalHandle(def.get()->fields);
    EXPECT_EQ(slotAddress(table[0]), image_.data() + 7);
    EXPECT_EQ(slotAddress(table[1]), image_.data() + 11);
    EXPECT_EQ(slotAddress(table[2]), emptyStoredValue());
    EXPECT_EQ(Bytes(table[0].bytes + sizeof(void*), table[0].bytes + 8),
              Bytes(8 - sizeof(void*), 0));
}

// --- The user-defined type -----------------------------------------------------------------------

// A user value: a length byte and that many bytes, stored as it stands.
void userCopy(void* destination, const void* source) {
    const auto* s = static_cast<const uint8_t*>(source);
    std::memcpy(destination, s, s[0] + 1u);
}
int32_t userSize(const void* value) {
    return static_cast<const uint8_t*>(value)[0] + 1;
}
int32_t userEmptySize() {
    return 1;
}
void userWriteEmpty(void* buffer) {
    static_cast<uint8_t*>(buffer)[0] = 0;
}
int userCompare(const void*, const void*) {
    return 0;
}

TEST(RecordImage, UserTypeGoesThroughItsHooks) {
    auto context = makeContext();
    context->userKeyType = {1, userCopy, userSize, userEmptySize, userWriteEmpty, userCompare};
    uint8_t value[] = {2, 'h', 'i'};
    Def def({{kTypeUser, kRefPointer, addressSlot(value)}});
    const Bytes image = pack(def, context.get());
    EXPECT_EQ(Bytes(image.begin() + 7, image.end()), (Bytes{2, 'h', 'i'}));
    uint8_t buffer[8] = {};
    Def back({{kTypeUser, kRefPointer, addressSlot(buffer), 8},
              {kTypeUser, kRefPointer, addressSlot(buffer + 4), 4}});
    ASSERT_EQ(unpackExact(image, back, context.get()), kOk);
    EXPECT_EQ(Bytes(buffer, buffer + 3), Bytes(value, value + 3));
    EXPECT_EQ(back.field(0).dataLength, 3u);
    EXPECT_EQ(back.field(1).dataLength, 1u);
    Def small({{kTypeUser, kRefPointer, addressSlot(buffer), 2}});
    EXPECT_EQ(unpackExact(image, small, context.get()), kBufferOverflow);
}

// --- Randomized round trips ----------------------------------------------------------------------

struct ModelValue {
    FieldType type;
    ReferenceKind kind;
    Bytes memory;  // in-memory bytes (numbers machine order; texts with terminator)
    uint32_t dataLength = 0;
};

ModelValue randomValue(std::mt19937& rng) {
    static const FieldType types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ModelValue v;
    v.type = types[rng() % 14];
    v.kind = hasInlineForm(v.type) ? static_cast<ReferenceKind>(rng() % 3)
                                   : static_cast<ReferenceKind>(1 + rng() % 2);
    auto randomBytes = [&](size_t n, int low) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(low + rng() % (256 - low));
        return b;
    };
    switch (v.type) {
        case 9:
        case 10:
            v.memory = randomBytes(rng() % 30, 1);
            v.memory.push_back(0);
            break;
        case 11: {
            Bytes body = randomBytes(rng() % 40, 0);
            v.memory = withPrefix({static_cast<uint8_t>(body.size())}, body);
            break;
        }
        case 12:
        case 13:
            v.memory = randomBytes(rng() % (v.type == 12 ? 256 : 600), 0);
            v.dataLength = static_cast<uint32_t>(v.memory.size());
            break;
        default:
            v.memory = randomBytes(fixedValueSize(v.type), 0);
            break;
    }
    return v;
}

TEST(RecordImage, RandomRecordsRoundTrip) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto context = makeContext(static_cast<uint8_t>(seed % 2));
        const int n = 1 + static_cast<int>(rng() % 12);
        std::vector<ModelValue> model;
        std::vector<FieldSpec> specs;
        std::vector<GlobalHandle> handles;
        for (int i = 0; i < n; ++i) model.push_back(randomValue(rng));
        for (ModelValue& v : model) {
            FieldSpec s{v.type, v.kind};
            s.dataLength = v.dataLength;
            if (v.kind == kRefInline) {
                std::memcpy(s.value.bytes, v.memory.data(), v.memory.size());
            } else if (v.kind == kRefPointer) {
                s.value = addressSlot(v.memory.data());
            } else {
                GlobalHandle h = allocGlobalHandle(v.memory.size() + 1);
                copyBytes(lockGlobalHandle(h), v.memory.data(), v.memory.size());
                unlockGlobalHandle(h);
                handles.push_back(h);
                s.value = addressSlot(h);
            }
            specs.push_back(s);
        }
        Def source(specs);
        const Bytes image = pack(source, context.get(), static_cast<uint8_t>(seed));
        ASSERT_FALSE(image.empty());
        std::vector<Bytes> buffers;
        buffers.reserve(model.size());
        std::vector<FieldSpec> into;
        for (const ModelValue& v : model) {
            FieldSpec s{v.type, v.kind};
            if (v.kind == kRefPointer) {
                buffers.emplace_back(v.memory.size() + 1, 0xCC);
                s.value = addressSlot(buffers.back().data());
                s.capacity = static_cast<uint32_t>(buffers.back().size());
            }
            into.push_back(s);
        }
        Def target(into);
        uint8_t flag = 0;
        ASSERT_EQ(unpackExact(image, target, context.get(), nullptr, &flag), kOk);
        EXPECT_EQ(flag, static_cast<uint8_t>(seed));
        size_t nextBuffer = 0;
        for (int i = 0; i < n; ++i) {
            const ModelValue& v = model[i];
            const FieldDef f = target.field(i);
            const uint8_t* got = f.value.bytes;
            GlobalHandle h = nullptr;
            if (v.kind == kRefPointer) got = buffers[nextBuffer++].data();
            if (v.kind == kRefHandle) {
                h = slotAddress(f.value);
                got = static_cast<const uint8_t*>(lockGlobalHandle(h));
            }
            EXPECT_EQ(Bytes(got, got + v.memory.size()), v.memory) << "field " << i;
            if (v.type == 12 || v.type == 13) {
                EXPECT_EQ(f.dataLength, v.dataLength);
            }
            if (h) {
                unlockGlobalHandle(h);
                freeGlobalHandle(h);
            }
        }
        for (GlobalHandle h : handles) freeGlobalHandle(h);
        // Random damage answers a code and never reads past the image.
        for (int round = 0; round < 20; ++round) {
            Bytes damaged = image;
            damaged.resize(rng() % (image.size() + 1));
            if (!damaged.empty())
                damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            if (rng() % 2 && damaged.size() >= 7) fixDataChecksum(&damaged);
            Def probe(allocatingFields([&] {
                std::vector<FieldType> t;
                for (const ModelValue& v : model) t.push_back(v.type);
                return t;
            }()));
            const StatusCode status = unpackExact(damaged, probe, context.get());
            EXPECT_TRUE(status == kOk || status == kBufferOverflow ||
                        status == kDataChecksumFailed || status == kDataDefChecksumFailed)
                << status;
            if (status == kOk) freeAllocated(probe, model.size());
        }
    }
}

}  // namespace
}  // namespace tundril
